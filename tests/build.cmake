# Tests of the build itself.
# The fuzz preset's configure says what is missing before it starts.
add_test(NAME fuzz_check_test
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/fuzz_check_test.sh" "${PROJECT_SOURCE_DIR}")
