#pragma once
// Pictures and contact sheets built from surfaces.
//
// Every picture here is an fw::Surface with y upward, like the simulation's
// own surface; the PNG writer puts its top row first. Layout positions are
// given the way the image is looked at: `left` counts columns from the left
// edge, `top` counts rows down from the top edge.

#include <framework/surface.h>

namespace render {

// Tiles per row of a contact sheet.
inline constexpr int sheet_columns = 8;
// The 1-pixel lines between tiles.
inline constexpr fw::Color separator_color{128, 128, 128, 255};
// The frame number written into each tile.
inline constexpr fw::Color label_color{255, 255, 0, 255};
// Where a label's glyphs start inside its tile: columns from the tile's left
// edge and rows down from its top edge to the top of the digits.
inline constexpr int label_left = 2;
inline constexpr int label_top = 2;

// The geometry of a contact sheet of `tiles` tiles, each tile_width x
// tile_height. Tiles run left to right in rows of at most sheet_columns,
// with one separator line between neighbouring tiles and rows and no border
// around the sheet. Slots after the last tile stay black.
struct SheetLayout {
    int tile_width = 0;
    int tile_height = 0;
    int tiles = 0;
    int columns = 0;
    int rows = 0;
    int width = 0;
    int height = 0;

    int tile_left(int index) const noexcept { return index % sheet_columns * (tile_width + 1); }
    int tile_top(int index) const noexcept { return index / sheet_columns * (tile_height + 1); }
};

// The layout for at least one tile of positive size.
SheetLayout sheet_layout(int tile_width, int tile_height, int tiles);

// A black sheet with its separator lines drawn.
fw::Surface blank_sheet(const SheetLayout& layout);

// Copies `tile` (layout.tile_width x layout.tile_height) into slot `index`.
void place_tile(fw::Surface& sheet, const SheetLayout& layout, int index, const fw::Surface& tile);

// The surface enlarged so that every pixel becomes a 2^scale_power square.
fw::Surface scaled(const fw::Surface& surface, int scale_power);

// Writes `frame` in the built-in font into the tile's top-left corner.
// Glyph pixels that do not fit in a small tile are left out.
void draw_label(fw::Surface& tile, int frame);

}  // namespace render
