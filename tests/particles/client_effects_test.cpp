// Simulations with a client's own effects, through the installed headers and
// the shared library: the names, the exactness of effects compiled in the
// client, and the refusals of bad names and of effects built against
// another version of the headers.

#include "client_copies.h"
#include "painted_effects.h"

#include <framework/surface.h>
#include <particles/effects.h>
#include <particles/simulation.h>

#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using particles::Constant;
using particles::EmitterDescrContinuous;
using particles::EmitterDescrOnDeath;
using particles::Lifetime;
using particles::ParticleType;
using particles::Polar;
using particles::Random;
using particles::Velocity;

particles::SimulationHandle with_copies() {
    namespace c = test::copies;
    return particles::make_simulation(c::example, c::fire, c::sparks, c::swarm, c::rain, c::firework);
}

TEST(ClientEffects, FollowTheCatalogueInTheOrderGiven) {
    const particles::SimulationHandle simulation = particles::make_simulation(test::copies::rain,
                                                                              test::copies::example);
    EXPECT_EQ(simulation->system_names(), (std::vector<std::string_view>{"example", "fire", "sparks", "swarm", "rain",
                                                                         "firework", "own rain", "own example"}));
    // The views are the definitions' own names.
    EXPECT_EQ(simulation->system_names()[6].data(), test::copies::rain.name.data());
    test::expect_error<std::invalid_argument>([&] { simulation->spawn("own fire", 0.0f, 0.0f); },
                                              "no such ParticleSystem");
}

// One particle as read, bit for bit, with the effect index made relative to
// the first of its six (0 to 5, the catalogue's order).
using Seen = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

std::vector<Seen> read_all(const particles::ParticleSimulation& simulation, std::uint32_t first_effect) {
    std::vector<Seen> seen;
    particles::for_each_particle(simulation, [&](const particles::LiveParticle& p) {
        seen.emplace_back(p.effect - first_effect, p.instance, std::bit_cast<std::uint32_t>(p.x),
                          std::bit_cast<std::uint32_t>(p.y), std::bit_cast<std::uint32_t>(p.age));
    });
    return seen;
}

// The catalogue's effects and their copies, spawned at the same points with
// the same calls, one effect at a time and all together: the same particles
// in the same order, the same pixels, every frame.
TEST(ClientEffects, CopiesOfTheCatalogueAreBitIdentical) {
    const auto run = [](const std::vector<std::size_t>& effects, std::size_t& particles_seen) {
        const particles::SimulationHandle library = particles::make_simulation();
        const particles::SimulationHandle client = with_copies();
        fw::Surface expected(256, 256, fw::Color());
        fw::Surface actual(256, 256, fw::Color());
        for (int frame = 0; frame < 400; ++frame) {
            if (frame % 50 == 0) {
                for (const std::size_t e : effects) {
                    const float x = static_cast<float>(40 + 30 * e) + 0.5f;
                    const float y = 60.0f + static_cast<float>(frame) * 0.25f;
                    library->spawn(test::catalogue_names[e], x, y);
                    client->spawn(test::copy_names[e], x, y);
                }
            }
            if (frame == 300) {
                library->reset();
                client->reset();
            }
            const float dt = frame % 97 == 0 ? 0.25f : 1.0f / static_cast<float>(30 + frame % 40);
            library->update(particles::Seconds(dt));
            client->update(particles::Seconds(dt));
            const std::vector<Seen> seen = read_all(*library, 0);
            ASSERT_EQ(read_all(*client, 6), seen) << "frame " << frame;
            particles_seen += seen.size();
            expected.fill(fw::Color());
            actual.fill(fw::Color());
            library->draw(expected);
            client->draw(actual);
            ASSERT_TRUE(std::equal(actual.data(), actual.data() + std::ptrdiff_t{256} * 256, expected.data()))
                << "frame " << frame;
        }
    };
    for (std::size_t e = 0; e < 6; ++e) {
        std::size_t seen = 0;
        run({e}, seen);
        EXPECT_GT(seen, 1000u) << test::catalogue_names[e] << " shows too little to compare";
    }
    std::size_t seen = 0;
    run({5, 0, 3, 1, 4, 2, 2}, seen);
}

// Mistakes in the names: the message quotes the name, and nothing is made.
TEST(ClientEffects, BadNamesAreRefusedByName) {
    using Spark = ParticleType<Lifetime<Constant>, Velocity<Polar, Polar>>;
    constexpr Spark spark{Lifetime<Constant>{.lifetime = {0.5f}}, {.polar = {10.0f, 20.0f, 0.0f, 6.2831855f}}};
    static constexpr particles::Effect taken{"sparks", EmitterDescrContinuous{spark, 10.0f}};
    static constexpr particles::Effect glow{"glow", EmitterDescrContinuous{spark, 10.0f}};
    static constexpr particles::Effect empty{"", EmitterDescrContinuous{spark, 10.0f}};
    static constexpr particles::Effect tab{"a\tb", EmitterDescrContinuous{spark, 10.0f}};
    static constexpr particles::Effect del{"del\x7f", EmitterDescrContinuous{spark, 10.0f}};
    static constexpr particles::Effect utf8{"gl\xc3\xbcht", EmitterDescrContinuous{spark, 10.0f}};

    test::expect_error<std::invalid_argument>([] { particles::make_simulation(glow, taken); },
                                              "duplicate effect name \"sparks\": the catalogue has an effect of "
                                              "that name");
    test::expect_error<std::invalid_argument>([] { particles::make_simulation(glow, utf8, glow); },
                                              "duplicate effect name \"glow\": given twice");
    test::expect_error<std::invalid_argument>([] { particles::make_simulation(empty); },
                                              "an effect name must not be empty");
    test::expect_error<std::invalid_argument>([] { particles::make_simulation(tab); },
                                              "the effect name \"a\\x09b\" holds a control byte");
    test::expect_error<std::invalid_argument>([] { particles::make_simulation(del); },
                                              "the effect name \"del\\x7f\" holds a control byte");
    // Bytes above 0x7f are the UTF-8 of a name, and welcome.
    const particles::SimulationHandle simulation = particles::make_simulation(utf8);
    EXPECT_EQ(simulation->system_names().back(), "gl\xc3\xbcht");
}

// A set compiled against other headers is refused before any of it is read
// but its first two fields.
TEST(ClientEffects, EffectsOfAnotherInterfaceAreRefusedInWords) {
    const particles::EffectSet older{EMBERFX_EFFECT_INTERFACE + 1, "9.4.1", nullptr, 7};
    const particles::EffectSet* const sets[] = {&older};
    test::expect_error<std::runtime_error>(
        [&] { particles::make_simulation(sets); },
        "effects built with emberfx 9.4.1 (effect interface " + std::to_string(EMBERFX_EFFECT_INTERFACE + 1) +
            ") cannot run with emberfx " EMBERFX_VERSION_STRING " (effect interface " +
            std::to_string(EMBERFX_EFFECT_INTERFACE) +
            "); build them again against the emberfx " EMBERFX_VERSION_STRING " headers");
    const particles::EffectSet nameless{0, nullptr, nullptr, 0};
    const particles::EffectSet* const nameless_sets[] = {&nameless};
    test::expect_error<std::runtime_error>([&] { particles::make_simulation(nameless_sets); },
                                           "effects built with emberfx an unknown version (effect interface 0) "
                                           "cannot run with emberfx " EMBERFX_VERSION_STRING " (effect interface " +
                                               std::to_string(EMBERFX_EFFECT_INTERFACE) +
                                               "); build them again against the emberfx " EMBERFX_VERSION_STRING
                                               " headers");
    const particles::EffectSet* const null_sets[] = {nullptr};
    test::expect_error<std::invalid_argument>([&] { particles::make_simulation(null_sets); },
                                              "no effect set given (a null pointer)");
    // No sets at all: the catalogue alone.
    EXPECT_EQ(particles::make_simulation(std::span<const particles::EffectSet* const>())->system_names().size(), 6u);
}

// A chain three levels deep and a hand-written type, defined as a client
// would: they spawn, burst and draw like the catalogue's.
TEST(ClientEffects, ChainsAndHandWrittenTypesRun) {
    using Bit = ParticleType<Lifetime<Random>, Velocity<Polar, Polar>>;
    constexpr Bit bit{Lifetime<Random>{.lifetime = {0.2f, 0.3f}}, {.polar = {30.0f, 60.0f, 0.0f, 6.2831855f}}};
    static constexpr particles::Effect chain{
        "chain",
        EmitterDescrOnDeath{bit, 3, EmitterDescrOnDeath{bit, 4, EmitterDescrContinuous{bit, 5.0f}}},
        EmitterDescrContinuous{particles::ExampleParticleType{0.4f, 0.8f, -2.0f, 2.0f, -9.0f, 9.0f}, 10.0f},
    };
    const particles::SimulationHandle simulation = particles::make_simulation(chain);
    simulation->spawn("chain", 128.0f, 128.0f);
    std::size_t most = 0;
    for (int frame = 0; frame < 120; ++frame) {
        simulation->update(particles::Seconds(1.0f / 30.0f));
        std::size_t live = 0;
        particles::for_each_particle(*simulation, [&](const particles::LiveParticle& p) {
            EXPECT_EQ(p.effect, 6u);
            EXPECT_EQ(p.instance, 0u);
            ++live;
        });
        most = std::max(most, live);
    }
    // About 27 live at a time: 6 of the side emitter's, 1 or 2 of the chain's
    // first generation (5 a second for 0.25 s), 4 times as many of the
    // second and 12 times as many of the third.
    EXPECT_GT(most, 20u);
}

// The cap on one update's emission holds for a client's emitter as for the
// catalogue's: a rate of a million a second gives 1000 particles a step.
TEST(ClientEffects, EmissionIsCappedPerUpdate) {
    using Mote = ParticleType<Lifetime<Constant>, particles::Position<Constant, Constant>>;
    static constexpr particles::Effect flood{
        "flood",
        EmitterDescrContinuous{Mote{Lifetime<Constant>{.lifetime = {100.0f}}, {.x = {0.0f}, .y = {0.0f}}}, 1.0e6f}};
    const particles::SimulationHandle simulation = particles::make_simulation(flood);
    simulation->spawn("flood", 10.0f, 10.0f);
    for (const std::size_t expected : {1000u, 2000u, 3000u}) {
        simulation->update(particles::Seconds(1.0f));
        std::size_t live = 0;
        particles::for_each_particle(*simulation, [&](const particles::LiveParticle&) { ++live; });
        EXPECT_EQ(live, expected);
    }
}

// read_particle_looks hands over the particles read_particles does, in the
// same order and batches, with the instances' ranks after removals too; a
// plain particle reads as opaque white, one pixel, over.
TEST(ClientEffects, LooksReadAsTheParticlesRead) {
    const particles::SimulationHandle simulation = particles::make_simulation(test::painted_sparks, test::painted_fire,
                                                                              test::painted_firework);
    std::vector<particles::InstanceHandle> handles;
    for (int i = 0; i < 12; ++i) {
        const std::string_view name = simulation->system_names()[static_cast<std::size_t>(i) % 9];
        handles.push_back(simulation->spawn_instance(name, 20.0f * static_cast<float>(i), 100.0f));
    }
    using Batches = std::vector<std::vector<std::tuple<float, float, float, std::uint32_t, std::uint32_t>>>;
    const auto compare = [&](int frame) {
        Batches particles;
        class Reader final : public particles::ParticleReader {
        public:
            explicit Reader(Batches& batches) : batches_(batches) {}
            void read(std::span<const particles::LiveParticle> read) override {
                auto& batch = batches_.emplace_back();
                for (const particles::LiveParticle& p : read) {
                    batch.emplace_back(p.x, p.y, p.age, p.effect, p.instance);
                }
            }

        private:
            Batches& batches_;
        };
        Reader reader(particles);
        simulation->read_particles(reader);
        Batches looks;
        bool plain_as_white = true;
        class LookReader final : public particles::ParticleLookReader {
        public:
            LookReader(Batches& batches, bool& white) : batches_(batches), white_(white) {}
            void read(std::span<const particles::ParticleLook> read) override {
                auto& batch = batches_.emplace_back();
                for (const particles::ParticleLook& p : read) {
                    batch.emplace_back(p.x, p.y, p.age, p.effect, p.instance);
                    if (p.effect < 6) {
                        white_ = white_ && p.red == 255 && p.green == 255 && p.blue == 255 && p.alpha == 255 &&
                                 p.size == 1 && p.blend == particles::BlendMode::over;
                    }
                }
            }

        private:
            Batches& batches_;
            bool& white_;
        };
        LookReader look_reader(looks, plain_as_white);
        simulation->read_particle_looks(look_reader);
        EXPECT_EQ(looks, particles) << "frame " << frame;
        EXPECT_TRUE(plain_as_white) << "frame " << frame;
    };
    for (int frame = 0; frame < 120; ++frame) {
        if (frame == 30) {
            simulation->remove_instance(handles[1]);
            simulation->remove_instance(handles[7]);
        }
        if (frame == 60) {
            simulation->remove_instance(handles[0]);
        }
        simulation->update(particles::Seconds(1.0f / 60.0f));
        if (frame % 10 == 9) {
            compare(frame);
        }
    }
}

}  // namespace
