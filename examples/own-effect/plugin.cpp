// The example's effects as a plugin: flarebox --effects own_effects.so and
// emberfx-render --effects own_effects.so show them after the catalogue's.
// The macro defines the plugin's one entry point, which hands the program
// the effects compiled here.

#include "own_effects.h"

#include <particles/plugin.h>

EMBERFX_EFFECTS_PLUGIN(own::fountain, own::explosion, own::comet, own::wisp)
