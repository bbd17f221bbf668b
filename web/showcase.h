#pragma once
// The effects the web page offers after the catalogue's, compiled into it as
// the page loads no plugin: the four of examples/own-effect, which the
// desktop program shows from that example's plugin. The browser test's
// reference program makes its simulation with the same set.

#include "own_effects.h"

#include <particles/effects.h>

namespace web {

inline constexpr const particles::EffectSet* showcase =
    &particles::EffectTable<own::fountain, own::explosion, own::comet, own::wisp>::set;

}  // namespace web
