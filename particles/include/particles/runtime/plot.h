#pragma once
// Plotting: a plain particle is one white pixel at its position truncated
// towards zero; positions outside the surface (or not a number) are skipped.
// A particle of a type with a look (effect/appearance.h) is painted: the
// square of its size, around that pixel, blended in its colour
// (effect/blend.h).

#include <particles/effect/appearance.h>
#include <particles/effect/blend.h>
#include <particles/effect/vec2.h>

#include <framework/surface.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// The largest float below n, for n >= 1: for a float v > -1, truncating v
// gives an int of at least n exactly when v is above it.
inline float truncation_floor(int n) noexcept {
    const float bound = static_cast<float>(n);
    return static_cast<double>(bound) >= static_cast<double>(n)
               ? std::nextafter(bound, -std::numeric_limits<float>::infinity())
               : bound;
}

// What a painted particle looks like now: its colour and the side of its
// square in pixels.
struct Paint {
    Rgba8 colour;
    int size;
};

// How a record of a type with a look is painted now.
template <LookedRecord P>
constexpr Paint paint_of(const P& record) noexcept {
    const int k = life_step(record.age);
    int weight = 0;
    if constexpr (std::remove_cvref_t<decltype(record.look)>::mixed) {
        weight = static_cast<int>(get<ColourMixData>(record).weight);
    }
    return Paint{record.look.colour_at(k, weight), record.look.size_at(k)};
}

// The surface's packing of a colour (framework/surface.h).
constexpr fw::Color packed(const Rgba8& c) noexcept {
    return fw::Color(c.red, c.green, c.blue, c.alpha);
}

// `c` blended "over" the pixel `d` (effect/blend.h).
constexpr fw::Color blend_over(fw::Color d, const Rgba8& c) noexcept {
    const int a = c.alpha;
    if (a == 255) {
        return packed(c);
    }
    const int keep = 255 - a;
    return fw::Color(static_cast<std::uint8_t>(div255(c.red * a + d.red() * keep)),
                     static_cast<std::uint8_t>(div255(c.green * a + d.green() * keep)),
                     static_cast<std::uint8_t>(div255(c.blue * a + d.blue() * keep)),
                     static_cast<std::uint8_t>(div255(255 * a + d.alpha() * keep)));
}

// `c` added to the pixel `d`, each channel at most 255 (effect/blend.h).
constexpr fw::Color blend_additive(fw::Color d, const Rgba8& c) noexcept {
    const int a = c.alpha;
    const auto add = [](int below, int added) { return static_cast<std::uint8_t>(std::min(255, below + added)); };
    return fw::Color(add(d.red(), div255(c.red * a)), add(d.green(), div255(c.green * a)),
                     add(d.blue(), div255(c.blue * a)), add(d.alpha(), a));
}

template <BlendMode mode>
constexpr fw::Color blend(fw::Color d, const Rgba8& c) noexcept {
    if constexpr (mode == BlendMode::additive) {
        return blend_additive(d, c);
    } else {
        return blend_over(d, c);
    }
}

// Writes particles into one surface, or into a band of its rows. The bounds
// test of a white pixel is made on the floats alone, against bounds worked
// out once: the same pixels as truncating first and comparing the ints, but
// the branch no longer waits for the conversions, which matters because
// particles leave the surface at random. NaN fails every comparison. With
// `shared` set, several plotters may write the same surface at once: each
// store is then a relaxed atomic store (a plain store on the machine), and
// since every store writes the same white, the pixels come out the same
// whatever the interleaving. A shared plotter must not paint: a blend
// depends on the order of the writes, which bands keep instead (a plotter of
// a band writes the rows of its band alone, so that the bands of a surface
// can be drawn at once, each plotting every particle in order).
class Plotter {
public:
    Plotter(fw::Surface& surface, bool shared) noexcept : Plotter(surface, shared, 0, surface.height()) {}

    // The plotter of the rows [row_begin, row_end) alone, 0 <= row_begin <=
    // row_end <= the surface's height.
    Plotter(fw::Surface& surface, int row_begin, int row_end) noexcept : Plotter(surface, false, row_begin, row_end) {}

    // Whether any pixel can be hit: false for the empty surface.
    bool active() const noexcept { return right_ > 0.0f; }

    // The particles at (xs[i], ys[i]) for i in [begin, end).
    void columns(const float* xs, const float* ys, std::size_t begin, std::size_t end) const noexcept {
        each(begin, end, [xs, ys](std::size_t i) { return Vec2{xs[i], ys[i]}; });
    }

    // The records [begin, end) of a vector, by their position() (and their
    // look, for the records of a type with one).
    template <class P>
    void records(const P* records, std::size_t begin, std::size_t end) const noexcept {
        if constexpr (LookedRecord<P>) {
            if (begin == end) {
                return;
            }
            paint(
                begin, end, records[begin].look.blend, [records](std::size_t i) { return records[i].position(); },
                [records](std::size_t i) { return paint_of(records[i]); });
        } else {
            each(begin, end, [records](std::size_t i) { return records[i].position(); });
        }
    }

    // The particles at position_of(i) for i in [begin, end), each painted as
    // paint_of(i) says, blended by `mode`, first to last.
    template <class PositionOf, class PaintOf>
    void paint(std::size_t begin, std::size_t end, BlendMode mode, PositionOf position_of,
               PaintOf paint_of) const noexcept {
        if (mode == BlendMode::additive) {
            paint_as<BlendMode::additive>(begin, end, position_of, paint_of);
        } else {
            paint_as<BlendMode::over>(begin, end, position_of, paint_of);
        }
    }

private:
    static constexpr fw::Color white{0xFFFFFFFFu};

    Plotter(fw::Surface& surface, bool shared, int row_begin, int row_end) noexcept
        : pixels_(surface.data()),
          row_(surface.width()),
          right_(surface.width() > 0 && surface.height() > 0 ? truncation_bound(surface.width()) : -1.0f),
          top_(surface.width() > 0 && surface.height() > 0 ? truncation_bound(surface.height()) : -1.0f),
          band_bottom_(row_begin > 0 ? truncation_floor(row_begin) : -1.0f),
          band_top_(row_end < surface.height() ? (row_end > 0 ? truncation_bound(row_end) : -1.0f) : top_),
          width_(surface.width()),
          row_begin_(row_begin),
          row_end_(row_end),
          shared_(shared) {}

    template <BlendMode mode, class PositionOf, class PaintOf>
    void paint_as(std::size_t begin, std::size_t end, PositionOf& position_of, PaintOf& paint_of) const noexcept {
        fw::Color* const pixels = pixels_;
        const std::ptrdiff_t row = row_;
        const float right = right_;
        const float top = top_;
        const int width = width_;
        const int row_begin = row_begin_;
        const int row_end = row_end_;
        for (std::size_t i = begin; i < end; ++i) {
            const auto position = position_of(i);
            const float x = position.x;
            const float y = position.y;
            if (!(x > -1.0f && x < right && y > -1.0f && y < top)) {
                continue;
            }
            const int px = static_cast<int>(x);
            const int py = static_cast<int>(y);
            const Paint p = paint_of(i);
            if (p.size == 1) {
                if (py >= row_begin && py < row_end) {
                    fw::Color& pixel = pixels[static_cast<std::ptrdiff_t>(py) * row + px];
                    pixel = blend<mode>(pixel, p.colour);
                }
                continue;
            }
            const int low = (p.size - 1) / 2;
            const int x0 = std::max(px - low, 0);
            const int x1 = std::min(px - low + p.size, width);
            const int y0 = std::max(py - low, row_begin);
            const int y1 = std::min(py - low + p.size, row_end);
            for (int sy = y0; sy < y1; ++sy) {
                fw::Color* const line = pixels + static_cast<std::ptrdiff_t>(sy) * row;
                for (int sx = x0; sx < x1; ++sx) {
                    line[sx] = blend<mode>(line[sx], p.colour);
                }
            }
        }
    }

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
        const float bottom = band_bottom_;
        const float top = band_top_;
        for (std::size_t i = begin; i < end; ++i) {
            const auto position = position_of(i);
            const float x = position.x;
            const float y = position.y;
            if (x > -1.0f && x < right && y > bottom && y < top) {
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
    // The float bounds of the band's rows, for the white pixels: the whole
    // surface's when the plotter has no band.
    float band_bottom_;
    float band_top_;
    int width_;
    int row_begin_;
    int row_end_;
    bool shared_;
};

// Plots each record, first to last.
template <class P>
void plot(const std::vector<P>& particles, fw::Surface& surface) {
    const Plotter plotter(surface, false);
    if (plotter.active()) {
        plotter.records(particles.data(), 0, particles.size());
    }
}

}  // namespace particles::detail
