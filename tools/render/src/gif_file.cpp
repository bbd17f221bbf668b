#include <render/gif_file.h>

#include <gif_lib.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace render {

int gif_delay(double time, long long shown) {
    const long long total = std::llround(time * 100.0);
    return static_cast<int>(std::clamp<long long>(total - shown, min_gif_delay, max_gif_delay));
}

std::uint8_t GifSink::color_index(fw::Color color) {
    const std::uint32_t rgb = color.packed() & ~std::uint32_t{0xff};
    const auto found = std::find(palette_.begin(), palette_.end(), rgb);
    if (found != palette_.end()) {
        return static_cast<std::uint8_t>(found - palette_.begin());
    }
    if (palette_.size() == max_gif_colors) {
        throw std::runtime_error("cannot encode the animation: its pictures hold more than " +
                                 std::to_string(max_gif_colors) + " colours");
    }
    palette_.push_back(rgb);
    return static_cast<std::uint8_t>(palette_.size() - 1);
}

void GifSink::add(fw::Surface picture, int /*frame*/, double time) {
    if (!animated_) {
        // A still is the last picture alone, in its own colours.
        frames_.clear();
        palette_.clear();
    }
    if (frames_.empty()) {
        width_ = picture.width();
        height_ = picture.height();
    }
    assert(picture.width() == width_ && picture.height() == height_);
    Frame held;
    if (animated_) {
        held.delay = gif_delay(time, shown_);
        shown_ += held.delay;
    }
    // Runs of one index, at most 256 long, across row ends.
    int index = -1;
    int length = 0;
    const auto end_run = [&] {
        if (length > 0) {
            held.runs.push_back(static_cast<std::uint8_t>(index));
            held.runs.push_back(static_cast<std::uint8_t>(length - 1));
        }
    };
    // Almost every pixel has the colour of the one before it, so the table
    // is searched only when the colour changes.
    fw::Color last = picture[0][height_ - 1];
    int last_index = color_index(last);
    for (int y = height_ - 1; y >= 0; --y) {
        for (int x = 0; x < width_; ++x) {
            const fw::Color color = picture[x][y];
            if (color != last) {
                last = color;
                last_index = color_index(color);
            }
            if (last_index != index || length == 256) {
                end_run();
                index = last_index;
                length = 0;
            }
            ++length;
        }
    }
    end_run();
    frames_.push_back(std::move(held));
}

namespace {

// giflib's output function: appends to the vector in the file's UserData.
// Nothing may be thrown through the C library; a failure to grow is
// reported as a short write.
int append(GifFileType* gif, const GifByteType* data, int length) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(gif->UserData);
    try {
        bytes->insert(bytes->end(), data, data + length);
    } catch (...) {
        return 0;
    }
    return length;
}

[[noreturn]] void fail(int error) {
    const char* reason = GifErrorString(error);
    throw std::runtime_error(std::string("cannot encode the animation: ") +
                             (reason != nullptr ? reason : "giflib error " + std::to_string(error)));
}

// Closes an encoder on the way out of a failure; a finished one is closed by
// hand, to see its error.
struct GifCloser {
    void operator()(GifFileType* gif) const noexcept { EGifCloseFile(gif, nullptr); }
};

struct ColorMapDeleter {
    void operator()(ColorMapObject* map) const noexcept { GifFreeMapObject(map); }
};

}  // namespace

std::vector<unsigned char> GifSink::file() {
    assert(!frames_.empty());
    std::vector<unsigned char> bytes;
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&bytes, append, &error));
    if (!gif) {
        fail(error);
    }
    const auto check = [&](int result) {
        if (result == GIF_ERROR) {
            fail(gif->Error);
        }
    };

    // The table's size is a power of two, at least 2; the slots after the
    // colours that occur stay black.
    int table_size = 2;
    while (table_size < static_cast<int>(palette_.size())) {
        table_size *= 2;
    }
    std::vector<GifColorType> colors(static_cast<std::size_t>(table_size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        const fw::Color color(palette_[i]);
        colors[i] = GifColorType{color.red(), color.green(), color.blue()};
    }
    const std::unique_ptr<ColorMapObject, ColorMapDeleter> map(GifMakeMapObject(table_size, colors.data()));
    if (!map) {
        fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    }
    EGifSetGifVersion(gif.get(), true);
    check(EGifPutScreenDesc(gif.get(), width_, height_, map->BitsPerPixel, 0, map.get()));

    if (animated_) {
        // The application extension that makes viewers loop: sub-block 1,
        // a 16-bit little-endian loop count, 0 for forever.
        static constexpr unsigned char application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static constexpr unsigned char loop_forever[] = {1, 0, 0};
        check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif.get(), sizeof application, application));
        check(EGifPutExtensionBlock(gif.get(), sizeof loop_forever, loop_forever));
        check(EGifPutExtensionTrailer(gif.get()));
    }

    std::vector<GifPixelType> row(static_cast<std::size_t>(width_));
    for (const Frame& frame : frames_) {
        if (animated_) {
            GraphicsControlBlock control{};
            control.DisposalMode = DISPOSE_DO_NOT;
            control.UserInputFlag = false;
            control.DelayTime = frame.delay;
            control.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType extension[4];
            const std::size_t length = EGifGCBToExtension(&control, extension);
            check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
        }
        check(EGifPutImageDesc(gif.get(), 0, 0, width_, height_, false, nullptr));
        // The runs, cut into rows again.
        auto run = frame.runs.begin();
        int left = 0;  // of the current run
        GifPixelType index = 0;
        for (int y = 0; y < height_; ++y) {
            for (GifPixelType& pixel : row) {
                if (left == 0) {
                    index = run[0];
                    left = run[1] + 1;
                    run += 2;
                }
                pixel = index;
                --left;
            }
            check(EGifPutLine(gif.get(), row.data(), width_));
        }
    }
    GifFileType* const finished = gif.release();
    if (EGifCloseFile(finished, &error) == GIF_ERROR) {
        fail(error);
    }
    return bytes;
}

}  // namespace render
