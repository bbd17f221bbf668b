// The registry inside the simulation: registration order and duplicates.

#include <particles/catalogue.h>
#include <register_catalogue.h>
#include <simulation_impl.h>

#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace particles;
using namespace particles::detail;

constexpr Effect other_fire{"fire", std::get<0>(catalogue::fire.descriptors)};

TEST(Registry, DuplicateNameThrowsAndChangesNothing) {
    ParticleSimulationImpl simulation;
    register_catalogue(simulation);
    ASSERT_EQ(simulation.names.size(), 6u);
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
    const void* const definitions[] = {&catalogue::example, &catalogue::swarm,  &catalogue::fire,
                                       &catalogue::rain,    &catalogue::sparks, &catalogue::firework};
    const std::string_view names[] = {catalogue::example.name, catalogue::swarm.name,  catalogue::fire.name,
                                      catalogue::rain.name,    catalogue::sparks.name, catalogue::firework.name};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(simulation.registry.at(names[i]).definition, definitions[i]) << names[i];
    }
    for (std::string_view name : simulation.names) {
        EXPECT_EQ(simulation.registry.find(name)->first.data(), name.data());
    }
    simulation.spawn("firework", 1.0f, 2.0f);
    ASSERT_EQ(simulation.order, (std::vector<std::uint32_t>{5}));
    auto* firework = dynamic_cast<detail::EffectPool<catalogue::FireworkEmitter>*>(simulation.pools[5].get());
    ASSERT_NE(firework, nullptr);
    ASSERT_EQ(firework->instances(), 1u);
    EXPECT_EQ(firework->instance_list()[0].origin.x, 1.0f);
    EXPECT_EQ(firework->instance_list()[0].origin.y, 2.0f);
    EXPECT_EQ(simulation.engine, Engine{5489u});
}

}  // namespace
