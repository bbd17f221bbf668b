#pragma once
// The PNG picture of a run's last frame.

#include <render/frame_sink.h>

#include <framework/surface.h>

#include <utility>

namespace render {

// The last picture added, as PNG, written to `out` by finish(); without an
// output it is only kept, for take_picture().
class PictureSink final : public FrameSink {
public:
    PictureSink() = default;
    explicit PictureSink(ByteOutput& out) : out_(&out) {}

    void add(fw::Surface picture, int frame, double time) override;
    void finish() override;

    fw::Surface take_picture() noexcept { return std::move(picture_); }

private:
    ByteOutput* out_ = nullptr;
    fw::Surface picture_;
};

}  // namespace render
