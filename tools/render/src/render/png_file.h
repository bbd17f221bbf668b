#pragma once
// PNG encoding.

#include <framework/surface.h>

#include <vector>

namespace render {

// The surface as an 8-bit RGB PNG: the surface's top row (y = height - 1)
// is the image's first row; alpha is dropped. Throws std::runtime_error
// with libpng's message if encoding fails.
std::vector<unsigned char> encode_png(const fw::Surface& surface);

}  // namespace render
