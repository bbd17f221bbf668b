// The library against a second, deliberately plain implementation of the six
// effects: one record struct, one hand-written step and maker per particle
// type, explicit emitter loops. No templates, no sharing with the library.
// The same model also runs composed particle types described as plain data
// (Composition): a table of compositions generated at compile time covers
// every mix of parameter kinds per axis on every component, in varied
// subsets and orders, continuous and in bursts; the test compiles each into
// an effect through the installed headers, and the model reads the same
// description with loops of its own.
// Random scenarios (spawns, resets, frame times) are run through both and the
// surfaces compared pixel for pixel after every frame, and the particles read
// from the library (position, age, effect, instance) compared with the
// model's records. Both are run a second time with the client's copies of
// the six (the same definitions under other names, compiled in this test
// through the installed headers) in place of the library's own. Where the
// heavy tests run a sample (support/test_scale.h) fewer scenarios run, each
// compared frame by frame as in the whole run.

#include "client_copies.h"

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

// The catalogue's effects, in the order of the library's.
const char* const names[] = {"example", "fire", "sparks", "swarm", "rain", "firework"};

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
struct PartSpec {
    Part part = Part::position;
    Axis x = Axis::constant;
    Axis y = Axis::constant;
    std::array<float, 4> v{};
    int count = 0;
};

// A composed particle type and its emitter: a Constant lifetime (min) or a
// Random one, then `parts` components in order; emitted `rate` a second, or,
// with `burst` above 0, `burst` at a time where each particle of the
// continuous parent below (emitted `rate` a second) dies.
struct Composition {
    std::array<char, 8> name{};
    bool lifetime_random = false;
    float lifetime_min = 0, lifetime_max = 0;
    int parts = 0;
    std::array<PartSpec, 4> part{};
    float rate = 0;
    int burst = 0;
};

// The parent of the compositions that burst: Lifetime<Random>{0.2, 0.5},
// Velocity<Random, Random>{{-60, 60}, {-60, 60}}.
constexpr Composition burst_parent() {
    Composition c;
    c.lifetime_random = true;
    c.lifetime_min = 0.2f;
    c.lifetime_max = 0.5f;
    c.parts = 1;
    c.part[0] = PartSpec{Part::velocity, Axis::random, Axis::random, {-60.0f, 60.0f, -60.0f, 60.0f}, 0};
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
constexpr PartSpec part_values(Part part, int k, TableDraws& d) {
    const float scale = part == Part::position       ? 15.0f
                        : part == Part::velocity     ? 80.0f
                        : part == Part::acceleration ? 150.0f
                                                     : 2.0f;
    const auto [x, y] = mix(k);
    PartSpec s{part, x, y, {}, 0};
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
// the four components, in a random order; every fourth bursts. The kinds of a
// component go round all its mixes, the n-th continuous composition that
// has it taking the n-th mix, so that the continuous ones hold every mix on
// every component, and the bursts round the mixes from the vector kinds on
// (both checked below). `seen` counts what was handed out so far.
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
            const int k = ((bursts ? 4 : 0) + n++) % kinds_of(part);
            c.part[static_cast<std::size_t>(c.parts++)] = part_values(part, k, d);
        }
    }
    c.burst = bursts ? 1 + static_cast<int>(d.next() % 12) : 0;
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
// continuous emitters, every vector kind in a burst, every component first,
// second and third, and every subset of the components.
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
            if (!has([&](const Composition& c, int, const PartSpec& s) {
                    return c.burst == 0 && static_cast<int>(s.part) == part && s.x == mix(k).first &&
                           s.y == mix(k).second;
                })) {
                return false;
            }
        }
        for (int place = 0; place < 3; ++place) {
            if (!has([&](const Composition&, int j, const PartSpec& s) {
                    return j == place && static_cast<int>(s.part) == part;
                })) {
                return false;
            }
        }
    }
    for (int k = 4; k < 9; ++k) {
        if (!has([&](const Composition& c, int, const PartSpec& s) { return c.burst > 0 && s.x == mix(k).first; })) {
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
    c.part[0] = PartSpec{Part::position, Axis::disc, Axis::disc, {2.0f, 30.0f, 0.0f, 6.2831855f}, 0};
    c.part[1] = PartSpec{Part::velocity, Axis::ring_random, Axis::ring_random, {10.0f, 40.0f, 0.5f, 6.2831855f}, 7};
    c.part[2] = PartSpec{Part::acceleration, Axis::constant, Axis::random, {3.0f, 0.0f, -30.0f, 10.0f}, 0};
    c.rate = 30000.0f;
    return c;
}
inline constexpr Composition dense = dense_composition();

// -- the model's side: a record made and stepped from the description

void draw_part(const PartSpec& s, std::mt19937& e, std::uint64_t index, float& out_x, float& out_y) {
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
        const PartSpec& s = c.part[static_cast<std::size_t>(j)];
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

// An emitter: its records, its particle type (a kind of the catalogue's, or
// a composition with its step order), and either a rate (continuous) or a
// count and the index of the emitter whose deaths it bursts on.
struct Pool {
    Kind kind;
    std::vector<Record> records;
    float rate = 0;
    int emitted = 0;
    const Composition* composition = nullptr;
    std::vector<Part> order;
};

Pool composed_pool(const Composition& c, float rate) {
    return Pool{Kind::fire, {}, rate, 0, &c, step_order(c)};
}

void step(const Pool& pool, Record& p, float dt) {
    if (pool.composition != nullptr) {
        step_composed(pool.order, p, dt);
    } else {
        step(pool.kind, p, dt);
    }
}

// A new record of the pool's type; `index` is its place in what the emitter
// makes (the particles emitted before it, or its place in its burst).
Record make(const Pool& pool, std::mt19937& e, float x, float y, std::uint64_t index) {
    return pool.composition != nullptr ? make_composed(*pool.composition, e, x, y, index) : make(pool.kind, e, x, y);
}

struct Instance {
    std::uint32_t effect;  // its index in the library's effects, from the first the model runs
    std::string name;
    float x, y;
    float elapsed = 0;
    std::vector<Pool> pools;
    const Composition* composition = nullptr;
};

// Walks `pool` back to front; dying records call `on_death` before removal.
template <class F>
void pass(Pool& pool, float dt, F on_death) {
    auto& v = pool.records;
    for (int i = static_cast<int>(v.size()) - 1; i >= 0; --i) {
        step(pool, v[static_cast<std::size_t>(i)], dt);
        if (v[static_cast<std::size_t>(i)].age < 1.0f) {
            continue;
        }
        on_death(v[static_cast<std::size_t>(i)]);
        std::swap(v[static_cast<std::size_t>(i)], v.back());
        v.pop_back();
    }
}

// At most 1000 particles an update: what is owed beyond is skipped.
void emit(Pool& pool, float elapsed, std::mt19937& e, float x, float y) {
    const int target = static_cast<int>(elapsed * pool.rate);
    if (target - pool.emitted > 1000) {
        pool.emitted = target - 1000;
    }
    while (pool.emitted < target) {
        const auto index = static_cast<std::uint64_t>(pool.emitted);
        ++pool.emitted;
        pool.records.push_back(make(pool, e, x, y, index));
    }
}

void burst(Pool& into, int count, const Record& dying, std::mt19937& e) {
    for (int i = 0; i < count; ++i) {
        into.records.push_back(make(into, e, dying.x, dying.y, static_cast<std::uint64_t>(i)));
    }
}

Instance make_instance(std::string_view name, float x, float y) {
    const auto effect = static_cast<std::uint32_t>(std::find(std::begin(names), std::end(names), name) -
                                                   std::begin(names));
    Instance s{effect, std::string(name), x, y, 0, {}, nullptr};
    const auto pool = [](Kind kind, float rate = 0) { return Pool{kind, {}, rate, 0, nullptr, {}}; };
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
// then for a burst its parents'.
Instance make_instance(const Composition& c, std::uint32_t effect, float x, float y) {
    Instance s{effect, std::string(c.name.data()), x, y, 0, {}, &c};
    if (c.burst > 0) {
        s.pools = {composed_pool(c, 0), composed_pool(parent, c.rate)};
    } else {
        s.pools = {composed_pool(c, c.rate)};
    }
    return s;
}

void update(Instance& s, float dt, std::mt19937& e) {
    s.elapsed = s.elapsed + dt;
    const auto nothing = [](const Record&) {};
    if (s.composition != nullptr && s.composition->burst > 0) {
        Pool& children = s.pools[0];
        Pool& parents = s.pools[1];
        pass(children, dt, nothing);
        pass(parents, dt, [&](const Record& r) { burst(children, s.composition->burst, r, e); });
        emit(parents, s.elapsed, e, s.x, s.y);
    } else if (s.name == "example") {
        Pool& outer = s.pools[0];
        Pool& middle = s.pools[1];
        Pool& inner = s.pools[2];
        pass(outer, dt, nothing);
        pass(middle, dt, [&](const Record& r) { burst(outer, 1, r, e); });
        pass(inner, dt, [&](const Record& r) { burst(middle, 3, r, e); });
        emit(inner, s.elapsed, e, s.x, s.y);
        pass(s.pools[3], dt, nothing);
        emit(s.pools[3], s.elapsed, e, s.x, s.y);
    } else if (s.name == "firework") {
        Pool& children = s.pools[0];
        Pool& rockets = s.pools[1];
        pass(children, dt, nothing);
        pass(rockets, dt, [&](const Record& r) { burst(children, 100, r, e); });
        emit(rockets, s.elapsed, e, s.x, s.y);
    } else {
        pass(s.pools[0], dt, nothing);
        emit(s.pools[0], s.elapsed, e, s.x, s.y);
    }
}

void draw(const Instance& s, fw::Surface& surface) {
    for (const Pool& pool : s.pools) {
        for (const Record& p : pool.records) {
            if (!(p.x > -1.0f && p.x < 1e9f && p.y > -1.0f && p.y < 1e9f)) {
                continue;
            }
            const int ix = static_cast<int>(p.x);
            const int iy = static_cast<int>(p.y);
            if (ix < surface.width() && iy < surface.height()) {
                surface[ix][iy] = fw::Color(0xFFFFFFFFu);
            }
        }
    }
}

// ---- the compositions compiled -------------------------------------------------

// The compositions as effects, compiled here through the installed headers:
// the table's, then the dense one, then (not registered) the bursts' parent.
inline constexpr std::size_t dense_index = composition_count;
inline constexpr std::size_t parent_index = composition_count + 1;

template <std::size_t I>
consteval const Composition& spec() {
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
consteval auto axes(const PartSpec& s) {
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
    constexpr PartSpec s = spec<I>().part[J];
    return axes<DataOf<s.part>, s.x, s.y>(s);
}

template <std::size_t I>
consteval auto lifetime() {
    constexpr const Composition& c = spec<I>();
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
    return composed_type<I>(std::make_index_sequence<static_cast<std::size_t>(spec<I>().parts)>{});
}

template <std::size_t I>
consteval auto composed_effect() {
    constexpr const Composition& c = spec<I>();
    if constexpr (c.burst > 0) {
        return particles::Effect{
            std::string_view(c.name.data()),
            particles::EmitterDescrOnDeath{composed_type<I>(), std::int32_t{c.burst},
                                           particles::EmitterDescrContinuous{composed_type<parent_index>(), c.rate}}};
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

// The effects the model runs: the library's six, the client's copies of
// them, or the compositions (the table's, then the dense one); the copies
// and the compositions follow the six in the library's names.
enum class Effects { catalogue, client_copies, compositions };

// The library under test, with the effects the model runs.
struct Library {
    explicit Library(Effects effects)
        : effects(effects),
          simulation(effects == Effects::client_copies
                         ? particles::make_simulation(test::copies::example, test::copies::fire, test::copies::sparks,
                                                      test::copies::swarm, test::copies::rain, test::copies::firework)
                     : effects == Effects::compositions
                         ? composed_simulation(std::make_index_sequence<composition_count + 1>{})
                         : particles::make_simulation()),
          first(effects == Effects::catalogue ? 0 : 6),
          spawnable(effects == Effects::compositions ? composition_count : 6) {}

    // The name the library spawns the model's `effect`-th effect by.
    std::string_view name_of(std::uint32_t effect) const { return simulation->system_names()[first + effect]; }

    // A new model instance of the `effect`-th effect, one that random
    // scenarios spawn.
    Instance model_instance(std::uint32_t effect, float x, float y) const {
        if (effects != Effects::compositions) {
            return make_instance(names[effect], x, y);
        }
        return make_instance(compositions[effect], effect, x, y);
    }

    Effects effects;
    particles::SimulationHandle simulation;
    std::uint32_t first;
    // The effects random scenarios spawn: all but the dense composition.
    std::uint32_t spawnable;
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
        for (const Pool& pool : model[k].pools) {
            for (const Record& p : pool.records) {
                seen.emplace_back(model[k].effect, static_cast<std::uint32_t>(k), std::bit_cast<std::uint32_t>(p.x),
                                  std::bit_cast<std::uint32_t>(p.y), std::bit_cast<std::uint32_t>(p.age));
            }
        }
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

// A random scenario: spawns of the effects, resets, frame times from `seed`,
// on a surface of width x height, the particles read compared every
// `read_every` frames, one frame in twenty `long_step` long; with `dense`
// above 0, that many instances of the dense composition are spawned first,
// and the scenario has no resets.
struct Scenario {
    std::uint32_t seed = 0;
    int frames = 0;
    int width = 256;
    int height = 256;
    Effects effects = Effects::catalogue;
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
    Library subject(scenario.effects);
    particles::ParticleSimulation* const library = subject.simulation.get();
    library->set_thread_count(scenario.threads);
    std::mt19937 engine;  // the model's engine, default seed like the library's
    std::vector<Instance> model;
    for (int k = 0; k < scenario.dense; ++k) {
        const float x = 8.0f + 10.0f * static_cast<float>(k);
        library->spawn(subject.name_of(dense_index), x, 128.0f);
        model.push_back(make_instance(dense, dense_index, x, 128.0f));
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
            const std::uint32_t effect = script() % subject.spawnable;
            // Spawn points inside, near and beyond the edges, with fractions.
            const float x = static_cast<float>(static_cast<int>(script() % 400) - 70) +
                            0.25f * static_cast<float>(script() % 4);
            const float y = static_cast<float>(static_cast<int>(script() % 400) - 70) +
                            0.25f * static_cast<float>(script() % 4);
            library->spawn(subject.name_of(effect), x, y);
            model.push_back(subject.model_instance(effect, x, y));
        } else if (action == 6 && script() % 8 == 0 && scenario.dense == 0) {
            library->reset();
            model.clear();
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
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (test::full_scale || (i % 2 == 1) == client) {
                cases.emplace_back(client, names[i]);
            }
        }
    }
    for (const auto& [client, name] : cases) {
        const Library subject(client ? Effects::client_copies : Effects::catalogue);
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
                                                  .effects = Effects::client_copies});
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
                                                  .effects = Effects::compositions});
        EXPECT_EQ(outcome.frame, -1) << outcome.what;
    }
}

// Every composition alone at the centre of the surface, for two seconds of
// steady frames: each shows enough for the scenarios above to mean something,
// and matches the model frame by frame.
TEST(ReferenceModel, EveryCompositionAloneMatches) {
    // In a sample, every third.
    for (std::uint32_t effect = 0; effect < composition_count; effect += test::full_scale ? 1 : 3) {
        const Library subject(Effects::compositions);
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
                                                  .effects = Effects::compositions,
                                                  .threads = threads,
                                                  .dense = test::at_scale(16, 24),
                                                  .read_every = 10,
                                                  .long_step = 0.05f});
        EXPECT_EQ(outcome.frame, -1) << outcome.what;
        EXPECT_GE(outcome.most_live, std::size_t{1} << 18) << "the scene stayed too small to be shared";
    }
}

}  // namespace
