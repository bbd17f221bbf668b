# cmake -P script run by CTest: what flarebox exports and what it takes from
# libemberfx. Variables: PROGRAM, LIBRARY, NM.
#
# - NvOptimusEnablement and AmdPowerXpressRequestHighPerformance are 4-byte
#   data in flarebox's dynamic symbol table;
# - of the symbols that flarebox leaves for the loader to resolve, exactly
#   create_simulation, create_simulation_with_effects (for the effects of
#   plugins) and destroy_simulation are defined by libemberfx, besides those
#   of the exception type particles::InstanceFailure (its type information
#   and members), which flarebox catches to report an effect that failed.

cmake_minimum_required(VERSION 3.25)

function(dynamic_symbols out file)
    execute_process(COMMAND ${NM} -D -S ${ARGN} "${file}"
        RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "nm failed on ${file}: ${error}")
    endif()
    string(REPLACE "\n" ";" lines "${text}")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

dynamic_symbols(exported "${PROGRAM}" --defined-only)
foreach(hint NvOptimusEnablement AmdPowerXpressRequestHighPerformance)
    set(found "")
    foreach(line IN LISTS exported)
        if(line MATCHES "^[0-9a-f]+ 0+4 [DdBb] ${hint}$")
            set(found "${line}")
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "${PROGRAM} does not export ${hint} as 4-byte data")
    endif()
    message(STATUS "exported: ${found}")
endforeach()

dynamic_symbols(undefined "${PROGRAM}" --undefined-only)
dynamic_symbols(library "${LIBRARY}" --defined-only)
set(provided "")
foreach(line IN LISTS library)
    if(line MATCHES " [A-Za-z] ([^ @]+)(@.*)?$")
        list(APPEND provided "${CMAKE_MATCH_1}")
    endif()
endforeach()
set(imported "")
foreach(line IN LISTS undefined)
    if(line MATCHES " U ([^ @]+)(@.*)?$" AND CMAKE_MATCH_1 IN_LIST provided)
        list(APPEND imported "${CMAKE_MATCH_1}")
    endif()
endforeach()
set(failure_members "")
foreach(symbol IN LISTS imported)
    if(symbol MATCHES "^_Z(TI|TS|NK?)N?9particles15InstanceFailure")
        list(APPEND failure_members "${symbol}")
    endif()
endforeach()
if(failure_members)
    list(REMOVE_ITEM imported ${failure_members})
endif()
list(SORT imported)
if(NOT imported STREQUAL "create_simulation;create_simulation_with_effects;destroy_simulation")
    message(FATAL_ERROR "flarebox takes [${imported}] from the library, expected create_simulation, create_simulation_with_effects and destroy_simulation")
endif()
message(STATUS "imported from the library: ${imported} and of particles::InstanceFailure: ${failure_members}")
