// The tests' plugin, built as a client builds one (emberfx_add_effects_plugin).

#include "glow_effects.h"

#include <particles/plugin.h>

EMBERFX_EFFECTS_PLUGIN(test_plugin::glow, test_plugin::glimmer)
