#pragma once
// The PNG picture of a run's last frame.

#include <render/frame_sink.h>

#include <framework/surface.h>

#include <vector>

namespace render {

// The last picture added, as PNG.
class PictureSink final : public FrameSink {
public:
    void add(fw::Surface picture, int frame, double time) override;
    std::vector<unsigned char> file() override;

    fw::Surface take_picture() noexcept { return std::move(picture_); }

private:
    fw::Surface picture_;
};

}  // namespace render
