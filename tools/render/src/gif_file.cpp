#include <render/gif_file.h>

#include <gif_lib.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>

namespace render {

namespace {

[[noreturn]] void fail(int error) {
    const char* reason = GifErrorString(error);
    throw std::runtime_error(std::string("cannot encode the animation: ") +
                             (reason != nullptr ? reason : "giflib error " + std::to_string(error)));
}

struct ColorMapDeleter {
    void operator()(ColorMapObject* map) const noexcept { GifFreeMapObject(map); }
};

}  // namespace

void GifSink::Closer::operator()(GifFileType* gif) const noexcept {
    EGifCloseFile(gif, nullptr);
}

GifSink::GifSink(ByteOutput& out, bool animated) : out_(out), animated_(animated) {}

GifSink::~GifSink() {
    // A file that is not finished is abandoned: giflib's closing trailer
    // stays out of it.
    writing_ = false;
}

// giflib's output function. Nothing may be thrown through the C library: what
// the output throws is kept, to be thrown again once giflib has returned, and
// reported to giflib as a short write.
int GifSink::write_out(GifFileType* gif, const unsigned char* data, int length) noexcept {
    auto* sink = static_cast<GifSink*>(gif->UserData);
    if (!sink->writing_ || sink->write_error_) {
        return 0;
    }
    try {
        sink->out_.write(std::span(data, static_cast<std::size_t>(length)));
    } catch (...) {
        sink->write_error_ = std::current_exception();
        return 0;
    }
    return length;
}

void GifSink::check(int result) {
    if (write_error_) {
        std::rethrow_exception(write_error_);
    }
    if (result == GIF_ERROR) {
        fail(gif_->Error);
    }
}

namespace {

// The level of the fixed table nearest to an 8-bit channel, of `levels`
// levels, and that level's channel value: each rounded to the nearest.
int nearest_level(int channel, int levels) {
    return (channel * (levels - 1) + 127) / 255;
}
int level_value(int level, int levels) {
    return (level * 255 + (levels - 1) / 2) / (levels - 1);
}

constexpr int red_levels = 8;
constexpr int green_levels = 8;
constexpr int blue_levels = 4;

}  // namespace

void GifSink::index(const fw::Surface& picture, Frame& frame) {
    if (!indexed_) {
        width_ = picture.width();
        height_ = picture.height();
        indexed_ = true;
    }
    assert(picture.width() == width_ && picture.height() == height_);
    frame.indices.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    if (!index_exactly(picture, frame)) {
        index_reduced(picture, frame);
    }
}

bool GifSink::index_exactly(const fw::Surface& picture, Frame& frame) {
    std::vector<std::uint32_t>& palette = frame.palette;
    palette.clear();
    bool full = false;
    const auto color_index = [&](fw::Color color) {
        const std::uint32_t rgb = color.packed() & ~std::uint32_t{0xff};
        const auto found = std::find(palette.begin(), palette.end(), rgb);
        if (found != palette.end()) {
            return static_cast<std::uint8_t>(found - palette.begin());
        }
        if (palette.size() == max_gif_colors) {
            full = true;
            return std::uint8_t{0};
        }
        palette.push_back(rgb);
        return static_cast<std::uint8_t>(palette.size() - 1);
    };
    // Almost every pixel has the colour of the one before it, so the table
    // is searched only when the colour changes.
    auto out = frame.indices.begin();
    fw::Color last = picture[0][height_ - 1];
    std::uint8_t last_index = color_index(last);
    for (int y = height_ - 1; y >= 0; --y) {
        for (int x = 0; x < width_; ++x) {
            const fw::Color color = picture[x][y];
            if (color != last) {
                last = color;
                last_index = color_index(color);
                if (full) {
                    return false;
                }
            }
            *out++ = last_index;
        }
    }
    return true;
}

void GifSink::index_reduced(const fw::Surface& picture, Frame& frame) {
    std::vector<std::uint32_t>& palette = frame.palette;
    palette.clear();
    for (int r = 0; r < red_levels; ++r) {
        for (int g = 0; g < green_levels; ++g) {
            for (int b = 0; b < blue_levels; ++b) {
                const fw::Color color(static_cast<std::uint8_t>(level_value(r, red_levels)),
                                      static_cast<std::uint8_t>(level_value(g, green_levels)),
                                      static_cast<std::uint8_t>(level_value(b, blue_levels)), 0);
                palette.push_back(color.packed());
            }
        }
    }
    auto out = frame.indices.begin();
    for (int y = height_ - 1; y >= 0; --y) {
        for (int x = 0; x < width_; ++x) {
            const fw::Color color = picture[x][y];
            const int r = nearest_level(color.red(), red_levels);
            const int g = nearest_level(color.green(), green_levels);
            const int b = nearest_level(color.blue(), blue_levels);
            *out++ = static_cast<std::uint8_t>((r * green_levels + g) * blue_levels + b);
        }
    }
}

void GifSink::start() {
    int error = 0;
    gif_.reset(EGifOpen(this, write_out, &error));
    if (!gif_) {
        fail(error);
    }
    EGifSetGifVersion(gif_.get(), true);
    // No global colour table: every frame has its own.
    check(EGifPutScreenDesc(gif_.get(), width_, height_, 8, 0, nullptr));
    if (animated_) {
        // The application extension that makes viewers loop: sub-block 1,
        // a 16-bit little-endian loop count, 0 for forever.
        static constexpr unsigned char application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static constexpr unsigned char loop_forever[] = {1, 0, 0};
        check(EGifPutExtensionLeader(gif_.get(), APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif_.get(), sizeof application, application));
        check(EGifPutExtensionBlock(gif_.get(), sizeof loop_forever, loop_forever));
        check(EGifPutExtensionTrailer(gif_.get()));
    }
}

void GifSink::put_frame(Frame& frame, long long delay) {
    if (delay <= max_gif_delay) {
        put_image(frame, static_cast<int>(delay));
        return;
    }
    // As few copies as hold the delay, the first delay % copies of them a
    // hundredth longer than the rest.
    const long long copies = (delay + max_gif_delay - 1) / max_gif_delay;
    for (long long copy = 0; copy < copies; ++copy) {
        put_image(frame, static_cast<int>(delay / copies + (copy < delay % copies ? 1 : 0)));
    }
}

void GifSink::put_image(Frame& frame, int delay) {
    if (delay >= 0) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = delay;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        check(EGifPutExtension(gif_.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
    }
    // The table's size is a power of two, at least 2; the slots after the
    // colours that occur stay black.
    int table_size = 2;
    while (table_size < static_cast<int>(frame.palette.size())) {
        table_size *= 2;
    }
    GifColorType colors[max_gif_colors] = {};
    for (std::size_t i = 0; i < frame.palette.size(); ++i) {
        const fw::Color color(frame.palette[i]);
        colors[i] = GifColorType{color.red(), color.green(), color.blue()};
    }
    const std::unique_ptr<ColorMapObject, ColorMapDeleter> map(GifMakeMapObject(table_size, colors));
    if (!map) {
        fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    }
    check(EGifPutImageDesc(gif_.get(), 0, 0, width_, height_, false, map.get()));
    for (int row = 0; row < height_; ++row) {
        check(EGifPutLine(gif_.get(), frame.indices.data() + static_cast<std::ptrdiff_t>(row) * width_, width_));
    }
}

void GifSink::add(fw::Surface picture, int /*frame*/, double time) {
    index(picture, latest_);
    latest_.end = std::llround(time * 100.0);
    has_latest_ = true;
    if (!animated_) {
        return;  // a still is the last picture alone, written by finish()
    }
    if (!gif_) {
        start();
    }
    // The picture is long enough to be shown after the held frame (or from
    // the start): that frame is written, and this one held in its place.
    // Otherwise it is merged into the picture after it.
    const long long from = holding_ ? held_.end : shown_;
    if (latest_.end - from < min_gif_delay) {
        return;
    }
    if (holding_) {
        put_frame(held_, held_.end - shown_);
        shown_ = held_.end;
    }
    std::swap(held_, latest_);
    holding_ = true;
    has_latest_ = false;
}

void GifSink::finish() {
    assert(indexed_);
    if (!animated_) {
        start();
        put_image(latest_, -1);
    } else if (has_latest_) {
        // The last picture, too short after the held frame, is shown for
        // both their times; or for the least delay, when the whole
        // animation is shorter than that.
        put_frame(latest_, std::max<long long>(latest_.end - shown_, min_gif_delay));
    } else {
        put_frame(held_, held_.end - shown_);
    }
    int error = 0;
    const int result = EGifCloseFile(gif_.release(), &error);
    if (write_error_) {
        std::rethrow_exception(write_error_);
    }
    if (result == GIF_ERROR) {
        fail(error);
    }
}

}  // namespace render
