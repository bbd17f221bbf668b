/*
 * Checks the contact sheet: where tiles lie, how they are copied in, how pixels are scaled up and
 * where the frame label goes. Small surfaces are turned into text by the picture helper and
 * compared with drawings, so a wrong pixel shows in the failure output. Surface rows count up from
 * the bottom while sheet rows and label positions count down from the top, and several tests exist
 * to pin that flip.
 */
#include <render/sheet.h>

#include "render_helpers.h"

#include <support/surface_helpers.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

using fw::Color;
using fw::Surface;
using render::SheetLayout;

namespace {

constexpr Color black{};

// The image as text, top row first: '#' for the separator grey, '.' for
// black, and the letter of `names` for any other colour.
std::string picture(const Surface& surface, const std::map<std::uint32_t, char>& names = {}) {
    std::string text;
    // Row 0 of a surface is its bottom, so the loop runs downwards to put the top row first in the
    // text.
    for (int y = surface.height() - 1; y >= 0; --y) {
        for (int x = 0; x < surface.width(); ++x) {
            const Color c = surface[x][y];
            // Black and the separator colour are matched before names, so an entry for either of
            // them in the map would have no effect.
            if (c == black) {
                text += '.';
            } else if (c == render::separator_color) {
                text += '#';
            } else if (const auto it = names.find(c.packed()); it != names.end()) {
                text += it->second;
            } else {
                // A colour nobody named still shows up and makes the comparison fail, rather than
                // passing for black.
                text += '?';
            }
        }
        text += '\n';
    }
    return text;
}

}  // namespace

// Columns grow up to 8, then rows are added. For 9 tiles that gives 8 columns and 2 rows: 8 * 5 +
// 7 = 47 wide and 2 * 3 + 1 = 7 high.
TEST(Sheet, LayoutForTileCounts) {
    struct Case {
        int tiles, columns, rows, width, height;
    };
    // 5 x 3 tiles: 5 columns plus a separator each, minus the last one.
    const Case cases[] = {
        {1, 1, 1, 5, 3}, {2, 2, 1, 11, 3}, {8, 8, 1, 47, 3}, {9, 8, 2, 47, 7}, {16, 8, 2, 47, 7}, {17, 8, 3, 47, 11},
    };
    for (const Case& c : cases) {
        const SheetLayout layout = render::sheet_layout(5, 3, c.tiles);
        EXPECT_EQ(layout.columns, c.columns) << c.tiles << " tiles";
        EXPECT_EQ(layout.rows, c.rows) << c.tiles << " tiles";
        EXPECT_EQ(layout.width, c.width) << c.tiles << " tiles";
        EXPECT_EQ(layout.height, c.height) << c.tiles << " tiles";
    }
    // Positions step by the tile size plus one separator pixel: tile 7 starts at 7 * 6 = 42, and
    // tile 16, first of the third row, at 2 * 4 = 8 from the top.
    const SheetLayout layout = render::sheet_layout(5, 3, 17);
    EXPECT_EQ(layout.tile_left(0), 0);
    EXPECT_EQ(layout.tile_left(7), 42);
    EXPECT_EQ(layout.tile_left(8), 0);
    EXPECT_EQ(layout.tile_top(7), 0);
    EXPECT_EQ(layout.tile_top(8), 4);
    EXPECT_EQ(layout.tile_top(16), 8);
}

TEST(Sheet, TilesGoLeftToRightInRowsOfEightBetweenGreyLines) {
    // Ten tiles leave six slots of the second row unused, so the test also sees that empty slots
    // stay black between their grey lines.
    const SheetLayout layout = render::sheet_layout(3, 2, 10);
    Surface sheet = render::blank_sheet(layout);
    EXPECT_EQ(picture(sheet),
              "...#...#...#...#...#...#...#...\n"
              "...#...#...#...#...#...#...#...\n"
              "###############################\n"
              "...#...#...#...#...#...#...#...\n"
              "...#...#...#...#...#...#...#...\n");

    std::map<std::uint32_t, char> names;
    for (int i = 0; i < layout.tiles; ++i) {
        // Each tile gets its own red, 10 to 19, mapped to the letters a to j, so a swapped or
        // misplaced tile changes the picture.
        const Color color(static_cast<std::uint8_t>(10 + i), 0, 0, 255);
        names[color.packed()] = static_cast<char>('a' + i);
        render::place_tile(sheet, layout, i, Surface(3, 2, color));
    }
    EXPECT_EQ(picture(sheet, names),
              "aaa#bbb#ccc#ddd#eee#fff#ggg#hhh\n"
              "aaa#bbb#ccc#ddd#eee#fff#ggg#hhh\n"
              "###############################\n"
              "iii#jjj#...#...#...#...#...#...\n"
              "iii#jjj#...#...#...#...#...#...\n");
}

TEST(Sheet, PlacedTilesKeepTheirTopRowOnTop) {
    const SheetLayout layout = render::sheet_layout(2, 3, 2);
    Surface sheet = render::blank_sheet(layout);
    // Two different marks in opposite corners make a vertical or horizontal flip visible, which a
    // plain tile would hide. Tile 1 begins in column 3, after 2 pixels of tile 0 and the
    // separator.
    Surface tile(2, 3, black);
    tile[0][2] = Color(1, 0, 0, 255);  // top left
    tile[1][0] = Color(2, 0, 0, 255);  // bottom right
    render::place_tile(sheet, layout, 1, tile);
    EXPECT_EQ(picture(sheet, {{Color(1, 0, 0, 255).packed(), 't'}, {Color(2, 0, 0, 255).packed(), 'b'}}),
              "..#t.\n"
              "..#..\n"
              "..#.b\n");
}

// The second argument is a power of two: 0 leaves the size alone, and 3 makes each pixel 8 x 8, so
// 2 x 1 becomes 16 x 8 with 64 coloured pixels.
TEST(Sheet, ScalingMakesEachPixelASquare) {
    Surface surface(2, 1, black);
    surface[1][0] = Color(9, 9, 9, 255);
    const std::map<std::uint32_t, char> names{{Color(9, 9, 9, 255).packed(), 'w'}};
    EXPECT_EQ(picture(render::scaled(surface, 0), names), ".w\n");
    EXPECT_EQ(picture(render::scaled(surface, 1), names), "..ww\n..ww\n");
    const Surface big = render::scaled(surface, 3);
    EXPECT_EQ(big.width(), 16);
    EXPECT_EQ(big.height(), 8);
    EXPECT_EQ(test::pixels_not(big, black).size(), 64u);
    // These two pixels lie on either side of the border between the enlarged squares, at x 7 and
    // 8.
    EXPECT_EQ(big[7][7], black);
    EXPECT_EQ(big[8][0], Color(9, 9, 9, 255));
}

TEST(Sheet, LabelSitsInTheTopLeftCornerInLabelColour) {
    Surface tile(24, 14, black);
    render::draw_label(tile, 120);

    // The same digits drawn at a known pen, to compare shapes with.
    Surface expected(24, 14, black);
    expected.draw_text("120", 0, 0, render::label_color);
    const auto drawn = test::pixels_not(tile, black);
    ASSERT_FALSE(drawn.empty());
    std::set<std::pair<int, int>> moved;
    for (const auto& [x, y] : test::pixels_not(expected, black)) {
        // Digits occupy pen rows 2 to 8; their top row is label_top below the
        // tile's top row, their left column label_left from its left edge.
        moved.emplace(x + render::label_left, y - 8 + (tile.height() - 1 - render::label_top));
    }
    EXPECT_EQ(drawn, moved);
    // An equal shape says nothing about colour, so each pixel is checked for the exact label
    // colour too.
    for (const auto& [x, y] : drawn) {
        EXPECT_EQ(tile[x][y], render::label_color);
    }
    // In image rows from the top: 2 to 8; columns 2 to 18 (three digits of 5 and two gaps).
    int top = 99, bottom = -1, left = 99, right = -1;
    for (const auto& [x, y] : drawn) {
        // Turns the upward y into a row counted from the top: y 11 in a tile 14 high is row 2.
        const int row = tile.height() - 1 - y;
        top = std::min(top, row), bottom = std::max(bottom, row);
        left = std::min(left, x), right = std::max(right, x);
    }
    EXPECT_EQ(top, 2);
    EXPECT_EQ(bottom, 8);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 18);
}

// Four digits need 4 * 5 + 3 = 23 columns, far more than the 4 here, so drawing has to cut the
// label at the tile's edges.
TEST(Sheet, LabelInATinyTileIsClippedToIt) {
    Surface tile(4, 4, black);
    render::draw_label(tile, 1000);
    for (const auto& [x, y] : test::pixels_not(tile, black)) {
        EXPECT_EQ(tile[x][y], render::label_color) << x << "," << y;
    }
    // Without this the loop above would also pass on a tile where nothing was drawn.
    EXPECT_FALSE(test::pixels_not(tile, black).empty()) << "the digits' lower part shows";
}
