# Tests of ui/.
verlinta_test(tst_file_choice LIBS ui)
verlinta_test(tst_dial GUI LIBS ui)
verlinta_test(tst_error_report GUI LIBS ui)
verlinta_test(tst_form_layout GUI LIBS ui)
verlinta_test(tst_form_settings GUI LIBS ui)
verlinta_test(tst_commands GUI LIBS ui)
# The test knows which about page the credit label should open.
target_compile_definitions(tst_commands PRIVATE VERLINTA_ABOUT_URL="${VERLINTA_ABOUT_URL}")
