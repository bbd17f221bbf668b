# Fails unless the dynamic symbol table of the library defines exactly the three
# entry points, the interface class's special members, virtual table and
# type information, and the members, virtual table and type information of
# InstanceFailure, the exception of a failed instance. Compilers differ in which of the equivalent complete- and
# base-object constructor and destructor symbols (C1/C2, D1/D2) they emit, so
# those pairs are compared as one.
#   cmake -DNM=<nm> -DLIBRARY=<libemberfx.so> -P check_exports.cmake
set(expected
    create_simulation
    create_simulation_with_effects
    destroy_simulation
    _ZN9particles18ParticleSimulationC*ERKS0_
    _ZN9particles18ParticleSimulationC*Ev
    _ZN9particles18ParticleSimulationD0Ev
    _ZN9particles18ParticleSimulationD*Ev
    _ZN9particles18ParticleSimulationaSERKS0_
    _ZTIN9particles18ParticleSimulationE
    _ZTSN9particles18ParticleSimulationE
    _ZTVN9particles18ParticleSimulationE
    _ZN9particles15InstanceFailureC*ESt17basic_string_viewIcSt11char_traitsIcEENS_14InstanceHandleES4_m
    _ZN9particles15InstanceFailureC*ERKS0_
    _ZN9particles15InstanceFailureD0Ev
    _ZN9particles15InstanceFailureD*Ev
    _ZN9particles15InstanceFailureaSERKS0_
    _ZNK9particles15InstanceFailure6effectB5cxx11Ev
    _ZNK9particles15InstanceFailure6handleEv
    _ZNK9particles15InstanceFailure7failureB5cxx11Ev
    _ZNK9particles15InstanceFailure6failedEv
    _ZTIN9particles15InstanceFailureE
    _ZTSN9particles15InstanceFailureE
    _ZTVN9particles15InstanceFailureE)

execute_process(
    COMMAND "${NM}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE table
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${table}")
set(found)
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
        string(REGEX REPLACE "^(_ZN9particles(18ParticleSimulation|15InstanceFailure))([CD])[12]" "\\1\\3*" name
               "${CMAKE_MATCH_1}")
        list(APPEND found "${name}")
    endif()
endforeach()
list(REMOVE_DUPLICATES found)
list(SORT found)
list(SORT expected)

set(extra ${found})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${found})
if(extra OR missing)
    list(JOIN extra "\n  " extra_text)
    list(JOIN missing "\n  " missing_text)
    message(FATAL_ERROR "dynamic symbol table of ${LIBRARY} differs\nunexpected:\n  ${extra_text}\nmissing:\n  ${missing_text}")
endif()
list(LENGTH found n)
message(STATUS "${n} exported symbols, as expected")
