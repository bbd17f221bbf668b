#pragma once
// Running a scenario of spawns and updates and taking its pictures.

#include <render/options.h>

#include <framework/surface.h>
#include <particles/simulation.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace render {

class FrameSink;
class Progress;

using SimulationPtr = particles::SimulationHandle;

// A new simulation from the library. Throws std::runtime_error "the particle
// library made no simulation" when create_simulation returns null.
SimulationPtr make_simulation();

// "no such ParticleSystem: NAME (the effects are ...; see --list)", the name
// an excerpt and the effects a text::listed list (--list gives them all).
std::string unknown_effect_message(std::string_view name, std::span<const std::string_view> effects);

// Throws std::invalid_argument unknown_effect_message(NAME) for the first
// spawn whose name the simulation does not have.
void check_spawn_names(const particles::ParticleSimulation& simulation, const Options& options);

// A warning for each spawn whose point is not on the surface (its effect may
// still reach it), "spawn NAME@X,Y is outside the WxH surface".
std::vector<std::string> spawns_outside(const Options& options);

// Runs options.frames updates of options.dt on `simulation` (which should
// be fresh), spawning each spawn right before the update of its frame, and
// hands `sink` the pictures: the last frame, or with options.every the
// picture after every every-th update (a Camera's). Reports each finished
// frame to `progress` when one is given. Throws what check_spawn_names
// throws before running anything, and whatever the simulation throws.
void run_scenario(particles::ParticleSimulation& simulation, const Options& options, FrameSink& sink,
                  Progress* progress = nullptr);

// run_scenario's PNG picture as a surface: the last frame, or with
// options.every the contact sheet of every every-th frame. A frame's picture
// is a black options.width x options.height surface, the simulation's draw
// over it, enlarged by options.scale_power.
fw::Surface render(particles::ParticleSimulation& simulation, const Options& options, Progress* progress = nullptr);

}  // namespace render
