// Plugins that the programs must refuse, one for each way a plugin can be
// wrong, chosen by the macro the build defines.

#include "glow_effects.h"

#include <particles/plugin.h>

#include <csignal>
#include <stdexcept>
#include <string>

// An effect of its own under the name given: a still dot.
#define TEST_SIMPLE_EFFECT(id, name)                                                                     \
    inline constexpr particles::Effect id {                                                              \
        name, particles::EmitterDescrContinuous {                                                        \
            particles::ParticleType{                                                                     \
                particles::Lifetime<particles::Constant>{.lifetime = {1.0f}},                            \
                particles::Position<particles::Constant, particles::Constant>{.x = {0.0f}, .y = {0.0f}}, \
            },                                                                                           \
                10.0f,                                                                                   \
        }                                                                                                \
    }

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
TEST_SIMPLE_EFFECT(fire, "fire");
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
#elif defined(TEST_INIT_THROWS)
// A global built from bad data: its constructor throws while the plugin is
// loaded, with a text that a terminal would act on, longer than a quote.
namespace {
struct Table {
    Table() { throw std::runtime_error("the glow table is \x1b[2Jbroken\nat row 7: " + std::string(100, '#')); }
};
const Table table;
}  // namespace
EMBERFX_EFFECTS_PLUGIN(test_plugin::glow)
#elif defined(TEST_INIT_CRASHES)
namespace {
struct Table {
    Table() { std::raise(SIGSEGV); }
};
const Table table;
}  // namespace
EMBERFX_EFFECTS_PLUGIN(test_plugin::glow)
#elif defined(TEST_ENTRY_CRASHES)
TEST_ENTRY {
    std::raise(SIGSEGV);
    return nullptr;
}
#elif defined(TEST_LONG_NAME)
// A name of the longest length an effect may have, then one a byte longer.
namespace test_plugin {
TEST_SIMPLE_EFFECT(longest, "a-name-of-sixty-four-bytes-which-is-the-most-that-a-name-may-be.");
TEST_SIMPLE_EFFECT(too_long, "a-name-of-sixty-five-bytes-which-is-one-more-than-a-name-may-be..");
}  // namespace test_plugin
EMBERFX_EFFECTS_PLUGIN(test_plugin::longest, test_plugin::too_long)
#elif defined(TEST_ODD_NAME)
// A name with a C1 control (U+009B, which a terminal may take for the start
// of an escape sequence) and a byte that is not UTF-8: the library takes it.
namespace test_plugin {
TEST_SIMPLE_EFFECT(odd,
                   "glow\xc2\x9b"
                   "31m\xff");
}  // namespace test_plugin
EMBERFX_EFFECTS_PLUGIN(test_plugin::odd)
#else
#    error "define one of the TEST_ kinds"
#endif
