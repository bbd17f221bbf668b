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

// An emitter: its records, its kind, and either a rate (continuous) or a
// count and the index of the emitter whose deaths it bursts on.
struct Pool {
    Kind kind;
    std::vector<Record> records;
    float rate = 0;
    int emitted = 0;
};

struct Instance {
    std::string name;
    float x, y;
    float elapsed = 0;
    std::vector<Pool> pools;
    bool stopped = false;      // emits nothing more at (x, y)
    std::uint64_t handle = 0;  // the library's handle of it
};

// A stopped instance ends once it has no particle left.
bool ended(const Instance& s) {
    return s.stopped && std::all_of(s.pools.begin(), s.pools.end(), [](const Pool& p) { return p.records.empty(); });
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
    Instance s{std::string(name), x, y, 0, {}, false, 0};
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

// ---- the comparison ------------------------------------------------------------

const char* const names[] = {"example", "fire", "sparks", "swarm", "rain", "firework"};

// One live particle as read_particles reports it, comparable bit for bit.
using Seen = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

// The library under test: its own six, or the client's copies of them,
// which follow the six in the names.
struct Library {
    explicit Library(bool client)
        : simulation(client
                         ? particles::make_simulation(test::copies::example, test::copies::fire, test::copies::sparks,
                                                      test::copies::swarm, test::copies::rain, test::copies::firework)
                         : particles::make_simulation()),
          first(client ? 6 : 0) {}

    // The name the library spawns the model's effect `name` by.
    std::string_view name_of(std::string_view name) const {
        return simulation
            ->system_names()[first + static_cast<std::size_t>(std::find(std::begin(names), std::end(names), name) -
                                                              std::begin(names))];
    }

    particles::SimulationHandle simulation;
    std::uint32_t first;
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
        for (const Pool& pool : model[k].pools) {
            for (const Record& p : pool.records) {
                seen.emplace_back(effect, static_cast<std::uint32_t>(k), std::bit_cast<std::uint32_t>(p.x),
                                  std::bit_cast<std::uint32_t>(p.y), std::bit_cast<std::uint32_t>(p.age));
            }
        }
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

// Runs one random scenario through the library and the model; returns the
// first frame whose pictures differ, or whose particles read differ from
// the model's (every fifth frame), or -1. Instances are spawned by spawn and
// by spawn_instance, and moved, stopped and removed through their handles,
// which count the spawns from 1; a stopped instance ends when its last
// particle goes, and the instances that end are no longer alive.
int first_difference(std::uint32_t seed, int frames, int width, int height, bool client, std::string& what) {
    std::mt19937 script(seed);
    Library subject(client);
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
            const char* name = names[script() % 6];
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
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (test::full_scale || (i % 2 == 1) == client) {
                cases.emplace_back(client, names[i]);
            }
        }
    }
    for (const auto& [client, name] : cases) {
        const Library subject(client);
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
        const int frame = first_difference(seed, 1500, seed % 3 == 0 ? 97 : 256, seed % 4 == 0 ? 131 : 256, false,
                                           what);
        EXPECT_EQ(frame, -1) << what;
    }
}

// The same scenarios with the client's copies of the six in the library's
// place: effects compiled in a client follow the model as the library's own do.
TEST(ReferenceModel, ClientCopiesMatchPixelForPixel) {
    for (const std::uint32_t seed : test::at_scale<std::vector<std::uint32_t>>({1, 3, 5, 7, 9, 11}, {1, 9})) {
        std::string what;
        const int frame = first_difference(seed, 1500, seed % 3 == 0 ? 97 : 256, seed % 4 == 0 ? 131 : 256, true, what);
        EXPECT_EQ(frame, -1) << what;
    }
}

}  // namespace
