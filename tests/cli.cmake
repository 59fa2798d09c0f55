# Tests of the command-line mode: the built program run as real processes.
verlinta_test(tst_cli LIBS startup)
add_dependencies(tst_cli verlinta save_trace)
# Put before the program with LD_PRELOAD, to log a save's writes, syncs and
# renames in their order, or to kill it at a given point of a save (the
# killed-save test of tst_text_files). Without the sanitizers: in their build
# the program's own runtime has to be loaded first, and is.
add_library(save_trace MODULE save_trace.cpp)
target_link_libraries(save_trace PRIVATE ${CMAKE_DL_LIBS} verlinta_options)
target_compile_options(save_trace PRIVATE -fno-sanitize=all)
set_target_properties(save_trace PROPERTIES AUTOMOC OFF)
target_compile_definitions(tst_cli PRIVATE SAVE_TRACE="$<TARGET_FILE:save_trace>")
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
# Every shell example of README and of the manual page, run as written.
add_test(NAME docs_examples_test
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/docs_examples_test.sh" "$<TARGET_FILE:verlinta>"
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
# --server: NAME_serve built against the stand-in libraries of stand_in/ and
# driven with requests, for each library; the sketches of README and the
# manual page too.
verlinta_test(tst_cli_server)
add_dependencies(tst_cli_server verlinta)
set_tests_properties(tst_cli_server PROPERTIES TIMEOUT 600)
# A small site served from its bundle's table alone to curl, and the same
# header built for an ATmega328P (curl, gcc-avr).
add_test(NAME cli_site_test
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/cli_site_test.sh" "$<TARGET_FILE:verlinta>"
            "${PROJECT_SOURCE_DIR}")
# The same site in headless Chromium, where Debian's chromium is installed.
add_test(NAME cli_browser_test
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/cli_site_test.sh" "$<TARGET_FILE:verlinta>"
            "${PROJECT_SOURCE_DIR}" browser)
set_tests_properties(cli_browser_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
# --depfile: the rule each mode writes, read back by Ninja and Make.
verlinta_test(tst_cli_depfile)
add_dependencies(tst_cli_depfile verlinta)
# The streamed literal against the whole-text path, page by page.
verlinta_test(tst_cli_stream)
add_dependencies(tst_cli_stream verlinta)
# The command line's tests and the compile-back tests once more on the
# whole-text path, which the stream must match.
foreach(test tst_cli tst_cli_literal)
    add_test(NAME ${test}_whole_text COMMAND ${test})
    set_tests_properties(${test}_whole_text PROPERTIES ENVIRONMENT "VERLINTA_WHOLE_TEXT=1")
endforeach()
add_test(NAME tst_cli_window_whole_text COMMAND tst_cli_window)
set_tests_properties(tst_cli_window_whole_text PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VERLINTA_WHOLE_TEXT=1")
add_test(NAME cli_avr_test_whole_text
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/cli_avr_test.sh" "$<TARGET_FILE:verlinta>")
set_tests_properties(cli_avr_test_whole_text PROPERTIES ENVIRONMENT "VERLINTA_WHOLE_TEXT=1")
