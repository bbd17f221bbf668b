// Plugins that the programs must refuse, one for each way a plugin can be
// wrong, chosen by the macro the build defines.

#include "glow_effects.h"

#include <particles/plugin.h>

#include <stdexcept>

#define TEST_ENTRY \
    extern "C" __attribute__((visibility("default"))) const ::particles::EffectSet* emberfx_effects_plugin()

#if defined(TEST_NO_ENTRY)
// The entry point under another name.
extern "C" __attribute__((visibility("default"))) const ::particles::EffectSet* emberfx_effect_plugin() {
    return &particles::EffectTable<test_plugin::glow>::set;
}
#elif defined(TEST_OTHER_INTERFACE)
// Sound effects, in a set that says it was built against another version.
namespace {
constexpr particles::EffectSet other_set{EMBERFX_EFFECT_INTERFACE + 1, "0.3.0",
                                         particles::EffectTable<test_plugin::glow>::entries, 1};
}  // namespace
TEST_ENTRY {
    return &other_set;
}
#elif defined(TEST_THROWS)
TEST_ENTRY {
    throw std::runtime_error("the test plugin will not start");
}
#elif defined(TEST_THROWS_INT)
TEST_ENTRY {
    throw 42;
}
#elif defined(TEST_NULL_SET)
TEST_ENTRY {
    return nullptr;
}
#elif defined(TEST_EMPTY_SET)
namespace {
constexpr particles::EffectSet empty_set{EMBERFX_EFFECT_INTERFACE, EMBERFX_VERSION_STRING, nullptr, 0};
}  // namespace
TEST_ENTRY {
    return &empty_set;
}
#elif defined(TEST_CATALOGUE_NAME)
// An effect of its own under a name of the catalogue's.
namespace test_plugin {
inline constexpr particles::Effect fire{
    "fire",
    particles::EmitterDescrContinuous{
        particles::ParticleType{
            particles::Lifetime<particles::Constant>{.lifetime = {1.0f}},
            particles::Position<particles::Constant, particles::Constant>{.x = {0.0f}, .y = {0.0f}},
        },
        10.0f,
    },
};
}  // namespace test_plugin
EMBERFX_EFFECTS_PLUGIN(test_plugin::fire)
#elif defined(TEST_NAME_TWICE)
EMBERFX_EFFECTS_PLUGIN(test_plugin::glow, test_plugin::glimmer, test_plugin::glow)
#elif defined(TEST_UNDEFINED_SYMBOL)
// Refers to a function that nothing defines: loading it binds every symbol
// at once, and fails.
extern "C" int emberfx_test_nowhere();
TEST_ENTRY {
    return emberfx_test_nowhere() == 0 ? &particles::EffectTable<test_plugin::glow>::set : nullptr;
}
#else
#    error "define one of the TEST_ kinds"
#endif
