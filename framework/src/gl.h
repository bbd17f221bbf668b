#pragma once
// OpenGL through the generated loader, and GLFW without its own GL headers.
// Include this instead of either header. The web build has no loader: there
// the functions are WebGL 2's, declared by the OpenGL ES 3.0 header.

#ifdef __EMSCRIPTEN__
#    include <GLES3/gl3.h>
#else
#    include <glad/gl.h>
#endif

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace fw::detail {

// Makes the loader write "ERROR <code> in <function>" to the standard error
// stream after every OpenGL call that leaves an error behind.
void install_gl_error_report() noexcept;

}  // namespace fw::detail
