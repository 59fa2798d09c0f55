# The literal compiled back to the page, and written by the window.
verlinta_test(tst_literal GUI LIBS ui)
set_tests_properties(tst_literal PROPERTIES TIMEOUT 600)
add_dependencies(tst_literal verlinta)
# The literal's shape without the program: the smallest limit and the splits.
verlinta_test(tst_literal_shape LIBS literal)
