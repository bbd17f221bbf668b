# cmake -P script run by CTest (variables from CMakeLists.txt here).
# Compiles one snippet, with EMBERFX_MISTAKE defined when MISTAKE is on.
# With the mistake the compilation must fail, and the first error or one of
# the notes that follow it must hold the message named on the snippet's
# "// expect: " line, so that an author sees what is wrong before anything
# else (Clang gives a definition that is not a constant expression a general
# error and names the cause in its notes). Without it the snippet must compile.

cmake_minimum_required(VERSION 3.25)

# A snippet that holds a table of mistakes is compiled once per case, CASE,
# with EMBERFX_MISTAKE_<CASE> defined too, against its "// expect CASE: " line.
if(DEFINED CASE)
    set(expect_prefix "// expect ${CASE}: ")
else()
    set(expect_prefix "// expect: ")
endif()
file(STRINGS "${SOURCE}" expect_line REGEX "^${expect_prefix}" LIMIT_COUNT 1)
if(MISTAKE AND NOT expect_line)
    message(FATAL_ERROR "${SOURCE} has no \"${expect_prefix}\" line")
endif()
string(REPLACE "${expect_prefix}" "" expected "${expect_line}")

separate_arguments(flags UNIX_COMMAND "${FLAGS}")
set(command "${CXX}" -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror ${flags})
if(MISTAKE)
    list(APPEND command -DEMBERFX_MISTAKE)
    if(DEFINED CASE)
        list(APPEND command -DEMBERFX_MISTAKE_${CASE})
    endif()
endif()
list(APPEND command "${SOURCE}")

execute_process(COMMAND ${command}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
string(JOIN " " shown ${command})

if(NOT MISTAKE)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the snippet must compile but does not:\n${shown}\n${output}")
    endif()
    return()
endif()

if(status EQUAL 0)
    message(FATAL_ERROR "the snippet compiled, but must fail with \"${expected}\":\n${shown}")
endif()
# Semicolons would split the lines into list items.
string(REPLACE ";" "," lines "${output}")
string(REGEX MATCHALL "[^\n]*: ((fatal )?error|note): [^\n]*" lines "${lines}")
set(error_count 0)
set(first_error "")
foreach(line IN LISTS lines)
    if(line MATCHES ": (fatal )?error: ")
        math(EXPR error_count "${error_count} + 1")
    endif()
    if(error_count EQUAL 1)
        string(APPEND first_error "${line}\n")
    endif()
endforeach()
if(error_count EQUAL 0)
    message(FATAL_ERROR "the compiler failed without an error line:\n${shown}\n${output}")
endif()
string(FIND "${first_error}" "${expected}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the first error and its notes do not say \"${expected}\" but\n${first_error}\n"
        "full output:\n${output}")
endif()
message(STATUS "failed as it must, ${error_count} error line(s), the first with its notes:\n${first_error}")
