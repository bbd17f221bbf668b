/*
 * Arranges equally sized pictures in a grid with one-pixel separators between them. sheet_layout
 * fixes the dimensions, blank_sheet draws the empty grid from them and place_tile copies pictures
 * in, so the sheet and its tiles must share one layout. Surface rows count upward while grid rows
 * count from the top, hence the flipped y values.
 */
#include <render/sheet.h>

#include <algorithm>
#include <cassert>
#include <string>

namespace render {

SheetLayout sheet_layout(int tile_width, int tile_height, int tiles) {
    assert(tile_width > 0 && tile_height > 0 && tiles > 0);
    SheetLayout layout;
    layout.tile_width = tile_width;
    layout.tile_height = tile_height;
    layout.tiles = tiles;
    layout.columns = std::min(tiles, sheet_columns);
    // Rounds up so that a partly filled last row still counts: with 4 columns, 10 tiles need (10 +
    // 3) / 4 = 3 rows.
    layout.rows = (tiles + sheet_columns - 1) / sheet_columns;
    layout.width = layout.columns * (tile_width + 1) - 1;
    layout.height = layout.rows * (tile_height + 1) - 1;
    return layout;
}

fw::Surface blank_sheet(const SheetLayout& layout) {
    fw::Surface sheet(layout.width, layout.height, fw::Color{});
    for (int column = 1; column < layout.columns; ++column) {
        const int x = column * (layout.tile_width + 1) - 1;
        sheet.fill_rect(x, 0, x, layout.height - 1, separator_color);
    }
    for (int row = 1; row < layout.rows; ++row) {
        // Counts down from the top: two rows of 16-pixel tiles give height 33 and a line at y = 33
        // - 17 = 16.
        const int y = layout.height - row * (layout.tile_height + 1);
        sheet.fill_rect(0, y, layout.width - 1, y, separator_color);
    }
    return sheet;
}

void place_tile(fw::Surface& sheet, const SheetLayout& layout, int index, const fw::Surface& tile) {
    assert(tile.width() == layout.tile_width && tile.height() == layout.tile_height);
    assert(index >= 0 && index < layout.tiles);
    const int left = layout.tile_left(index);
    // The tile's bottom row in the sheet's y-upward rows.
    const int bottom = layout.height - layout.tile_top(index) - layout.tile_height;
    for (int y = 0; y < tile.height(); ++y) {
        std::copy_n(tile.data() + static_cast<std::ptrdiff_t>(y) * tile.width(), tile.width(),
                    sheet.data() + static_cast<std::ptrdiff_t>(bottom + y) * sheet.width() + left);
    }
}

fw::Surface scaled(const fw::Surface& surface, int scale_power) {
    if (scale_power == 0) {
        return surface;
    }
    const int scale = 1 << scale_power;
    fw::Surface result(surface.width() * scale, surface.height() * scale, fw::Color{});
    for (int y = 0; y < result.height(); ++y) {
        for (int x = 0; x < result.width(); ++x) {
            // The shifts repeat each source pixel: at power 2, x = 4 to 7 all read column 1.
            result[x][y] = surface[x >> scale_power][y >> scale_power];
        }
    }
    return result;
}

void draw_label(fw::Surface& tile, int frame) {
    // Digits reach from the pen row + 2 up to the pen row + 8.
    const int pen_row = tile.height() - 1 - label_top - 8;
    tile.draw_text(std::to_string(frame), label_left, pen_row, label_color);
}

}  // namespace render
