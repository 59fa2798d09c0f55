# Tests of the text area's looks and text.
verlinta_test(tst_memo GUI LIBS ui)
