// A plugin of one effect, a still dot, under TEST_NAME_COUNT names
// "many-effect-0000", "many-effect-0001", ...: an entry point written by
// hand, its table made at the first call. TEST_DOT_RATE tells two builds
// of the same names apart.

#include <particles/plugin.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#ifndef TEST_DOT_RATE
#    define TEST_DOT_RATE 50.0f
#endif

namespace {

inline constexpr particles::Effect dot{
    "dot",
    particles::EmitterDescrContinuous{
        particles::ParticleType{
            particles::Lifetime<particles::Constant>{.lifetime = {100.0f}},
            particles::Position<particles::Constant, particles::Constant>{.x = {0.0f}, .y = {0.0f}},
        },
        TEST_DOT_RATE,
    },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ::particles::EffectSet* emberfx_effects_plugin() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (int i = 0; i < TEST_NAME_COUNT; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "many-effect-%04d", i);
            made.emplace_back(name);
        }
        return made;
    }();
    static const std::vector<particles::detail::EffectEntry> entries = [] {
        std::vector<particles::detail::EffectEntry> made;
        for (const std::string& name : names) {
            particles::detail::EffectEntry entry = particles::EffectTable<dot>::entries[0];
            entry.name = name;
            made.push_back(entry);
        }
        return made;
    }();
    static const particles::EffectSet set{EMBERFX_EFFECT_INTERFACE, EMBERFX_VERSION_STRING, entries.data(),
                                          entries.size()};
    return &set;
}
