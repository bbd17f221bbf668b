#pragma once
// The version of the emberfx headers, and of the interface between effects
// compiled from them and the library.

// The package version: major.minor.patch.
#define EMBERFX_VERSION_MAJOR 0
#define EMBERFX_VERSION_MINOR 2
#define EMBERFX_VERSION_PATCH 0
#define EMBERFX_VERSION_STRING "0.2.0"

// The effect interface: the layout and the virtual operations through which
// the library drives the effects a client compiles (particles/runtime/), with
// the random engine, the plotter and the read batch they use. Effects
// compiled with one number run only with a library of the same number; a
// simulation made from effects of another is refused when it is created, in
// words that name both versions. The number changes whenever anything
// under particles/runtime/ or particles/effect/ changes in a way that
// compiled code can tell.
#define EMBERFX_EFFECT_INTERFACE 3
