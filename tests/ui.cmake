# Tests of ui/.
verlinta_test(tst_file_choice LIBS ui)
