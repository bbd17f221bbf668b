#pragma once
// GIF output: an animation of a run's pictures, or one still picture.

#include <render/frame_sink.h>
#include <render/limits.h>

#include <framework/surface.h>

#include <cstdint>
#include <vector>

namespace render {

// The delay of the frame that ends at `time` seconds, when the frames before
// it are shown for `shown` hundredths of a second in all: the running total
// rounded to the nearest hundredth, less what is shown already, so that
// rounding never adds up over many frames. At least min_gif_delay: when
// frames are shorter than that, the animation runs behind the simulation
// and catches up on later, longer frames. At most max_gif_delay.
int gif_delay(double time, long long shown);

// The pictures added, as a GIF in which each picture's pixels are the PNG
// picture's. Animated: each picture is a frame of an animation that loops
// forever, shown until the next picture's time (gif_delay); otherwise the
// last picture added is a still GIF with neither delay nor loop. The colour
// table holds the colours that occur, in the order they first occur
// (alpha is dropped, as in the PNG); add() throws std::runtime_error when
// there are more than max_gif_colors.
//
// The table comes before the frames in the file and its size sets the width
// of their compressed codes, so frames are only encoded once all are added;
// until then each is held as runs of colour indices, a few kilobytes for a
// picture of particles.
class GifSink final : public FrameSink {
public:
    explicit GifSink(bool animated) : animated_(animated) {}

    void add(fw::Surface picture, int frame, double time) override;
    std::vector<unsigned char> file() override;

private:
    struct Frame {
        std::vector<std::uint8_t> runs;  // (index, length - 1) pairs, the image's top row first
        int delay = 0;
    };

    std::uint8_t color_index(fw::Color color);

    bool animated_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> palette_;  // packed colours, alpha bits cleared
    std::vector<Frame> frames_;
    long long shown_ = 0;
};

}  // namespace render
