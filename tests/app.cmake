# Tests of app/.
verlinta_test(tst_guard GUI LIBS startup)
# The guard test starts the real program as the first copy.
add_dependencies(tst_guard verlinta)
# The cue player lives in ui/, but plays for the program as a whole.
verlinta_test(tst_sound LIBS ui Qt6::Multimedia)
# The window's side of a file handed over by a later start.
verlinta_test(tst_handed_file GUI LIBS startup)
