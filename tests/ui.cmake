# Tests of ui/.
verlinta_test(tst_file_choice LIBS ui)
verlinta_test(tst_dial GUI LIBS ui)
verlinta_test(tst_error_report GUI LIBS ui)
verlinta_test(tst_form_layout GUI LIBS ui)
verlinta_test(tst_form_settings GUI LIBS ui)
verlinta_test(tst_commands GUI LIBS ui)
# The test knows which about page the credit label should open.
target_compile_definitions(tst_commands PRIVATE VERLINTA_ABOUT_URL="${VERLINTA_ABOUT_URL}")

# The main window under a real X server, with real input through it.
# x11_input_test.sh starts the server (and skips where there is none).
qt_add_executable(tst_x11_input tst_x11_input.cpp Test_Support.h)
target_link_libraries(tst_x11_input PRIVATE Qt6::Test ui startup verlinta_options)
# A later start of the real program hands a file to the test's window.
target_compile_definitions(tst_x11_input PRIVATE VERLINTA_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(tst_x11_input verlinta)
add_test(NAME tst_x11_input
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/x11_input_test.sh" "$<TARGET_FILE:tst_x11_input>")
set_tests_properties(tst_x11_input PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
