# The Verlinta package: find_package(Verlinta) gives the program as the
# imported target Verlinta::verlinta and two functions that make headers from
# a project's pages and web folders as part of a target's build:
#
#   verlinta_add_header(TARGET tgt OUTPUT page.h SOURCE page.html [NAME n]
#       [PROGMEM] [LENGTH] [GZIP] [LINE_START t] [LINE_END t] [END t]
#       [CODE_PAGE n] [MAX_LITERAL n])
#   verlinta_add_bundle(TARGET tgt OUTPUT web.h NAME web SOURCES dir-or-file...
#       [GZIP] [PROGMEM] [ROOT dir] [BASE_PATH p] [EXCLUDE glob...]
#       [SERVER engine] [CACHE_HTML s] [CACHE_ASSETS s] [SPA]
#       [MAX_SIZE n] [MAX_FLASH n] [QUIET])
#
# Each keyword is the program's option of that name. OUTPUT is relative to the
# current binary folder, the sources and ROOT to the current source folder.
# The OUTPUT's folder goes on tgt's include path and tgt's build makes the
# header first. The header is made again when an input changes, a file is
# added to a bundled folder or removed from it, or the program changes, and
# never otherwise; the program rewrites a header only when its bytes change,
# so what includes it is compiled again only then.
if(CMAKE_VERSION VERSION_LESS 3.20)
    set(Verlinta_FOUND FALSE)
    set(Verlinta_NOT_FOUND_MESSAGE "Verlinta's functions need CMake 3.20 or later")
    return()
endif()
# The functions keep the policies they are defined under: depfiles relative
# to the binary folder (CMP0116), generated files seen from every folder.
cmake_policy(PUSH)
cmake_policy(VERSION 3.20...3.25)

include("${CMAKE_CURRENT_LIST_DIR}/VerlintaTargets.cmake")

# An exclusion pattern (fnmatch: '*' and '?' never match '/') as a regular
# expression; empty for one it cannot say, which then excludes nothing here:
# the listing is only ever longer than the program's.
function(_verlinta_pattern_regex pattern result)
    set(regex "")
    string(LENGTH "${pattern}" length)
    set(i 0)
    while(i LESS length)
        string(SUBSTRING "${pattern}" ${i} 1 c)
        math(EXPR i "${i} + 1")
        if(c STREQUAL "*")
            string(APPEND regex "[^/]*")
        elseif(c STREQUAL "?")
            string(APPEND regex "[^/]")
        elseif(c STREQUAL "[" OR c STREQUAL "\\")
            set(${result} "" PARENT_SCOPE)
            return()
        elseif(c MATCHES "[].+^$()|{}]")
            string(APPEND regex "\\${c}")
        else()
            string(APPEND regex "${c}")
        endif()
    endwhile()
    set(${result} "^${regex}$" PARENT_SCOPE)
endfunction()

# The files and folders of a bundled folder as the program walks it (hidden
# entries and what EXCLUDE matches left out, links followed), each folder
# listed again at every build (CONFIGURE_DEPENDS) so that a file added or
# removed configures the project anew. `relative` is the folder's path below
# the root the exclusions are matched against.
function(_verlinta_walk folder relative regexes above output result)
    # A loop of folder links: the program names it when it runs.
    get_filename_component(real "${folder}" REALPATH)
    if(real IN_LIST above)
        set(${result} "" PARENT_SCOPE)
        return()
    endif()
    list(APPEND above "${real}")
    set(found "${folder}")
    file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS "${folder}/[!.]*")
    foreach(entry IN LISTS entries)
        get_filename_component(name "${entry}" NAME)
        if(relative STREQUAL "")
            set(inner "${name}")
        else()
            set(inner "${relative}/${name}")
        endif()
        set(excluded FALSE)
        foreach(regex IN LISTS regexes)
            if(name MATCHES "${regex}" OR inner MATCHES "${regex}")
                set(excluded TRUE)
            endif()
        endforeach()
        if(excluded OR entry STREQUAL output)
            continue()
        endif()
        if(IS_DIRECTORY "${entry}")
            _verlinta_walk("${entry}" "${inner}" "${regexes}" "${above}" "${output}" inner_found)
            list(APPEND found ${inner_found})
        else()
            list(APPEND found "${entry}")
        endif()
    endforeach()
    set(${result} "${found}" PARENT_SCOPE)
endfunction()

# The rule that makes OUTPUT by running the program with ARGS, hooked to the
# target. Ninja keeps a header whose bytes did not change with the time it had
# (restat) and still sees it up to date, and takes the files and folders a
# bundle read from the program's depfile. Make compares times only: there the
# rule's own output is a stamp, newer than every input once the program has
# run, and the folders' files are listed here.
function(_verlinta_rule target output comment)
    cmake_parse_arguments(PARSE_ARGV 3 rule "" "ROOT" "ARGS;FILES;FOLDERS;EXCLUDE")
    if(NOT TARGET ${target})
        message(FATAL_ERROR "Verlinta: there is no target '${target}' to add ${output} to")
    endif()
    get_filename_component(output "${output}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    get_filename_component(include_dir "${output}" DIRECTORY)
    file(MAKE_DIRECTORY "${include_dir}")
    set(command Verlinta::verlinta -o "${output}")
    if(CMAKE_GENERATOR MATCHES "Ninja")
        set(made "${output}")
        set(extra DEPFILE "${output}.d")
        list(APPEND command --depfile "${output}.d" ${rule_ARGS})
        set(depends ${rule_FILES})
    else()
        set(made "${output}.stamp")
        set(extra BYPRODUCTS "${output}")
        list(APPEND command ${rule_ARGS} COMMAND "${CMAKE_COMMAND}" -E touch "${made}")
        set(regexes "")
        foreach(pattern IN LISTS rule_EXCLUDE)
            _verlinta_pattern_regex("${pattern}" regex)
            if(regex)
                list(APPEND regexes "${regex}")
            endif()
        endforeach()
        set(depends ${rule_FILES})
        foreach(folder IN LISTS rule_FOLDERS)
            set(relative "")
            if(rule_ROOT)
                file(RELATIVE_PATH relative "${rule_ROOT}" "${folder}")
            endif()
            _verlinta_walk("${folder}" "${relative}" "${regexes}" "" "${output}" found)
            list(APPEND depends ${found})
        endforeach()
    endif()
    add_custom_command(OUTPUT "${made}" ${extra}
        COMMAND ${command}
        DEPENDS Verlinta::verlinta ${depends}
        COMMENT "${comment}"
        VERBATIM)
    target_sources(${target} PRIVATE "${made}")
    target_include_directories(${target} PRIVATE "${include_dir}")
endfunction()

function(verlinta_add_header)
    set(flags PROGMEM LENGTH GZIP)
    set(texts LINE_START LINE_END END)
    set(values TARGET OUTPUT SOURCE NAME CODE_PAGE MAX_LITERAL)
    cmake_parse_arguments(PARSE_ARGV 0 arg "${flags}" "${values};${texts}" "")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "verlinta_add_header: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    foreach(needed TARGET OUTPUT SOURCE)
        if(NOT arg_${needed})
            message(FATAL_ERROR "verlinta_add_header needs ${needed}")
        endif()
    endforeach()
    get_filename_component(source "${arg_SOURCE}" ABSOLUTE)
    set(args --convert "${source}")
    foreach(flag IN LISTS flags)
        if(arg_${flag})
            string(TOLOWER "--${flag}" option)
            list(APPEND args "${option}")
        endif()
    endforeach()
    # cmake_parse_arguments leaves a keyword given an empty value undefined,
    # and an empty text is a text.
    set(given "")
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE ${last})
        if("${ARGV${i}}" IN_LIST texts)
            list(APPEND given "${ARGV${i}}")
        endif()
    endforeach()
    foreach(keyword NAME CODE_PAGE MAX_LITERAL ${texts})
        if(DEFINED arg_${keyword} OR keyword IN_LIST given)
            string(TOLOWER "--${keyword}" option)
            string(REPLACE "_" "-" option "${option}")
            # A ';' would split the text in two arguments on its way to the
            # command; the expression puts it back there.
            string(REPLACE ";" "$<SEMICOLON>" value "${arg_${keyword}}")
            list(APPEND args "${option}=${value}")
        endif()
    endforeach()
    get_filename_component(shown "${source}" NAME)
    _verlinta_rule(${arg_TARGET} "${arg_OUTPUT}" "Converting ${shown}"
        ARGS ${args} FILES "${source}")
endfunction()

function(verlinta_add_bundle)
    set(flags GZIP PROGMEM SPA QUIET)
    set(values TARGET OUTPUT NAME ROOT BASE_PATH SERVER CACHE_HTML CACHE_ASSETS MAX_SIZE
        MAX_FLASH)
    cmake_parse_arguments(PARSE_ARGV 0 arg "${flags}" "${values}" "SOURCES;EXCLUDE")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "verlinta_add_bundle: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    foreach(needed TARGET OUTPUT NAME SOURCES)
        if(NOT arg_${needed})
            message(FATAL_ERROR "verlinta_add_bundle needs ${needed}")
        endif()
    endforeach()
    set(args --bundle --name "${arg_NAME}")
    foreach(flag IN LISTS flags)
        if(arg_${flag})
            string(TOLOWER "--${flag}" option)
            list(APPEND args "${option}")
        endif()
    endforeach()
    set(root "")
    if(arg_ROOT)
        get_filename_component(root "${arg_ROOT}" ABSOLUTE)
        list(APPEND args "--root=${root}")
    endif()
    foreach(keyword BASE_PATH SERVER CACHE_HTML CACHE_ASSETS MAX_SIZE MAX_FLASH)
        if(DEFINED arg_${keyword})
            string(TOLOWER "--${keyword}" option)
            string(REPLACE "_" "-" option "${option}")
            list(APPEND args "${option}=${arg_${keyword}}")
        endif()
    endforeach()
    foreach(pattern IN LISTS arg_EXCLUDE)
        list(APPEND args "--exclude=${pattern}")
    endforeach()
    set(files "")
    set(folders "")
    list(APPEND args --)
    foreach(source IN LISTS arg_SOURCES)
        get_filename_component(source "${source}" ABSOLUTE)
        list(APPEND args "${source}")
        if(IS_DIRECTORY "${source}")
            list(APPEND folders "${source}")
        else()
            list(APPEND files "${source}")
        endif()
    endforeach()
    _verlinta_rule(${arg_TARGET} "${arg_OUTPUT}" "Bundling ${arg_NAME}"
        ARGS ${args} FILES ${files} FOLDERS ${folders} ROOT "${root}" EXCLUDE ${arg_EXCLUDE})
endfunction()

cmake_policy(POP)
