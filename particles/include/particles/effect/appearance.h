#pragma once
// Appearance components: how the particles of a ParticleType look on the
// surface. Each is written among the type's components, after its Lifetime,
// in any order, each at most once and at most one of the three colours:
//
//   ParticleType{
//       Lifetime<Random>{.lifetime = {0.5f, 1.0f}},
//       Velocity<Random, Random>{.x = {-20.0f, 20.0f}, .y = {60.0f, 90.0f}},
//       ColourOverLife{ColourStop{0.0f, {255, 240, 160}}, ColourStop{0.4f, {255, 120, 0}},
//                      ColourStop{1.0f, {120, 0, 0, 0}}},
//       Size{.start = 3.0f, .end = 1.0f},
//       Blend::additive,
//   }
//
//   Colour{.colour = {r, g, b, a}}   every particle that colour
//   ColourBetween{.from, .to}         a colour of its own, a mix of the two
//   ColourOverLife{ColourStop...}     a gradient over its life
//   Size{.start, .end}                a square of whole pixels, over its life
//   Fade{.start, .end}                its opacity over its life
//   Blend::over, Blend::additive      how it goes onto the surface (effect/blend.h)
//
// A type without any of them draws as it always did, one white pixel, from
// the same records. Without a colour a particle is opaque white; without a
// Size it is one pixel; without a Blend it is blended "over".
//
// What a particle looks like follows from its age in whole steps: its life
// step k is the whole part of age * 256, from 0 to 255 (an age below 0 is
// step 0), and its point of life t = k / 255, in single precision, from 0 at
// its birth to 1 at its last step. At t, in single precision and this order:
//   - a gradient between the stops i and i + 1 with life_i <= t < life_i+1
//     gives each channel c_i + (c_i+1 - c_i) * ((t - life_i) / (life_i+1 -
//     life_i)), rounded (+ 0.5, whole part); before the first stop the
//     first colour, from the last stop on the last;
//   - a Size gives the whole part of start + (end - start) * t;
//   - a Fade gives the opacity start + (end - start) * t, made 8-bit as the
//     whole part of opacity * 255 + 0.5, and the colour's alpha becomes
//     (alpha * opacity + 127) / 255 in whole numbers.
// A ColourBetween draws its weight w, from 0 to 255, once at the particle's
// birth: the top 8 bits of one engine output, drawn where the component
// stands among the type's components. Each channel is then
// (from * (255 - w) + to * w + 127) / 255 in whole numbers.
//
// The square of a particle of size n has the pixel the particle is in
// (its position truncated towards zero, as for a plain particle) at its
// centre, or for an even n just below and left of it: columns from
// x - (n - 1) / 2 to x + n / 2, rows likewise. A particle whose own pixel is
// off the surface draws nothing; a square is cut at the surface's edges.
//
// A definition refuses, when it is compiled, a channel outside 0 to 255
// ("Colour_a_channel_must_be_from_0_to_255", and the same for ColourBetween
// and ColourOverLife), a stop's life outside 0 to 1 or not a number
// ("ColourOverLife_a_stop_life_must_be_from_0_to_1"), stops whose lives go
// down ("ColourOverLife_stops_must_be_in_order_of_life"; equal lives are a
// sharp change), a size outside 1 to 64 pixels or not a number
// ("Size_a_size_must_be_from_1_to_64_pixels") and an opacity outside 0 to 1
// or not a number ("Fade_an_opacity_must_be_from_0_to_1").

#include <particles/effect/blend.h>
#include <particles/effect/particle_data.h>
#include <particles/effect/refusals.h>
#include <particles/effect/type_list.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace particles {

// A colour of four 8-bit channels, written as whole numbers from 0 to 255.
// Alpha is the colour's opacity: 255, the default, is opaque.
struct Rgba {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 255;
};

// Every particle of the type in one colour.
struct Colour {
    Rgba colour;
};

// Every particle in a colour of its own: a mix of `from` and `to` by a
// weight drawn at its birth (one engine output).
struct ColourBetween {
    Rgba from;
    Rgba to;
};

// One stop of a ColourOverLife: the colour at the point `life` of a
// particle's life, from 0 (birth) to 1 (death).
struct ColourStop {
    float life = 0.0f;
    Rgba colour;
};

// The colour over a particle's life: two stops or more, in order of life,
// written as ColourOverLife{ColourStop{0.0f, {...}}, ColourStop{1.0f, {...}}}.
template <std::size_t N>
struct ColourOverLife {
    static_assert(N >= 2, "a ColourOverLife needs at least two ColourStops");

    template <class... S>
    requires(sizeof...(S) == N &&
             (std::is_same_v<S, ColourStop> && ...)) constexpr explicit ColourOverLife(const S&... stops)
        : stops{stops...} {}

    // Every stop black at life 0: the placeholder of a record made empty.
    constexpr ColourOverLife() noexcept = default;

    std::array<ColourStop, N> stops{};
};

template <class... S>
ColourOverLife(const S&...) -> ColourOverLife<sizeof...(S)>;

// The side of a particle's square in pixels, from `start` at its birth to
// `end` at its last step, each from 1 to 64.
struct Size {
    float start;
    float end;
};

// A particle's opacity over its life, from `start` to `end`, each from 0
// (transparent) to 1 (as its colour is): by default it fades out.
struct Fade {
    float start = 1.0f;
    float end = 0.0f;
};

namespace detail {

// -- Life steps --------------------------------------------------------------

inline constexpr int life_steps = 256;

// The life step of a particle of age `age`: the whole part of age * 256
// (exact: a power of two), from 0 to 255; below 0, and not a number, 0.
constexpr int life_step(float age) noexcept {
    // Written as a clamp, without branches: max(0, NaN) is 0 here.
    const float scaled = age * 256.0f;
    const float low = 0.0f < scaled ? scaled : 0.0f;
    return static_cast<int>(low < 255.0f ? low : 255.0f);
}

// The point of life of step k: k / 255.
constexpr float step_life(int k) noexcept {
    return static_cast<float>(k) / 255.0f;
}

// -- 8-bit arithmetic ---------------------------------------------------------

// n / 255 rounded to the nearest whole number, for n from 0 to 255 * 255 + 255.
constexpr int div255(int n) noexcept {
    return (n + 127) / 255;
}

// A colour in 8-bit channels.
struct Rgba8 {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t alpha;

    friend constexpr bool operator==(const Rgba8&, const Rgba8&) noexcept = default;
};

inline constexpr Rgba8 opaque_white{255, 255, 255, 255};

constexpr Rgba8 to_rgba8(const Rgba& c) noexcept {
    return {static_cast<std::uint8_t>(c.red), static_cast<std::uint8_t>(c.green), static_cast<std::uint8_t>(c.blue),
            static_cast<std::uint8_t>(c.alpha)};
}

constexpr std::uint8_t mix_channel(int from, int to, int weight) noexcept {
    return static_cast<std::uint8_t>(div255(from * (255 - weight) + to * weight));
}

constexpr Rgba8 mix(const Rgba& from, const Rgba& to, int weight) noexcept {
    return {mix_channel(from.red, to.red, weight), mix_channel(from.green, to.green, weight),
            mix_channel(from.blue, to.blue, weight), mix_channel(from.alpha, to.alpha, weight)};
}

// c_a + (c_b - c_a) * f, rounded.
// The whole part of v + 0.5 for a v from 0 to 255: v rounded, halves up,
// as documented (not to the nearest even, which lround does not do either).
constexpr int round_up_half(float v) noexcept {
    return static_cast<int>(v + 0.5f);  // NOLINT(bugprone-incorrect-roundings): the documented rounding, v >= 0
}

constexpr std::uint8_t gradient_channel(int a, int b, float f) noexcept {
    const float v = static_cast<float>(a) + static_cast<float>(b - a) * f;
    return static_cast<std::uint8_t>(round_up_half(v));
}

template <std::size_t N>
constexpr Rgba8 gradient_at(const std::array<ColourStop, N>& stops, float t) noexcept {
    if (!(t > stops[0].life)) {
        return to_rgba8(stops[0].colour);
    }
    if (!(t < stops[N - 1].life)) {
        return to_rgba8(stops[N - 1].colour);
    }
    std::size_t i = 0;
    while (!(t < stops[i + 1].life)) {
        ++i;
    }
    const Rgba& a = stops[i].colour;
    const Rgba& b = stops[i + 1].colour;
    const float f = (t - stops[i].life) / (stops[i + 1].life - stops[i].life);
    return {gradient_channel(a.red, b.red, f), gradient_channel(a.green, b.green, f),
            gradient_channel(a.blue, b.blue, f), gradient_channel(a.alpha, b.alpha, f)};
}

// start + (end - start) * t.
constexpr float over_life(float start, float end, float t) noexcept {
    return start + (end - start) * t;
}

// -- The mix weight, the one datum of appearance that a record holds --------

// The weight of a ColourBetween, 0 to 255 as a float; drawn, never stepped.
struct ColourMixData {
    float weight;
    float unused;

    using Touches = TypeList<>;
    static constexpr std::array<bool, 2> self_written{false, false};
    static constexpr std::array<float ColourMixData::*, 2> fields{&ColourMixData::weight, &ColourMixData::unused};
    template <class A, class B>
    struct View {
        A weight;
        B unused;
    };

    template <class R>
    static constexpr void step(R&, float) noexcept {}
};

// -- The components' roles in a ParticleType ---------------------------------

enum class AppearanceRole { none, colour, size, fade, blend };

template <class C>
struct AppearanceOf {
    static constexpr AppearanceRole role = AppearanceRole::none;
};
template <>
struct AppearanceOf<Colour> {
    static constexpr AppearanceRole role = AppearanceRole::colour;
};
template <>
struct AppearanceOf<ColourBetween> {
    static constexpr AppearanceRole role = AppearanceRole::colour;
};
template <std::size_t N>
struct AppearanceOf<ColourOverLife<N>> {
    static constexpr AppearanceRole role = AppearanceRole::colour;
};
template <>
struct AppearanceOf<Size> {
    static constexpr AppearanceRole role = AppearanceRole::size;
};
template <>
struct AppearanceOf<Fade> {
    static constexpr AppearanceRole role = AppearanceRole::fade;
};
template <>
struct AppearanceOf<Blend> {
    static constexpr AppearanceRole role = AppearanceRole::blend;
};

// is_appearance<C>: whether C is one of the appearance components.
template <class C>
inline constexpr bool is_appearance = AppearanceOf<C>::role != AppearanceRole::none;

// What an appearance component adds to a record: the mix weight of a
// ColourBetween, nothing for the others. Own is the data it initialises.
struct NoData {};

template <class C>
struct AppearanceData {
    using Own = NoData;
    using Data = TypeList<>;
    static constexpr std::array<bool, 2> drawn{false, false};
    static constexpr std::size_t engine_outputs = 0;
};
template <>
struct AppearanceData<ColourBetween> {
    using Own = ColourMixData;
    using Data = TypeList<ColourMixData>;
    static constexpr std::array<bool, 2> drawn{true, false};
    static constexpr std::size_t engine_outputs = 1;
};

// The weight of a new record of a ColourBetween: the top 8 bits of one
// engine output.
template <class C, class R, class E>
void init_appearance(const C&, R& record, E& engine) {
    if constexpr (std::is_same_v<C, ColourBetween>) {
        get<ColourMixData>(record).weight = static_cast<float>(static_cast<std::uint32_t>(engine()) >> 24);
    }
}

constexpr bool is_channel(int c) noexcept {
    return c >= 0 && c <= 255;
}
constexpr bool is_rgba(const Rgba& c) noexcept {
    return is_channel(c.red) && is_channel(c.green) && is_channel(c.blue) && is_channel(c.alpha);
}
// Whether v lies in [lo, hi]; not a number does not.
constexpr bool within(float v, float lo, float hi) noexcept {
    return v >= lo && v <= hi;
}

// Refuses the mistakes of a definition's appearance component (see above).
consteval void refuse_appearance_mistakes(const Colour& c) {
    if (!is_rgba(c.colour)) {
        refused::Colour_a_channel_must_be_from_0_to_255();
    }
}
consteval void refuse_appearance_mistakes(const ColourBetween& c) {
    if (!is_rgba(c.from) || !is_rgba(c.to)) {
        refused::ColourBetween_a_channel_must_be_from_0_to_255();
    }
}
template <std::size_t N>
consteval void refuse_appearance_mistakes(const ColourOverLife<N>& c) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!is_rgba(c.stops[i].colour)) {
            refused::ColourOverLife_a_channel_must_be_from_0_to_255();
        }
        if (!within(c.stops[i].life, 0.0f, 1.0f)) {
            refused::ColourOverLife_a_stop_life_must_be_from_0_to_1();
        }
        if (i > 0 && c.stops[i].life < c.stops[i - 1].life) {
            refused::ColourOverLife_stops_must_be_in_order_of_life();
        }
    }
}
consteval void refuse_appearance_mistakes(const Size& c) {
    if (!within(c.start, 1.0f, 64.0f) || !within(c.end, 1.0f, 64.0f)) {
        refused::Size_a_size_must_be_from_1_to_64_pixels();
    }
}
consteval void refuse_appearance_mistakes(const Fade& c) {
    if (!within(c.start, 0.0f, 1.0f) || !within(c.end, 0.0f, 1.0f)) {
        refused::Fade_an_opacity_must_be_from_0_to_1();
    }
}
consteval void refuse_appearance_mistakes(const Blend&) {}

// -- The look of a type: its appearance components together -----------------

// A part of the look that the type does not have.
struct NoPart {};

template <AppearanceRole R, class... Cs>
struct PartOfImpl {
    using type = NoPart;
};
template <AppearanceRole R, class C, class... Cs>
struct PartOfImpl<R, C, Cs...> {
    using type = std::conditional_t<AppearanceOf<C>::role == R, C, typename PartOfImpl<R, Cs...>::type>;
};

// PartOf<R, Cs...>: the component of role R among Cs (the first), or NoPart.
template <AppearanceRole R, class... Cs>
using PartOf = typename PartOfImpl<R, Cs...>::type;

template <AppearanceRole R, class... Cs>
inline constexpr std::size_t count_of_role = (std::size_t{0} + ... + (AppearanceOf<Cs>::role == R ? 1 : 0));

// Everything that decides how a particle of a type looks, held once by its
// store, or in each record of a type whose records are kept one by one.
template <class ColourPart, class SizePart, class FadePart>
struct Look {
    [[no_unique_address]] ColourPart colour;
    [[no_unique_address]] SizePart size;
    [[no_unique_address]] FadePart fade;
    BlendMode blend = BlendMode::over;

    // Whether the colour depends on a weight drawn per particle.
    static constexpr bool mixed = std::is_same_v<ColourPart, ColourBetween>;

    // The colour before fading at life step k with mix weight w (used by a
    // ColourBetween alone).
    constexpr Rgba8 base_colour(int k, int w) const noexcept {
        if constexpr (std::is_same_v<ColourPart, Colour>) {
            return to_rgba8(colour.colour);
        } else if constexpr (mixed) {
            return mix(colour.from, colour.to, w);
        } else if constexpr (!std::is_same_v<ColourPart, NoPart>) {
            return gradient_at(colour.stops, step_life(k));
        } else {
            return opaque_white;
        }
    }

    // The 8-bit opacity at life step k: 255 without a Fade.
    constexpr int opacity_at(int k) const noexcept {
        if constexpr (std::is_same_v<FadePart, Fade>) {
            return round_up_half(over_life(fade.start, fade.end, step_life(k)) * 255.0f);
        } else {
            return 255;
        }
    }

    // `c` with its alpha scaled by the opacity o.
    static constexpr Rgba8 faded(Rgba8 c, int o) noexcept {
        if constexpr (std::is_same_v<FadePart, Fade>) {
            c.alpha = static_cast<std::uint8_t>(div255(c.alpha * o));
        }
        return c;
    }

    // The colour, faded, at life step k with mix weight w.
    constexpr Rgba8 colour_at(int k, int w) const noexcept { return faded(base_colour(k, w), opacity_at(k)); }

    // The side of the square at life step k.
    constexpr int size_at(int k) const noexcept {
        if constexpr (std::is_same_v<SizePart, Size>) {
            return static_cast<int>(over_life(size.start, size.end, step_life(k)));
        } else {
            return 1;
        }
    }
};

// The look of a ParticleType of components Cs.
template <class... Cs>
using LookOf = Look<PartOf<AppearanceRole::colour, Cs...>, PartOf<AppearanceRole::size, Cs...>,
                    PartOf<AppearanceRole::fade, Cs...>>;

// The component of role R among the arguments (the first), or NoPart{}.
template <AppearanceRole R>
constexpr NoPart part_of() noexcept {
    return {};
}
template <AppearanceRole R, class C, class... Cs>
constexpr PartOf<R, C, Cs...> part_of(const C& c, const Cs&... cs) noexcept {
    if constexpr (AppearanceOf<C>::role == R) {
        return c;
    } else {
        return part_of<R>(cs...);
    }
}

// The look's values from the components.
template <class L, class... Cs>
constexpr L make_look_of(const Cs&... components) noexcept {
    const PartOf<AppearanceRole::blend, Cs...> blend = part_of<AppearanceRole::blend>(components...);
    BlendMode mode = BlendMode::over;
    if constexpr (std::is_same_v<std::remove_cv_t<decltype(blend)>, Blend>) {
        mode = blend.mode;
    }
    return L{part_of<AppearanceRole::colour>(components...), part_of<AppearanceRole::size>(components...),
             part_of<AppearanceRole::fade>(components...), mode};
}

// The look of a type: a Look, or NoPart for a type without one.
template <class L, class... Cs>
constexpr L make_look(const Cs&... components) noexcept {
    if constexpr (std::is_same_v<L, NoPart>) {
        return {};
    } else {
        return make_look_of<L>(components...);
    }
}

// The record of a type with a look: its data components, and the look.
template <class L, class LookT>
struct LookedParticle : ParticleData<L> {
    LookT look;
};

template <class P>
concept LookedRecord = requires(const P& record) {
    record.look.colour_at(0, 0);
};

}  // namespace detail
}  // namespace particles
