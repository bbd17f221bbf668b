/*
 * Checks a packed colour and a pixel surface, from compile-time layout through copying, moving and
 * bounds checks to drawing. The ownership tests mostly start from numbered(), whose distinct
 * values reveal a misplaced pixel, and compare data() pointers to tell whether an array was
 * reused, handed over or made anew. The rectangle and line tests draw ink on a black surface and
 * compare the whole set of changed coordinates with the expected one, so a stray pixel fails as
 * surely as a missing one. Each test builds its own surfaces, so their order does not matter.
 */
#include <framework/surface.h>

#include <support/expect_error.h>
#include <support/surface_helpers.h>

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

using fw::Color;
using fw::Surface;
using test::black;
using test::ink;
using test::pixels_not;
using Pixels = std::set<std::pair<int, int>>;

namespace {

// A surface whose pixel values are all different: pixel (x, y) holds y * width + x + 1.
Surface numbered(int width, int height) {
    Surface surface(width, height, black);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            surface[x][y] = Color(static_cast<std::uint32_t>(y * width + x + 1));
        }
    }
    // In a 3x2 surface pixel (2, 1) holds 1 * 3 + 2 + 1 = 6, the value that the self-assignment
    // test looks for.
    return surface;
}

}  // namespace

// ---- layout and construction -----------------------------------------------

static_assert(sizeof(Color) == 4 && std::is_trivially_copyable_v<Color>);
// Two dimensions and one pointer fill the object, which leaves no room for a stored pixel count or
// capacity.
static_assert(sizeof(Surface) == 2 * sizeof(int) + sizeof(void*));
static_assert(Color().packed() == 0);
// Alpha takes the low byte: red 0xFF and alpha 0xFF give 0xFF << 8 | 0xFF = 0x0000FFFF.
static_assert(Color(0xFF, 0, 0, 0xFF).packed() == 0x0000FFFFu, "red sits in bits 8-15");
static_assert(Color(0, 0xFF, 0xFF, 0xFF).packed() == 0xFFFF00FFu, "blue 24-31, green 16-23");
// Four different values, so that an accessor reading another channel's byte cannot pass.
static_assert(Color(1, 2, 3, 4).red() == 1 && Color(1, 2, 3, 4).green() == 2 && Color(1, 2, 3, 4).blue() == 3 &&
              Color(1, 2, 3, 4).alpha() == 4);

TEST(Surface, NonPositiveDimensionsGiveTheEmptySurface) {
    // One bad dimension is enough. The product of -5 and -5 is a positive 25, so testing the
    // product alone would let that pair through.
    for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {0, 0}, {-5, -5}, {INT_MIN, 3}}) {
        Surface surface(w, h, ink);
        EXPECT_FALSE(surface) << w << "x" << h;
        // Both dimensions must read 0, even where one argument was positive, as the 10 in 0x10.
        EXPECT_EQ(surface.width(), 0);
        EXPECT_EQ(surface.height(), 0);
        EXPECT_EQ(surface.data(), nullptr);
    }
}

TEST(Surface, ConstructionFillsRowMajorPixels) {
    Surface surface(3, 2, ink);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface.width(), 3);
    EXPECT_EQ(surface.height(), 2);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(surface.data()[i], ink);
    }
    // The column comes first in the brackets although rows are contiguous in memory: [2][1] is
    // element 1 * 3 + 2 = 5.
    surface[2][1] = Color(7);
    EXPECT_EQ(surface.data()[5], Color(7)) << "pixel (2, 1) is element 5";
    const Surface& view = surface;
    EXPECT_EQ(view[2][1], Color(7));
    EXPECT_EQ(&surface.at(2, 1), surface.data() + 5);
}

TEST(Surface, RefusesAPixelCountThatCannotBeAddressed) {
    // INT_MAX * INT_MAX pixels of four bytes exceed the address space; the
    // count must not wrap to something small.
    EXPECT_THROW(Surface(INT_MAX, INT_MAX, ink), std::bad_array_new_length);
}

// ---- value semantics -------------------------------------------------------

TEST(Surface, CopyConstructionCopiesPixels) {
    const Surface source = numbered(4, 3);
    const Surface copy(source);  // NOLINT(performance-unnecessary-copy-initialization): the copy is what is tested
    ASSERT_EQ(copy.width(), 4);
    ASSERT_EQ(copy.height(), 3);
    EXPECT_NE(copy.data(), source.data());
    EXPECT_TRUE(std::equal(copy.data(), copy.data() + 12, source.data()));

    const Surface empty_copy{Surface()};
    EXPECT_FALSE(empty_copy);
}

// Reuse depends on the pixel count and not on the shape: 2x8 and 4x4 both hold 16 pixels, so the
// array stays while the width and height must still change.
TEST(Surface, CopyAssignmentWithEqualPixelCountReusesTheArray) {
    const Surface source = numbered(2, 8);
    Surface target(4, 4, ink);
    const Color* array = target.data();
    target = source;
    EXPECT_EQ(target.data(), array);
    EXPECT_EQ(target.width(), 2);
    EXPECT_EQ(target.height(), 8);
    EXPECT_TRUE(std::equal(target.data(), target.data() + 16, source.data()));
}

TEST(Surface, CopyAssignmentWithOtherPixelCountReallocates) {
    // 9 pixels against the target's 16, so the old array does not match.
    const Surface source = numbered(3, 3);
    Surface target(4, 4, ink);
    target = source;
    EXPECT_EQ(target.width(), 3);
    EXPECT_EQ(target.height(), 3);
    EXPECT_NE(target.data(), source.data());
    EXPECT_TRUE(std::equal(target.data(), target.data() + 9, source.data()));

    // Assigning the empty surface and then a full one also covers a target that has no array to
    // begin with.
    target = Surface();
    EXPECT_FALSE(target);
    target = source;
    EXPECT_EQ(target.width(), 3);
}

TEST(Surface, SelfAssignmentChangesNothing) {
    Surface surface = numbered(3, 2);
    const Color* array = surface.data();
    // Going through a reference keeps compilers from warning about a plain self-assignment.
    Surface& alias = surface;
    surface = alias;
    EXPECT_EQ(surface.data(), array);
    EXPECT_EQ(surface.width(), 3);
    EXPECT_EQ(surface[2][1], Color(6));

    // A move normally empties its source. Here source and target are one object, so emptying it
    // would lose the pixels.
    surface = std::move(alias);
    EXPECT_EQ(surface.data(), array);
    EXPECT_EQ(surface.width(), 3);
    EXPECT_EQ(surface.height(), 2);
}

TEST(Surface, MovesTransferTheArrayAndEmptyTheSource) {
    Surface source = numbered(3, 2);
    const Color* array = source.data();

    Surface moved(std::move(source));
    // The moved-from state is what is tested.
    EXPECT_FALSE(source);  // NOLINT(bugprone-use-after-move)
    // The dimensions must fall to 0 along with the array, or the source would still claim pixels
    // it no longer owns.
    EXPECT_EQ(source.width(), 0);
    EXPECT_EQ(source.height(), 0);
    EXPECT_EQ(moved.data(), array);
    EXPECT_EQ(moved.width(), 3);

    // The target starts with 25 pixels of its own, so the move has to replace an existing array.
    Surface target(5, 5, ink);
    target = std::move(moved);
    EXPECT_FALSE(moved);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(target.data(), array);
    EXPECT_EQ(target.width(), 3);
    EXPECT_EQ(target.height(), 2);
}

TEST(Surface, SwapExchangesEverythingWithoutCopying) {
    Surface a = numbered(2, 3);
    Surface b(5, 1, ink);
    const Color* array_a = a.data();
    const Color* array_b = b.data();
    // The call is unqualified and std::swap is not brought in, so argument-dependent lookup has to
    // find a swap for Surface.
    swap(a, b);
    EXPECT_EQ(a.data(), array_b);
    EXPECT_EQ(b.data(), array_a);
    EXPECT_EQ(a.width(), 5);
    EXPECT_EQ(a.height(), 1);
    EXPECT_EQ(b.width(), 2);
    EXPECT_EQ(b.height(), 3);
}

// ---- checked access --------------------------------------------------------

TEST(Surface, AtChecksXBeforeY) {
    Surface surface(4, 3, ink);
    const Surface& view = surface;
    struct Case {
        int x, y;
        const char* message;
    };
    // Valid x runs from 0 to 3 and y from 0 to 2. In the last two cases both are outside, and the
    // error must name x.
    for (const Case c : {Case{-1, 0, "x"}, Case{4, 0, "x"}, Case{0, 3, "y"}, Case{0, -1, "y"}, Case{4, -1, "x"},
                         Case{INT_MIN, INT_MAX, "x"}}) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        test::expect_error<std::out_of_range>([&] { surface.at(c.x, c.y); }, c.message);
        test::expect_error<std::out_of_range>([&] { (void)view.at(c.x, c.y); }, c.message);
    }
    surface.at(3, 2) = Color(9);
    EXPECT_EQ(view.at(3, 2), Color(9));

    // With a width of 0 even x = 0 is out of range, so x is reported here too.
    Surface empty;
    test::expect_error<std::out_of_range>([&] { empty.at(0, 0); }, "x");
}

// ---- drawing ---------------------------------------------------------------

TEST(Surface, FillSetsEveryPixel) {
    // Pixel counts below, at and past a multiple of a vector of four or
    // eight pixels, so that a fill done in blocks must also do the rest.
    for (auto [w, h] : {std::pair{1, 1}, {3, 1}, {5, 4}, {7, 3}, {1, 9}, {33, 2}}) {
        // Starting from numbers means that a pixel the fill misses keeps its own value instead of
        // ink.
        Surface surface = numbered(w, h);
        surface.fill(ink);
        EXPECT_EQ(pixels_not(surface, ink), Pixels{}) << w << "x" << h;
    }
}

namespace {

Pixels filled_rect(int w, int h, int x0, int y0, int x1, int y1) {
    Surface surface(w, h, black);
    surface.fill_rect(x0, y0, x1, y1, ink);
    return pixels_not(surface, black);
}

Pixels outlined_rect(int w, int h, int x0, int y0, int x1, int y1) {
    Surface surface(w, h, black);
    surface.draw_rect(x0, y0, x1, y1, ink);
    return pixels_not(surface, black);
}

// Builds the expected set without the surface's drawing code. Both corners are included and must
// be given in ascending order: a reversed pair yields an empty set.
Pixels every_pixel(int x0, int y0, int x1, int y1) {
    Pixels result;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            result.emplace(x, y);
        }
    }
    return result;
}

}  // namespace

TEST(Surface, FillRectIncludesBothCornersInAnyOrder) {
    EXPECT_EQ(filled_rect(10, 10, 2, 2, 5, 5), every_pixel(2, 2, 5, 5));
    EXPECT_EQ(filled_rect(10, 10, 5, 5, 2, 2), every_pixel(2, 2, 5, 5));
    EXPECT_EQ(filled_rect(10, 10, 5, 2, 2, 5), every_pixel(2, 2, 5, 5));
    EXPECT_EQ(filled_rect(10, 10, 4, 4, 4, 4), every_pixel(4, 4, 4, 4));
}

TEST(Surface, FillRectClipsToTheSurface) {
    EXPECT_EQ(filled_rect(10, 10, -3, -3, 1, 1), every_pixel(0, 0, 1, 1));
    EXPECT_EQ(filled_rect(10, 10, 8, 7, 20, 30), every_pixel(8, 7, 9, 9));
    // The extent INT_MAX - INT_MIN does not fit in an int, so the corners must be clipped before
    // any width is computed from them.
    EXPECT_EQ(filled_rect(10, 10, INT_MIN, INT_MIN, INT_MAX, INT_MAX), every_pixel(0, 0, 9, 9));
    // This case and the next three lie just past the right, left, bottom and top edges in turn,
    // where clipping must leave nothing.
    EXPECT_EQ(filled_rect(10, 10, 10, 0, 15, 5), Pixels{});
    EXPECT_EQ(filled_rect(10, 10, -5, 0, -1, 5), Pixels{});
    EXPECT_EQ(filled_rect(10, 10, 0, 10, 5, 12), Pixels{});
    EXPECT_EQ(filled_rect(10, 10, 0, -9, 5, -1), Pixels{});
}

TEST(Surface, DrawRectOutlinesWithEveryCorner) {
    const Pixels border = outlined_rect(6, 4, 0, 0, 5, 3);
    // Each corner belongs to two sides, so the four counted twice are subtracted: 12 + 8 - 4 = 16.
    EXPECT_EQ(border.size(), 2u * 6 + 2u * 4 - 4);
    for (auto corner : {std::pair{0, 0}, {5, 0}, {0, 3}, {5, 3}}) {
        EXPECT_TRUE(border.contains(corner));
    }
    EXPECT_FALSE(border.contains({2, 1}));
    EXPECT_EQ(outlined_rect(10, 10, 6, 3, 2, 1), outlined_rect(10, 10, 2, 1, 6, 3));
}

TEST(Surface, DrawRectSkipsEdgesOffTheSurface) {
    // The left edge lies at x = -5: rows 2 and 4 from x 0 to 3, column 3 from y 2 to 4.
    Pixels expected = every_pixel(0, 2, 3, 2);
    // Merging drops the corners already present: 4 + 4 pixels from the rows and only (3, 3) new
    // from the column, 9 in all. No column appears at x = 0, because a side outside is skipped and
    // not moved to the border.
    expected.merge(every_pixel(0, 4, 3, 4));
    expected.merge(every_pixel(3, 2, 3, 4));
    EXPECT_EQ(outlined_rect(10, 10, -5, 2, 3, 4), expected);

    // Every edge off the surface: the four sides are outside, nothing inside is drawn.
    EXPECT_EQ(outlined_rect(10, 10, -1, -1, 10, 10), Pixels{});
    EXPECT_EQ(outlined_rect(10, 10, 10, 0, 12, 5), Pixels{});
}

// Two opposite sides coincide and the other two shrink to single pixels, so the outline equals a
// filled strip.
TEST(Surface, DrawRectOfZeroExtentIsALine) {
    EXPECT_EQ(outlined_rect(10, 10, 2, 5, 7, 5), every_pixel(2, 5, 7, 5));
    EXPECT_EQ(outlined_rect(10, 10, 4, 1, 4, 8), every_pixel(4, 1, 4, 8));
}

TEST(Surface, DrawLineFollowsTheFloatWalk) {
    struct Case {
        int x0, y0, x1, y1;
        Pixels expected;
    };
    // Rows are cut down, not rounded: from (0, 0) to (3, 1) the row at x = 2 is 0.67, drawn as 0.
    // From (0, 0) to (10, 3) the last pixel is (10, 2), because adding 0.3 ten times in single
    // precision ends just under 3.
    const Case cases[] = {
        {2, 2, 2, 2, {{2, 2}}},
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
        {0, 0, 10, 3, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 2}, {8, 2}, {9, 2}, {10, 2}}},
        {3, 1, 0, 0, {{3, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {1, 5, 1, 2, {{1, 5}, {1, 4}, {1, 3}, {1, 2}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
    };
    for (const Case& c : cases) {
        Surface surface(12, 12, black);
        surface.draw_line(c.x0, c.y0, c.x1, c.y1, ink);
        EXPECT_EQ(pixels_not(surface, black), c.expected)
            << "(" << c.x0 << ", " << c.y0 << ") - (" << c.x1 << ", " << c.y1 << ")";
    }
}

TEST(Surface, DrawLineWithAnEndOutsideDrawsNothing) {
    // Unlike rectangles, lines are not clipped: (-1, 0) to (3, 3) crosses the surface and still
    // draws nothing. Coordinate 12 is the first one outside.
    for (auto [x0, y0, x1, y1] : {std::tuple{0, 0, 12, 0},
                                  {0, 0, 0, 12},
                                  {-1, 0, 3, 3},
                                  {0, -1, 3, 3},
                                  {0, 0, 3, INT_MIN},
                                  {INT_MAX, 0, 0, 0}}) {
        Surface surface(12, 12, black);
        surface.draw_line(x0, y0, x1, y1, ink);
        EXPECT_EQ(pixels_not(surface, black), Pixels{}) << x0 << " " << y0 << " " << x1 << " " << y1;
    }
}
