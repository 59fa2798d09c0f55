# Tests of workspace/.
verlinta_test(tst_work_text LIBS workspace)
verlinta_test(tst_line_operations LIBS workspace)
# The line view's break search, which is workspace/'s own, is tested on its own too.
target_include_directories(tst_line_operations PRIVATE ${PROJECT_SOURCE_DIR}/workspace/private)
verlinta_test(tst_text_files LIBS workspace)
verlinta_test(tst_file_name LIBS workspace)
verlinta_test(tst_utf8_rule LIBS workspace)
verlinta_test(tst_unique_fd LIBS workspace)
# The killed-save test stops its save child at fixed points with the library
# that logs a save's calls (tests/cli.cmake).
add_dependencies(tst_text_files save_trace)
target_compile_definitions(tst_text_files PRIVATE SAVE_TRACE="$<TARGET_FILE:save_trace>")
