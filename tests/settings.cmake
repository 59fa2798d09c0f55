# Tests of settings/.
verlinta_test(tst_profile LIBS settings)
verlinta_test(tst_setup_values LIBS settings)
