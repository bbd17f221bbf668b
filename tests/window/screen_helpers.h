#pragma once
// Comparing screenshots of a surface shown at 2^scale_power with the surface
// that should be on screen.

#include "x_session.h"

#include <framework/surface.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace test {

// The colour a surface pixel shows as on screen, 0xRRGGBB.
constexpr std::uint32_t on_screen(fw::Color color) {
    return std::uint32_t{color.red()} << 16 | std::uint32_t{color.green()} << 8 | color.blue();
}

inline constexpr fw::Color overlay_red{0x0000FFFFu};
inline constexpr fw::Color marker_cyan{0xFFFF00FFu};

// The colour of surface pixel (x, y) on the screenshot of a height-row
// surface, if its whole square has one colour; 0xFF000000 otherwise.
inline std::uint32_t shown_pixel(const Image& shot, int x, int y, int height, int scale = 4) {
    const int left = x * scale;
    const int top = (height - 1 - y) * scale;
    const std::uint32_t color = shot.at(left, top);
    for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
            if (shot.at(left + dx, top + dy) != color) {
                return 0xFF000000u;
            }
        }
    }
    return color;
}

// True when surface pixels x0 <= x < x1, y0 <= y < y1 of `expected` are on
// the screenshot, each as a crisp square of one colour.
inline bool shows(const Image& shot, const fw::Surface& expected, int x0, int y0, int x1, int y1, int scale = 4) {
    if (shot.width != expected.width() * scale || shot.height != expected.height() * scale) {
        return false;
    }
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (shown_pixel(shot, x, y, expected.height(), scale) != on_screen(expected[x][y])) {
                return false;
            }
        }
    }
    return true;
}

// The rows and columns that the menu line at pen (10, 10) may cover, with a
// margin of background around them.
inline constexpr int menu_x0 = 2;  // clear of the cursor marker at (0, 0)
inline constexpr int menu_x1 = 220;
inline constexpr int menu_y0 = 0;
inline constexpr int menu_y1 = 20;

// A 256 x 256 black surface with `line` drawn as the menu line.
inline fw::Surface menu_surface(std::string_view line) {
    fw::Surface surface(256, 256, fw::Color());
    surface.draw_text(line, 10, 10, overlay_red);
    return surface;
}

// Whether `window` comes to show `line` as its menu line while `x` waits.
inline testing::AssertionResult menu_reads(const XServer& x, XWindow window, std::string_view line) {
    const fw::Surface expected = menu_surface(line);
    if (wait_until([&] { return shows(x.capture(window), expected, menu_x0, menu_y0, menu_x1, menu_y1); })) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the menu never read " << line;
}

}  // namespace test
