# Project-wide compiler settings and the helpers every target uses.

# Simulation results must be bit-exact on every build type and compiler:
# no fused multiply-add contraction, no fast-math, no host-specific tuning.
add_compile_options(-ffp-contract=off)

if(EMSCRIPTEN)
    # Emscripten's libc++ comes with exceptions and without; the library and
    # the game report errors by exception, so every part is built with them.
    # What this C++ library lacks of C++20 comes from web/compat/cxx20.h.
    add_compile_options(-fexceptions "SHELL:-include ${PROJECT_SOURCE_DIR}/web/compat/cxx20.h")
    add_link_options(-fexceptions)
    # WebAssembly's 128-bit SIMD: clang vectorises the loops it can (each
    # lane computes what the scalar instruction does, so no result changes).
    # The page tells a browser without it in words (web/page/flarebox-page.js).
    if(EMBERFX_WEB_SIMD)
        add_compile_options(-msimd128)
        add_link_options(-msimd128)
    endif()
    # Optimised once more as one program at the link (the library's static
    # archives hold bitcode): the update takes about 0.98 of the time
    # (docs/web.md), for some 5 s more of the page's build. The results are
    # the same: the arithmetic is that of each operation, as without.
    add_compile_options(-flto)
    add_link_options(-flto)
endif()

if(EMBERFX_SANITIZE)
    set(EMBERFX_SANITIZER_FLAGS
        -fsanitize=address,undefined
        -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    add_compile_options(${EMBERFX_SANITIZER_FLAGS})
    add_link_options(${EMBERFX_SANITIZER_FLAGS})
endif()

if(EMBERFX_SANITIZE_THREADS)
    if(EMBERFX_SANITIZE)
        message(FATAL_ERROR "EMBERFX_SANITIZE and EMBERFX_SANITIZE_THREADS cannot be combined")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# emberfx_target_defaults(<target>)
# The warning set of the project, as errors when EMBERFX_WERROR is on.
function(emberfx_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(EMBERFX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# emberfx_add_test(<name> SOURCES <files...> [LIBRARIES <libs...>] [LABELS <labels...>] [TIMEOUT <s>])
# One GoogleTest executable, registered with CTest test by test.
function(emberfx_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES;LABELS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    emberfx_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()
