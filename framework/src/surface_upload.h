#pragma once
// How the surface reaches a texture, where the desktop's OpenGL 3.3 and the
// web page's WebGL 2 differ: the version line of the shaders, the format
// and type the surface's 32-bit words are uploaded with, and the texture's
// channels that then hold red, green and blue.

#include "gl.h"

#include <string_view>

namespace fw::detail {

#ifdef __EMSCRIPTEN__
// GLSL ES 3.00, whose fragment shaders need a float precision.
inline constexpr std::string_view glsl_header = "#version 300 es\nprecision highp float;\n";
// WebGL has no BGRA: the words are uploaded as bytes, which on a little
// endian machine are alpha, red, green and blue (Color's packing), so red
// arrives in g, green in b and blue in a.
inline constexpr GLenum surface_upload_format = GL_RGBA;
inline constexpr GLenum surface_upload_type = GL_UNSIGNED_BYTE;
inline constexpr std::string_view surface_rgb = "gba";
#else
inline constexpr std::string_view glsl_header = "#version 330 core\n";
// Color packs blue in the top byte down to alpha in the low one, which is
// what BGRA with 8_8_8_8 reads from a 32-bit word.
inline constexpr GLenum surface_upload_format = GL_BGRA;
inline constexpr GLenum surface_upload_type = GL_UNSIGNED_INT_8_8_8_8;
inline constexpr std::string_view surface_rgb = "rgb";
#endif

}  // namespace fw::detail
