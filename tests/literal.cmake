# The literal compiled back to the page, and written by the window.
verlinta_test(tst_literal GUI LIBS ui)
set_tests_properties(tst_literal PROPERTIES TIMEOUT 600)
add_dependencies(tst_literal verlinta)
# The literal's shape without the program: the smallest limit and the splits.
verlinta_test(tst_literal_shape LIBS literal)
# Bytes as string literals, read back by a reader of C's escapes and by the compilers.
verlinta_test(tst_byte_literal LIBS literal)
# Gzip members, tags, types, the bundle's model and its header.
verlinta_test(tst_bundle LIBS literal)
