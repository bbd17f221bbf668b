#pragma once
// Plotting: every particle is one white pixel at its position truncated
// towards zero; positions outside the surface (or not a number) are skipped.

#include <particles/effect/vec2.h>

#include <framework/surface.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace particles::detail {

// Whether truncating v towards zero gives an int in [0, 2^31 - 1]. Tested on
// the float, so that no out-of-range value is ever converted.
constexpr bool truncates_to_non_negative_int(float v) noexcept {
    return v > -1.0f && v < 2147483648.0f;
}

// The smallest float that is not below n (n itself while n is below 2^24).
// For a float v > -1 and n >= 1, truncating v gives an int below n exactly
// when v < truncation_bound(n).
inline float truncation_bound(int n) noexcept {
    const float bound = static_cast<float>(n);
    return static_cast<double>(bound) < static_cast<double>(n)
               ? std::nextafter(bound, std::numeric_limits<float>::infinity())
               : bound;
}

// Writes white pixels into one surface. The bounds test is made on the floats
// alone, against bounds worked out once: the same pixels as truncating first
// and comparing the ints, but the branch no longer waits for the conversions,
// which matters because particles leave the surface at random. NaN fails
// every comparison. With `shared` set, several plotters may write the same
// surface at once: each store is then a relaxed atomic store (a plain store
// on the machine), and since every store writes the same white, the pixels
// come out the same whatever the interleaving.
class Plotter {
public:
    Plotter(fw::Surface& surface, bool shared) noexcept
        : pixels_(surface.data()),
          row_(surface.width()),
          right_(surface.width() > 0 && surface.height() > 0 ? truncation_bound(surface.width()) : -1.0f),
          top_(surface.width() > 0 && surface.height() > 0 ? truncation_bound(surface.height()) : -1.0f),
          shared_(shared) {}

    // Whether any pixel can be hit: false for the empty surface.
    bool active() const noexcept { return right_ > 0.0f; }

    // The particles at (xs[i], ys[i]) for i in [begin, end).
    void columns(const float* xs, const float* ys, std::size_t begin, std::size_t end) const noexcept {
        each(begin, end, [xs, ys](std::size_t i) { return Vec2{xs[i], ys[i]}; });
    }

    // The records [begin, end) of a vector, by their position().
    template <class P>
    void records(const P* records, std::size_t begin, std::size_t end) const noexcept {
        each(begin, end, [records](std::size_t i) { return records[i].position(); });
    }

private:
    static constexpr fw::Color white{0xFFFFFFFFu};

    // Plots position_of(i) for every i in [begin, end), the choice of store
    // made once for the run.
    template <class F>
    void each(std::size_t begin, std::size_t end, F position_of) const noexcept {
        if (shared_) {
            each_as<true>(begin, end, position_of);
        } else {
            each_as<false>(begin, end, position_of);
        }
    }

    // The pixel array and the row length are held in locals: written through
    // the surface, each pixel store (an unsigned int) could alias the
    // surface's int width, which the compiler then reloads every time.
    template <bool shared, class F>
    void each_as(std::size_t begin, std::size_t end, F& position_of) const noexcept {
        fw::Color* const pixels = pixels_;
        const std::ptrdiff_t row = row_;
        const float right = right_;
        const float top = top_;
        for (std::size_t i = begin; i < end; ++i) {
            const auto position = position_of(i);
            const float x = position.x;
            const float y = position.y;
            if (x > -1.0f && x < right && y > -1.0f && y < top) {
                fw::Color& pixel = pixels[static_cast<std::ptrdiff_t>(static_cast<int>(y)) * row + static_cast<int>(x)];
                if constexpr (shared) {
                    std::atomic_ref<fw::Color>(pixel).store(white, std::memory_order_relaxed);
                } else {
                    pixel = white;
                }
            }
        }
    }

    fw::Color* pixels_;
    std::ptrdiff_t row_;
    float right_;
    float top_;
    bool shared_;
};

// Paints each record's pixel white, first to last.
template <class P>
void plot(const std::vector<P>& particles, fw::Surface& surface) {
    const Plotter plotter(surface, false);
    if (plotter.active()) {
        plotter.records(particles.data(), 0, particles.size());
    }
}

}  // namespace particles::detail
