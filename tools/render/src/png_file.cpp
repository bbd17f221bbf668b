/*
 * Encodes a surface as a PNG in memory: the pixels are copied into a packed RGB buffer, which
 * libpng then compresses in one call.
 */
#include <render/png_file.h>

#include <png.h>

#include <stdexcept>
#include <string>

namespace render {

std::vector<unsigned char> encode_png(const fw::Surface& surface) {
    const int width = surface.width();
    const int height = surface.height();
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    auto out = rgb.begin();
    // Surface rows count upward from the bottom while a PNG starts with its top row, so the copy
    // runs from height - 1 down to 0.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const fw::Color color = surface[x][y];
            *out++ = color.red();
            *out++ = color.green();
            *out++ = color.blue();
        }
    }

    // libpng's simplified interface keeps its setjmp/longjmp error handling
    // inside the library and reports failure by its return value.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // An upper limit for the encoded size. libpng reads `size` as the room available and replaces
    // it with the bytes written, which is why the vector is cut to it afterwards.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<unsigned char> png(size);
    const int written = png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr);
    if (written == 0) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot encode the picture: " + message);
    }
    png.resize(size);
    return png;
}

}  // namespace render
