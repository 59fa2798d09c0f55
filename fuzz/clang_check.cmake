# Included before project() when VERLINTA_FUZZ is on. Without clang, or with
# clang but without its libFuzzer and sanitizer runtimes, project() fails on
# its compiler test and leaves a build folder whose next configure, even once
# clang is there, ends in an unrelated RPATH error. So the compiler is asked
# first, with nothing written yet.
set(_fuzz_install "tools/install-deps.sh fuzz, or: sudo apt-get install --no-install-recommends clang libclang-rt-14-dev")
set(_fuzz_compiler "${CMAKE_CXX_COMPILER}")
if(NOT _fuzz_compiler)
    set(_fuzz_compiler clang++)
endif()
if(NOT IS_ABSOLUTE "${_fuzz_compiler}")
    find_program(_fuzz_found NAMES "${_fuzz_compiler}" NO_CACHE)
    set(_fuzz_compiler "${_fuzz_found}")
endif()
if(NOT _fuzz_compiler)
    message(FATAL_ERROR "The fuzz targets need clang, which is not installed:\n  ${_fuzz_install}")
endif()
set(_fuzz_source "${CMAKE_BINARY_DIR}/CMakeFiles/clang_check.cpp")
file(WRITE "${_fuzz_source}"
     "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n")
execute_process(
    COMMAND "${_fuzz_compiler}" -fsanitize=fuzzer,address,undefined "${_fuzz_source}"
            -o "${CMAKE_BINARY_DIR}/CMakeFiles/clang_check"
    RESULT_VARIABLE _fuzz_result ERROR_VARIABLE _fuzz_error OUTPUT_QUIET)
file(REMOVE "${_fuzz_source}" "${CMAKE_BINARY_DIR}/CMakeFiles/clang_check")
if(NOT _fuzz_result EQUAL 0)
    message(FATAL_ERROR "${_fuzz_compiler} cannot link a libFuzzer target with the address and "
                        "undefined-behaviour sanitizers (its runtimes are missing):\n"
                        "  ${_fuzz_install}\n${_fuzz_error}")
endif()
