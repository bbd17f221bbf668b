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

// The pictures added, as a GIF in which each picture's pixels are the PNG
// picture's, written to `out`. Animated: the pictures are the frames of an
// animation that loops forever, each shown for the time from the picture
// before it, and written as they are added, so that an animation of any
// length holds two pictures' worth of memory; otherwise the last picture
// added is a still GIF with neither delay nor loop, written by finish().
//
// The animation keeps the run's time to the hundredth of a second, GIF's
// unit: a picture at `time` ends at the hundredth nearest to it, the
// running total rounded, so that rounding never adds up, and its delay is
// the hundredths from the end of the frame written before it. A picture
// that would be shown for less than min_gif_delay is not written: its time
// goes to the picture after it (frames too fast to show are merged into
// the next, not lengthened), and the last picture, when it is that short,
// is shown in place of the frame before it, for both their times. Only an
// animation shorter than min_gif_delay in all is lengthened, to one frame
// of that delay. A frame longer than max_gif_delay is written as often as
// it takes, the copies sharing its delay evenly.
// Each frame carries its own colour table. A picture of at most
// max_gif_colors colours is exact: its table holds the colours that occur
// in it, in the order they first occur (alpha is dropped, as in the PNG).
// A picture of more is reduced to a fixed table of 256: 8 levels of red, 8
// of green and 4 of blue, a level's value its number times 255 over the
// levels less one, rounded (0, 36, 73, 109, 146, 182, 219, 255 and 0, 85,
// 170, 255), red first, then green, then blue (entry (r * 8 + g) * 4 + b);
// each pixel takes in each channel the nearest level,
// (channel * (levels - 1) + 127) / 255 in whole numbers.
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

    // A picture as a frame: its colours, its pixels as indices into them
    // (top row first), and the hundredth of a second it ends at.
    struct Frame {
        std::vector<std::uint32_t> palette;  // packed, alpha bits cleared
        std::vector<std::uint8_t> indices;
        long long end = 0;
    };

    static int write_out(GifFileType* gif, const unsigned char* data, int length) noexcept;
    void index(const fw::Surface& picture, Frame& frame);
    // The exact table and indices, or false when the picture holds too
    // many colours for it.
    bool index_exactly(const fw::Surface& picture, Frame& frame);
    void index_reduced(const fw::Surface& picture, Frame& frame);
    void start();
    void put_frame(Frame& frame, long long delay);
    void put_image(Frame& frame, int delay);  // not const: giflib takes its rows so
    void check(int result);

    ByteOutput& out_;
    bool animated_;
    std::unique_ptr<GifFileType, Closer> gif_;
    std::exception_ptr write_error_;  // what the output threw inside giflib
    bool writing_ = true;             // false once the file is abandoned: nothing more reaches the output
    int width_ = 0;
    int height_ = 0;
    bool indexed_ = false;  // a picture was added
    // The frame to be written next, once a picture after it ends at least
    // min_gif_delay after it, or by finish(); it is itself that long.
    Frame held_;
    bool holding_ = false;
    // The last picture added, when it is not held_: too short after it.
    Frame latest_;
    bool has_latest_ = false;
    long long shown_ = 0;  // the hundredths the frames written so far are shown for
};

}  // namespace render
