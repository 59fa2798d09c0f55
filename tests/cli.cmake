# Tests of the command-line mode: the built program run as real processes.
verlinta_test(tst_cli LIBS startup)
add_dependencies(tst_cli verlinta)
# The same page and texts through the real window and through the program.
verlinta_test(tst_cli_window GUI LIBS startup)
add_dependencies(tst_cli_window verlinta)
# --max-literal on real pages, compiled back by the system's C compiler.
verlinta_test(tst_cli_literal)
add_dependencies(tst_cli_literal verlinta)
# Every option of --help is completed and documented.
add_test(NAME cli_docs_test
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/cli_docs_test.sh" "$<TARGET_FILE:verlinta>"
            "${PROJECT_SOURCE_DIR}")
# The CMake package in real CMake projects, from this build folder and from
# an installed copy, under Ninja and Make; and README's Makefile rules.
add_test(NAME cli_cmake_test
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/cli_cmake_test.sh" "${PROJECT_BINARY_DIR}"
            "${PROJECT_SOURCE_DIR}")
set_tests_properties(cli_cmake_test PROPERTIES TIMEOUT 600)
# A sketch for an ATmega328P with the page in flash (gcc-avr, avr-libc).
add_test(NAME cli_avr_test
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/cli_avr_test.sh" "$<TARGET_FILE:verlinta>")
# --bundle and --convert --gzip, their headers compiled by gcc and g++.
verlinta_test(tst_cli_bundle)
add_dependencies(tst_cli_bundle verlinta)
# A bundle for an ATmega328P, its arrays in flash (gcc-avr, avr-libc).
add_test(NAME cli_avr_bundle_test
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/cli_avr_bundle_test.sh" "$<TARGET_FILE:verlinta>"
            "${PROJECT_SOURCE_DIR}")
# --depfile: the rule each mode writes, read back by Ninja and Make.
verlinta_test(tst_cli_depfile)
add_dependencies(tst_cli_depfile verlinta)
