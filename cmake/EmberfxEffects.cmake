# Building your own effects against emberfx: installed with the package and
# included by its configuration file, so that after find_package(emberfx)
#
#   add_executable(app main.cpp)                  # makes simulations with your effects
#   target_link_libraries(app PRIVATE emberfx::emberfx)
#   emberfx_effect_options(app)
#
#   emberfx_add_effects_plugin(my_effects my_effects.cpp)   # flarebox --effects
#
# Effects are compiled in your code from the library's templates, so what
# makes their particles bit for bit the library's is the compiler's floating
# point: the functions below switch off the contraction of a * b + c into a
# fused instruction, and the headers refuse -ffast-math.

# emberfx_effect_options(<target>)
# What the sources of <target> need to compile effects exactly as the library
# compiles its own: C++20 and -ffp-contract=off (GCC and Clang).
function(emberfx_effect_options target)
    target_compile_features(${target} PRIVATE cxx_std_20)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -ffp-contract=off)
    endif()
endfunction()

# emberfx_add_effects_plugin(<target> <sources...>)
# A plugin of effects for flarebox --effects and emberfx-render --effects: a
# shared object (a CMake MODULE library, <target>.so without the lib prefix)
# whose one exported symbol is the entry point that EMBERFX_EFFECTS_PLUGIN
# (particles/plugin.h) defines in one of <sources>. It needs the headers
# only: the program that loads it brings the library.
function(emberfx_add_effects_plugin target)
    add_library(${target} MODULE ${ARGN})
    target_link_libraries(${target} PRIVATE emberfx::headers)
    emberfx_effect_options(${target})
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    # Hidden visibility leaves out what the standard library declares with
    # default visibility: Clang exports every instance of its function
    # templates that is not inlined (std::copy_n, std::max, ...). A version
    # script keeps the dynamic symbol table to the entry point.
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports")
        file(CONFIGURE OUTPUT "${script}"
            CONTENT "{\n  global:\n    emberfx_effects_plugin;\n  local:\n    *;\n};\n")
        target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
    endif()
endfunction()
