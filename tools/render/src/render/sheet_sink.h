#pragma once
// The PNG contact sheet of a run's pictures.

#include <render/frame_sink.h>
#include <render/sheet.h>

#include <framework/surface.h>

#include <vector>

namespace render {

// A contact sheet of the pictures added, in order, each labelled with its
// frame number, as PNG.
class SheetSink final : public FrameSink {
public:
    explicit SheetSink(const SheetLayout& layout);

    void add(fw::Surface picture, int frame, double time) override;
    std::vector<unsigned char> file() override;

    fw::Surface take_sheet() noexcept { return std::move(sheet_); }

private:
    SheetLayout layout_;
    fw::Surface sheet_;
    int tiles_ = 0;
};

}  // namespace render
