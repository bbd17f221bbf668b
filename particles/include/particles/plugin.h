#pragma once
// The entry point of an effects plugin: a shared object that flarebox and
// emberfx-render load with --effects FILE, whose effects then follow the
// catalogue's in the program's simulation.
//
//   #include <particles/plugin.h>
//   #include "my_effects.h"
//
//   EMBERFX_EFFECTS_PLUGIN(my::fountain, my::bursts)
//
// in one source file of the plugin defines the entry point
//
//   extern "C" const particles::EffectSet* emberfx_effects_plugin();
//
// which returns the set of the effects named, in that order, compiled
// against these headers. A program loads the plugin, calls the entry point
// and hands the set to create_simulation_with_effects (particles/effects.h),
// which refuses a set compiled against another effect interface. The set
// and the code of its effects live in the plugin, so the program keeps the
// plugin loaded while any simulation made with it exists. The package's
// CMake function emberfx_add_effects_plugin builds a plugin with the right
// options and exports nothing else.
//
// An entry point written by hand instead of with the macro must have the
// same name and signature, return a set that lives as long as the plugin
// is loaded, and may throw: the program reports the exception's text.

#include <particles/effects.h>

// The name a program looks the entry point up by.
#define EMBERFX_EFFECTS_PLUGIN_ENTRY "emberfx_effects_plugin"

// The longest name, in bytes, that an effect of a plugin may have: a plugin
// with a longer one is refused when it is loaded, in words that name the
// effect and this limit, so that every name a program shows or records
// (menus, lists, sessions) stays short.
#define EMBERFX_MAX_EFFECT_NAME_BYTES 64

// Defines the entry point of a plugin with the effects named, each a
// namespace-scope constant definition (particles::Effect).
#define EMBERFX_EFFECTS_PLUGIN(...)                                                                            \
    extern "C" __attribute__((visibility("default"))) const ::particles::EffectSet* emberfx_effects_plugin() { \
        return &::particles::EffectTable<__VA_ARGS__>::set;                                                    \
    }
