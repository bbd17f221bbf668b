# cmake -P script run by CTest (variables from CMakeLists.txt here).
# Compiles a translation unit that includes HEADER and nothing else, with the
# installed include layout and the warnings of a client as errors: every
# public header must compile on its own. With DEFINITIONS on, HEADER is one of
# the definition language's, and must pull in none of the runtime: no effect
# runtime header (particles/runtime/), and none of <random>, <thread>,
# <mutex>, <condition_variable> or <atomic>.

cmake_minimum_required(VERSION 3.25)

file(WRITE "${WORK}/main.cpp" "#include <${HEADER}>\n")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(
    COMMAND "${CXX}" -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror ${flags} -MD -MF "${WORK}/main.d"
            "${WORK}/main.cpp"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "<${HEADER}> does not compile on its own:\n${output}")
endif()

if(DEFINITIONS)
    file(READ "${WORK}/main.d" dependencies)
    string(REGEX MATCHALL "[^ \\\\\n]+" files "${dependencies}")
    set(runtime "")
    foreach(file IN LISTS files)
        if(file MATCHES "particles/runtime/|/(random|thread|mutex|condition_variable|atomic)$")
            list(APPEND runtime "${file}")
        endif()
    endforeach()
    if(runtime)
        string(JOIN "\n  " shown ${runtime})
        message(FATAL_ERROR "<${HEADER}> defines effects but pulls in the runtime:\n  ${shown}")
    endif()
endif()
