#pragma once
// A pair of floats: a position in surface pixels, or a 2-D vector.

namespace particles {

struct Vec2 {
    float x;
    float y;
};

}  // namespace particles
