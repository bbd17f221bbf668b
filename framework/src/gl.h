#pragma once
// OpenGL through the generated loader, and GLFW without its own GL headers.
// Include this instead of either header.

#include <glad/gl.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace fw::detail {

// Makes the loader write "ERROR <code> in <function>" to the standard error
// stream after every OpenGL call that leaves an error behind.
void install_gl_error_report() noexcept;

}  // namespace fw::detail
