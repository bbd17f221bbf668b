# cmake -P script run by CTest (variables from tests/install/CMakeLists.txt).
# Installs BUILD_DIR into a fresh prefix, then checks, in this order: the
# installed file set, the SONAME, the package version, a consumer project
# configured and built against the prefix through find_package and run
# without any library path, the client with its own renderer built the same
# way, the client with its own effects (a program and a plugin), the consumer
# built through pkg-config, and the installed programs' way to the installed
# library.

cmake_minimum_required(VERSION 3.25)

set(prefix "${WORK_DIR}/prefix")
set(consumer_build "${WORK_DIR}/consumer")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Nothing may find the library through the environment.
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{CMAKE_PREFIX_PATH})

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

# run(<output variable> <command...>): runs the command, fails on a non-zero
# status with everything it printed, and returns its standard output.
function(run out)
    execute_process(COMMAND ${ARGN}
        RESULT_VARIABLE status
        OUTPUT_VARIABLE stdout
        ERROR_VARIABLE stderr)
    if(NOT status EQUAL 0)
        string(JOIN " " command ${ARGN})
        fail("command failed (${status}): ${command}\n--- stdout\n${stdout}\n--- stderr\n${stderr}")
    endif()
    set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

# ---- install ---------------------------------------------------------------

run(ignored "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# The library's public headers and the surface's, and nothing else.
file(GLOB_RECURSE headers RELATIVE "${prefix}/include" "${prefix}/include/*")
file(GLOB_RECURSE expected_headers RELATIVE "${PUBLIC_HEADERS}" "${PUBLIC_HEADERS}/*.h")
list(APPEND expected_headers framework/surface.h)
list(SORT headers)
list(SORT expected_headers)
if(NOT "${headers}" STREQUAL "${expected_headers}")
    fail("installed headers are [${headers}], expected [${expected_headers}]")
endif()

# ---- library file and SONAME -----------------------------------------------

if(VERSION_MAJOR EQUAL 0)
    set(expected_soname "libemberfx.so.${VERSION_MAJOR}.${VERSION_MINOR}")
else()
    set(expected_soname "libemberfx.so.${VERSION_MAJOR}")
endif()
# Under lib/: the library, the surface archive, the package and pkg-config
# files, and nothing else (no internal archives, no test helpers).
file(GLOB installed_libs RELATIVE "${prefix}/lib" "${prefix}/lib/*")
list(SORT installed_libs)
set(expected_libs cmake libemberfx.so "${expected_soname}" "libemberfx.so.${VERSION}" libemberfx_surface.a pkgconfig)
list(SORT expected_libs)
list(REMOVE_DUPLICATES expected_libs)
if(NOT "${installed_libs}" STREQUAL "${expected_libs}")
    fail("${prefix}/lib holds [${installed_libs}], expected [${expected_libs}]")
endif()
if(NOT READELF)
    fail("readelf is needed (package binutils)")
endif()
run(dynamic "${READELF}" -d "${prefix}/lib/libemberfx.so.${VERSION}")
if(NOT dynamic MATCHES "Library soname: \\[([^]]*)\\]")
    fail("libemberfx.so.${VERSION} has no SONAME:\n${dynamic}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL expected_soname)
    fail("SONAME is ${CMAKE_MATCH_1}, expected ${expected_soname}")
endif()

# ---- the CMake package -----------------------------------------------------

# configure_client(<output variable> <source> <build>): configures a client
# project against the prefix alone, with the library's compiler, build type
# and the client flags, and returns what CMake printed.
function(configure_client out source build)
    run(output "${CMAKE_COMMAND}"
        -S "${source}" -B "${build}"
        -G "${GENERATOR}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
        "-DCMAKE_CXX_COMPILER=${CXX}"
        "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
        "-DCMAKE_CXX_FLAGS=${CLIENT_FLAGS}"
        "-DCMAKE_EXE_LINKER_FLAGS=${CLIENT_FLAGS}"
        "-DCMAKE_MODULE_LINKER_FLAGS=${CLIENT_FLAGS}"
        "-DCMAKE_PREFIX_PATH=${prefix}"
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
        -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
    set(${out} "${output}" PARENT_SCOPE)
endfunction()

configure_client(configure_output "${CONSUMER_SOURCE}" "${consumer_build}")
if(NOT configure_output MATCHES "Using emberfx ([^ ]+) from ([^\n]+)")
    fail("the consumer did not report the package it found:\n${configure_output}")
endif()
set(found_version "${CMAKE_MATCH_1}")
file(REAL_PATH "${CMAKE_MATCH_2}" found_dir)
file(REAL_PATH "${prefix}/lib/cmake/emberfx" expected_dir)
if(NOT found_version STREQUAL VERSION)
    fail("the package reports version ${found_version}, expected ${VERSION}")
endif()
if(NOT found_dir STREQUAL expected_dir)
    fail("the consumer found emberfx in ${found_dir}, not in ${expected_dir}")
endif()
run(ignored "${CMAKE_COMMAND}" --build "${consumer_build}")

file(READ "${EXPECTED}" expected_pixels)

# check_consumer(<program> <what>): runs it and compares the lit pixels.
function(check_consumer program what)
    run(pixels "${program}")
    if(NOT pixels STREQUAL expected_pixels)
        fail("${what} drew\n${pixels}\nexpected\n${expected_pixels}")
    endif()
endfunction()

check_consumer("${consumer_build}/consumer" "the consumer built with find_package")

# expect_library_from_prefix(<binary>): the loader, without any environment,
# resolves libemberfx from the prefix.
file(REAL_PATH "${prefix}/lib" prefix_lib)
function(expect_library_from_prefix binary)
    run(libraries "${LDD}" "${binary}")
    if(NOT libraries MATCHES "libemberfx\\.so[^ ]* => ([^ ]+)")
        fail("${binary} does not load libemberfx:\n${libraries}")
    endif()
    file(REAL_PATH "${CMAKE_MATCH_1}" loaded)
    cmake_path(GET loaded PARENT_PATH loaded_dir)
    if(NOT loaded_dir STREQUAL prefix_lib)
        fail("${binary} loads ${loaded}, not the library in ${prefix_lib}")
    endif()
endfunction()

expect_library_from_prefix("${consumer_build}/consumer")

# ---- a client with its own renderer ----------------------------------------

# Built like the consumer; it reads the particles through the interface's
# newest operation and writes its picture into its working directory.
set(renderer_build "${WORK_DIR}/custom-renderer")
configure_client(ignored "${CUSTOM_RENDERER_SOURCE}" "${renderer_build}")
run(ignored "${CMAKE_COMMAND}" --build "${renderer_build}")
set(picture_dir "${WORK_DIR}/custom-renderer-run")
file(MAKE_DIRECTORY "${picture_dir}")
execute_process(COMMAND "${renderer_build}/custom-renderer"
    WORKING_DIRECTORY "${picture_dir}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE renderer_output
    ERROR_VARIABLE renderer_errors)
if(NOT status EQUAL 0)
    fail("custom-renderer failed (${status}):\n${renderer_output}${renderer_errors}")
endif()
file(READ "${CUSTOM_RENDERER_EXPECTED}" expected_output)
if(NOT renderer_output STREQUAL expected_output)
    fail("custom-renderer printed\n${renderer_output}\nexpected\n${expected_output}")
endif()
# The picture is the one the README shows, byte for byte.
file(SHA256 "${picture_dir}/custom-renderer.png" written_picture)
file(SHA256 "${CUSTOM_RENDERER_PICTURE}" expected_picture)
if(NOT written_picture STREQUAL expected_picture)
    fail("custom-renderer.png differs from ${CUSTOM_RENDERER_PICTURE}")
endif()
expect_library_from_prefix("${renderer_build}/custom-renderer")

# ---- a client with its own effects -----------------------------------------

# examples/own-effect: four effects of its own, compiled into a program that
# draws them through the library and into a plugin for the programs.
set(own_build "${WORK_DIR}/own-effect")
configure_client(ignored "${OWN_EFFECT_SOURCE}" "${own_build}")
run(ignored "${CMAKE_COMMAND}" --build "${own_build}")
set(own_run "${WORK_DIR}/own-effect-run")
file(MAKE_DIRECTORY "${own_run}")
execute_process(COMMAND "${own_build}/own-effect"
    WORKING_DIRECTORY "${own_run}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE own_output
    ERROR_VARIABLE own_errors)
if(NOT status EQUAL 0)
    fail("own-effect failed (${status}):\n${own_output}${own_errors}")
endif()
file(READ "${OWN_EFFECT_EXPECTED}" expected_output)
if(NOT own_output STREQUAL expected_output)
    fail("own-effect printed\n${own_output}\nexpected\n${expected_output}")
endif()
# Effects compiled in the client draw the picture the README shows, byte for
# byte, whatever the compiler and build type.
file(SHA256 "${own_run}/own-effect.png" written_picture)
file(SHA256 "${OWN_EFFECT_PICTURE}" expected_picture)
if(NOT written_picture STREQUAL expected_picture)
    fail("own-effect.png differs from ${OWN_EFFECT_PICTURE}")
endif()
expect_library_from_prefix("${own_build}/own-effect")

# The plugin exports its entry point and nothing else.
set(plugin "${own_build}/own_effects.so")
if(NOT EXISTS "${plugin}")
    fail("the example built no plugin ${plugin}")
endif()
if(NOT NM)
    fail("nm is needed (package binutils)")
endif()
run(table "${NM}" -D --defined-only "${plugin}")
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(exported)
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
        list(APPEND exported "${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT "${exported}" STREQUAL "emberfx_effects_plugin")
    fail("${plugin} exports [${exported}], expected [emberfx_effects_plugin]")
endif()

# emberfx-render loads it: its effects follow the catalogue's, and it draws
# the program's picture.
if(PROGRAMS MATCHES "emberfx-render")
    set(render "${prefix}/bin/emberfx-render")
    run(listed "${render}" --effects "${plugin}" --list)
    set(expected_list "example\nfire\nsparks\nswarm\nrain\nfirework\nfountain\nexplosion\ncomet\nwisp\n")
    if(NOT listed STREQUAL expected_list)
        fail("emberfx-render --effects ${plugin} --list printed\n${listed}\nexpected\n${expected_list}")
    endif()
    # A plugin given by a bare file name is the file in the current
    # directory, tried by the installed checker.
    file(COPY_FILE "${plugin}" "${own_run}/own.so")
    execute_process(COMMAND "${render}" --effects own.so --list
        WORKING_DIRECTORY "${own_run}"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE listed
        ERROR_VARIABLE errors)
    if(NOT status EQUAL 0 OR NOT listed STREQUAL expected_list)
        fail("in ${own_run}, emberfx-render --effects own.so --list ended with ${status} and printed\n"
            "${listed}${errors}\nexpected\n${expected_list}")
    endif()
    # The program's calls, recorded as a session, replayed from the plugin.
    run(ignored "${render}" --effects "${plugin}" --replay "${own_run}/own-effect.session" --scale 1
        --out "${own_run}/from-plugin.png")
    file(SHA256 "${own_run}/from-plugin.png" plugin_picture)
    if(NOT plugin_picture STREQUAL expected_picture)
        fail("emberfx-render with ${plugin} drew another picture than own-effect.png")
    endif()
    # The gallery's pictures of the four, drawn from the installed package.
    set(showcase fountain explosion comet wisp)
    run(ignored bash "${MAKE_GALLERY}" --tool "${render}" --effects "${plugin}" --out-dir "${own_run}/gallery"
        ${showcase})
    foreach(name IN LISTS showcase)
        foreach(kind png gif)
            file(SHA256 "${own_run}/gallery/${name}.${kind}" drawn)
            file(SHA256 "${GALLERY_DIR}/${name}.${kind}" committed)
            if(NOT drawn STREQUAL committed)
                fail("the gallery's ${name}.${kind} drawn from ${plugin} differs from ${GALLERY_DIR}/${name}.${kind}")
            endif()
        endforeach()
    endforeach()
endif()

# ---- pkg-config ------------------------------------------------------------

if(NOT PKG_CONFIG)
    fail("pkg-config is needed (package pkg-config)")
endif()
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
run(pc_version "${PKG_CONFIG}" --modversion emberfx)
string(STRIP "${pc_version}" pc_version)
if(NOT pc_version STREQUAL VERSION)
    fail("emberfx.pc has version ${pc_version}, expected ${VERSION}")
endif()
run(pc_flags "${PKG_CONFIG}" --cflags --libs emberfx-surface)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
file(REAL_PATH "${prefix}/include" prefix_include)
foreach(flag IN LISTS pc_flags)
    if(flag MATCHES "^-[IL](.+)$")
        file(REAL_PATH "${CMAKE_MATCH_1}" dir)
        if(NOT dir STREQUAL prefix_lib AND NOT dir STREQUAL prefix_include)
            fail("pkg-config flag ${flag} points outside ${prefix}")
        endif()
    endif()
endforeach()
separate_arguments(client_flags UNIX_COMMAND "${CLIENT_FLAGS}")
run(ignored "${CXX}" -std=c++20 ${client_flags} -o "${WORK_DIR}/consumer-pc"
    "${CONSUMER_SOURCE}/main.cpp" ${pc_flags})
# pkg-config gives no run path: this client finds the library the usual way.
set(ENV{LD_LIBRARY_PATH} "${prefix}/lib")
check_consumer("${WORK_DIR}/consumer-pc" "the consumer built with pkg-config")
unset(ENV{LD_LIBRARY_PATH})

# ---- installed programs ----------------------------------------------------

string(REPLACE "," ";" programs "${PROGRAMS}")
list(REMOVE_ITEM programs "")
# The programs that were built, and no others, under bin/.
file(GLOB installed_programs RELATIVE "${prefix}/bin" "${prefix}/bin/*")
list(SORT installed_programs)
set(expected_programs ${programs})
list(SORT expected_programs)
if(NOT "${installed_programs}" STREQUAL "${expected_programs}")
    fail("${prefix}/bin holds [${installed_programs}], expected [${expected_programs}]")
endif()
# Beside them, the plugin checker they run, under libexec.
if(programs)
    set(checker "${prefix}/libexec/emberfx/emberfx-plugin-check")
    file(GLOB installed_libexec RELATIVE "${prefix}/libexec" "${prefix}/libexec/*/*")
    if(NOT "${installed_libexec}" STREQUAL "emberfx/emberfx-plugin-check")
        fail("${prefix}/libexec holds [${installed_libexec}], expected [emberfx/emberfx-plugin-check]")
    endif()
    expect_library_from_prefix("${checker}")
endif()
foreach(program IN LISTS programs)
    set(binary "${prefix}/bin/${program}")
    run(dynamic "${READELF}" -d "${binary}")
    if(NOT dynamic MATCHES "\\((RUNPATH|RPATH)\\)[^[]*\\[([^]]*)\\]")
        fail("${program} has no run path:\n${dynamic}")
    endif()
    if(NOT CMAKE_MATCH_2 MATCHES "^\\$ORIGIN")
        fail("${program}'s run path ${CMAKE_MATCH_2} is not relative to the program")
    endif()
    expect_library_from_prefix("${binary}")
endforeach()
