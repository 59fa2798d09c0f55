# Tests of workspace/.
verlinta_test(tst_work_text LIBS workspace)
