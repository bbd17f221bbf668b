# Installation: the emberfx shared library with the headers a client needs,
# the programs, a CMake package (find_package(emberfx) gives emberfx::emberfx
# and emberfx::surface) and a pkg-config file. Included from the top-level
# CMakeLists.txt after every subdirectory, so all targets exist here.
#
# What a client gets:
#   include/particles/simulation.h  the simulation interface and its entry points
#   include/particles/effect.h      the definition language (effect/), for your own effects
#   include/particles/effects.h     simulations with your own effects (runtime/)
#   include/particles/plugin.h      the entry point of an effects plugin
#   include/particles/catalogue.h   the library's six effects, as definitions
#   include/framework/surface.h     fw::Surface and fw::Color with their inline part
#   lib/libemberfx.so.*             the library (target emberfx::emberfx)
#   lib/libemberfx_surface.a        Surface's out-of-line members: construction,
#                                   fill, the drawing operations and the font
#                                   (target emberfx::surface); a client that
#                                   wants to draw needs it to make a Surface
#   lib/cmake/emberfx/              emberfxConfig.cmake, its version file, the targets,
#                                   EmberfxEffects.cmake (emberfx_effect_options,
#                                   emberfx_add_effects_plugin)
#   lib/pkgconfig/emberfx.pc        the library alone
#   lib/pkgconfig/emberfx-surface.pc  the surface archive, requiring emberfx
#   bin/flarebox, bin/emberfx-render  when they are built
#   libexec/emberfx/emberfx-plugin-check  with them: their trial load of a plugin
#
# Versioning: the version is the one of the top-level project() call. While the
# major version is 0 every minor release may break the binary interface, so the
# SONAME carries major.minor (libemberfx.so.0.1); from 1.0 on it carries the
# major version alone. The package version file follows the same rule.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(EMBERFX_SOVERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
    set(emberfx_compatibility SameMinorVersion)
else()
    set(EMBERFX_SOVERSION "${PROJECT_VERSION_MAJOR}")
    set(emberfx_compatibility SameMajorVersion)
endif()

set_target_properties(emberfx PROPERTIES
    VERSION "${PROJECT_VERSION}"
    SOVERSION "${EMBERFX_SOVERSION}"
    EXPORT_NAME emberfx)
set_target_properties(emberfx_framework_headers PROPERTIES
    EXPORT_NAME framework_headers)
set_target_properties(emberfx_headers PROPERTIES
    EXPORT_NAME headers)
# The surface header is C++20; clients learn it from the imported targets.
target_compile_features(emberfx_framework_headers INTERFACE cxx_std_20)
# A distinct file name under lib/: "fw_surface" says nothing next to other
# packages' archives.
set_target_properties(fw_surface PROPERTIES
    OUTPUT_NAME emberfx_surface
    EXPORT_NAME surface)

set(emberfx_config_dir "${CMAKE_INSTALL_LIBDIR}/cmake/emberfx")
set(emberfx_pkgconfig_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# Installed programs find the library relative to themselves, wherever the
# prefix is moved to, without LD_LIBRARY_PATH.
file(RELATIVE_PATH emberfx_bin_to_lib
    "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
set(EMBERFX_PROGRAM_RPATH "$ORIGIN/${emberfx_bin_to_lib}")

install(TARGETS emberfx emberfx_headers emberfx_framework_headers fw_surface
    EXPORT emberfxTargets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
    INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")

# The public headers: the interface, the definition language, the effect
# runtime that client effects compile into, the catalogue and the version.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/particles/include/particles"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
    FILES_MATCHING PATTERN "*.h")
install(FILES "${PROJECT_SOURCE_DIR}/framework/include/framework/surface.h"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/framework")

# flarebox brings its own install rule and run path (runner/CMakeLists.txt).
if(TARGET emberfx-render)
    get_target_property(emberfx_render_rpath emberfx-render INSTALL_RPATH)
    if(NOT emberfx_render_rpath)
        set_target_properties(emberfx-render PROPERTIES
            INSTALL_RPATH "${EMBERFX_PROGRAM_RPATH}")
    endif()
    install(TARGETS emberfx-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

# The plugin checker the programs run before they load a plugin.
if(TARGET emberfx-render OR TARGET flarebox)
    install(TARGETS emberfx-plugin-check RUNTIME DESTINATION "${EMBERFX_PLUGIN_CHECKER_DIR}")
endif()

install(EXPORT emberfxTargets
    NAMESPACE emberfx::
    FILE emberfxTargets.cmake
    DESTINATION "${emberfx_config_dir}")

configure_package_config_file(
    "${CMAKE_CURRENT_LIST_DIR}/emberfxConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/emberfxConfig.cmake"
    INSTALL_DESTINATION "${emberfx_config_dir}")
write_basic_package_version_file(
    "${PROJECT_BINARY_DIR}/emberfxConfigVersion.cmake"
    VERSION "${PROJECT_VERSION}"
    COMPATIBILITY ${emberfx_compatibility})
install(FILES
    "${PROJECT_BINARY_DIR}/emberfxConfig.cmake"
    "${PROJECT_BINARY_DIR}/emberfxConfigVersion.cmake"
    "${CMAKE_CURRENT_LIST_DIR}/EmberfxEffects.cmake"
    DESTINATION "${emberfx_config_dir}")

# The .pc files locate the prefix from their own directory, so they stay right
# for `cmake --install --prefix <elsewhere>` and for a moved prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    message(FATAL_ERROR "emberfx: the pkg-config files need relative CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR")
endif()
file(RELATIVE_PATH emberfx_pc_to_prefix
    "/prefix/${emberfx_pkgconfig_dir}" "/prefix")
string(REGEX REPLACE "/$" "" emberfx_pc_to_prefix "${emberfx_pc_to_prefix}")
foreach(pc IN ITEMS emberfx emberfx-surface)
    configure_file("${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in" "${PROJECT_BINARY_DIR}/${pc}.pc" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/${pc}.pc" DESTINATION "${emberfx_pkgconfig_dir}")
endforeach()
