#pragma once
// Small helpers for tests that inspect surfaces.

#include <framework/surface.h>

#include <set>
#include <string>
#include <utility>

namespace test {

inline constexpr fw::Color black{};
inline constexpr fw::Color ink{0x12345678u};

// The (x, y) of every pixel that differs from `background`.
inline std::set<std::pair<int, int>> pixels_not(const fw::Surface& surface, fw::Color background) {
    std::set<std::pair<int, int>> result;
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            if (surface[x][y] != background) {
                result.emplace(x, y);
            }
        }
    }
    return result;
}

// The surface as rows of '#' (not background) and '.', top row first.
inline std::string picture(const fw::Surface& surface, fw::Color background = black) {
    std::string result;
    for (int y = surface.height() - 1; y >= 0; --y) {
        for (int x = 0; x < surface.width(); ++x) {
            result += surface[x][y] == background ? '.' : '#';
        }
        result += '\n';
    }
    return result;
}

}  // namespace test
