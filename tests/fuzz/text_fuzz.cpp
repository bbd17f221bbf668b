// Fuzz target: draw_text with any bytes at any pen position on any surface.
//
// Glyph pixels outside the surface are skipped one by one, so drawing at any
// pen must give exactly the pixels of the same text drawn on a canvas that
// holds it whole, shifted to the pen and cut to the surface; every other
// pixel keeps its value.

#include "fuzz_input.h"

#include <framework/surface.h>

#include <cstdint>
#include <string_view>

namespace {

using fw::Color;
using fw::Surface;

constexpr int max_pixels = 1 << 16;
// Texts up to this length are compared with the canvas; longer ones are only
// checked for staying within the rows a line of text can reach.
constexpr std::size_t max_compared_length = 128;
// No glyph is wider than 6 pixels plus its blank column.
constexpr int max_advance = 7;
// Every glyph lies within rows pen + 1 to pen + 9.
constexpr int line_height = 10;

// A background in which every pixel differs from its neighbours and from the
// ink (the ink has the top bit clear, the background has it set).
Color background(int x, int y) {
    return Color(0x80000000u | (static_cast<std::uint32_t>(y) << 16 ^ static_cast<std::uint32_t>(x)));
}

// The checks read pixels through data(): the element access is not traced
// in them and would not be inlined.
const Color& pixel(const Surface& surface, int x, int y) {
    return surface
        .data()[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.width()) + static_cast<std::size_t>(x)];
}

FUZZ_NOT_TRACED void paint_background(Surface& surface) {
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            surface.data()[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.width()) +
                           static_cast<std::size_t>(x)] = background(x, y);
        }
    }
}

// Only ink, and only in the rows and columns a line from the pen can reach.
FUZZ_NOT_TRACED void check_reach(const Surface& surface, int pen_x, int pen_y, Color ink) {
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            if (pixel(surface, x, y) != background(x, y)) {
                FUZZ_CHECK(pixel(surface, x, y) == ink);
                FUZZ_CHECK(std::int64_t{x} >= pen_x);
                FUZZ_CHECK(std::int64_t{y} > pen_y && std::int64_t{y} < std::int64_t{pen_y} + line_height);
            }
        }
    }
}

// Exactly the canvas's ink, shifted to the pen and cut to the surface.
FUZZ_NOT_TRACED void check_against_canvas(const Surface& surface, const Surface& canvas, int pen_x, int pen_y,
                                          Color ink) {
    for (int x = 0; x < canvas.width(); ++x) {
        FUZZ_CHECK(pixel(canvas, x, 0) == Color(0));  // the pen row itself is never inked
    }
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            const std::int64_t cx = std::int64_t{x} - pen_x;
            const std::int64_t cy = std::int64_t{y} - pen_y;
            const bool inked = cx >= 0 && cx < canvas.width() && cy >= 0 && cy < line_height &&
                               pixel(canvas, static_cast<int>(cx), static_cast<int>(cy)) == Color(1);
            FUZZ_CHECK(pixel(surface, x, y) == (inked ? ink : background(x, y)));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    int width = 0;
    int height = 0;
    if ((input.byte() & 1) != 0) {
        width = 1 + static_cast<int>(input.u32() % 4096);
        height = 1 + static_cast<int>(input.u32() % static_cast<std::uint32_t>(max_pixels / width));
    } else {
        width = input.byte() % 80 - 4;
        height = input.byte() % 40 - 4;
    }
    const int pen_x = input.coordinate();
    const int pen_y = input.coordinate();
    const Color ink(input.u32() & 0x7FFFFFFFu);
    const std::string_view text = input.rest();

    Surface surface(width, height, Color());
    if (!surface) {
        return 0;  // drawing needs storage (asserted in debug builds)
    }
    paint_background(surface);
    surface.draw_text(text, pen_x, pen_y, ink);

    if (text.size() > max_compared_length) {
        check_reach(surface, pen_x, pen_y, ink);
        return 0;
    }
    // The whole text, pen at the canvas origin.
    Surface canvas(max_advance * static_cast<int>(text.size()) + 1, line_height, Color(0));
    canvas.draw_text(text, 0, 0, Color(1));
    check_against_canvas(surface, canvas, pen_x, pen_y, ink);
    return 0;
}
