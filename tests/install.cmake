# Tests of the installed program and the package.

# Closes a window as a window manager would; the X server of these tests has none.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(x11_close x11_close.cpp)
set_target_properties(x11_close PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_link_libraries(x11_close PRIVATE PkgConfig::XCB verlinta_options)

add_test(NAME install_test
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh"
            "${PROJECT_BINARY_DIR}" "$<TARGET_FILE:x11_close>")
set_tests_properties(install_test PROPERTIES LABELS install TIMEOUT 300)

add_test(NAME package_test
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh"
            "${PROJECT_BINARY_DIR}" "$<TARGET_FILE:x11_close>")
# As root it installs the package into the system and removes it again;
# otherwise that part is skipped.
set_tests_properties(package_test PROPERTIES LABELS package TIMEOUT 900 SKIP_RETURN_CODE 77)
