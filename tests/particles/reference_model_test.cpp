// The library against a second, deliberately plain implementation of the six
// effects: one record struct, one hand-written step and maker per particle
// type, explicit emitter loops. No templates, no sharing with the library.
// The same model also runs composed particle types described as plain data
// (Composition): a table of compositions generated at compile time covers
// every mix of parameter kinds per axis on every component, in varied
// subsets and orders, continuous and in bursts (on-death chains, bursts at
// the spawn, OnDeath and Trail children of a Parent); the test compiles each
// into an effect through the installed headers, and the model reads the same
// description with loops of its own (the bursts other than chains through
// the emission effects' emitters below).
// Random scenarios (spawns, resets, calls on handles, frame times) are run through both and the
// surfaces compared pixel for pixel after every frame, and the particles read
// from the library (position, age, effect, instance) compared with the
// model's records. Both are run a second time with the client's copies of
// the six (the same definitions under other names, compiled in this test
// through the installed headers) in place of the library's own. Where the
// heavy tests run a sample (support/test_scale.h) fewer scenarios run, each
// compared frame by frame as in the whole run.
//
// The effects of emission_effects.h (bursts, timed and drawn rates, trees of
// OnDeath and Trail children, inherited velocity) are modelled apart, as
// plain emitters with indices of their children, and run alone and in
// random scenarios beside the six.
//
// The model of appearance, at the end, paints three effects with looks
// (painted_effects.h) between the catalogue's: colours, gradients, fades,
// sizes and both blends, in the order in which the library draws them, and
// compares the pictures and the looks read with the library's.

#include "client_copies.h"
#include "emission_effects.h"
#include "painted_effects.h"

#include <framework/surface.h>
#include <particles/effects.h>
#include <particles/simulation.h>

#include <support/test_scale.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// ---- the model ---------------------------------------------------------------

struct Record {
    float age = 0, inv_lifetime = 0;
    float x = 0, y = 0;
    float vx = 0, vy = 0;
    float ax = 0, ay = 0;
    float drag_x = 0, drag_y = 0;
};

float uniform(std::mt19937& engine, float min, float max) {
    const std::uint32_t n = engine();
    const float u = static_cast<float>(n) / 4294967296.0f;
    return u * (max - min) + min;
}

void polar(std::mt19937& engine, float r_min, float r_max, float a_min, float a_max, float& out_x, float& out_y) {
    const float r = uniform(engine, r_min, r_max);
    const float a = uniform(engine, a_min, a_max);
    out_x = std::cos(a) * r;
    out_y = std::sin(a) * r;
}

void apply_drag(Record& p, float dt) {
    float fx = 1.0f - dt * p.drag_x;
    if (!(fx > 0.0f)) {
        fx = 0.0f;
    }
    p.vx = p.vx * fx;
    float fy = 1.0f - dt * p.drag_y;
    if (!(fy > 0.0f)) {
        fy = 0.0f;
    }
    p.vy = p.vy * fy;
}
void move(Record& p, float dt) {
    p.x = p.x + p.vx * dt;
    p.y = p.y + p.vy * dt;
}
void accelerate(Record& p, float dt) {
    p.vx = p.vx + p.ax * dt;
    p.vy = p.vy + p.ay * dt;
}
void age(Record& p, float dt) {
    p.age = p.age + p.inv_lifetime * dt;
}

enum class Kind {
    example_inner,
    example_middle,
    example_outer,
    example_second,
    fire,
    sparks,
    swarm,
    rain,
    rocket,
    child,
    drift,
};

// One frame of a record of `kind`, steps in the order its data list gives.
// Each kind is written out on its own, also where two come out alike.
void step(Kind kind, Record& p, float dt) {
    switch (kind) {
    case Kind::swarm:  // lifetime, position, acceleration, velocity, drag
        age(p, dt);
        accelerate(p, dt);
        move(p, dt);
        apply_drag(p, dt);
        break;
    case Kind::fire:
    case Kind::rain:  // lifetime, position, velocity
        age(p, dt);
        move(p, dt);
        break;
    // NOLINTNEXTLINE(bugprone-branch-clone): the next case is alike, not the same
    case Kind::sparks:  // lifetime, position, velocity, acceleration, drag
        age(p, dt);
        move(p, dt);
        accelerate(p, dt);
        apply_drag(p, dt);
        break;
    case Kind::child:  // lifetime, velocity, position, acceleration, drag
        age(p, dt);
        move(p, dt);
        accelerate(p, dt);
        apply_drag(p, dt);
        break;
    case Kind::rocket:  // lifetime, position, velocity, acceleration
        age(p, dt);
        move(p, dt);
        accelerate(p, dt);
        break;
    case Kind::drift:  // lifetime, velocity, position
        age(p, dt);
        move(p, dt);
        break;
    default:  // the example particle
        age(p, dt);
        p.x = p.x + p.vx * dt;
        p.y = p.y + p.vy * dt;
        break;
    }
}

float lifetime_inverse(float lifetime) {
    if (!(lifetime > 0.0f) && !std::isnan(lifetime)) {
        throw std::logic_error("the catalogue has no such lifetime");
    }
    return 1.0f / lifetime;
}

Record make_example(std::mt19937& e, float x, float y, float lmin, float lmax, float pmin, float pmax, float vmin,
                    float vmax) {
    Record p;
    p.x = uniform(e, pmin, pmax) + x;
    p.y = uniform(e, pmin, pmax) + y;
    p.vx = uniform(e, vmin, vmax);
    p.vy = uniform(e, vmin, vmax);
    p.inv_lifetime = 1.0f / uniform(e, lmin, lmax);
    return p;
}

Record make(Kind kind, std::mt19937& e, float x, float y) {
    Record p;
    switch (kind) {
    case Kind::example_inner:
        return make_example(e, x, y, 0.5f, 1.2f, -4, 4, -50, 50);
    case Kind::example_middle:
    case Kind::example_outer:
        return make_example(e, x, y, 0.6f, 1.5f, -2, 2, -30, 30);
    case Kind::example_second:
        return make_example(e, x, y, 0.4f, 0.8f, -20, 20, -70, 70);
    case Kind::fire:
        p.inv_lifetime = lifetime_inverse(uniform(e, 0.2f, 0.8f));
        p.x = uniform(e, -2, 2);
        p.y = uniform(e, -2, 2);
        p.vx = uniform(e, -4, 4);
        p.vy = uniform(e, 0, 50);
        break;
    case Kind::sparks:
        p.inv_lifetime = lifetime_inverse(uniform(e, 0.2f, 0.4f));
        p.x = uniform(e, -4, 4);
        p.y = uniform(e, -4, 4);
        p.vx = uniform(e, -200, 200);
        p.vy = uniform(e, -200, 200);
        p.ax = 0.5f;
        p.ay = -1500;
        p.drag_x = 3;
        p.drag_y = 3;
        break;
    case Kind::swarm:
        p.inv_lifetime = lifetime_inverse(1);
        p.x = uniform(e, -7.5f, 7.5f);
        p.y = uniform(e, -7.5f, 7.5f);
        polar(e, 0, 15, 0, 6.2831855f, p.ax, p.ay);
        p.drag_x = 0.5f;
        p.drag_y = 0.5f;
        break;
    case Kind::rain:
        p.inv_lifetime = lifetime_inverse(1);
        p.x = uniform(e, -20, 0);
        p.y = 10;
        p.vx = uniform(e, 75, 85);
        p.vy = uniform(e, -410, -390);
        break;
    case Kind::rocket:
        p.inv_lifetime = lifetime_inverse(uniform(e, 0.4f, 0.5f));
        p.x = 0;
        p.y = 0;
        polar(e, 250, 350, 1.4137167f, 1.7278761f, p.vx, p.vy);
        p.ax = 0;
        p.ay = -300;
        break;
    case Kind::drift:
        p.inv_lifetime = lifetime_inverse(0.5f);
        p.vx = 40;
        p.vy = -10;
        break;
    case Kind::child:
        p.inv_lifetime = lifetime_inverse(uniform(e, 0.6f, 0.9f));
        polar(e, 150, 200, 0, 6.2831855f, p.vx, p.vy);
        p.ax = 0;
        p.ay = -100;
        p.drag_x = 2;
        p.drag_y = 2;
        break;
    }
    p.x = p.x + x;
    p.y = p.y + y;
    return p;
}

// The catalogue's six, in the order of the library's, then the emission
// effects.
const char* const names[] = {"example", "fire", "sparks", "swarm", "rain", "firework", "bursts", "comet", "shells"};
constexpr std::uint32_t catalogue_effects = 6;
constexpr std::uint32_t all_effects = 9;

// ---- compositions, as plain data ---------------------------------------------

// How an axis, or both axes of a vector kind, are chosen.
enum class Axis { constant, random, polar, ring_constant, ring_random, disc, line };
// The components after the lifetime.
enum class Part { position, velocity, acceleration, drag };

// One component after the lifetime: a scalar kind per axis, or the same
// vector kind on both, and four values: scalar x {v0, v1} and y {v2, v3}
// (a Constant takes the first); Polar magnitude v0 to v1, angle v2 to v3;
// Ring magnitude v0 (to v1), angle_start v2, angle_span v3, and `count`;
// Disc radius v0 to v1, angle v2 to v3; Line from (v0, v1) to (v2, v3).
struct PartPlan {
    Part part = Part::position;
    Axis x = Axis::constant;
    Axis y = Axis::constant;
    std::array<float, 4> v{};
    int count = 0;
};

// How a composition with `burst` above 0 emits: `burst` at a time where each
// particle of the continuous parent below (emitted `rate` a second) dies, in
// an on-death chain or as an OnDeath child of a Parent; `burst` at the spawn
// beside `rate` a second for spawn_burst_duration seconds; or as a Trail
// child of that parent, trail_per_burst x `burst` a second from each parent.
enum class Form { chain, burst_at_spawn, on_death_child, trail_child };
inline constexpr float spawn_burst_duration = 3.0f;
inline constexpr float trail_per_burst = 8.0f;

// A composed particle type and its emitter: a Constant lifetime (min) or a
// Random one, then `parts` components in order; emitted `rate` a second, or,
// with `burst` above 0, in bursts of `burst` as `form` says.
struct Composition {
    std::array<char, 8> name{};
    bool lifetime_random = false;
    float lifetime_min = 0, lifetime_max = 0;
    int parts = 0;
    std::array<PartPlan, 4> part{};
    float rate = 0;
    int burst = 0;
    Form form = Form::chain;
};

// The parent of the compositions that burst: Lifetime<Random>{0.2, 0.5},
// Velocity<Random, Random>{{-60, 60}, {-60, 60}}.
constexpr Composition burst_parent() {
    Composition c;
    c.lifetime_random = true;
    c.lifetime_min = 0.2f;
    c.lifetime_max = 0.5f;
    c.parts = 1;
    c.part[0] = PartPlan{Part::velocity, Axis::random, Axis::random, {-60.0f, 60.0f, -60.0f, 60.0f}, 0};
    return c;
}
inline constexpr Composition parent = burst_parent();

constexpr int kinds_of(Part part) {
    return part == Part::drag ? 5 : 9;  // Ring, Disc and Line are not kinds of Drag
}

// The k-th mix of kinds: the four scalar mixes, then the vector kinds.
constexpr std::pair<Axis, Axis> mix(int k) {
    constexpr std::array<std::pair<Axis, Axis>, 9> mixes{{
        {Axis::constant, Axis::constant},
        {Axis::constant, Axis::random},
        {Axis::random, Axis::constant},
        {Axis::random, Axis::random},
        {Axis::polar, Axis::polar},
        {Axis::ring_constant, Axis::ring_constant},
        {Axis::ring_random, Axis::ring_random},
        {Axis::disc, Axis::disc},
        {Axis::line, Axis::line},
    }};
    return mixes[static_cast<std::size_t>(k)];
}

// A small generator for the table: the same table on every build.
struct TableDraws {
    std::uint32_t state;
    constexpr std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // 0 to 1 in thousandths.
    constexpr float unit() { return static_cast<float>(next() % 1001) / 1000.0f; }
};

// Values that keep most particles on a 256-pixel surface: offsets of a few
// pixels, speeds and accelerations of tens, drags of a few per second.
constexpr PartPlan part_values(Part part, int k, TableDraws& d) {
    const float scale = part == Part::position       ? 15.0f
                        : part == Part::velocity     ? 80.0f
                        : part == Part::acceleration ? 150.0f
                                                     : 2.0f;
    const auto [x, y] = mix(k);
    PartPlan s{part, x, y, {}, 0};
    const auto range = [&](float& lo, float& hi, bool non_negative) {
        lo = non_negative ? scale * d.unit() : scale * (2.0f * d.unit() - 1.0f);
        hi = lo + scale * d.unit();
    };
    switch (x) {
    case Axis::constant:
    case Axis::random:
        range(s.v[0], s.v[1], part == Part::drag);
        range(s.v[2], s.v[3], part == Part::drag);
        break;
    case Axis::polar:
        range(s.v[0], s.v[1], true);
        s.v[2] = 6.0f * d.unit();
        s.v[3] = s.v[2] + 4.0f * d.unit();
        break;
    case Axis::ring_constant:
    case Axis::ring_random:
        s.count = 1 + static_cast<int>(d.next() % 13);
        range(s.v[0], s.v[1], true);
        s.v[2] = 6.0f * d.unit();
        s.v[3] = d.next() % 2 == 0 ? 6.2831855f : 7.0f * d.unit() - 3.5f;
        break;
    case Axis::disc:
        s.v[0] = d.next() % 2 == 0 ? 0.0f : 0.5f * scale * d.unit();
        s.v[1] = s.v[0] + scale * d.unit();
        s.v[2] = d.next() % 2 == 0 ? 0.0f : 6.0f * d.unit();
        s.v[3] = s.v[2] == 0.0f ? 6.2831855f : s.v[2] + 3.0f * d.unit();
        break;
    case Axis::line:
        for (float& v : s.v) {
            v = scale * (2.0f * d.unit() - 1.0f);
        }
        break;
    }
    return s;
}

// The i-th composition of the table: the (i mod 15)-th non-empty subset of
// the four components, in a random order; every fourth bursts, the bursts
// going round the forms. The kinds of a component go round all its mixes,
// the n-th continuous composition that has it taking the n-th mix, so that
// the continuous ones hold every mix on every component; in the bursts, a
// Drag goes round its five and the other components round the vector kinds
// from the Line on, which puts a Ring in every form (all checked below).
// `seen` counts what was handed out so far.
struct TableCounts {
    std::array<int, 4> continuous{};
    int burst = 0;
};

constexpr Composition composition(int i, TableCounts& seen) {
    TableDraws d{static_cast<std::uint32_t>(i) * 2654435761u + 29u};
    Composition c;
    c.name = {'m', 'i', 'x', ' ', static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), '\0', '\0'};
    c.lifetime_random = i % 3 != 0;
    c.lifetime_min = 0.2f + 0.5f * d.unit();
    c.lifetime_max = c.lifetime_min + d.unit();
    const bool bursts = i % 4 == 3;
    std::array<Part, 4> order{Part::position, Part::velocity, Part::acceleration, Part::drag};
    for (int k = 3; k > 0; --k) {
        std::swap(order[static_cast<std::size_t>(k)], order[d.next() % static_cast<std::uint32_t>(k + 1)]);
    }
    const auto subset = static_cast<std::uint32_t>(i % 15 + 1);
    for (const Part part : order) {
        if ((subset >> static_cast<int>(part) & 1u) != 0) {
            int& n = bursts ? seen.burst : seen.continuous[static_cast<std::size_t>(part)];
            const int k = !bursts ? n++ % kinds_of(part) : part == Part::drag ? n++ % 5 : 4 + (n++ + 4) % 5;
            c.part[static_cast<std::size_t>(c.parts++)] = part_values(part, k, d);
        }
    }
    c.burst = bursts ? 1 + static_cast<int>(d.next() % 12) : 0;
    c.form = bursts ? static_cast<Form>(i / 4 % 4) : Form::chain;
    c.rate = bursts ? 2.0f + 4.0f * d.unit() : 10.0f + 100.0f * d.unit();
    return c;
}

inline constexpr int composition_count = 36;

constexpr std::array<Composition, composition_count> make_table() {
    std::array<Composition, composition_count> table{};
    TableCounts seen;
    for (int i = 0; i < composition_count; ++i) {
        table[static_cast<std::size_t>(i)] = composition(i, seen);
    }
    return table;
}
inline constexpr std::array<Composition, composition_count> compositions = make_table();

// Whether the table holds every mix of kinds on every component in
// continuous emitters, every vector kind in a burst, a Ring in every form of
// burst, every component first, second and third, and every subset of the
// components.
constexpr bool table_covers_the_mixes() {
    const auto has = [](auto&& holds) {
        for (const Composition& c : compositions) {
            for (int j = 0; j < c.parts; ++j) {
                if (holds(c, j, c.part[static_cast<std::size_t>(j)])) {
                    return true;
                }
            }
        }
        return false;
    };
    for (int part = 0; part < 4; ++part) {
        for (int k = 0; k < kinds_of(static_cast<Part>(part)); ++k) {
            if (!has([&](const Composition& c, int, const PartPlan& s) {
                    return c.burst == 0 && static_cast<int>(s.part) == part && s.x == mix(k).first &&
                           s.y == mix(k).second;
                })) {
                return false;
            }
        }
        for (int place = 0; place < 3; ++place) {
            if (!has([&](const Composition&, int j, const PartPlan& s) {
                    return j == place && static_cast<int>(s.part) == part;
                })) {
                return false;
            }
        }
    }
    for (int k = 4; k < 9; ++k) {
        if (!has([&](const Composition& c, int, const PartPlan& s) { return c.burst > 0 && s.x == mix(k).first; })) {
            return false;
        }
    }
    for (int form = 0; form < 4; ++form) {
        if (!has([&](const Composition& c, int, const PartPlan& s) {
                return c.burst > 0 && static_cast<int>(c.form) == form &&
                       (s.x == Axis::ring_constant || s.x == Axis::ring_random);
            })) {
            return false;
        }
    }
    for (std::uint32_t subset = 1; subset < 16; ++subset) {
        bool found = false;
        for (const Composition& c : compositions) {
            std::uint32_t parts = 0;
            for (int j = 0; j < c.parts; ++j) {
                parts |= 1u << static_cast<int>(c.part[static_cast<std::size_t>(j)].part);
            }
            found = found || parts == subset;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
static_assert(table_covers_the_mixes());

// A scene dense enough for the simulation to share its frames between
// threads: a disc of ring-shot particles, 30000 a second for 1 to 1.2 s.
constexpr Composition dense_composition() {
    Composition c;
    c.name = {'d', 'e', 'n', 's', 'e', '\0', '\0', '\0'};
    c.lifetime_random = true;
    c.lifetime_min = 1.0f;
    c.lifetime_max = 1.2f;
    c.parts = 3;
    c.part[0] = PartPlan{Part::position, Axis::disc, Axis::disc, {2.0f, 30.0f, 0.0f, 6.2831855f}, 0};
    c.part[1] = PartPlan{Part::velocity, Axis::ring_random, Axis::ring_random, {10.0f, 40.0f, 0.5f, 6.2831855f}, 7};
    c.part[2] = PartPlan{Part::acceleration, Axis::constant, Axis::random, {3.0f, 0.0f, -30.0f, 10.0f}, 0};
    c.rate = 30000.0f;
    return c;
}
inline constexpr Composition dense = dense_composition();

// -- the model's side: a record made and stepped from the description

void draw_part(const PartPlan& s, std::mt19937& e, std::uint64_t index, float& out_x, float& out_y) {
    const auto scalar = [&](Axis kind, float a, float b) { return kind == Axis::constant ? a : uniform(e, a, b); };
    switch (s.x) {
    case Axis::constant:
    case Axis::random:
        out_x = scalar(s.x, s.v[0], s.v[1]);
        out_y = scalar(s.y, s.v[2], s.v[3]);
        break;
    case Axis::polar:
        polar(e, s.v[0], s.v[1], s.v[2], s.v[3], out_x, out_y);
        break;
    case Axis::ring_constant:
    case Axis::ring_random: {
        const auto k = static_cast<float>(index % static_cast<std::uint64_t>(s.count));
        const float angle = s.v[2] + k * s.v[3] / static_cast<float>(s.count);
        const float r = s.x == Axis::ring_constant ? s.v[0] : uniform(e, s.v[0], s.v[1]);
        out_x = std::cos(angle) * r;
        out_y = std::sin(angle) * r;
        break;
    }
    case Axis::disc: {
        const float r = std::sqrt(uniform(e, s.v[0] * s.v[0], s.v[1] * s.v[1]));
        const float angle = uniform(e, s.v[2], s.v[3]);
        out_x = std::cos(angle) * r;
        out_y = std::sin(angle) * r;
        break;
    }
    case Axis::line: {
        const std::uint32_t n = e();
        const float u = static_cast<float>(n) / 4294967296.0f;
        out_x = u * (s.v[2] - s.v[0]) + s.v[0];
        out_y = u * (s.v[3] - s.v[1]) + s.v[1];
        break;
    }
    }
}

Record make_composed(const Composition& c, std::mt19937& e, float x, float y, std::uint64_t index) {
    Record p;
    p.inv_lifetime = lifetime_inverse(c.lifetime_random ? uniform(e, c.lifetime_min, c.lifetime_max) : c.lifetime_min);
    for (int j = 0; j < c.parts; ++j) {
        const PartPlan& s = c.part[static_cast<std::size_t>(j)];
        switch (s.part) {
        case Part::position:
            draw_part(s, e, index, p.x, p.y);
            break;
        case Part::velocity:
            draw_part(s, e, index, p.vx, p.vy);
            break;
        case Part::acceleration:
            draw_part(s, e, index, p.ax, p.ay);
            break;
        case Part::drag:
            draw_part(s, e, index, p.drag_x, p.drag_y);
            break;
        }
    }
    p.x = p.x + x;
    p.y = p.y + y;
    return p;
}

// The order of a composition's steps: after the lifetime, each component's
// data, then the data its step moves (a velocity the position; an
// acceleration and a drag the velocity, and so the position), each once, in
// the order first met. A position's step does nothing.
std::vector<Part> step_order(const Composition& c) {
    std::vector<Part> order;
    const auto add = [&](Part part) {
        if (std::find(order.begin(), order.end(), part) == order.end()) {
            order.push_back(part);
        }
    };
    for (int j = 0; j < c.parts; ++j) {
        const Part part = c.part[static_cast<std::size_t>(j)].part;
        add(part);
        if (part != Part::position) {
            if (part != Part::velocity) {
                add(Part::velocity);
            }
            add(Part::position);
        }
    }
    return order;
}

void step_composed(const std::vector<Part>& order, Record& p, float dt) {
    age(p, dt);
    for (const Part part : order) {
        switch (part) {
        case Part::position:
            break;
        case Part::velocity:
            move(p, dt);
            break;
        case Part::acceleration:
            accelerate(p, dt);
            break;
        case Part::drag:
            apply_drag(p, dt);
            break;
        }
    }
}

// ---- the model's emitters and instances ----------------------------------------

// A particle type as the model makes and steps it: a kind of the
// catalogue's, or (with `composition`) a composition with its step order.
struct Type {
    Kind kind = Kind::fire;
    const Composition* composition = nullptr;
    std::vector<Part> order = {};
};

Type model_type(const Composition& c) {
    return Type{Kind::fire, &c, step_order(c)};
}

void step(const Type& type, Record& p, float dt) {
    if (type.composition != nullptr) {
        step_composed(type.order, p, dt);
    } else {
        step(type.kind, p, dt);
    }
}

// A new record of the type; `index` is its place in what its emitter makes
// (the particles a continuous emitter emitted before it, its place in its
// burst, or what its parent emitted for the trail before it).
Record make(const Type& type, std::mt19937& e, float x, float y, std::uint64_t index) {
    return type.composition != nullptr ? make_composed(*type.composition, e, x, y, index) : make(type.kind, e, x, y);
}

bool has_velocity(const Type& type) {
    if (type.composition != nullptr) {
        return std::find(type.order.begin(), type.order.end(), Part::velocity) != type.order.end();
    }
    return type.kind != Kind::example_inner && type.kind != Kind::example_middle && type.kind != Kind::example_outer &&
           type.kind != Kind::example_second;
}

// An emitter of an on-death chain (the six's, and the compositions'): its
// records, its particle type, and a rate when it is continuous.
struct Pool {
    Type type;
    std::vector<Record> records;
    float rate = 0;
    int emitted = 0;
};

// ---- the emission effects' emitters --------------------------------------------

enum class Mode { continuous, burst, on_death, trail };

// One emitter of an emission effect as its definition writes it; a Random
// rate where rate_min >= 0, a RandomCount where count_min >= 0, a duration
// where it is >= 0.
struct EmitterPlan {
    Mode mode;
    Type type;
    float rate = 0;
    int count = 0;
    float rate_min = -1, rate_max = -1;
    int count_min = -1, count_max = -1;
    float delay = 0;
    float duration = -1;
    bool first_at_once = false;
    bool inherit = false;
    float fraction = 0;
    std::vector<int> children = {};
};

struct EffectPlan {
    std::string name;
    std::vector<EmitterPlan> emitters;
    std::vector<int> tops;  // the descriptors, in order
};

// The emitters' makers take a Kind or a Type.
template <class K>
EmitterPlan continuous(const K& type, float rate) {
    return {Mode::continuous, Type{type}, rate};
}
template <class K>
EmitterPlan burst_of(const K& type, int count) {
    return {Mode::burst, Type{type}, 0, count};
}
template <class K>
EmitterPlan on_death(const K& type, int count) {
    return {Mode::on_death, Type{type}, 0, count};
}
template <class K>
EmitterPlan trail(const K& type, float rate) {
    return {Mode::trail, Type{type}, rate};
}
EmitterPlan random_rate(EmitterPlan plan, float min, float max) {
    plan.rate_min = min;
    plan.rate_max = max;
    return plan;
}
EmitterPlan random_count(EmitterPlan plan, int min, int max) {
    plan.count_min = min;
    plan.count_max = max;
    return plan;
}
EmitterPlan timed(EmitterPlan plan, float delay, float duration, bool first_at_once) {
    plan.delay = delay;
    plan.duration = duration;
    plan.first_at_once = first_at_once;
    return plan;
}
EmitterPlan inheriting(EmitterPlan plan, float fraction) {
    plan.inherit = true;
    plan.fraction = fraction;
    return plan;
}
EmitterPlan with_children(EmitterPlan plan, std::vector<int> children) {
    plan.children = std::move(children);
    return plan;
}

// The effects of emission_effects.h, emitter by emitter.
const std::vector<EffectPlan>& emission_plans() {
    static const std::vector<EffectPlan> plans = {
        {"bursts",
         {burst_of(Kind::sparks, 40), random_count(burst_of(Kind::fire, 0), 5, 15),
          timed(random_rate(continuous(Kind::rain, 0), 10, 30), 0.3f, 1.0f, true),
          timed(continuous(Kind::drift, 12), 0.5f, 1.5f, false)},
         {0, 1, 2, 3}},
        {"comet",
         {with_children(timed(continuous(Kind::rocket, 4), 0, -1, true), {1, 2, 3}),
          inheriting(trail(Kind::drift, 60), 0.25f), inheriting(random_count(on_death(Kind::child, 0), 3, 8), -0.5f),
          with_children(random_rate(trail(Kind::fire, 0), 2, 6), {4, 5}), inheriting(on_death(Kind::swarm, 2), 1),
          trail(Kind::drift, 8)},
         {0}},
        {"shells",
         {with_children(burst_of(Kind::rocket, 3), {1, 3}),
          with_children(inheriting(on_death(Kind::child, 12), 1), {2}), trail(Kind::sparks, 10),
          trail(Kind::example_second, 15), with_children(timed(continuous(Kind::rocket, 2), 0.2f, 2, false), {5}),
          on_death(Kind::child, 2), with_children(continuous(Kind::example_second, 3), {7}),
          inheriting(trail(Kind::drift, 10), 0.5f)},
         {0, 4, 6}},
    };
    return plans;
}

// The emitters of the i-th composition of the table when it bursts in a form
// other than an on-death chain (Form); nothing for the others.
const EffectPlan& emission_form(std::uint32_t i) {
    static const std::vector<EffectPlan> plans = [] {
        std::vector<EffectPlan> all;
        for (const Composition& c : compositions) {
            const Type type = model_type(c);
            const EmitterPlan parents = continuous(model_type(parent), c.rate);
            EffectPlan plan{c.name.data(), {}, {0}};
            switch (c.form) {
            case Form::chain:
                break;
            case Form::burst_at_spawn:
                plan.emitters = {burst_of(type, c.burst),
                                 timed(continuous(type, c.rate), 0, spawn_burst_duration, false)};
                plan.tops = {0, 1};
                break;
            case Form::on_death_child:
                plan.emitters = {with_children(parents, {1}), on_death(type, c.burst)};
                break;
            case Form::trail_child:
                plan.emitters = {with_children(parents, {1}),
                                 trail(type, trail_per_burst * static_cast<float>(c.burst))};
                break;
            }
            all.push_back(std::move(plan));
        }
        return all;
    }();
    return plans[i];
}

// A record of an emission effect, its time alive and what it emitted for each
// Trail child of its emitter.
struct Live {
    Record r;
    float alive = 0;
    std::vector<long long> trailed;
};

// One emitter of an instance of an emission effect.
struct Run {
    std::vector<Live> records;
    long long emitted = 0;
    bool over = false;
    bool made = false;
    float rate = 0;  // as written or drawn
    int count = 0;
};

struct Instance {
    std::uint32_t effect;  // its index in the library's effects, from the first the model runs
    std::string name;
    float x, y;
    float elapsed = 0;
    std::vector<Pool> pools = {};
    const Composition* composition = nullptr;  // a composition's, when its pools hold it
    const EffectPlan* plan = nullptr;          // an emission effect's, or a composition's in one
    std::vector<Run> runs = {};
    bool drawn = false;
    bool stopped = false;      // emits nothing more at (x, y)
    std::uint64_t handle = 0;  // the library's handle of it
};

int trails_of(const EffectPlan& plan, int n) {
    int trails = 0;
    for (const int c : plan.emitters[static_cast<std::size_t>(n)].children) {
        trails += plan.emitters[static_cast<std::size_t>(c)].mode == Mode::trail ? 1 : 0;
    }
    return trails;
}

void add(Instance& s, int n, const Record& r) {
    s.runs[static_cast<std::size_t>(n)].records.push_back(
        Live{r, 0, std::vector<long long>(static_cast<std::size_t>(trails_of(*s.plan, n)))});
}

// A child of emitter `c` made from its parent's record, the index-th it
// makes from that record.
Record make_child(const EmitterPlan& c, const Record& parent, const Type& parent_type, std::mt19937& e,
                  std::uint64_t index) {
    Record p = make(c.type, e, parent.x, parent.y, index);
    if (c.inherit && has_velocity(parent_type)) {
        p.vx = p.vx + c.fraction * parent.vx;
        p.vy = p.vy + c.fraction * parent.vy;
    }
    return p;
}

// The values drawn once, emitter before children, children in order.
void draw_values(Instance& s, int n, std::mt19937& e) {
    const EmitterPlan& plan = s.plan->emitters[static_cast<std::size_t>(n)];
    Run& run = s.runs[static_cast<std::size_t>(n)];
    run.rate = plan.rate;
    run.count = plan.count;
    if (plan.rate_min >= 0) {
        run.rate = uniform(e, plan.rate_min, plan.rate_max);
    }
    if (plan.count_min >= 0) {
        const std::uint64_t u = e();
        run.count = plan.count_min +
                    static_cast<int>((u * static_cast<std::uint64_t>(plan.count_max - plan.count_min + 1)) >> 32);
    }
    for (const int c : plan.children) {
        draw_values(s, c, e);
    }
}

// A node of a tree: the children that have children first, then the dead
// from last to first (each to the OnDeath children), then the living from
// first to last (each to the Trail children).
void settle_tree(Instance& s, int n, std::mt19937& e) {
    const EmitterPlan& plan = s.plan->emitters[static_cast<std::size_t>(n)];
    for (const int c : plan.children) {
        if (!s.plan->emitters[static_cast<std::size_t>(c)].children.empty()) {
            settle_tree(s, c, e);
        }
    }
    std::vector<Live>& v = s.runs[static_cast<std::size_t>(n)].records;
    for (std::size_t i = v.size(); i-- > 0;) {
        if (v[i].r.age < 1.0f) {
            continue;
        }
        for (const int c : plan.children) {
            const EmitterPlan& child = s.plan->emitters[static_cast<std::size_t>(c)];
            if (child.mode == Mode::on_death) {
                for (int k = 0; k < s.runs[static_cast<std::size_t>(c)].count; ++k) {
                    add(s, c, make_child(child, v[i].r, plan.type, e, static_cast<std::uint64_t>(k)));
                }
            }
        }
        v[i] = v.back();
        v.pop_back();
    }
    for (Live& parent : v) {
        std::size_t t = 0;
        for (const int c : plan.children) {
            const EmitterPlan& child = s.plan->emitters[static_cast<std::size_t>(c)];
            if (child.mode != Mode::trail) {
                continue;
            }
            const long long owed = static_cast<int>(parent.alive * s.runs[static_cast<std::size_t>(c)].rate);
            while (parent.trailed[t] < owed) {
                const auto index = static_cast<std::uint64_t>(parent.trailed[t]);
                ++parent.trailed[t];
                add(s, c, make_child(child, parent.r, plan.type, e, index));
            }
            ++t;
        }
    }
}

// A descriptor's emission at the instance's point.
void emit_top(Instance& s, int n, std::mt19937& e) {
    const EmitterPlan& plan = s.plan->emitters[static_cast<std::size_t>(n)];
    Run& run = s.runs[static_cast<std::size_t>(n)];
    if (plan.mode == Mode::burst) {
        if (!run.made) {
            run.made = true;
            for (int k = 0; k < (s.stopped ? 0 : run.count); ++k) {
                add(s, n, make(plan.type, e, s.x, s.y, static_cast<std::uint64_t>(k)));
            }
        }
        return;
    }
    if (s.stopped || run.over) {
        return;
    }
    long long target = 0;
    if (s.elapsed >= plan.delay) {
        float local = s.elapsed - plan.delay;
        if (plan.duration >= 0 && local >= plan.duration) {
            local = plan.duration;
            run.over = true;
        }
        target = (plan.first_at_once ? 1 : 0) + static_cast<int>(local * run.rate);
    }
    while (run.emitted < target) {
        const auto index = static_cast<std::uint64_t>(run.emitted);
        ++run.emitted;
        add(s, n, make(plan.type, e, s.x, s.y, index));
    }
}

void update_emission(Instance& s, float dt, std::mt19937& e) {
    s.elapsed = s.elapsed + dt;
    if (!s.drawn) {
        s.drawn = true;
        for (const int top : s.plan->tops) {
            draw_values(s, top, e);
        }
    }
    for (std::size_t n = 0; n < s.runs.size(); ++n) {
        const EmitterPlan& plan = s.plan->emitters[n];
        for (Live& live : s.runs[n].records) {
            step(plan.type, live.r, dt);
            live.alive = live.alive + dt;
        }
        if (plan.children.empty()) {
            std::erase_if(s.runs[n].records, [](const Live& live) { return live.r.age >= 1.0f; });
        }
    }
    for (const int top : s.plan->tops) {
        if (!s.plan->emitters[static_cast<std::size_t>(top)].children.empty()) {
            settle_tree(s, top, e);
        }
        emit_top(s, top, e);
    }
}

// Walks `pool` back to front; dying records call `on_death` before removal.
template <class F>
void pass(Pool& pool, float dt, F on_death) {
    auto& v = pool.records;
    for (int i = static_cast<int>(v.size()) - 1; i >= 0; --i) {
        step(pool.type, v[static_cast<std::size_t>(i)], dt);
        if (v[static_cast<std::size_t>(i)].age < 1.0f) {
            continue;
        }
        on_death(v[static_cast<std::size_t>(i)]);
        std::swap(v[static_cast<std::size_t>(i)], v.back());
        v.pop_back();
    }
}

// At most 1000 particles an update: what is owed beyond is skipped.
void emit(Pool& pool, const Instance& s, std::mt19937& e) {
    if (s.stopped) {
        return;
    }
    const float elapsed = s.elapsed;
    const float x = s.x;
    const float y = s.y;
    const int target = static_cast<int>(elapsed * pool.rate);
    if (target - pool.emitted > 1000) {
        pool.emitted = target - 1000;
    }
    while (pool.emitted < target) {
        const auto index = static_cast<std::uint64_t>(pool.emitted);
        ++pool.emitted;
        pool.records.push_back(make(pool.type, e, x, y, index));
    }
}

void burst(Pool& into, int count, const Record& dying, std::mt19937& e) {
    for (int i = 0; i < count; ++i) {
        into.records.push_back(make(into.type, e, dying.x, dying.y, static_cast<std::uint64_t>(i)));
    }
}

Instance make_instance(std::string_view name, float x, float y) {
    const auto effect = static_cast<std::uint32_t>(std::find(std::begin(names), std::end(names), name) -
                                                   std::begin(names));
    Instance s{.effect = effect, .name = std::string(name), .x = x, .y = y};
    for (const EffectPlan& plan : emission_plans()) {
        if (plan.name == name) {
            s.plan = &plan;
            s.runs.resize(plan.emitters.size());
        }
    }
    const auto pool = [](Kind kind, float rate = 0) { return Pool{{kind}, {}, rate, 0}; };
    if (name == "example") {
        s.pools = {pool(Kind::example_outer), pool(Kind::example_middle), pool(Kind::example_inner, 5),
                   pool(Kind::example_second, 10)};
    } else if (name == "firework") {
        s.pools = {pool(Kind::child), pool(Kind::rocket, 0.75f)};
    } else if (name == "fire") {
        s.pools = {pool(Kind::fire, 20)};
    } else if (name == "sparks") {
        s.pools = {pool(Kind::sparks, 120)};
    } else if (name == "swarm") {
        s.pools = {pool(Kind::swarm, 20)};
    } else if (name == "rain") {
        s.pools = {pool(Kind::rain, 40)};
    }
    return s;
}

// An instance of a composition, the `effect`-th the model runs: its records,
// then for a burst of an on-death chain its parents'; a burst of another form
// runs as an emission effect (emission_form).
Instance make_instance(const Composition& c, std::uint32_t effect, float x, float y) {
    Instance s{.effect = effect, .name = std::string(c.name.data()), .x = x, .y = y};
    if (c.burst > 0 && c.form != Form::chain) {
        s.plan = &emission_form(effect);
        s.runs.resize(s.plan->emitters.size());
    } else if (c.burst > 0) {
        s.composition = &c;
        s.pools = {Pool{model_type(c), {}, 0, 0}, Pool{model_type(parent), {}, c.rate, 0}};
    } else {
        s.pools = {Pool{model_type(c), {}, c.rate, 0}};
    }
    return s;
}

void update(Instance& s, float dt, std::mt19937& e) {
    if (s.plan != nullptr) {
        update_emission(s, dt, e);
        return;
    }
    s.elapsed = s.elapsed + dt;
    const auto nothing = [](const Record&) {};
    if (s.composition != nullptr && s.composition->burst > 0) {
        Pool& children = s.pools[0];
        Pool& parents = s.pools[1];
        pass(children, dt, nothing);
        pass(parents, dt, [&](const Record& r) { burst(children, s.composition->burst, r, e); });
        emit(parents, s, e);
    } else if (s.name == "example") {
        Pool& outer = s.pools[0];
        Pool& middle = s.pools[1];
        Pool& inner = s.pools[2];
        pass(outer, dt, nothing);
        pass(middle, dt, [&](const Record& r) { burst(outer, 1, r, e); });
        pass(inner, dt, [&](const Record& r) { burst(middle, 3, r, e); });
        emit(inner, s, e);
        pass(s.pools[3], dt, nothing);
        emit(s.pools[3], s, e);
    } else if (s.name == "firework") {
        Pool& children = s.pools[0];
        Pool& rockets = s.pools[1];
        pass(children, dt, nothing);
        pass(rockets, dt, [&](const Record& r) { burst(children, 100, r, e); });
        emit(rockets, s, e);
    } else {
        pass(s.pools[0], dt, nothing);
        emit(s.pools[0], s, e);
    }
}

// Every record of the instance, of its pools and its runs.
template <class F>
void each_record(const Instance& s, F&& f) {
    for (const Pool& pool : s.pools) {
        for (const Record& p : pool.records) {
            f(p);
        }
    }
    for (const Run& run : s.runs) {
        for (const Live& live : run.records) {
            f(live.r);
        }
    }
}

// An instance ends once it has no particle left and emits nothing more at
// its point: stopped, or (an emission effect) every descriptor's emission
// over, its bursts made and its timed emitters past their duration.
bool ended(const Instance& s) {
    bool empty = true;
    each_record(s, [&](const Record&) { empty = false; });
    if (!empty) {
        return false;
    }
    if (s.stopped) {
        return true;
    }
    if (s.plan == nullptr) {
        return false;
    }
    return std::all_of(s.plan->tops.begin(), s.plan->tops.end(), [&](int top) {
        const Run& run = s.runs[static_cast<std::size_t>(top)];
        return s.plan->emitters[static_cast<std::size_t>(top)].mode == Mode::burst ? run.made : run.over;
    });
}

void draw(const Instance& s, fw::Surface& surface) {
    each_record(s, [&](const Record& p) {
        if (!(p.x > -1.0f && p.x < 1e9f && p.y > -1.0f && p.y < 1e9f)) {
            return;
        }
        const int ix = static_cast<int>(p.x);
        const int iy = static_cast<int>(p.y);
        if (ix < surface.width() && iy < surface.height()) {
            surface[ix][iy] = fw::Color(0xFFFFFFFFu);
        }
    });
}

// ---- the compositions compiled -------------------------------------------------

// The compositions as effects, compiled here through the installed headers:
// the table's, then the dense one, then (not registered) the bursts' parent.
inline constexpr std::size_t dense_index = composition_count;
inline constexpr std::size_t parent_index = composition_count + 1;

template <std::size_t I>
consteval const Composition& plan() {
    if constexpr (I < composition_count) {
        return compositions[I];
    } else if constexpr (I == dense_index) {
        return dense;
    } else {
        return parent;
    }
}

template <Axis A>
consteval auto scalar(float a, float b) {
    if constexpr (A == Axis::constant) {
        return particles::Constant{a};
    } else {
        return particles::Random{a, b};
    }
}

// The component of the data D that the description `s` writes.
template <class D, Axis X, Axis Y>
consteval auto axes(const PartPlan& s) {
    using particles::detail::AxesImpl;
    if constexpr (X == Axis::polar) {
        return AxesImpl<D, particles::Polar, particles::Polar>{{s.v[0], s.v[1], s.v[2], s.v[3]}};
    } else if constexpr (X == Axis::ring_constant) {
        using R = particles::Ring<particles::Constant>;
        return AxesImpl<D, R, R>{{s.count, {s.v[0]}, s.v[2], s.v[3]}};
    } else if constexpr (X == Axis::ring_random) {
        using R = particles::Ring<particles::Random>;
        return AxesImpl<D, R, R>{{s.count, {s.v[0], s.v[1]}, s.v[2], s.v[3]}};
    } else if constexpr (X == Axis::disc) {
        return AxesImpl<D, particles::Disc, particles::Disc>{{s.v[0], s.v[1], s.v[2], s.v[3]}};
    } else if constexpr (X == Axis::line) {
        return AxesImpl<D, particles::Line, particles::Line>{{{s.v[0], s.v[1]}, {s.v[2], s.v[3]}}};
    } else {
        return AxesImpl<D, decltype(scalar<X>(0, 0)), decltype(scalar<Y>(0, 0))>{scalar<X>(s.v[0], s.v[1]),
                                                                                 scalar<Y>(s.v[2], s.v[3])};
    }
}

template <Part P>
using DataOf = std::conditional_t<
    P == Part::position, particles::detail::PositionData,
    std::conditional_t<
        P == Part::velocity, particles::detail::VelocityData,
        std::conditional_t<P == Part::acceleration, particles::detail::AccelerationData, particles::detail::DragData>>>;

template <std::size_t I, std::size_t J>
consteval auto component() {
    constexpr PartPlan s = plan<I>().part[J];
    return axes<DataOf<s.part>, s.x, s.y>(s);
}

template <std::size_t I>
consteval auto lifetime() {
    constexpr const Composition& c = plan<I>();
    if constexpr (c.lifetime_random) {
        return particles::Lifetime<particles::Random>{{c.lifetime_min, c.lifetime_max}};
    } else {
        return particles::Lifetime<particles::Constant>{{c.lifetime_min}};
    }
}

template <std::size_t I, std::size_t... J>
consteval auto composed_type(std::index_sequence<J...>) {
    return particles::ParticleType{lifetime<I>(), component<I, J>()...};
}
template <std::size_t I>
consteval auto composed_type() {
    return composed_type<I>(std::make_index_sequence<static_cast<std::size_t>(plan<I>().parts)>{});
}

template <std::size_t I>
consteval auto composed_effect() {
    constexpr const Composition& c = plan<I>();
    constexpr std::string_view name(c.name.data());
    constexpr auto parents = particles::EmitterDescrContinuous{composed_type<parent_index>(), c.rate};
    if constexpr (c.burst > 0 && c.form == Form::chain) {
        return particles::Effect{name,
                                 particles::EmitterDescrOnDeath{composed_type<I>(), std::int32_t{c.burst}, parents}};
    } else if constexpr (c.burst > 0 && c.form == Form::burst_at_spawn) {
        return particles::Effect{name, particles::Burst{composed_type<I>(), std::int32_t{c.burst}},
                                 particles::EmitterDescrContinuous{
                                     composed_type<I>(), c.rate, particles::Timing{.duration = spawn_burst_duration}}};
    } else if constexpr (c.burst > 0 && c.form == Form::on_death_child) {
        return particles::Effect{
            name, particles::Parent{parents, particles::OnDeath{composed_type<I>(), std::int32_t{c.burst}}}};
    } else if constexpr (c.burst > 0) {
        return particles::Effect{
            name, particles::Parent{
                      parents, particles::Trail{composed_type<I>(), trail_per_burst * static_cast<float>(c.burst)}}};
    } else {
        return particles::Effect{std::string_view(c.name.data()),
                                 particles::EmitterDescrContinuous{composed_type<I>(), c.rate}};
    }
}
template <std::size_t I>
inline constexpr auto composed = composed_effect<I>();

template <std::size_t... Is>
particles::SimulationHandle composed_simulation(std::index_sequence<Is...>) {
    return particles::make_simulation(composed<Is>...);
}

// ---- the comparison ------------------------------------------------------------

// One live particle as read_particles reports it, comparable bit for bit.
using Seen = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

// The library under test, with the effects the model runs: its own six, the
// client's copies of them, its own six and the emission effects, or the
// compositions (the table's, then the dense one). The copies and the
// compositions follow the six in the library's names.
enum class Subject { own, client, emission, compositions };

particles::SimulationHandle make_subject(Subject subject) {
    switch (subject) {
    case Subject::client:
        return particles::make_simulation(test::copies::example, test::copies::fire, test::copies::sparks,
                                          test::copies::swarm, test::copies::rain, test::copies::firework);
    case Subject::emission:
        return particles::make_simulation(test::emission::bursts, test::emission::comet, test::emission::shells);
    case Subject::compositions:
        return composed_simulation(std::make_index_sequence<composition_count + 1>{});
    case Subject::own:
        break;
    }
    return particles::make_simulation();
}

struct Library {
    explicit Library(Subject subject)
        : subject(subject),
          simulation(make_subject(subject)),
          first(subject == Subject::client || subject == Subject::compositions ? 6 : 0),
          effects(subject == Subject::emission       ? all_effects
                  : subject == Subject::compositions ? composition_count
                                                     : catalogue_effects) {}

    // The name the library spawns the model's `effect`-th effect by.
    std::string_view name_of(std::uint32_t effect) const { return simulation->system_names()[first + effect]; }

    // A new model instance of the `effect`-th effect, one that random
    // scenarios spawn.
    Instance model_instance(std::uint32_t effect, float x, float y) const {
        if (subject != Subject::compositions) {
            return make_instance(names[effect], x, y);
        }
        return make_instance(compositions[effect], effect, x, y);
    }

    Subject subject;
    particles::SimulationHandle simulation;
    std::uint32_t first;
    // The effects random scenarios spawn: the first of the names, or all
    // compositions but the dense one.
    std::uint32_t effects;
};

// What the library reads, with the effect index counted from the first
// effect the model runs.
std::vector<Seen> read_sorted(const Library& library) {
    std::vector<Seen> seen;
    particles::for_each_particle(*library.simulation, [&](const particles::LiveParticle& p) {
        seen.emplace_back(p.effect - library.first, p.instance, std::bit_cast<std::uint32_t>(p.x),
                          std::bit_cast<std::uint32_t>(p.y), std::bit_cast<std::uint32_t>(p.age));
    });
    std::sort(seen.begin(), seen.end());
    return seen;
}

// The model's particles as read_particles should report them: the effect's
// index among those the model runs, the instance's in spawn order.
std::vector<Seen> model_sorted(const std::vector<Instance>& model) {
    std::vector<Seen> seen;
    for (std::size_t k = 0; k < model.size(); ++k) {
        each_record(model[k], [&](const Record& p) {
            seen.emplace_back(model[k].effect, static_cast<std::uint32_t>(k), std::bit_cast<std::uint32_t>(p.x),
                              std::bit_cast<std::uint32_t>(p.y), std::bit_cast<std::uint32_t>(p.age));
        });
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

// A random scenario: spawns of the effects, resets, calls on the instances'
// handles and frame times from `seed`, on a surface of width x height, the
// particles read compared every `read_every` frames, one frame in twenty
// `long_step` long; with `dense` above 0, that many instances of the dense
// composition are spawned first, and the scenario has no resets nor calls on
// handles. Instances are spawned by spawn and by spawn_instance, and moved,
// stopped and removed through their handles, which count the spawns from 1;
// an instance ends when its last particle goes and it emits nothing more at
// its point (ended), and the instances that end are no longer alive.
struct Scenario {
    std::uint32_t seed = 0;
    int frames = 0;
    int width = 256;
    int height = 256;
    Subject subject = Subject::own;
    int threads = 1;
    int dense = 0;
    int read_every = 5;
    float long_step = 1.5f;  // one frame in twenty
};

// What a scenario found: the first frame whose pictures differ, or whose
// particles read differ from the model's, or -1; and the most particles live
// at a comparison.
struct Outcome {
    int frame = -1;
    std::string what;
    std::size_t most_live = 0;
};

Outcome first_difference(const Scenario& scenario) {
    const int width = scenario.width;
    const int height = scenario.height;
    std::mt19937 script(scenario.seed);
    Library subject(scenario.subject);
    particles::ParticleSimulation* const library = subject.simulation.get();
    library->set_thread_count(scenario.threads);
    std::mt19937 engine;  // the model's engine, default seed like the library's
    std::vector<Instance> model;
    std::uint64_t spawns = 0;
    std::vector<std::uint64_t> gone;  // the handles of instances that ended
    for (int k = 0; k < scenario.dense; ++k) {
        const float x = 8.0f + 10.0f * static_cast<float>(k);
        library->spawn(subject.name_of(dense_index), x, 128.0f);
        model.push_back(make_instance(dense, dense_index, x, 128.0f));
        model.back().handle = ++spawns;
    }

    Outcome outcome;
    const auto failed = [&](int frame, const std::string& what) {
        outcome.frame = frame;
        outcome.what = "seed " + std::to_string(scenario.seed) + ", " + what + std::to_string(model.size()) +
                       " instances on " + std::to_string(scenario.threads) + " thread(s)";
        return outcome;
    };
    fw::Surface expected(width, height, fw::Color());
    fw::Surface actual(width, height, fw::Color());
    for (int frame = 0; frame < scenario.frames; ++frame) {
        const std::uint32_t action = script() % 100;
        if (action < 6) {
            const std::uint32_t effect = script() % subject.effects;
            // Spawn points inside, near and beyond the edges, with fractions.
            const float x = static_cast<float>(static_cast<int>(script() % 400) - 70) +
                            0.25f * static_cast<float>(script() % 4);
            const float y = static_cast<float>(static_cast<int>(script() % 400) - 70) +
                            0.25f * static_cast<float>(script() % 4);
            model.push_back(subject.model_instance(effect, x, y));
            model.back().handle = ++spawns;
            if (script() % 2 == 0) {
                library->spawn(subject.name_of(effect), x, y);
            } else if (library->spawn_instance(subject.name_of(effect), x, y).id != spawns) {
                return failed(frame, "the handle of spawn " + std::to_string(spawns) + ", ");
            }
        } else if (action == 6 && script() % 8 == 0 && scenario.dense == 0) {
            library->reset();
            for (const Instance& s : model) {
                gone.push_back(s.handle);
            }
            model.clear();
        } else if (action >= 7 && action < 13 && !model.empty() && scenario.dense == 0) {
            const auto k = static_cast<std::size_t>(script() % model.size());
            Instance& s = model[k];
            const particles::InstanceHandle handle{s.handle};
            switch (script() % 4) {
            case 0:
            case 1:
                s.x = static_cast<float>(static_cast<int>(script() % 400) - 70) + 0.5f;
                s.y = static_cast<float>(static_cast<int>(script() % 400) - 70);
                library->move_instance(handle, s.x, s.y);
                break;
            case 2:
                s.stopped = true;
                library->stop_instance(handle);
                break;
            default:
                gone.push_back(s.handle);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(k));
                library->remove_instance(handle);
                break;
            }
        }
        // Mostly steady frames, sometimes a long or a zero one.
        const std::uint32_t kind = script() % 20;
        const float dt = kind == 0   ? 0.0f
                         : kind == 1 ? 0.25f
                         : kind == 2 ? scenario.long_step
                                     : 1.0f / static_cast<float>(30 + script() % 100);

        library->update(particles::Seconds(dt));
        for (Instance& s : model) {
            update(s, dt, engine);
        }
        for (const Instance& s : model) {
            if (ended(s)) {
                gone.push_back(s.handle);
            }
        }
        std::erase_if(model, ended);
        for (const Instance& s : model) {
            if (!library->instance_alive(particles::InstanceHandle{s.handle})) {
                return failed(frame, "instance " + std::to_string(s.handle) + " is not alive, ");
            }
        }
        for (const std::uint64_t handle : gone) {
            if (library->instance_alive(particles::InstanceHandle{handle})) {
                return failed(frame, "instance " + std::to_string(handle) + " is still alive, ");
            }
        }
        gone.clear();
        expected.fill(fw::Color());
        actual.fill(fw::Color());
        library->draw(actual);
        for (const Instance& s : model) {
            draw(s, expected);
        }
        if (!std::equal(actual.data(), actual.data() + static_cast<std::ptrdiff_t>(width) * height, expected.data())) {
            return failed(frame, "");
        }
        if (frame % scenario.read_every == 0) {
            const std::vector<Seen> seen = read_sorted(subject);
            if (seen != model_sorted(model)) {
                return failed(frame, "the particles read, ");
            }
            outcome.most_live = std::max(outcome.most_live, seen.size());
        }
    }
    return outcome;
}

TEST(ReferenceModel, EveryEffectAloneMatchesPixelForPixel) {
    // Every effect as the library's and as the client's copy; in a sample,
    // every effect once, every other one as the client's copy.
    std::vector<std::pair<bool, const char*>> cases;
    for (const bool client : {false, true}) {
        for (std::size_t i = 0; i < catalogue_effects; ++i) {
            if (test::full_scale || (i % 2 == 1) == client) {
                cases.emplace_back(client, names[i]);
            }
        }
    }
    for (const auto& [client, name] : cases) {
        const Library subject(client ? Subject::client : Subject::own);
        particles::ParticleSimulation* const library = subject.simulation.get();
        std::mt19937 engine;
        Instance model = make_instance(name, 128, 100);
        library->spawn(subject.name_of(model.effect), 128, 100);
        fw::Surface expected(256, 256, fw::Color());
        fw::Surface actual(256, 256, fw::Color());
        int lit_frames = 0;
        for (int frame = 0; frame < 1200; ++frame) {
            const float dt = frame == 0 ? 0.0f : 1.0f / 60;
            library->update(particles::Seconds(dt));
            update(model, dt, engine);
            expected.fill(fw::Color());
            actual.fill(fw::Color());
            library->draw(actual);
            draw(model, expected);
            ASSERT_TRUE(std::equal(actual.data(), actual.data() + std::ptrdiff_t{256} * 256, expected.data()))
                << name << " differs at frame " << frame;
            lit_frames += std::any_of(actual.data(), actual.data() + std::ptrdiff_t{256} * 256,
                                      [](fw::Color c) { return c != fw::Color(); });
        }
        EXPECT_GT(lit_frames, 600) << name << " shows too little for the comparison to mean anything";
    }
}

// The seeds of the scenarios: those of 3, 6, 9 and 12 draw on a surface 97
// pixels wide, those of 4, 8 and 12 on one 131 high. The sample keeps a
// square, a short, and a narrow and short surface.
TEST(ReferenceModel, RandomScenariosMatchPixelForPixel) {
    for (const std::uint32_t seed :
         test::at_scale<std::vector<std::uint32_t>>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 4, 12})) {
        const Outcome outcome = first_difference(
            {.seed = seed, .frames = 1500, .width = seed % 3 == 0 ? 97 : 256, .height = seed % 4 == 0 ? 131 : 256});
        EXPECT_EQ(outcome.frame, -1) << outcome.what;
    }
}

// The same scenarios with the client's copies of the six in the library's
// place: effects compiled in a client follow the model as the library's own do.
TEST(ReferenceModel, ClientCopiesMatchPixelForPixel) {
    for (const std::uint32_t seed : test::at_scale<std::vector<std::uint32_t>>({1, 3, 5, 7, 9, 11}, {1, 9})) {
        const Outcome outcome = first_difference({.seed = seed,
                                                  .frames = 1500,
                                                  .width = seed % 3 == 0 ? 97 : 256,
                                                  .height = seed % 4 == 0 ? 131 : 256,
                                                  .subject = Subject::client});
        EXPECT_EQ(outcome.frame, -1) << outcome.what;
    }
}

// Random scenarios over the compositions: every mix of kinds per axis on
// every component, alone, in bursts and side by side, as the model runs them.
TEST(ReferenceModel, RandomCompositionsMatchPixelForPixel) {
    for (const std::uint32_t seed :
         test::at_scale<std::vector<std::uint32_t>>({21, 22, 23, 24, 25, 26, 27, 28, 29, 30}, {21, 24})) {
        const Outcome outcome = first_difference({.seed = seed,
                                                  .frames = 1500,
                                                  .width = seed % 3 == 0 ? 97 : 256,
                                                  .height = 256,
                                                  .subject = Subject::compositions});
        EXPECT_EQ(outcome.frame, -1) << outcome.what;
    }
}

// Every composition alone at the centre of the surface, for two seconds of
// steady frames: each shows enough for the scenarios above to mean something,
// and matches the model frame by frame.
TEST(ReferenceModel, EveryCompositionAloneMatches) {
    // In a sample, every third.
    for (std::uint32_t effect = 0; effect < composition_count; effect += test::full_scale ? 1 : 3) {
        const Library subject(Subject::compositions);
        std::mt19937 engine;
        Instance model = subject.model_instance(effect, 128, 128);
        subject.simulation->spawn(subject.name_of(effect), 128, 128);
        fw::Surface expected(256, 256, fw::Color());
        fw::Surface actual(256, 256, fw::Color());
        int lit_frames = 0;
        for (int frame = 0; frame < 120; ++frame) {
            subject.simulation->update(particles::Seconds(1.0f / 60));
            update(model, 1.0f / 60, engine);
            expected.fill(fw::Color());
            actual.fill(fw::Color());
            subject.simulation->draw(actual);
            draw(model, expected);
            ASSERT_TRUE(std::equal(actual.data(), actual.data() + std::ptrdiff_t{256} * 256, expected.data()))
                << model.name << " differs at frame " << frame;
            lit_frames += std::any_of(actual.data(), actual.data() + std::ptrdiff_t{256} * 256,
                                      [](fw::Color c) { return c != fw::Color(); });
        }
        EXPECT_GT(lit_frames, 60) << model.name << " shows too little for the comparison to mean anything";
    }
}

// The dense composition fills the stores past the size from which the
// simulation shares its frames between threads, with random spawns of the
// others beside it: several thread counts give the model's pictures. The
// sample runs fewer frames with more dense instances, which cross that size
// sooner.
TEST(ReferenceModel, CompositionsMatchOnSeveralThreads) {
    for (const int threads : test::at_scale<std::vector<int>>({3, 8}, {4})) {
        const Outcome outcome = first_difference({.seed = 40,
                                                  .frames = test::at_scale(200, 40),
                                                  .subject = Subject::compositions,
                                                  .threads = threads,
                                                  .dense = test::at_scale(16, 24),
                                                  .read_every = 10,
                                                  .long_step = 0.05f});
        EXPECT_EQ(outcome.frame, -1) << outcome.what;
        EXPECT_GE(outcome.most_live, std::size_t{1} << 18) << "the scene stayed too small to be shared";
    }
}

// Each emission effect alone, frame by frame, pictures and particles read:
// bursts at the first update, timed and drawn rates, trails from every
// living parent, inherited velocity, children of children.
TEST(ReferenceModel, EmissionEffectsAloneMatchPixelForPixel) {
    for (const char* name : {"bursts", "comet", "shells"}) {
        const Library subject(Subject::emission);
        particles::ParticleSimulation* const library = subject.simulation.get();
        std::mt19937 engine;
        std::vector<Instance> model{make_instance(name, 128, 100)};
        library->spawn(name, 128, 100);
        fw::Surface expected(256, 256, fw::Color());
        fw::Surface actual(256, 256, fw::Color());
        std::size_t most = 0;
        for (int frame = 0; frame < 600; ++frame) {
            const float dt = frame % 7 == 3 ? 0.0f : 1.0f / static_cast<float>(30 + frame % 50);
            library->update(particles::Seconds(dt));
            update(model[0], dt, engine);
            expected.fill(fw::Color());
            actual.fill(fw::Color());
            library->draw(actual);
            draw(model[0], expected);
            ASSERT_TRUE(std::equal(actual.data(), actual.data() + std::ptrdiff_t{256} * 256, expected.data()))
                << name << " differs at frame " << frame;
            const std::vector<Seen> seen = read_sorted(subject);
            ASSERT_EQ(seen, model_sorted(model)) << name << ", the particles read at frame " << frame;
            most = std::max(most, seen.size());
        }
        EXPECT_GT(most, 50u) << name << " shows too little for the comparison to mean anything";
    }
}

// Random scenarios of the six and the emission effects together.
TEST(ReferenceModel, EmissionScenariosMatchPixelForPixel) {
    for (const std::uint32_t seed : test::at_scale<std::vector<std::uint32_t>>({21, 22, 23, 24, 25, 26}, {21, 24})) {
        const Outcome outcome = first_difference({.seed = seed,
                                                  .frames = 1200,
                                                  .width = seed % 3 == 0 ? 97 : 256,
                                                  .height = seed % 4 == 0 ? 131 : 256,
                                                  .subject = Subject::emission});
        EXPECT_EQ(outcome.frame, -1) << outcome.what;
    }
}

// ---- appearance ------------------------------------------------------------------

// The painted effects' records, each with the weight of a mix and the index
// of its instance.
struct PaintedRecord {
    Record r;
    float weight = 0;
    std::uint32_t instance = 0;
};

enum class PaintedKind { sparks, fire, rocket, burst };

PaintedRecord make_painted(PaintedKind kind, std::mt19937& e, float x, float y, std::uint32_t instance) {
    PaintedRecord p;
    p.instance = instance;
    Record& r = p.r;
    switch (kind) {
    case PaintedKind::sparks:  // the catalogue's sparks, drawn alike
        r = make(Kind::sparks, e, x, y);
        return p;
    case PaintedKind::fire:  // lifetime, weight, position, velocity
        r.inv_lifetime = lifetime_inverse(uniform(e, 0.5f, 1.5f));
        p.weight = static_cast<float>(e() >> 24);
        r.x = uniform(e, -6, 6);
        r.y = uniform(e, -2, 2);
        r.vx = uniform(e, -8, 8);
        r.vy = uniform(e, 10, 60);
        break;
    case PaintedKind::rocket:
        r.inv_lifetime = lifetime_inverse(uniform(e, 0.4f, 0.5f));
        polar(e, 150, 250, 1.4137167f, 1.7278761f, r.vx, r.vy);
        r.ay = -300;
        break;
    case PaintedKind::burst:
        r.inv_lifetime = lifetime_inverse(uniform(e, 0.6f, 0.9f));
        polar(e, 60, 120, 0, 6.2831855f, r.vx, r.vy);
        r.drag_x = 1;
        r.drag_y = 1;
        break;
    }
    r.x = r.x + x;
    r.y = r.y + y;
    return p;
}

void step_painted(PaintedKind kind, Record& r, float dt) {
    switch (kind) {
    case PaintedKind::sparks:
        step(Kind::sparks, r, dt);
        break;
    case PaintedKind::fire:  // lifetime, weight, position, velocity
        age(r, dt);
        move(r, dt);
        break;
    case PaintedKind::rocket:  // lifetime, position, velocity, acceleration
        age(r, dt);
        move(r, dt);
        accelerate(r, dt);
        break;
    case PaintedKind::burst:  // lifetime, velocity, position, drag
        age(r, dt);
        move(r, dt);
        apply_drag(r, dt);
        break;
    }
}

// What a particle looks like, written out from the documented rules.
struct Looks {
    int red, green, blue, alpha, size;
    bool additive;
};

struct Stop {
    float life;
    int c[4];
};

int round_half_up(float v) {
    return static_cast<int>(v + 0.5f);  // NOLINT(bugprone-incorrect-roundings): as documented, for v >= 0
}

Looks gradient(const std::vector<Stop>& stops, float t) {
    const Stop* a = &stops.front();
    const Stop* b = &stops.front();
    float f = 0;
    if (t <= stops.front().life) {
        a = b = &stops.front();
    } else if (t >= stops.back().life) {
        a = b = &stops.back();
    } else {
        for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
            if (stops[i].life <= t && t < stops[i + 1].life) {
                a = &stops[i];
                b = &stops[i + 1];
                f = (t - a->life) / (b->life - a->life);
                break;
            }
        }
    }
    int c[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = round_half_up(static_cast<float>(a->c[i]) + static_cast<float>(b->c[i] - a->c[i]) * f);
    }
    return {c[0], c[1], c[2], c[3], 1, false};
}

Looks looks(PaintedKind kind, const PaintedRecord& p) {
    int k = 0;
    if (p.r.age > 0.0f) {
        const float scaled = p.r.age * 256.0f;
        k = scaled < 255.0f ? static_cast<int>(scaled) : 255;
    }
    const float t = static_cast<float>(k) / 255.0f;
    const auto fade = [t](Looks l, float start, float end) {
        const int o = round_half_up((start + (end - start) * t) * 255.0f);
        l.alpha = (l.alpha * o + 127) / 255;
        return l;
    };
    switch (kind) {
    case PaintedKind::sparks: {
        Looks l = gradient({{0.0f, {255, 250, 210, 255}}, {0.3f, {255, 170, 40, 255}}, {1.0f, {190, 30, 0, 0}}}, t);
        l.size = static_cast<int>(2.0f + (1.0f - 2.0f) * t);
        return l;
    }
    case PaintedKind::fire: {
        const int w = static_cast<int>(p.weight);
        const int from[4] = {255, 60, 0, 200};
        const int to[4] = {255, 220, 90, 255};
        int c[4];
        for (int i = 0; i < 4; ++i) {
            c[i] = (from[i] * (255 - w) + to[i] * w + 127) / 255;
        }
        Looks l = fade({c[0], c[1], c[2], c[3], 1, true}, 1.0f, 0.25f);
        l.size = static_cast<int>(1.0f + (3.0f - 1.0f) * t);
        return l;
    }
    case PaintedKind::rocket:
        return {255, 255, 160, 255, 2, false};
    case PaintedKind::burst: {
        Looks l = gradient({{0.0f, {80, 160, 255, 255}},
                            {0.5f, {80, 160, 255, 255}},
                            {0.5f, {255, 255, 255, 180}},
                            {1.0f, {40, 0, 120, 60}}},
                           t);
        l = fade(l, 1.0f, 0.0f);
        l.additive = true;
        return l;
    }
    }
    return {};
}

void paint_pixel(fw::Color& pixel, const Looks& l) {
    const int d[4] = {pixel.red(), pixel.green(), pixel.blue(), pixel.alpha()};
    const int a = l.alpha;
    const int c[4] = {l.red, l.green, l.blue, 255};
    int out[4];
    for (int i = 0; i < 4; ++i) {
        if (l.additive) {
            out[i] = std::min(255, d[i] + (i == 3 ? a : (c[i] * a + 127) / 255));
        } else {
            out[i] = (c[i] * a + d[i] * (255 - a) + 127) / 255;
        }
    }
    pixel = fw::Color(static_cast<std::uint8_t>(out[0]), static_cast<std::uint8_t>(out[1]),
                      static_cast<std::uint8_t>(out[2]), static_cast<std::uint8_t>(out[3]));
}

void paint(PaintedKind kind, const PaintedRecord& p, fw::Surface& surface) {
    const float x = p.r.x;
    const float y = p.r.y;
    if (!(x > -1.0f && x < 1e9f && y > -1.0f && y < 1e9f)) {
        return;
    }
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    if (ix >= surface.width() || iy >= surface.height()) {
        return;
    }
    const Looks l = looks(kind, p);
    const int first = -(l.size - 1) / 2;
    for (int dy = first; dy < first + l.size; ++dy) {
        for (int dx = first; dx < first + l.size; ++dx) {
            const int px = ix + dx;
            const int py = iy + dy;
            if (px >= 0 && px < surface.width() && py >= 0 && py < surface.height()) {
                paint_pixel(surface[px][py], l);
            }
        }
    }
}

// The painted effects as the library keeps them: the records of a top-level
// emitter of all instances of an effect in one store, in the order of the
// particle pass; the rockets, whose deaths burst, in their instance.
struct PaintedWorld {
    std::vector<PaintedRecord> sparks, fire, bursts;

    struct Rockets {
        std::uint32_t instance = 0;
        float x = 0, y = 0;
        float elapsed = 0;
        int emitted = 0;
        std::vector<PaintedRecord> records;
    };

    // Every instance in spawn order: a catalogue effect's in `white`, or a
    // painted effect's (0 sparks, 1 fire, 2 firework) with its time.
    struct Entry {
        int painted = -1;
        Instance white{};
        Rockets own;
    };
    std::vector<Entry> instances;
};

// The pass of a vector: back to front, the dead swapped out, as in `pass`.
template <class F>
void painted_pass(PaintedKind kind, std::vector<PaintedRecord>& v, float dt, F on_death) {
    for (std::size_t i = v.size(); i-- > 0;) {
        step_painted(kind, v[i].r, dt);
        if (v[i].r.age < 1.0f) {
            continue;
        }
        on_death(v[i]);
        std::swap(v[i], v.back());
        v.pop_back();
    }
}

void painted_update(PaintedWorld& world, float dt, std::mt19937& e) {
    const auto nothing = [](const PaintedRecord&) {};
    painted_pass(PaintedKind::sparks, world.sparks, dt, nothing);
    painted_pass(PaintedKind::fire, world.fire, dt, nothing);
    painted_pass(PaintedKind::burst, world.bursts, dt, nothing);
    for (std::size_t k = 0; k < world.instances.size(); ++k) {
        PaintedWorld::Entry& entry = world.instances[k];
        const auto index = static_cast<std::uint32_t>(k);
        if (entry.painted < 0) {
            update(entry.white, dt, e);
            continue;
        }
        PaintedWorld::Rockets& own = entry.own;
        own.elapsed = own.elapsed + dt;
        const auto emit_into = [&](std::vector<PaintedRecord>& into, PaintedKind kind, float rate) {
            const int target = static_cast<int>(own.elapsed * rate);
            while (own.emitted < target) {
                ++own.emitted;
                into.push_back(make_painted(kind, e, own.x, own.y, index));
            }
        };
        if (entry.painted == 0) {
            emit_into(world.sparks, PaintedKind::sparks, 120);
        } else if (entry.painted == 1) {
            emit_into(world.fire, PaintedKind::fire, 40);
        } else {
            painted_pass(PaintedKind::rocket, own.records, dt, [&](const PaintedRecord& dying) {
                for (int i = 0; i < 30; ++i) {
                    world.bursts.push_back(make_painted(PaintedKind::burst, e, dying.r.x, dying.r.y, index));
                }
            });
            emit_into(own.records, PaintedKind::rocket, 1.5f);
        }
    }
}

// The library's order: the catalogue's effects (white, whose order does not
// show), then the painted ones in the order of their names, each store in
// its order, then the rockets instance by instance.
void painted_draw(const PaintedWorld& world, fw::Surface& surface) {
    for (const PaintedWorld::Entry& entry : world.instances) {
        if (entry.painted < 0) {
            draw(entry.white, surface);
        }
    }
    for (const PaintedRecord& p : world.sparks) {
        paint(PaintedKind::sparks, p, surface);
    }
    for (const PaintedRecord& p : world.fire) {
        paint(PaintedKind::fire, p, surface);
    }
    for (const PaintedRecord& p : world.bursts) {
        paint(PaintedKind::burst, p, surface);
    }
    for (const PaintedWorld::Entry& entry : world.instances) {
        for (const PaintedRecord& p : entry.own.records) {
            paint(PaintedKind::rocket, p, surface);
        }
    }
}

// One particle with its look, comparable bit for bit.
using SeenLook = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, int, int, int,
                            int, int, bool>;

SeenLook seen_look(std::uint32_t effect, std::uint32_t instance, const Record& r, const Looks& l) {
    const float read_age = r.age < 0.0f ? 0.0f : r.age;
    return {effect,
            instance,
            std::bit_cast<std::uint32_t>(r.x),
            std::bit_cast<std::uint32_t>(r.y),
            std::bit_cast<std::uint32_t>(read_age),
            l.red,
            l.green,
            l.blue,
            l.alpha,
            l.size,
            l.additive};
}

std::vector<SeenLook> painted_model_looks(const PaintedWorld& world) {
    std::vector<SeenLook> seen;
    for (std::size_t k = 0; k < world.instances.size(); ++k) {
        const PaintedWorld::Entry& entry = world.instances[k];
        if (entry.painted >= 0) {
            continue;
        }
        each_record(entry.white, [&](const Record& r) {
            seen.push_back(
                seen_look(entry.white.effect, static_cast<std::uint32_t>(k), r, {255, 255, 255, 255, 1, false}));
        });
    }
    const auto add = [&](std::uint32_t effect, PaintedKind kind, const std::vector<PaintedRecord>& records) {
        for (const PaintedRecord& p : records) {
            seen.push_back(seen_look(effect, p.instance, p.r, looks(kind, p)));
        }
    };
    add(6, PaintedKind::sparks, world.sparks);
    add(7, PaintedKind::fire, world.fire);
    add(8, PaintedKind::burst, world.bursts);
    for (const PaintedWorld::Entry& entry : world.instances) {
        add(8, PaintedKind::rocket, entry.own.records);
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

std::vector<SeenLook> library_looks(const particles::ParticleSimulation& simulation) {
    std::vector<SeenLook> seen;
    particles::for_each_particle_look(simulation, [&](const particles::ParticleLook& p) {
        seen.emplace_back(p.effect, p.instance, std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y),
                          std::bit_cast<std::uint32_t>(p.age), p.red, p.green, p.blue, p.alpha, p.size,
                          p.blend == particles::BlendMode::additive);
    });
    std::sort(seen.begin(), seen.end());
    return seen;
}

// A random scenario of the catalogue's and the painted effects on `threads`
// threads; returns the first frame whose pictures differ, or whose looks
// read differ from the model's (every fifth frame), or -1.
int first_painted_difference(std::uint32_t seed, int frames, int width, int height, int threads, std::string& what) {
    std::mt19937 script(seed);
    const particles::SimulationHandle library = particles::make_simulation(test::painted_sparks, test::painted_fire,
                                                                           test::painted_firework);
    library->set_thread_count(threads);
    std::mt19937 engine;
    PaintedWorld model;

    fw::Surface expected(width, height, fw::Color());
    fw::Surface actual(width, height, fw::Color());
    for (int frame = 0; frame < frames; ++frame) {
        const std::uint32_t action = script() % 100;
        if (action < 8) {
            const std::uint32_t which = script() % 9;
            // Spawn points inside, near and beyond the edges, with fractions.
            const float x = static_cast<float>(static_cast<int>(script() % 300) - 20) +
                            0.25f * static_cast<float>(script() % 4);
            const float y = static_cast<float>(static_cast<int>(script() % 300) - 20) +
                            0.25f * static_cast<float>(script() % 4);
            PaintedWorld::Entry entry;
            if (which < 6) {
                library->spawn(names[which], x, y);
                entry.white = make_instance(names[which], x, y);
            } else {
                library->spawn(test::painted_names[which - 6], x, y);
                entry.painted = static_cast<int>(which - 6);
                entry.own = PaintedWorld::Rockets{static_cast<std::uint32_t>(model.instances.size()), x, y, 0, 0, {}};
            }
            model.instances.push_back(std::move(entry));
        } else if (action == 8 && script() % 8 == 0) {
            library->reset();
            model = PaintedWorld{};
        }
        const std::uint32_t kind = script() % 20;
        const float dt = kind == 0 ? 0.0f : kind == 1 ? 0.25f : 1.0f / static_cast<float>(30 + script() % 100);
        library->update(particles::Seconds(dt));
        painted_update(model, dt, engine);
        expected.fill(fw::Color());
        actual.fill(fw::Color());
        library->draw(actual);
        painted_draw(model, expected);
        if (!std::equal(actual.data(), actual.data() + static_cast<std::ptrdiff_t>(width) * height, expected.data())) {
            what = "seed " + std::to_string(seed) + ", " + std::to_string(threads) + " threads, " +
                   std::to_string(model.instances.size()) + " instances";
            return frame;
        }
        if (frame % 5 == 0 && library_looks(*library) != painted_model_looks(model)) {
            what = "seed " + std::to_string(seed) + ", the looks read, " + std::to_string(model.instances.size()) +
                   " instances";
            return frame;
        }
    }
    return -1;
}

TEST(ReferenceModel, PaintedEffectsMatchPixelForPixel) {
    for (const std::uint32_t seed : test::at_scale<std::vector<std::uint32_t>>({1, 2, 3, 4, 5, 6}, {2, 5})) {
        for (const int threads : {1, 4}) {
            std::string what;
            const int frame = first_painted_difference(seed, 1000, seed % 3 == 0 ? 97 : 256, seed % 2 == 0 ? 131 : 256,
                                                       threads, what);
            EXPECT_EQ(frame, -1) << what;
        }
    }
}

}  // namespace
