# cmake -P script run by CTest (variables from CMakeLists.txt here).
# Compiles one snippet, with EMBERFX_MISTAKE defined when MISTAKE is on.
# With the mistake the compilation must fail, and the first error must be the
# message named on the snippet's "// expect: " line, so that an author sees
# what is wrong before anything else. Without it the snippet must compile.

cmake_minimum_required(VERSION 3.25)

file(STRINGS "${SOURCE}" expect_line REGEX "^// expect: " LIMIT_COUNT 1)
if(NOT expect_line)
    message(FATAL_ERROR "${SOURCE} has no \"// expect: \" line")
endif()
string(REGEX REPLACE "^// expect: " "" expected "${expect_line}")

separate_arguments(flags UNIX_COMMAND "${FLAGS}")
set(command "${CXX}" -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror ${flags})
if(MISTAKE)
    list(APPEND command -DEMBERFX_MISTAKE)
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
string(REGEX MATCHALL "[^\n]*: (fatal )?error: [^\n]*" errors "${output}")
list(LENGTH errors error_count)
if(error_count EQUAL 0)
    message(FATAL_ERROR "the compiler failed without an error line:\n${shown}\n${output}")
endif()
list(GET errors 0 first_error)
string(FIND "${first_error}" "${expected}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the first error is not \"${expected}\" but\n${first_error}\n\nfull output:\n${output}")
endif()
message(STATUS "failed as it must, ${error_count} error line(s), the first:\n${first_error}")
