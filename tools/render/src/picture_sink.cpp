/*
 * Keeps only the latest picture added and writes it as a PNG when the render finishes.
 */
#include <render/picture_sink.h>
#include <render/png_file.h>

#include <utility>

namespace render {

void PictureSink::add(fw::Surface picture, int /*frame*/, double /*time*/) {
    picture_ = std::move(picture);
}

void PictureSink::finish() {
    // With no output set, the picture simply stays in picture_.
    if (out_ != nullptr) {
        out_->write(encode_png(picture_));
    }
}

}  // namespace render
