#pragma once
// GIF output: an animation of a run's pictures, or one still picture.

#include <render/frame_sink.h>
#include <render/limits.h>

#include <framework/surface.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

struct GifFileType;

namespace render {

// The delay of the frame from `start` to `end` seconds (from the start of
// the run), in hundredths of a second: the running total rounded to the
// nearest hundredth at its end less that at its start, so that rounding
// never adds up over many frames and no frame is shown for less than its
// own time rounded down. At least min_gif_delay: an animation with frames
// shorter than that runs behind the simulation by what they are lengthened,
// and no frame after them is shortened to catch up. A delay longer than
// max_gif_delay is shown by repeating the frame (GifSink).
long long gif_delay(double start, double end);

// The pictures added, as a GIF in which each picture's pixels are the PNG
// picture's, written to `out`. Animated: each picture is a frame of an
// animation that loops forever, shown for the time from the picture before
// it (gif_delay), and written as it is added, so that an animation of any
// length holds one picture's worth of memory; otherwise the last picture
// added is a still GIF with neither delay nor loop, written by finish().
// A frame longer than max_gif_delay is written as often as it takes, the
// copies sharing its delay evenly, so that the animation keeps its time.
// Each frame carries its own colour table, of the colours that occur in it
// in the order they first occur (alpha is dropped, as in the PNG); add()
// throws std::runtime_error when a picture holds more than max_gif_colors.
class GifSink final : public FrameSink {
public:
    GifSink(ByteOutput& out, bool animated);
    GifSink(const GifSink&) = delete;
    GifSink& operator=(const GifSink&) = delete;
    ~GifSink() override;

    void add(fw::Surface picture, int frame, double time) override;
    void finish() override;

private:
    struct Closer {
        void operator()(GifFileType* gif) const noexcept;
    };

    static int write_out(GifFileType* gif, const unsigned char* data, int length) noexcept;
    void index(const fw::Surface& picture);
    void start();
    void put_frame(long long delay);
    void put_image(int delay);
    void check(int result);

    ByteOutput& out_;
    bool animated_;
    std::unique_ptr<GifFileType, Closer> gif_;
    std::exception_ptr write_error_;  // what the output threw inside giflib
    bool writing_ = true;             // false once the file is abandoned: nothing more reaches the output
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> palette_;  // the last picture's colours, packed, alpha bits cleared
    std::vector<std::uint8_t> indices_;   // the last picture's pixels as palette indices, its top row first
    bool indexed_ = false;                // a picture was added
    double time_ = 0.0;                   // the last frame's
};

}  // namespace render
