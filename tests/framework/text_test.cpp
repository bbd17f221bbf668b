/*
 * Checks where Surface::draw_text puts ink, with y counted upward from the pen. Tests draw on
 * fresh surfaces of one flat colour, then read the result back as the set of pixels that differ
 * from it, as a text picture, or as single pixels. Two helpers reduce such a drawing to a pen
 * advance or a bounding box. No state passes between tests, so they can run in any order.
 */
#include <framework/surface.h>

#include <support/surface_helpers.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>

using fw::Color;
using fw::Surface;
using test::black;
using test::ink;
using test::picture;
using test::pixels_not;
using namespace std::string_view_literals;

namespace {

// The pen advance of `text`: where a following glyph would start. Measured by
// drawing "text" + "|" and finding the bar's column.
int advance(std::string_view text) {
    // The text has to advance by less than 400 columns: past that the bar is clipped, and the
    // result is the column of some earlier glyph, or -1 when nothing was drawn.
    Surface surface(400, 20, black);
    const std::string probe = std::string(text) + "|";
    surface.draw_text(probe, 0, 5, ink);
    int last = -1;
    for (const auto& [x, y] : pixels_not(surface, black)) {
        last = std::max(last, x);
    }
    return last;  // the bar is one pixel wide: its column is the advance
}

// The bounding box of what `text` draws at pen (x, y).
struct Box {
    // Starts inverted so that the first pixel replaces all four values, and stays so for text that
    // draws nothing. Both corners are inclusive: x0 10 and x1 14 span five columns.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    friend bool operator==(const Box&, const Box&) = default;
};

Box bounds(std::string_view text, int x, int y) {
    Surface surface(64, 64, black);
    surface.draw_text(text, x, y, ink);
    Box box;
    for (const auto& [px, py] : pixels_not(surface, black)) {
        box = {std::min(box.x0, px), std::min(box.y0, py), std::max(box.x1, px), std::max(box.y1, py)};
    }
    return box;
}

}  // namespace

TEST(Text, GlyphsArePlacedAboveThePenRow) {
    EXPECT_EQ(bounds("A", 10, 10), (Box{10, 12, 14, 18})) << "capitals: 5 wide, rows y+2 to y+8";
    EXPECT_EQ(bounds("g", 10, 10), (Box{10, 11, 14, 16})) << "descender: offset 1";
    EXPECT_EQ(bounds("-", 10, 10), (Box{10, 14, 14, 14})) << "raised mark: offset 4";
    EXPECT_EQ(bounds("`", 10, 10), (Box{10, 18, 11, 19})) << "grave accent: offset 8";
}

TEST(Text, GlyphBitmapsReadBottomRowFirstLeftBitFirst) {
    Surface surface(7, 10, black);
    surface.draw_text("L", 1, 0, ink);
    // The highest row is printed first, so the foot of the L, at y 2, is the eighth of the ten
    // lines.
    EXPECT_EQ(picture(surface),
              ".......\n"
              ".#.....\n"
              ".#.....\n"
              ".#.....\n"
              ".#.....\n"
              ".#.....\n"
              ".#.....\n"
              ".#####.\n"
              ".......\n"
              ".......\n");

    Surface bang(3, 10, black);
    bang.draw_text("!", 1, 0, ink);
    EXPECT_EQ(picture(bang),
              "...\n"
              ".#.\n"
              ".#.\n"
              ".#.\n"
              ".#.\n"
              ".#.\n"
              "...\n"
              ".#.\n"
              "...\n"
              "...\n");
}

TEST(Text, AdvancesByWidthPlusOne) {
    struct Case {
        std::string_view text;
        int advance;
    };
    // Advances add up: "ab" is 6 + 6 = 12. The sv suffix gives the zero byte a length of 1; a
    // plain literal would end there and measure 0.
    for (const Case c : {Case{"", 0}, Case{"a", 6}, Case{"i", 2}, Case{"ab", 12}, Case{"I", 4}, Case{"@", 7},
                         Case{"FPS: ", 24}, Case{"  ", 8}, Case{"\n", 4}, Case{"\t", 4}, Case{"\0"sv, 4},
                         Case{"\x1f", 4}, Case{"\x7f", 6}, Case{"\x80", 6}, Case{"\xff", 6}}) {
        EXPECT_EQ(advance(c.text), c.advance) << "text of " << c.text.size() << " bytes: " << c.text;
    }
}

TEST(Text, BytesFrom127UpDrawTheReplacementGlyph) {
    Surface expected(16, 12, black);
    expected.draw_text("\x7f", 2, 1, ink);
    // Without this, a replacement glyph that drew nothing would let the comparisons below pass on
    // empty sets.
    EXPECT_FALSE(pixels_not(expected, black).empty());
    for (const char byte : {'\x80', '\xc3', '\xff'}) {
        Surface surface(16, 12, black);
        surface.draw_text(std::string_view(&byte, 1), 2, 1, ink);
        EXPECT_EQ(pixels_not(surface, black), pixels_not(expected, black))
            << static_cast<int>(static_cast<unsigned char>(byte));
    }
}

TEST(Text, SpacesAndControlsDrawNothing) {
    Surface surface(32, 16, ink);
    surface.draw_text("  \n\t\r\0"sv, 2, 2, black);
    EXPECT_EQ(pixels_not(surface, ink), (std::set<std::pair<int, int>>{}));
}

TEST(Text, ClearBitsKeepTheBackground) {
    // Pixels are indexed [x][y]. With the pen at x 1 the O spans columns 1 to 5, so column 3
    // crosses its hole and column 1 its left stroke.
    Surface surface(8, 12, Color(0xAAAAAAAA));
    surface.draw_text("O", 1, 0, ink);
    // The O's hole and the blank column after it keep the old colour.
    EXPECT_EQ(surface[3][5], Color(0xAAAAAAAA));
    EXPECT_EQ(surface[6][5], Color(0xAAAAAAAA));
    EXPECT_EQ(surface[1][5], ink);
}

TEST(Text, PixelsOutsideTheSurfaceAreSkipped) {
    // A glyph straddling each edge draws exactly its part inside.
    struct Case {
        int x, y;
    };
    for (const Case c : {Case{-3, 0}, Case{5, 0}, Case{0, -4}, Case{0, 7}, Case{-2, -6}, Case{6, 5}}) {
        Surface full(40, 40, black);
        // The reference is drawn 16 further right and up, clear of the edges, then cut to the 8 by
        // 8 window. For pen x -3 it starts at column 13, so columns 13 to 15 are dropped and
        // column 16 becomes 0.
        full.draw_text("W#", c.x + 16, c.y + 16, ink);
        std::set<std::pair<int, int>> expected;
        for (const auto& [x, y] : pixels_not(full, black)) {
            if (x - 16 >= 0 && x - 16 < 8 && y - 16 >= 0 && y - 16 < 8) {
                expected.emplace(x - 16, y - 16);
            }
        }
        Surface clipped(8, 8, black);
        clipped.draw_text("W#", c.x, c.y, ink);
        EXPECT_EQ(pixels_not(clipped, black), expected) << "pen (" << c.x << ", " << c.y << ")";
    }
}

TEST(Text, PenPositionsAtTheLimitsOfIntDrawNothingAndStaySafe) {
    Surface surface(8, 8, black);
    const std::string long_text(1000, 'M');
    // The first element names std::pair so that the bare braces after it convert. At INT_MAX - 3
    // the pen itself fits in an int, but an offset of 4 within the glyph does not.
    for (auto [x, y] : {std::pair{INT_MAX, 0},
                        {INT_MIN, 0},
                        {0, INT_MAX},
                        {0, INT_MIN},
                        {INT_MAX - 3, INT_MAX - 3},
                        {INT_MIN, INT_MIN}}) {
        surface.draw_text(long_text, x, y, ink);
    }
    EXPECT_EQ(pixels_not(surface, black), (std::set<std::pair<int, int>>{}));
}
