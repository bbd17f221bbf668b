// The library against a second, deliberately plain implementation of the six
// effects: one record struct, one hand-written step and maker per particle
// type, explicit emitter loops. No templates, no sharing with the library.
// Random scenarios (spawns, resets, frame times) are run through both and the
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

// An emitter: its records, its kind, and either a rate (continuous) or a
// count and the index of the emitter whose deaths it bursts on.
struct Pool {
    Kind kind;
    std::vector<Record> records;
    float rate = 0;
    int emitted = 0;
};

// ---- the emission effects' emitters --------------------------------------------

enum class Mode { continuous, burst, on_death, trail };

// One emitter of an emission effect as its definition writes it; a Random
// rate where rate_min >= 0, a RandomCount where count_min >= 0, a duration
// where it is >= 0.
struct Spec {
    Mode mode;
    Kind kind;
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

struct EffectSpec {
    std::string name;
    std::vector<Spec> emitters;
    std::vector<int> tops;  // the descriptors, in order
};

Spec continuous(Kind kind, float rate) {
    return {Mode::continuous, kind, rate};
}
Spec burst_of(Kind kind, int count) {
    return {Mode::burst, kind, 0, count};
}
Spec on_death(Kind kind, int count) {
    return {Mode::on_death, kind, 0, count};
}
Spec trail(Kind kind, float rate) {
    return {Mode::trail, kind, rate};
}
Spec random_rate(Spec spec, float min, float max) {
    spec.rate_min = min;
    spec.rate_max = max;
    return spec;
}
Spec random_count(Spec spec, int min, int max) {
    spec.count_min = min;
    spec.count_max = max;
    return spec;
}
Spec timed(Spec spec, float delay, float duration, bool first_at_once) {
    spec.delay = delay;
    spec.duration = duration;
    spec.first_at_once = first_at_once;
    return spec;
}
Spec inheriting(Spec spec, float fraction) {
    spec.inherit = true;
    spec.fraction = fraction;
    return spec;
}
Spec with_children(Spec spec, std::vector<int> children) {
    spec.children = std::move(children);
    return spec;
}

// The effects of emission_effects.h, emitter by emitter.
const std::vector<EffectSpec>& emission_specs() {
    static const std::vector<EffectSpec> specs = {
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
    return specs;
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
    std::string name;
    float x, y;
    float elapsed = 0;
    std::vector<Pool> pools;
    const EffectSpec* spec = nullptr;  // an emission effect's
    std::vector<Run> runs;
    bool drawn = false;
    bool stopped = false;      // emits nothing more at (x, y)
    std::uint64_t handle = 0;  // the library's handle of it
};

bool has_velocity(Kind kind) {
    return kind != Kind::example_inner && kind != Kind::example_middle && kind != Kind::example_outer &&
           kind != Kind::example_second;
}

int trails_of(const EffectSpec& spec, int n) {
    int trails = 0;
    for (const int c : spec.emitters[static_cast<std::size_t>(n)].children) {
        trails += spec.emitters[static_cast<std::size_t>(c)].mode == Mode::trail ? 1 : 0;
    }
    return trails;
}

void add(Instance& s, int n, const Record& r) {
    s.runs[static_cast<std::size_t>(n)].records.push_back(
        Live{r, 0, std::vector<long long>(static_cast<std::size_t>(trails_of(*s.spec, n)))});
}

// A child of emitter `c` made from its parent's record.
Record make_child(const Spec& c, const Record& parent, Kind parent_kind, std::mt19937& e) {
    Record p = make(c.kind, e, parent.x, parent.y);
    if (c.inherit && has_velocity(parent_kind)) {
        p.vx = p.vx + c.fraction * parent.vx;
        p.vy = p.vy + c.fraction * parent.vy;
    }
    return p;
}

// The values drawn once, emitter before children, children in order.
void draw_values(Instance& s, int n, std::mt19937& e) {
    const Spec& spec = s.spec->emitters[static_cast<std::size_t>(n)];
    Run& run = s.runs[static_cast<std::size_t>(n)];
    run.rate = spec.rate;
    run.count = spec.count;
    if (spec.rate_min >= 0) {
        run.rate = uniform(e, spec.rate_min, spec.rate_max);
    }
    if (spec.count_min >= 0) {
        const std::uint64_t u = e();
        run.count = spec.count_min +
                    static_cast<int>((u * static_cast<std::uint64_t>(spec.count_max - spec.count_min + 1)) >> 32);
    }
    for (const int c : spec.children) {
        draw_values(s, c, e);
    }
}

// A node of a tree: the children that have children first, then the dead
// from last to first (each to the OnDeath children), then the living from
// first to last (each to the Trail children).
void settle_tree(Instance& s, int n, std::mt19937& e) {
    const Spec& spec = s.spec->emitters[static_cast<std::size_t>(n)];
    for (const int c : spec.children) {
        if (!s.spec->emitters[static_cast<std::size_t>(c)].children.empty()) {
            settle_tree(s, c, e);
        }
    }
    std::vector<Live>& v = s.runs[static_cast<std::size_t>(n)].records;
    for (std::size_t i = v.size(); i-- > 0;) {
        if (v[i].r.age < 1.0f) {
            continue;
        }
        for (const int c : spec.children) {
            const Spec& child = s.spec->emitters[static_cast<std::size_t>(c)];
            if (child.mode == Mode::on_death) {
                for (int k = 0; k < s.runs[static_cast<std::size_t>(c)].count; ++k) {
                    add(s, c, make_child(child, v[i].r, spec.kind, e));
                }
            }
        }
        v[i] = v.back();
        v.pop_back();
    }
    for (Live& parent : v) {
        std::size_t t = 0;
        for (const int c : spec.children) {
            const Spec& child = s.spec->emitters[static_cast<std::size_t>(c)];
            if (child.mode != Mode::trail) {
                continue;
            }
            const long long owed = static_cast<int>(parent.alive * s.runs[static_cast<std::size_t>(c)].rate);
            while (parent.trailed[t] < owed) {
                ++parent.trailed[t];
                add(s, c, make_child(child, parent.r, spec.kind, e));
            }
            ++t;
        }
    }
}

// A descriptor's emission at the instance's point.
void emit_top(Instance& s, int n, std::mt19937& e) {
    const Spec& spec = s.spec->emitters[static_cast<std::size_t>(n)];
    Run& run = s.runs[static_cast<std::size_t>(n)];
    if (spec.mode == Mode::burst) {
        if (!run.made) {
            run.made = true;
            for (int k = 0; k < (s.stopped ? 0 : run.count); ++k) {
                add(s, n, make(spec.kind, e, s.x, s.y));
            }
        }
        return;
    }
    if (s.stopped || run.over) {
        return;
    }
    long long target = 0;
    if (s.elapsed >= spec.delay) {
        float local = s.elapsed - spec.delay;
        if (spec.duration >= 0 && local >= spec.duration) {
            local = spec.duration;
            run.over = true;
        }
        target = (spec.first_at_once ? 1 : 0) + static_cast<int>(local * run.rate);
    }
    while (run.emitted < target) {
        ++run.emitted;
        add(s, n, make(spec.kind, e, s.x, s.y));
    }
}

void update_emission(Instance& s, float dt, std::mt19937& e) {
    s.elapsed = s.elapsed + dt;
    if (!s.drawn) {
        s.drawn = true;
        for (const int top : s.spec->tops) {
            draw_values(s, top, e);
        }
    }
    for (std::size_t n = 0; n < s.runs.size(); ++n) {
        const Spec& spec = s.spec->emitters[n];
        for (Live& live : s.runs[n].records) {
            step(spec.kind, live.r, dt);
            live.alive = live.alive + dt;
        }
        if (spec.children.empty()) {
            std::erase_if(s.runs[n].records, [](const Live& live) { return live.r.age >= 1.0f; });
        }
    }
    for (const int top : s.spec->tops) {
        if (!s.spec->emitters[static_cast<std::size_t>(top)].children.empty()) {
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
        step(pool.kind, v[static_cast<std::size_t>(i)], dt);
        if (v[static_cast<std::size_t>(i)].age < 1.0f) {
            continue;
        }
        on_death(v[static_cast<std::size_t>(i)]);
        std::swap(v[static_cast<std::size_t>(i)], v.back());
        v.pop_back();
    }
}

void emit(Pool& pool, const Instance& s, std::mt19937& e) {
    if (s.stopped) {
        return;
    }
    const float elapsed = s.elapsed;
    const float x = s.x;
    const float y = s.y;
    const int target = static_cast<int>(elapsed * pool.rate);
    while (pool.emitted < target) {
        ++pool.emitted;
        pool.records.push_back(make(pool.kind, e, x, y));
    }
}

void burst(Pool& into, int count, const Record& dying, std::mt19937& e) {
    for (int i = 0; i < count; ++i) {
        into.records.push_back(make(into.kind, e, dying.x, dying.y));
    }
}

Instance make_instance(std::string_view name, float x, float y) {
    Instance s{std::string(name), x, y, 0, {}, nullptr, {}, false, false, 0};
    for (const EffectSpec& spec : emission_specs()) {
        if (spec.name == name) {
            s.spec = &spec;
            s.runs.resize(spec.emitters.size());
        }
    }
    const auto pool = [](Kind kind, float rate = 0) { return Pool{kind, {}, rate, 0}; };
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

void update(Instance& s, float dt, std::mt19937& e) {
    if (s.spec != nullptr) {
        update_emission(s, dt, e);
        return;
    }
    s.elapsed = s.elapsed + dt;
    const auto nothing = [](const Record&) {};
    if (s.name == "example") {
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
    if (s.spec == nullptr) {
        return false;
    }
    return std::all_of(s.spec->tops.begin(), s.spec->tops.end(), [&](int top) {
        const Run& run = s.runs[static_cast<std::size_t>(top)];
        return s.spec->emitters[static_cast<std::size_t>(top)].mode == Mode::burst ? run.made : run.over;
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

// ---- the comparison ------------------------------------------------------------

// The six, then the emission effects.
const char* const names[] = {"example", "fire", "sparks", "swarm", "rain", "firework", "bursts", "comet", "shells"};
constexpr std::uint32_t catalogue_effects = 6;
constexpr std::uint32_t all_effects = 9;

// One live particle as read_particles reports it, comparable bit for bit.
using Seen = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

// The library under test: its own six, the client's copies of them, which
// follow the six in the names, or its own six and the emission effects.
enum class Subject { own, client, emission };

particles::SimulationHandle make_subject(Subject subject) {
    switch (subject) {
    case Subject::client:
        return particles::make_simulation(test::copies::example, test::copies::fire, test::copies::sparks,
                                          test::copies::swarm, test::copies::rain, test::copies::firework);
    case Subject::emission:
        return particles::make_simulation(test::emission::bursts, test::emission::comet, test::emission::shells);
    case Subject::own:
        break;
    }
    return particles::make_simulation();
}

struct Library {
    explicit Library(Subject subject)
        : simulation(make_subject(subject)),
          first(subject == Subject::client ? 6 : 0),
          effects(subject == Subject::emission ? all_effects : catalogue_effects) {}

    // The name the library spawns the model's effect `name` by.
    std::string_view name_of(std::string_view name) const {
        return simulation
            ->system_names()[first + static_cast<std::size_t>(std::find(std::begin(names), std::end(names), name) -
                                                              std::begin(names))];
    }

    particles::SimulationHandle simulation;
    std::uint32_t first;
    std::uint32_t effects;  // the model's effects it has: the first of the names
};

// What the library reads, with the effect index counted from its first
// effect of the six.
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
// index in the list of names, the instance's in spawn order.
std::vector<Seen> model_sorted(const std::vector<Instance>& model) {
    std::vector<Seen> seen;
    for (std::size_t k = 0; k < model.size(); ++k) {
        const auto effect = static_cast<std::uint32_t>(std::find(std::begin(names), std::end(names), model[k].name) -
                                                       std::begin(names));
        each_record(model[k], [&](const Record& p) {
            seen.emplace_back(effect, static_cast<std::uint32_t>(k), std::bit_cast<std::uint32_t>(p.x),
                              std::bit_cast<std::uint32_t>(p.y), std::bit_cast<std::uint32_t>(p.age));
        });
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

// Runs one random scenario through the library and the model; returns the
// first frame whose pictures differ, or whose particles read differ from
// the model's (every fifth frame), or -1. Instances are spawned by spawn and
// by spawn_instance, and moved, stopped and removed through their handles,
// which count the spawns from 1; an instance ends when its last particle
// goes and it emits nothing more at its point (ended), and the instances
// that end are no longer alive.
int first_difference(std::uint32_t seed, int frames, int width, int height, Subject kind, std::string& what) {
    std::mt19937 script(seed);
    Library subject(kind);
    particles::ParticleSimulation* const library = subject.simulation.get();
    std::mt19937 engine;  // the model's engine, default seed like the library's
    std::vector<Instance> model;
    std::uint64_t spawns = 0;
    std::vector<std::uint64_t> gone;  // the handles of instances that ended

    fw::Surface expected(width, height, fw::Color());
    fw::Surface actual(width, height, fw::Color());
    for (int frame = 0; frame < frames; ++frame) {
        const std::uint32_t action = script() % 100;
        if (action < 6) {
            const char* name = names[script() % subject.effects];
            // Spawn points inside, near and beyond the edges, with fractions.
            const float x = static_cast<float>(static_cast<int>(script() % 400) - 70) +
                            0.25f * static_cast<float>(script() % 4);
            const float y = static_cast<float>(static_cast<int>(script() % 400) - 70) +
                            0.25f * static_cast<float>(script() % 4);
            model.push_back(make_instance(name, x, y));
            model.back().handle = ++spawns;
            if (script() % 2 == 0) {
                library->spawn(subject.name_of(name), x, y);
            } else if (library->spawn_instance(subject.name_of(name), x, y).id != spawns) {
                what = "seed " + std::to_string(seed) + ", the handle of spawn " + std::to_string(spawns);
                return frame;
            }
        } else if (action == 6 && script() % 8 == 0) {
            library->reset();
            for (const Instance& s : model) {
                gone.push_back(s.handle);
            }
            model.clear();
        } else if (action >= 7 && action < 13 && !model.empty()) {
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
                         : kind == 2 ? 1.5f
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
                what = "seed " + std::to_string(seed) + ", instance " + std::to_string(s.handle) + " is not alive";
                return frame;
            }
        }
        for (const std::uint64_t handle : gone) {
            if (library->instance_alive(particles::InstanceHandle{handle})) {
                what = "seed " + std::to_string(seed) + ", instance " + std::to_string(handle) + " is still alive";
                return frame;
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
            what = "seed " + std::to_string(seed) + ", " + std::to_string(model.size()) + " instances";
            return frame;
        }
        if (frame % 5 == 0 && read_sorted(subject) != model_sorted(model)) {
            what = "seed " + std::to_string(seed) + ", the particles read, " + std::to_string(model.size()) +
                   " instances";
            return frame;
        }
    }
    return -1;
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
        library->spawn(subject.name_of(name), 128, 100);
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
        std::string what;
        const int frame = first_difference(seed, 1500, seed % 3 == 0 ? 97 : 256, seed % 4 == 0 ? 131 : 256,
                                           Subject::own, what);
        EXPECT_EQ(frame, -1) << what;
    }
}

// The same scenarios with the client's copies of the six in the library's
// place: effects compiled in a client follow the model as the library's own do.
TEST(ReferenceModel, ClientCopiesMatchPixelForPixel) {
    for (const std::uint32_t seed : test::at_scale<std::vector<std::uint32_t>>({1, 3, 5, 7, 9, 11}, {1, 9})) {
        std::string what;
        const int frame = first_difference(seed, 1500, seed % 3 == 0 ? 97 : 256, seed % 4 == 0 ? 131 : 256,
                                           Subject::client, what);
        EXPECT_EQ(frame, -1) << what;
    }
}

}  // namespace

namespace {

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
        std::string what;
        const int frame = first_difference(seed, 1200, seed % 3 == 0 ? 97 : 256, seed % 4 == 0 ? 131 : 256,
                                           Subject::emission, what);
        EXPECT_EQ(frame, -1) << what;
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
        Instance white{"", 0, 0, 0, {}, nullptr, {}, false, false, 0};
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
        const auto effect = static_cast<std::uint32_t>(std::find(std::begin(names), std::end(names), entry.white.name) -
                                                       std::begin(names));
        for (const Pool& pool : entry.white.pools) {
            for (const Record& r : pool.records) {
                seen.push_back(seen_look(effect, static_cast<std::uint32_t>(k), r, {255, 255, 255, 255, 1, false}));
            }
        }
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
