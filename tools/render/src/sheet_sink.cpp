/*
 * Labels pictures and gathers them into one sheet, which finish encodes as PNG if there is an
 * output.
 */
#include <render/png_file.h>
#include <render/sheet_sink.h>

#include <cassert>

namespace render {

SheetSink::SheetSink(const SheetLayout& layout) : layout_(layout), sheet_(blank_sheet(layout)) {}

SheetSink::SheetSink(const SheetLayout& layout, ByteOutput& out)
    : out_(&out), layout_(layout), sheet_(blank_sheet(layout)) {}

void SheetSink::add(fw::Surface picture, int frame, double /*time*/) {
    assert(tiles_ < layout_.tiles);
    draw_label(picture, frame);
    // Tiles fill in order of arrival; the frame number affects only the label.
    place_tile(sheet_, layout_, tiles_++, picture);
}

void SheetSink::finish() {
    if (out_ != nullptr) {
        out_->write(encode_png(sheet_));
    }
}

}  // namespace render
