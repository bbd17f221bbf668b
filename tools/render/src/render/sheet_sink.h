#pragma once
// The PNG contact sheet of a run's pictures.

#include <render/frame_sink.h>
#include <render/sheet.h>

#include <framework/surface.h>

#include <utility>

namespace render {

// A contact sheet of the pictures added, in order, each labelled with its
// frame number, as PNG, written to `out` by finish(); without an output it
// is only kept, for take_sheet(). The sheet is held whole until then, so
// its size is bounded by max_image_pixels (check_sheet_size).
class SheetSink final : public FrameSink {
public:
    explicit SheetSink(const SheetLayout& layout);
    SheetSink(const SheetLayout& layout, ByteOutput& out);

    void add(fw::Surface picture, int frame, double time) override;
    void finish() override;

    fw::Surface take_sheet() noexcept { return std::move(sheet_); }

private:
    ByteOutput* out_ = nullptr;
    SheetLayout layout_;
    fw::Surface sheet_;
    int tiles_ = 0;
};

}  // namespace render
