// Soak: a long session of the game, compressed. Ten instances of every
// effect run for EMBERFX_SOAK_SECONDS of simulated time at 60 frames per
// second with a fixed step, drawn into a 256 x 256 surface every frame.
//
// The simulation under test is the shared library, driven only through its
// exported interface. The interface exposes no particle counts, so a twin
// runs alongside it: the same instance types, built from the library's own
// effect definitions (its internal headers), spawned at the same points and
// stepped in the same order with their own engine from the same seed. Every
// frame both must draw exactly the same pixels, which ties the twin to the
// library; the twin's records are then counted and inspected.
//
// Checked every frame: the live records of every emitter of every instance
// stay within the bounds that the effect's rates and lifetimes allow, and no
// record holds a NaN or an infinity. Checked every simulated minute: the
// heap has not grown since the end of the first minute, except by record
// vectors that grew to hold a new peak of live records (the standard growth
// policy can double a vector late in a session when a rare peak crosses a
// power of two; the bounds above cap that growth). Every byte the heap gained
// must be accounted for that way; anything else is a leak.

#include <framework/surface.h>
#include <particles/simulation.h>

// The library's internal headers (particles/src): the effect definitions and
// the live emitters, whose records the twin counts.
#include <particles/catalogue.h>

#include <support/one_instance.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__has_feature)
#    if __has_feature(address_sanitizer)
#        define EMBERFX_SOAK_ASAN 1
#    endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#    define EMBERFX_SOAK_ASAN 1
#endif

#if defined(EMBERFX_SOAK_ASAN)
#    include <sanitizer/allocator_interface.h>
#else
#    include <malloc.h>
#endif

namespace {

namespace catalogue = particles::detail::catalogue;
using particles::detail::EmitterDescrContinuous;
using particles::detail::EmitterDescrOnDeath;
using particles::detail::EmitterState;

constexpr int frames_per_second = 60;
constexpr float dt = 1.0f / frames_per_second;
constexpr int instances_per_effect = 10;
constexpr int surface_size = 256;
constexpr std::array<const char*, 6> effect_names = {"example", "fire", "sparks", "swarm", "rain", "firework"};

// Bytes of heap in use by the whole process, the library included.
std::size_t heap_in_use() {
#if defined(EMBERFX_SOAK_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// ---- bounds ------------------------------------------------------------------

// The most events of a steady process at `rate` per second that can fall in
// any window of `seconds`: emission is the whole part of elapsed x rate, so a
// window holds at most one more than its length times the rate. The float sum
// of 1/60 steps runs up to 1% fast at some magnitudes; the margin covers it.
int most_events(float rate, double seconds) {
    return static_cast<int>(std::floor(rate * seconds * 1.01)) + 1;
}
// The fewest such events in any window of `seconds`.
int fewest_events(float rate, double seconds) {
    return std::max(0, static_cast<int>(std::floor(rate * seconds * 0.99)) - 1);
}

// A record of lifetime L, spawned after a frame's pass, dies in the pass of
// the frame in which L has elapsed (one frame later at worst, through the
// rounding of its age), so the records alive after a frame were all spawned
// within the last L plus two frames.
constexpr double frame = 1.0 / frames_per_second;

struct Lifetime {
    double min;
    double max;
};

// The live records of one emitter's vector that the catalogue allows.
struct Bound {
    int most;
    int fewest;  // once the instance has run longer than every lifetime
};

// A continuous emitter.
Bound continuous(float rate, Lifetime life) {
    return {most_events(rate, life.max + 2 * frame), fewest_events(rate, life.min - 2 * frame)};
}

// An on-death emitter of `count` per dying parent whose parents die at most
// `deaths(window)` times in a window; its records live `life`. The parents'
// deaths in a window come from their births in the window widened by the
// spread of their lifetimes.
Bound on_death(int count, const std::function<int(double)>& deaths, Lifetime life) {
    return {count * deaths(life.max + 2 * frame), 0};
}

// The bounds of every record vector of each effect, in the order the twin
// visits them: for each emitter of the instance its parent chain first (the
// innermost emitter), then its own records.
std::vector<Bound> bounds_of(std::size_t effect) {
    switch (effect) {
    case 0: {
        // "example": generation 1 at 5 per second (0.5 to 1.2 s); each death
        // gives 3 of generation 2 (0.6 to 1.5 s), each of whose deaths gives 1
        // of generation 3 (0.6 to 1.5 s); an independent emitter at 10 per
        // second (0.4 to 0.8 s).
        const Lifetime first{0.5, 1.2};
        const Lifetime later{0.6, 1.5};
        const auto first_deaths = [=](double window) {
            return most_events(5.0f, window + first.max - first.min + 2 * frame);
        };
        const auto second_deaths = [=](double window) {
            return 3 * first_deaths(window + later.max - later.min + 2 * frame);
        };
        return {continuous(5.0f, first), on_death(3, first_deaths, later), on_death(1, second_deaths, later),
                continuous(10.0f, {0.4, 0.8})};
    }
    case 1:
        return {continuous(20.0f, {0.2, 0.8})};  // "fire"
    case 2:
        return {continuous(120.0f, {0.2, 0.4})};  // "sparks"
    case 3:
        return {continuous(20.0f, {1.0, 1.0})};  // "swarm"
    case 4:
        return {continuous(40.0f, {1.0, 1.0})};  // "rain"
    default: {
        // "firework": rockets at 0.75 per second (0.4 to 0.5 s), each burst
        // 100 particles (0.6 to 0.9 s).
        const Lifetime rocket{0.4, 0.5};
        const auto rocket_deaths = [=](double window) {
            return most_events(0.75f, window + rocket.max - rocket.min + 2 * frame);
        };
        return {continuous(0.75f, rocket), on_death(100, rocket_deaths, {0.6, 0.9})};
    }
    }
}

// ---- the twin ------------------------------------------------------------------

// What the twin sees of one record vector in a frame.
struct VectorCensus {
    std::size_t live = 0;
    std::size_t capacity = 0;
    std::size_t bytes = 0;  // capacity in bytes
    bool finite = true;     // every field of every record is a finite number
};

template <class P>
VectorCensus census_of(const std::vector<P>& records) {
    static_assert(std::is_trivially_copyable_v<P> && sizeof(P) % sizeof(float) == 0,
                  "a record is a plain run of floats");
    VectorCensus census{records.size(), records.capacity(), records.capacity() * sizeof(P), true};
    std::array<float, sizeof(P) / sizeof(float)> fields{};
    for (const P& record : records) {
        std::memcpy(fields.data(), &record, sizeof(P));
        for (const float field : fields) {
            census.finite = census.finite && std::isfinite(field);
        }
    }
    return census;
}

// The records of a store, which the instance's emitter puts its records in.
template <class S>
VectorCensus census_of_store(const S& store) {
    VectorCensus census{store.size(), store.capacity(), store.bytes(), true};
    for (std::size_t i = 0; i < store.size(); ++i) {
        const auto record = store.record(i);
        std::array<float, sizeof(record) / sizeof(float)> fields{};
        std::memcpy(fields.data(), &record, sizeof(record));
        for (const float field : fields) {
            census.finite = census.finite && std::isfinite(field);
        }
    }
    return census;
}

// The parent chain's vectors first (the innermost emitter), then the store of
// the emitter's own records.
template <class D, class S>
void take_census(const EmitterState<D>& emitter, const S& store, std::vector<VectorCensus>& out) {
    emitter.each_vector([&](const auto& records) { out.push_back(census_of(records)); });
    out.push_back(census_of_store(store));
}

// One instance of the twin, with a typed view of its emitters.
struct TwinInstance {
    std::size_t effect;
    std::unique_ptr<test::Instance> system;
    std::function<void(std::vector<VectorCensus>&)> census;
};

// A new instance of `definition`'s effect at (x, y), built the way the
// library's factory builds one: from copies of the definition's descriptors.
template <class... Ds>
TwinInstance make_twin(std::size_t effect, const particles::detail::SystemDefinition<Ds...>& definition, float x,
                       float y) {
    using System = test::OneInstance<Ds...>;
    auto system = std::apply([&](const Ds&... descriptors) { return std::make_unique<System>(x, y, descriptors...); },
                             definition.descriptors);
    const System* view = system.get();
    return {effect, std::move(system), [view](std::vector<VectorCensus>& out) {
                [&]<std::size_t... Is>(std::index_sequence<Is...>) {
                    (take_census(std::get<Is>(view->instance().emitters), std::get<Is>(view->pool().stores()), out),
                     ...);
                }
                (std::index_sequence_for<Ds...>{});
            }};
}

TwinInstance make_twin(std::size_t effect, float x, float y) {
    switch (effect) {
    case 0:
        return make_twin(effect, catalogue::example, x, y);
    case 1:
        return make_twin(effect, catalogue::fire, x, y);
    case 2:
        return make_twin(effect, catalogue::sparks, x, y);
    case 3:
        return make_twin(effect, catalogue::swarm, x, y);
    case 4:
        return make_twin(effect, catalogue::rain, x, y);
    default:
        return make_twin(effect, catalogue::firework, x, y);
    }
}

// ---- the session ---------------------------------------------------------------

TEST(Soak, LongSessionStaysBoundedFiniteAndFlat) {
    const particles::SimulationHandle simulation(create_simulation());
    ASSERT_NE(simulation, nullptr);
    particles::detail::Engine engine;  // the library's engine and seed
    std::vector<TwinInstance> twins;

    for (std::size_t effect = 0; effect < effect_names.size(); ++effect) {
        for (int i = 0; i < instances_per_effect; ++i) {
            const float x = static_cast<float>(16 + 24 * i);
            const float y = static_cast<float>(24 + 40 * static_cast<int>(effect));
            simulation->spawn(effect_names[effect], x, y);
            twins.push_back(make_twin(effect, x, y));
        }
    }
    std::vector<std::vector<Bound>> bounds;
    for (std::size_t effect = 0; effect < effect_names.size(); ++effect) {
        bounds.push_back(bounds_of(effect));
    }
    // Every lifetime has run out once, so every continuous emitter is in its
    // steady state.
    constexpr int warm_up_frames = 3 * frames_per_second;

    fw::Surface screen(surface_size, surface_size, fw::Color());
    fw::Surface twin_screen(surface_size, surface_size, fw::Color());
    const std::size_t screen_bytes = std::size_t{surface_size} * surface_size * sizeof(fw::Color);

    // Per effect and vector: the most and fewest live records seen (after the
    // warm-up for the fewest), for the figures printed at the end.
    std::vector<std::vector<VectorCensus>> most(effect_names.size());
    std::vector<std::vector<std::size_t>> fewest(effect_names.size());
    std::vector<VectorCensus> census;
    // Every vector's census at the end of the first minute, instance by instance.
    std::vector<std::vector<VectorCensus>> first_minute(twins.size());
    std::size_t heap_after_first_minute = 0;
    std::size_t heap_peak_later = 0;
    std::size_t total_live_peak = 0;
    std::size_t vectors_grown_later = 0;

    const int frames = EMBERFX_SOAK_SECONDS * frames_per_second;
    const int minute = 60 * frames_per_second;
    for (int frame_number = 1; frame_number <= frames; ++frame_number) {
        screen.fill(fw::Color());
        twin_screen.fill(fw::Color());
        simulation->update(particles::Seconds(dt));
        for (TwinInstance& twin : twins) {
            twin.system->update(particles::Seconds(dt), engine);
        }
        simulation->draw(screen);
        for (const TwinInstance& twin : twins) {
            twin.system->draw(twin_screen);
        }
        ASSERT_EQ(std::memcmp(screen.data(), twin_screen.data(), screen_bytes), 0)
            << "the library and its twin drew different pixels in frame " << frame_number;

        const bool minute_mark = frame_number % minute == 0;
        std::size_t total_live = 0;
        // Bytes that record vectors gained since the first minute, and how
        // many vectors grew.
        std::size_t grown_bytes = 0;
        std::size_t grown_vectors = 0;
        for (std::size_t n = 0; n < twins.size(); ++n) {
            const TwinInstance& twin = twins[n];
            census.clear();
            twin.census(census);
            const std::vector<Bound>& bound = bounds[twin.effect];
            ASSERT_EQ(census.size(), bound.size());
            most[twin.effect].resize(bound.size());
            fewest[twin.effect].resize(bound.size(), SIZE_MAX);
            for (std::size_t v = 0; v < census.size(); ++v) {
                const VectorCensus& c = census[v];
                const auto where = [&] {
                    return std::string(effect_names[twin.effect]) + " instance " +
                           std::to_string(n % instances_per_effect) + ", records " + std::to_string(v) + ", frame " +
                           std::to_string(frame_number);
                };
                total_live += c.live;
                ASSERT_TRUE(c.finite) << where() << ": a NaN or an infinity";
                ASSERT_LE(c.live, static_cast<std::size_t>(bound[v].most)) << where();
                if (frame_number > warm_up_frames) {
                    ASSERT_GE(c.live, static_cast<std::size_t>(bound[v].fewest)) << where();
                    fewest[twin.effect][v] = std::min(fewest[twin.effect][v], c.live);
                }
                most[twin.effect][v].live = std::max(most[twin.effect][v].live, c.live);
                most[twin.effect][v].capacity = std::max(most[twin.effect][v].capacity, c.capacity);
                if (minute_mark && frame_number > minute) {
                    const VectorCensus& then = first_minute[n][v];
                    if (c.bytes != then.bytes) {
                        ASSERT_GT(c.bytes, then.bytes) << where();
                        grown_bytes += c.bytes - then.bytes;
                        ++grown_vectors;
                    }
                }
            }
            if (frame_number == minute) {
                first_minute[n] = census;
            }
        }
        total_live_peak = std::max(total_live_peak, total_live);

        if (minute_mark) {
            const std::size_t heap = heap_in_use();
            if (frame_number == minute) {
                heap_after_first_minute = heap;
            } else {
                // The library's vectors grow exactly as the twin's do, since
                // they see the same records in the same order. A grown block
                // may take up to 16 bytes more than its records in the
                // allocator's rounding.
                const std::size_t allowed = heap_after_first_minute + 2 * (grown_bytes + 16 * grown_vectors);
                heap_peak_later = std::max(heap_peak_later, heap);
                vectors_grown_later = grown_vectors;
                EXPECT_LE(heap, allowed) << "the heap grew after the first minute by more than the record vectors, "
                                         << "at minute " << frame_number / minute;
            }
        }
    }

    std::printf("soak: %d simulated seconds, %d frames, %zu instances, at most %zu live records at once\n",
                EMBERFX_SOAK_SECONDS, frames, twins.size(), total_live_peak);
    std::printf(
        "soak: heap in use after the first minute %zu bytes, largest later %zu bytes; "
        "%zu record vectors of the twin grew after the first minute\n",
        heap_after_first_minute, heap_peak_later, vectors_grown_later);
    for (std::size_t effect = 0; effect < effect_names.size(); ++effect) {
        for (std::size_t v = 0; v < most[effect].size(); ++v) {
            std::printf("soak: %-8s records %zu: live %zu to %zu (allowed %d to %d), largest capacity %zu\n",
                        effect_names[effect], v, fewest[effect][v], most[effect][v].live, bounds[effect][v].fewest,
                        bounds[effect][v].most, most[effect][v].capacity);
        }
    }
}

}  // namespace
