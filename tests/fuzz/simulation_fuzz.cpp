// Fuzz target: the particle simulation through its exported interface only.
//
// Any sequence of spawn (any name bytes, any coordinates: NaN, infinities and
// huge values included), update (any time step), draw (any surface size, the
// empty surface included) and reset. Two simulations take the same calls and
// must draw the same pixels, since each starts its engine from the same seed;
// drawing must paint nothing but white and change nothing.

#include "fuzz_input.h"

#include <framework/surface.h>
#include <particles/simulation.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace {

using fw::Color;
using fw::Surface;

constexpr int max_operations = 48;
constexpr std::size_t max_instances = 8;
constexpr Color white(0xFFFFFFFFu);

constexpr std::array<std::string_view, 6> catalogue = {"example", "fire", "sparks", "swarm", "rain", "firework"};

// The continuous emitters of each effect: particles per second, and how many
// particles one emitted particle can bring into being in all (itself and the
// bursts that follow its death down the chain).
struct Emission {
    float rate;
    int yield;
};
const std::array<std::vector<Emission>, 6> emissions = {{
    {{5.0f, 1 + 3 + 3}, {10.0f, 1}},  // example: three generations, then an independent emitter
    {{20.0f, 1}},                     // fire
    {{120.0f, 1}},                    // sparks
    {{20.0f, 1}},                     // swarm
    {{40.0f, 1}},                     // rain
    {{0.75f, 1 + 100}},               // firework: a rocket and its burst
}};

// An emitter owes the whole part of elapsed x rate particles. Up to 2^31
// that count is exactly what the library must emit, however large, so a time
// step that would make it larger than this is not sent: it is correct
// behaviour that a fuzz run cannot afford. Beyond the int range the count is
// the library's own choice, and that choice has to be cheap, so such steps
// are sent.
constexpr float max_particles_per_emitter = 256.0f;
constexpr float int_range_end = 2147483648.0f;

// Once elapsed x rate reaches 2^31 the library counts nothing as owed (see
// corpus/simulation/emission_beyond_int_range, the regression case of a
// clamp that once emitted up to 2^31 particles in one update), so such steps
// are cheap and are sent.
constexpr bool emission_beyond_int_range_is_cheap = true;

// What the harness knows of one live instance: its effect and its elapsed
// time, summed exactly as the instance sums it.
struct Instance {
    std::size_t effect;
    float elapsed;
};

bool affordable(const std::vector<Instance>& instances, float dt) {
    for (const Instance& instance : instances) {
        const float elapsed = instance.elapsed + dt;
        for (const Emission& emission : emissions[instance.effect]) {
            const float owed = elapsed * emission.rate;
            if (owed >= max_particles_per_emitter / static_cast<float>(emission.yield) &&
                (owed < int_range_end || !emission_beyond_int_range_is_cheap)) {
                return false;
            }
        }
    }
    return true;
}

using Simulation = particles::SimulationHandle;

Simulation make_simulation() {
    Simulation simulation(create_simulation());
    FUZZ_CHECK(simulation != nullptr);
    const std::vector<std::string_view>& names = simulation->system_names();
    FUZZ_CHECK(std::equal(names.begin(), names.end(), catalogue.begin(), catalogue.end()));
    return simulation;
}

// A background without white, different in every pixel.
Color background(std::size_t index) {
    return Color(static_cast<std::uint32_t>(index) * 2654435761u & 0xFFFFFF00u);
}

// One of the two 64 MB single-row surfaces of the wide case, cleared. They
// are kept from one input to the next, since making them costs more than the
// rest of a run.
FUZZ_NOT_TRACED Surface& wide_surface(std::size_t which, std::size_t copy) {
    static std::array<std::array<Surface, 2>, 2> surfaces;
    Surface& surface = surfaces[which][copy];
    if (!surface) {
        surface = Surface((1 << 24) + 1 + 2 * static_cast<int>(which), 1, Color());
    } else {
        surface.fill(Color());
    }
    return surface;
}

FUZZ_NOT_TRACED void check_draw(fuzz::Input& input, const Simulation& first, const Simulation& second) {
    int width = 0;
    int height = 0;
    const std::uint8_t kind = input.byte();
    if (kind == 255) {
        // 2^24 + 1 or 2^24 + 3 columns: past 2^24 a float no longer holds
        // every column, and the right edge falls between two floats (below
        // the float nearest to it, or above). Too large to inspect pixel by
        // pixel: both simulations draw on black, must agree, and the
        // sanitizer watches for a pixel written past the end.
        const std::size_t which = input.byte() % 2;
        Surface& surface = wide_surface(which, 0);
        Surface& other = wide_surface(which, 1);
        first->draw(surface);
        second->draw(other);
        FUZZ_CHECK(
            std::memcmp(surface.data(), other.data(), static_cast<std::size_t>(surface.width()) * sizeof(Color)) == 0);
        return;
    }
    if (kind % 2 == 1) {
        // Small, the empty surface included.
        width = input.byte() % 40 - 8;
        height = input.byte() % 40 - 8;
    } else {
        width = 1 + (input.byte() << 8 | input.byte()) % 320;
        height = 1 + (input.byte() << 8 | input.byte()) % 320;
    }
    Surface surface(width, height, Color());
    // Pixels through data(): the element access is not traced here and would
    // not be inlined.
    const std::size_t count = static_cast<std::size_t>(surface.width()) * static_cast<std::size_t>(surface.height());
    for (std::size_t i = 0; i < count; ++i) {
        surface.data()[i] = background(i);
    }
    Surface other(surface);
    first->draw(surface);
    second->draw(other);
    FUZZ_CHECK(count == 0 || std::memcmp(surface.data(), other.data(), count * sizeof(Color)) == 0);
    for (std::size_t i = 0; i < count; ++i) {
        FUZZ_CHECK(surface.data()[i] == white || surface.data()[i] == background(i));
    }
    // Drawing changes nothing, so drawing again paints the same pixels.
    first->draw(other);
    FUZZ_CHECK(count == 0 || std::memcmp(surface.data(), other.data(), count * sizeof(Color)) == 0);
}

void spawn(fuzz::Input& input, const Simulation& first, const Simulation& second, std::vector<Instance>& instances) {
    const std::uint8_t tag = input.byte();
    // A registered name arrives in storage of its own, so only its
    // characters can match it.
    const std::string name(tag < 224 ? catalogue[tag % catalogue.size()] : input.bytes(24));
    const float x = input.any_float();
    const float y = input.any_float();
    const auto found = std::find(catalogue.begin(), catalogue.end(), std::string_view(name));
    if (found == catalogue.end()) {
        for (const Simulation* simulation : {&first, &second}) {
            try {
                (*simulation)->spawn(name, x, y);
                FUZZ_CHECK(!"no exception for an unknown name");
            } catch (const std::invalid_argument& error) {
                FUZZ_CHECK(typeid(error) == typeid(std::invalid_argument));
                FUZZ_CHECK(std::string_view(error.what()) == "no such ParticleSystem");
            }
        }
        return;
    }
    if (instances.size() >= max_instances) {
        return;
    }
    first->spawn(name, x, y);
    second->spawn(name, x, y);
    instances.push_back({static_cast<std::size_t>(found - catalogue.begin()), 0.0f});
}

void update(const Simulation& first, const Simulation& second, std::vector<Instance>& instances, float dt) {
    // A step that is not a finite number is refused, and changes nothing.
    if (!std::isfinite(dt)) {
        for (const Simulation* simulation : {&first, &second}) {
            try {
                (*simulation)->update(particles::Seconds(dt));
                FUZZ_CHECK(!"no exception for a step that is not a finite number");
            } catch (const std::invalid_argument& error) {
                FUZZ_CHECK(typeid(error) == typeid(std::invalid_argument));
                FUZZ_CHECK(std::string_view(error.what()) == "time step must be a finite number of seconds");
            }
        }
        return;
    }
    if (!affordable(instances, dt)) {
        return;
    }
    first->update(particles::Seconds(dt));
    second->update(particles::Seconds(dt));
    for (Instance& instance : instances) {
        instance.elapsed = instance.elapsed + dt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const Simulation first = make_simulation();
    const Simulation second = make_simulation();
    std::vector<Instance> instances;

    for (int n = 0; n < max_operations && !input.empty(); ++n) {
        switch (input.byte() % 6) {
        case 0:
        case 1:
            spawn(input, first, second, instances);
            break;
        case 2:
            update(first, second, instances, input.any_float());
            break;
        case 3:
            // An ordinary frame, 0 to about a quarter of a second.
            update(first, second, instances, static_cast<float>(input.byte() % 64) / 240.0f);
            break;
        case 4:
            check_draw(input, first, second);
            break;
        default:
            first->reset();
            second->reset();
            instances.clear();
            break;
        }
    }
    return 0;
}
