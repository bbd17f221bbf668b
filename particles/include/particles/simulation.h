#pragma once
// The public interface of the emberfx particle library.
//
// A client creates one simulation with create_simulation, spawns the
// library's named effects into it, advances and draws it once per frame, and
// hands it back to destroy_simulation. The interface's virtual slot order is
// a binary contract with clients: append, never reorder.

#include <chrono>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#    if defined(EMBERFX_BUILDING)
#        define EMBERFX_API __declspec(dllexport)
#    else
#        define EMBERFX_API __declspec(dllimport)
#    endif
#else
#    define EMBERFX_API __attribute__((visibility("default")))
#endif

namespace fw {
class Surface;
}

namespace particles {

// A time step in seconds with a single-precision count.
using Seconds = std::chrono::duration<float>;

// A set of named effects and their live instances, with one random engine.
// Not thread-safe: use a simulation from one thread at a time.
class EMBERFX_API ParticleSimulation {
public:
    ParticleSimulation(const ParticleSimulation& other) noexcept;
    ParticleSimulation& operator=(const ParticleSimulation& other) noexcept;

    // The registered effect names in registration order. The views point into
    // the library's static storage and stay valid as long as the simulation.
    virtual const std::vector<std::string_view>& system_names() const = 0;

    // Starts a new instance of the named effect at (x, y) in surface pixels.
    // Throws std::invalid_argument "no such ParticleSystem" for a name that is
    // not registered; the simulation is then unchanged.
    virtual void spawn(std::string_view name, float x, float y) = 0;

    // Removes every live instance; the names and the random engine stay.
    virtual void reset() = 0;

    // Advances every live instance by dt, oldest first. One update emits at
    // most 1000 particles an emitter, however long the step, so its time and
    // memory are bounded; steps of up to a second are far from that. A step
    // that is not a finite number (NaN, an infinity) throws
    // std::invalid_argument "time step must be a finite number of seconds"
    // before anything changes. A negative step is applied as it is: ages,
    // velocities and positions run backwards, and nothing is emitted until
    // the elapsed time is back past what was already emitted.
    virtual void update(Seconds dt) = 0;

    // Plots every live particle as a white pixel, oldest instance first.
    // Particles outside the surface are skipped; the surface is not cleared.
    virtual void draw(fw::Surface& surface) const = 0;

    // How many threads advance and draw the particles: 1 (the default, unless
    // the environment variable EMBERFX_THREADS says otherwise when the
    // simulation is created) keeps all the work on the caller's thread and
    // starts none; n > 1 keeps n - 1 worker threads, which help update and
    // draw with large scenes and wait, idle, between calls (a scene of fewer
    // than about 260 thousand particles stays on the caller's thread).
    // Every result is the same for every count: records, random draws and
    // pixels. A count outside 1 to 256 throws std::out_of_range "thread count
    // must be between 1 and 256" and leaves the count as it was.
    virtual void set_thread_count(int count) = 0;

protected:
    ParticleSimulation() noexcept;
    // Protected: a simulation is released only through destroy_simulation.
    virtual ~ParticleSimulation();
};

}  // namespace particles

extern "C" {

// A new simulation with the library's catalogue registered. The caller owns
// it and must release it with destroy_simulation. Its thread count is read
// from the environment variable EMBERFX_THREADS when that is set: a whole
// number from 1 to 256, written in decimal digits alone; any other value
// throws std::invalid_argument "EMBERFX_THREADS must be a whole number from 1
// to 256".
EMBERFX_API particles::ParticleSimulation* create_simulation();

// Releases a simulation made by create_simulation, with all its instances.
// A null pointer is ignored.
EMBERFX_API void destroy_simulation(particles::ParticleSimulation* simulation);
}
