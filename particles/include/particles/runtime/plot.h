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
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace particles::detail {

// Four lanes of floats or of ints, in the vector extension that GCC and Clang
// share: SSE2 on x86-64, simd128 or plain code in WebAssembly. A comparison
// of two Lanes4f gives a Lanes4i of -1 (true) or 0 per lane.
using Lanes4f = float __attribute__((vector_size(16)));
using Lanes4i = std::int32_t __attribute__((vector_size(16)));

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

// A paint made ready for its blend (effect/blend.h), which is worked out on
// two words of two 16-bit lanes each: the pixel's bytes 0 and 2 (alpha and
// green) in `low`, its bytes 1 and 3 (red and blue) in `high`.
//   over: each lane of low and high holds the colour's channel times its
//     alpha, plus 128 (for the alpha channel 255 times alpha, plus 128), and
//     `keep` is 255 - alpha: a lane then ends as n + d * keep, where n / 255
//     rounded is (n + 128 + ((n + 128) >> 8)) >> 8 for every n up to 65280;
//   additive: each lane holds the amount added to its channel, the
//     channel's div255(c * alpha) (the alpha's own: alpha), and a lane ends
//     as d + amount, at most 255.
struct Brush {
    std::uint32_t low;
    std::uint32_t high;
    std::uint16_t keep;
    std::uint16_t size;
};

inline constexpr std::uint32_t lanes = 0x00FF00FFu;

template <BlendMode mode>
constexpr Brush brush(const Paint& p) noexcept {
    const auto a = static_cast<std::uint32_t>(p.colour.alpha);
    const std::uint32_t red = p.colour.red;
    const std::uint32_t green = p.colour.green;
    const std::uint32_t blue = p.colour.blue;
    if constexpr (mode == BlendMode::additive) {
        const auto add = [a](std::uint32_t c) { return static_cast<std::uint32_t>(div255(static_cast<int>(c * a))); };
        return Brush{add(green) << 16 | a, add(blue) << 16 | add(red), 0, static_cast<std::uint16_t>(p.size)};
    } else {
        return Brush{(green * a + 128) << 16 | (255 * a + 128), (blue * a + 128) << 16 | (red * a + 128),
                     static_cast<std::uint16_t>(255 - a), static_cast<std::uint16_t>(p.size)};
    }
}

// The pixel `d` with the brush's colour blended onto it.
template <BlendMode mode>
constexpr fw::Color apply(fw::Color d, const Brush& b) noexcept {
    const std::uint32_t low = d.packed() & lanes;
    const std::uint32_t high = (d.packed() >> 8) & lanes;
    if constexpr (mode == BlendMode::additive) {
        const auto saturated = [](std::uint32_t sum) { return (sum | (((sum >> 8) & 0x00010001u) * 0xFFu)) & lanes; };
        return fw::Color(saturated(low + b.low) | saturated(high + b.high) << 8);
    } else {
        // No branch for an opaque colour: keep is then 0, and each lane
        // rounds to the colour's channel.
        const auto rounded = [](std::uint32_t n) { return ((n + ((n >> 8) & lanes)) >> 8) & lanes; };
        const std::uint32_t keep = b.keep;
        return fw::Color(rounded(b.low + low * keep) | rounded(b.high + high * keep) << 8);
    }
}

// The colour c blended by `mode` onto the pixel d.
template <BlendMode mode>
constexpr fw::Color blend(fw::Color d, const Rgba8& c) noexcept {
    return apply<mode>(d, brush<mode>(Paint{c, 1}));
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

    // The plotter of a whole surface of width x height pixels at `pixels`,
    // row-major, that is not a Surface (the team's marks).
    Plotter(fw::Color* pixels, int width, int height) noexcept : Plotter(pixels, width, height, false, 0, height) {}

    // Whether any pixel can be hit: false for the empty surface.
    bool active() const noexcept { return right_ > 0.0f; }

    // The particles at (xs[i], ys[i]) for i in [begin, end).
    void columns(const float* xs, const float* ys, std::size_t begin, std::size_t end) const noexcept {
        each(
            begin, end,
            [xs, ys](std::size_t i) {
                return Vec2{xs[i], ys[i]};
            },
            [xs, ys](std::size_t i, Lanes4f& x, Lanes4f& y) {
                std::memcpy(&x, xs + i, sizeof x);
                std::memcpy(&y, ys + i, sizeof y);
            });
    }

    // The records [begin, end) of a vector, by their position() (and their
    // look, for the records of a type with one).
    template <class P>
    void records(const P* records, std::size_t begin, std::size_t end) const noexcept {
        if constexpr (LookedRecord<P>) {
            if (begin == end) {
                return;
            }
            const auto& look = records[begin].look;
            paint(
                begin, end, look.blend, std::max(look.size_at(0), look.size_at(life_steps - 1)),
                [records](std::size_t i) { return records[i].position(); },
                [records](std::size_t i) { return paint_of(records[i]); });
        } else {
            const auto position_of = [records](std::size_t i) { return records[i].position(); };
            each(begin, end, position_of, [position_of](std::size_t i, Lanes4f& x, Lanes4f& y) {
                for (int k = 0; k < 4; ++k) {
                    const auto position = position_of(i + static_cast<std::size_t>(k));
                    x[k] = position.x;
                    y[k] = position.y;
                }
            });
        }
    }

    // The particles at position_of(i) for i in [begin, end), each painted as
    // paint_of(i) says (a Paint, or a Brush made for `mode`), blended by
    // `mode`, first to last. None is larger than `max_size`: a plotter of a
    // band passes over those whose squares cannot reach it before it looks
    // at their paint.
    template <class PositionOf, class PaintOf>
    void paint(std::size_t begin, std::size_t end, BlendMode mode, int max_size, PositionOf position_of,
               PaintOf paint_of) const noexcept {
        if (mode == BlendMode::additive) {
            if (banded_) {
                paint_as<BlendMode::additive, true>(begin, end, max_size, position_of, paint_of);
            } else {
                paint_as<BlendMode::additive, false>(begin, end, max_size, position_of, paint_of);
            }
        } else if (banded_) {
            paint_as<BlendMode::over, true>(begin, end, max_size, position_of, paint_of);
        } else {
            paint_as<BlendMode::over, false>(begin, end, max_size, position_of, paint_of);
        }
    }

private:
    static constexpr fw::Color white{0xFFFFFFFFu};

    Plotter(fw::Surface& surface, bool shared, int row_begin, int row_end) noexcept
        : Plotter(surface.data(), surface.width(), surface.height(), shared, row_begin, row_end) {}

    Plotter(fw::Color* pixels, int width, int height, bool shared, int row_begin, int row_end) noexcept
        : pixels_(pixels),
          row_(width),
          right_(width > 0 && height > 0 ? truncation_bound(width) : -1.0f),
          top_(width > 0 && height > 0 ? truncation_bound(height) : -1.0f),
          band_bottom_(row_begin > 0 ? truncation_floor(row_begin) : -1.0f),
          band_top_(row_end < height ? (row_end > 0 ? truncation_bound(row_end) : -1.0f) : top_),
          width_(width),
          row_begin_(row_begin),
          row_end_(row_end),
          shared_(shared),
          banded_(row_begin != 0 || row_end != height),
          int_offsets_(static_cast<std::int64_t>(width) * height <= std::numeric_limits<std::int32_t>::max()) {}

    template <BlendMode mode, bool banded, class PositionOf, class PaintOf>
    void paint_as(std::size_t begin, std::size_t end, int max_size, PositionOf& position_of,
                  PaintOf& paint_of) const noexcept {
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
            if constexpr (banded) {
                // Rows py - (max_size - 1) / 2 to py + max_size / 2 at most.
                if (py + max_size / 2 < row_begin || py - (max_size - 1) / 2 >= row_end) {
                    continue;
                }
            }
            Brush p{};
            if constexpr (std::is_same_v<decltype(paint_of(i)), Paint>) {
                p = brush<mode>(paint_of(i));
            } else {
                p = paint_of(i);
            }
            if (p.size == 1) {
                if (!banded || (py >= row_begin && py < row_end)) {
                    fw::Color& pixel = pixels[static_cast<std::ptrdiff_t>(py) * row + px];
                    pixel = apply<mode>(pixel, p);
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
                    line[sx] = apply<mode>(line[sx], p);
                }
            }
        }
    }

    // Plots position_of(i) for every i in [begin, end), the choice of store
    // made once for the run; load4(i, x, y) gives the positions of i to
    // i + 3 in lanes.
    template <class F, class Load4>
    void each(std::size_t begin, std::size_t end, F position_of, Load4 load4) const noexcept {
        if (begin == end) {
            return;
        }
        if (shared_) {
            each_as<true, false>(begin, end, position_of, load4);
        } else if (banded_) {
            each_as<false, true>(begin, end, position_of, load4);
        } else {
            each_as<false, false>(begin, end, position_of, load4);
        }
    }

    template <bool shared>
    static void store_white(fw::Color& pixel) noexcept {
        if constexpr (shared) {
            std::atomic_ref<fw::Color>(pixel).store(white, std::memory_order_relaxed);
        } else {
            pixel = white;
        }
    }

    // The pixel array and the row length are held in locals: written through
    // the surface, each pixel store (an unsigned int) could alias the
    // surface's int width, which the compiler then reloads every time.
    // A plotter of a band tests y against the band's bounds instead.
    //
    // Four records at a time without a branch on the bounds test (particles
    // leave the surface at random, and a branch on it is mispredicted often):
    // the test in lanes gives a mask, the positions of the records outside
    // (NaN included) are masked to 0 before they are converted, so that no
    // value out of the int range is ever converted, and each record stores
    // white either to its pixel or, outside, to a pixel of this call's own
    // that nothing reads. The pixels are those of the test made one record
    // at a time, which the records left over at the end still take. The
    // offsets are ints: a surface of more than 2^31 pixels takes that path
    // alone.
    template <bool shared, bool banded, class F, class Load4>
    void each_as(std::size_t begin, std::size_t end, F& position_of, Load4& load4) const noexcept {
        fw::Color* const pixels = pixels_;
        const std::ptrdiff_t row = row_;
        const float right = right_;
        const float top = banded ? band_top_ : top_;
        const float bottom = banded ? band_bottom_ : -1.0f;
        std::size_t i = begin;
        if (int_offsets_) {
            fw::Color outside{};
            // Indexed by the lane's mask: a load rather than a select, which
            // the compilers may make a branch again.
            fw::Color* const base[2] = {&outside, pixels};
            const Lanes4f lows{-1.0f, -1.0f, -1.0f, -1.0f};
            const Lanes4f rights{right, right, right, right};
            const Lanes4f bottoms{bottom, bottom, bottom, bottom};
            const Lanes4f tops{top, top, top, top};
            const auto row32 = static_cast<std::int32_t>(row);
            for (; end - i >= 4; i += 4) {
                Lanes4f x;
                Lanes4f y;
                load4(i, x, y);
                const Lanes4i in = (x > lows) & (x < rights) & (y > bottoms) & (y < tops);
                const Lanes4i px = __builtin_convertvector(std::bit_cast<Lanes4f>(std::bit_cast<Lanes4i>(x) & in),
                                                           Lanes4i);
                const Lanes4i py = __builtin_convertvector(std::bit_cast<Lanes4f>(std::bit_cast<Lanes4i>(y) & in),
                                                           Lanes4i);
                const Lanes4i offset = py * row32 + px;
                for (int k = 0; k < 4; ++k) {
                    store_white<shared>(base[in[k] & 1][offset[k]]);
                }
            }
        }
        for (; i < end; ++i) {
            const auto position = position_of(i);
            const float x = position.x;
            const float y = position.y;
            if (x > -1.0f && x < right && y > bottom && y < top) {
                store_white<shared>(
                    pixels[static_cast<std::ptrdiff_t>(static_cast<int>(y)) * row + static_cast<int>(x)]);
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
    bool banded_;  // a band of rows, not the whole surface
    // Whether every pixel's offset is an int (fewer than 2^31 pixels).
    bool int_offsets_;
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
