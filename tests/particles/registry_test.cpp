// The registry inside the simulation: registration order and duplicates;
// the ranks that reads give once instances have ended.

#include <particles/catalogue.h>
#include <register_catalogue.h>
#include <simulation_impl.h>

#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace particles;
using namespace particles::detail;

// Checks a simulation's name registry against the catalogue's static definitions, then the
// instance ranks that reads report. Each test fills its own simulation through register_catalogue
// and looks straight at its internal members. An effect's place in the list of names is also the
// number that selects its pool, so a changed registration order shows up in more than one test.
constexpr Effect other_fire{"fire", std::get<0>(catalogue::fire.descriptors)};

TEST(Registry, DuplicateNameThrowsAndChangesNothing) {
    ParticleSimulationImpl simulation;
    register_catalogue(simulation);
    ASSERT_EQ(simulation.names.size(), 6u);
    // This effect shares only its name with the catalogue's fire and is a separate object, so the
    // address check below shows which of the two the registry kept.
    test::expect_error<std::invalid_argument>([&] { simulation.register_system(other_fire); },
                                              "duplicate particle system name");
    EXPECT_EQ(simulation.names,
              (std::vector<std::string_view>{"example", "fire", "sparks", "swarm", "rain", "firework"}));
    EXPECT_EQ(simulation.registry.size(), 6u);
    EXPECT_EQ(simulation.registry.at("fire").definition, &catalogue::fire);
}

// Names view the definitions' static strings; spawning copies descriptors.
TEST(Registry, EntriesPointAtTheStaticDefinitions) {
    ParticleSimulationImpl simulation;
    register_catalogue(simulation);
    // Pointers to void let effects of different types share one array. Entry i here must match
    // entry i of the names below; neither follows registration order.
    const void* const definitions[] = {&catalogue::example, &catalogue::swarm,  &catalogue::fire,
                                       &catalogue::rain,    &catalogue::sparks, &catalogue::firework};
    const std::string_view names[] = {catalogue::example.name, catalogue::swarm.name,  catalogue::fire.name,
                                      catalogue::rain.name,    catalogue::sparks.name, catalogue::firework.name};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(simulation.registry.at(names[i]).definition, definitions[i]) << names[i];
    }
    for (std::string_view name : simulation.names) {
        // Comparing data() tests for the same storage; comparing the views would accept equal
        // characters held elsewhere.
        EXPECT_EQ(simulation.registry.find(name)->first.data(), name.data());
    }
    simulation.spawn("firework", 1.0f, 2.0f);
    // "firework" is registered sixth, hence index 5 here and in pools.
    ASSERT_EQ(simulation.order, (std::vector<std::uint32_t>{5}));
    auto* firework = dynamic_cast<detail::EffectPool<catalogue::FireworkEmitter>*>(simulation.pools[5].get());
    ASSERT_NE(firework, nullptr);
    ASSERT_EQ(firework->instances(), 1u);
    EXPECT_EQ(firework->instance_list()[0].origin.x, 1.0f);
    EXPECT_EQ(firework->instance_list()[0].origin.y, 2.0f);
    // 5489 is the standard default seed of mt19937: spawning has drawn nothing from the engine.
    EXPECT_EQ(simulation.engine, Engine{5489u});
}

// Once an instance has ended, a read maps serials to ranks through a table;
// without room for one (no memory) it searches the serials, and reads the
// same.
TEST(Registry, ReadRanksWithoutTheTableAreThoseWithIt) {
    ParticleSimulationImpl simulation;
    register_catalogue(simulation);
    std::vector<InstanceHandle> handles;
    handles.reserve(12);
    for (int k = 0; k < 12; ++k) {
        handles.push_back(
            simulation.spawn_instance(k % 2 == 0 ? "sparks" : "firework", 10.0f * static_cast<float>(k), 5.0f));
    }
    // 100 frames make about 1.67 s, past the four thirds of a second before a firework shows its
    // first particle.
    for (int frame = 0; frame < 100; ++frame) {
        simulation.update(Seconds(1.0f / 60));
    }
    for (const std::size_t k : {0u, 3u, 4u, 9u}) {
        simulation.remove_instance(handles[k]);
    }
    simulation.update(Seconds(1.0f / 60));
    const auto read = [&] {
        std::vector<std::uint32_t> ranks;
        for_each_particle(simulation, [&](const LiveParticle& p) { ranks.push_back(p.instance); });
        return ranks;
    };
    const std::vector<std::uint32_t> with_table = read();
    ASSERT_FALSE(with_table.empty());
    // Four of twelve instances are gone, all older than the last, so its rank falls from 11 to 7.
    EXPECT_EQ(*std::max_element(with_table.begin(), with_table.end()), 7u);
    simulation.ranks.reset();
    simulation.rank_room = 0;
    EXPECT_EQ(read(), with_table);
}

}  // namespace
