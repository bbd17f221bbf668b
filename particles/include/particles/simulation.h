#pragma once
// The public interface of the emberfx particle library.
//
// A client creates one simulation with create_simulation, spawns the
// library's named effects into it, advances and draws it once per frame, and
// hands it back to destroy_simulation. The interface's virtual slot order is
// a binary contract with clients: append, never reorder.

#include <particles/effect/blend.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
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

// One live particle, as read_particles hands it to a client's renderer.
struct LiveParticle {
    // Its position in surface pixels, y upward, as the simulation holds it:
    // not rounded, and possibly off the surface (draw skips those).
    float x;
    float y;
    // The part of its lifetime gone by, in [0, 1): 0 when it was emitted.
    float age;
    // Its effect's index in system_names().
    std::uint32_t effect;
    // Its instance's index in spawn order among the live instances: 0 is
    // the oldest live instance, 1 the one spawned after it that still lives,
    // and so on; an instance that ends (removed, reset, or ended by itself)
    // moves every younger one down by one.
    std::uint32_t instance;
};

// An instance of an effect in one simulation, as spawn_instance gives it
// back. Each spawn of a simulation (spawn and spawn_instance alike) takes the
// next number: 1 for its first, one more for each spawn after it, through
// resets too, so a number is never given twice. 0, the default, is never
// given. A handle means nothing to another simulation.
struct InstanceHandle {
    std::uint64_t id = 0;

    friend bool operator==(InstanceHandle, InstanceHandle) = default;
};

// What update throws after a frame in which an instance failed: making one
// of its particles threw (a hand-written or run-time-made particle type's
// make_particle, such as "particle type with negative lifetime"). The
// instance that failed was removed with all its particles, and every other
// instance settled the frame as usual. When several failed in one frame,
// all of them were removed, and the exception names the first in spawn
// order and counts them. what() is
//   the effect "NAME" failed: 'FAILURE'; its instance (handle N) was removed
// with, when K more failed in the same frame,
//   "; and K more instances failed in the same frame and were removed"
// appended ("; and 1 more instance failed in the same frame and was
// removed" for one), the name and the failure quoted as text::quoted does
// (made printable and cut at 64 bytes). Derived from std::invalid_argument, which update throws for its
// other errors, so that a caller catching that goes on catching this.
class EMBERFX_API InstanceFailure : public std::invalid_argument {
public:
    InstanceFailure(std::string_view effect, InstanceHandle handle, std::string_view failure, std::size_t failed);
    InstanceFailure(const InstanceFailure& other) noexcept;
    InstanceFailure& operator=(const InstanceFailure& other) noexcept;
    ~InstanceFailure() override;

    // The name of the effect of the first instance that failed.
    const std::string& effect() const noexcept;
    // That instance's handle (it has ended).
    InstanceHandle handle() const noexcept;
    // The text of what failed: the what() of the exception it threw.
    const std::string& failure() const noexcept;
    // How many instances failed in the frame, 1 or more.
    std::size_t failed() const noexcept;

private:
    struct Detail;
    std::shared_ptr<const Detail> detail_;
};

// What a client implements to read the live particles: read_particles calls
// `read` with one batch after the other.
class ParticleReader {
public:
    // `particles` is valid only during the call.
    virtual void read(std::span<const LiveParticle> particles) = 0;

protected:
    ParticleReader() = default;
    ParticleReader(const ParticleReader&) = default;
    ParticleReader& operator=(const ParticleReader&) = default;
    ~ParticleReader() = default;
};

// One live particle with its look, as read_particle_looks hands it to a
// client's renderer: version 1 of this record. The record and its reader
// stay as they are; a later version is a record and a slot of its own,
// appended.
struct ParticleLook {
    // As in LiveParticle: position in surface pixels, y upward, not rounded;
    // the part of its lifetime gone by, in [0, 1); its effect's index in
    // system_names(); its instance's index in spawn order.
    float x;
    float y;
    float age;
    std::uint32_t effect;
    std::uint32_t instance;
    // Its colour now, faded, in 8-bit channels: opaque white (255, 255, 255,
    // 255) for a particle of a type without a colour.
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t alpha;
    // The side of its square in surface pixels now, 1 to 64: 1 for a type
    // without a size.
    std::uint16_t size;
    // How draw puts it onto the surface (particles/effect/blend.h).
    BlendMode blend;
};

// What a client implements to read the particles with their looks:
// read_particle_looks calls `read` with one batch after the other.
class ParticleLookReader {
public:
    // `particles` is valid only during the call.
    virtual void read(std::span<const ParticleLook> particles) = 0;

protected:
    ParticleLookReader() = default;
    ParticleLookReader(const ParticleLookReader&) = default;
    ParticleLookReader& operator=(const ParticleLookReader&) = default;
    ~ParticleLookReader() = default;
};

// A set of named effects and their live instances, with one random engine.
// Not thread-safe: use a simulation from one thread at a time.
//
// After fork(), the child may go on using the simulations its parent made,
// with every operation, and destroy them. A child does not inherit the
// worker threads (set_thread_count): a simulation whose threads the parent
// started does all its work on the child's calling thread, with the same
// results, and its destruction leaves the threads' bookkeeping allocated in
// the child (a few hundred bytes). A thread count set in the child starts
// threads of the child's own.
class EMBERFX_API ParticleSimulation {
public:
    ParticleSimulation(const ParticleSimulation& other) noexcept;
    ParticleSimulation& operator=(const ParticleSimulation& other) noexcept;

    // The registered effect names in registration order: the catalogue's six,
    // then a client's own (particles/effects.h). The views point into the
    // library's static storage, or into the client's definitions, and stay
    // valid as long as the simulation.
    virtual const std::vector<std::string_view>& system_names() const = 0;

    // Starts a new instance of the named effect at (x, y) in surface pixels.
    // Throws std::invalid_argument "no such ParticleSystem" for a name that is
    // not registered (and std::length_error as spawn_instance, below, after
    // 2^32 - 1 spawns without a reset); the simulation is then unchanged.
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
    //
    // After the frame, every instance that has ended by itself (see
    // spawn_instance below) is removed. An instance whose particles fail to
    // be made (InstanceFailure) is removed with all its particles, the other
    // instances settle the frame as usual, and update then throws
    // InstanceFailure: the frame has happened, and the next update goes on
    // from it.
    virtual void update(Seconds dt) = 0;

    // Plots every live particle, in the order that read_particles gives
    // them: a particle of a type without a look as a white pixel, one with a
    // look as the square of its size in its colour, blended as its type says
    // (particles/effect/appearance.h). Particles outside the surface are
    // skipped; the surface is not cleared. The pixels are the same on every
    // thread count.
    virtual void draw(fw::Surface& surface) const = 0;

protected:
    ParticleSimulation() noexcept;
    // Protected: a simulation is released only through destroy_simulation.
    // Slots 0 to 4 and the destructor's are where the first version of this
    // interface put them; every operation added since is declared after it.
    virtual ~ParticleSimulation();

public:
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

    // Hands every live particle to `reader`, in batches of up to 256, on the
    // caller's thread; the same particles that draw would plot (those off the
    // surface too), in the order it plots them: the effects in the order of
    // system_names(), and within one effect an order that follows from the
    // calls made, so that the same calls always give the same sequence. It
    // changes nothing, allocates nothing, and costs about what draw costs on
    // one thread, plus the reader's own work. What it hands over stays true
    // until the next call of spawn, reset, update or one of the instance
    // operations below; `reader` may call the const functions of the
    // simulation, not the others. An exception from `reader` leaves
    // read_particles at once and the simulation as it was.
    virtual void read_particles(ParticleReader& reader) const = 0;

    // -- Instances as handles ---------------------------------------------
    //
    // The operations below take a handle that spawn_instance gave (or that a
    // spawn took, which update's InstanceFailure tells). Each throws
    // std::invalid_argument, and changes nothing, for
    //   a handle this simulation never gave:
    //     "no instance has the handle N: this simulation never gave it"
    //   the handle of an instance that has ended (removed, reset, or ended by
    //   itself, see update):
    //     "the instance of handle N has ended"
    // with N the handle's id in decimal digits.
    //
    // An instance ends by itself after a frame's settling once its emitters
    // can never emit again (for an instance that was stopped: at once) and
    // every particle of it is gone.

    // Starts a new instance of the named effect at (x, y) exactly as spawn
    // does (the same particles, the same random draws), and gives back its
    // handle. Throws std::invalid_argument "no such ParticleSystem" for a
    // name that is not registered, and std::length_error "too many instances
    // since the last reset" after 2^32 - 1 spawns without a reset; the
    // simulation is then unchanged.
    virtual InstanceHandle spawn_instance(std::string_view name, float x, float y) = 0;

    // Moves the instance's spawn point to (x, y): the particles it emits from
    // the next update on start from there; those already made stay where
    // they are.
    virtual void move_instance(InstanceHandle instance, float x, float y) = 0;

    // Stops the instance's emission at its own point for good: it emits
    // nothing more there, while its particles live out and the emitters
    // attached to them (bursts on their deaths) go on acting. It ends by
    // itself once its particles are all gone. Stopping a stopped instance
    // changes nothing.
    virtual void stop_instance(InstanceHandle instance) = 0;

    // Removes the instance and every particle of it at once.
    virtual void remove_instance(InstanceHandle instance) = 0;

    // Whether the instance lives: true until it is removed, reset or ends by
    // itself, false from then on. Throws only for a handle this simulation
    // never gave, as above.
    virtual bool instance_alive(InstanceHandle instance) const = 0;

    // -- Looks ---------------------------------------------------------------

    // Hands every live particle with its look to `reader`: the particles
    // read_particles gives, in the same order and batches, with the colour,
    // size and blend that draw paints them with. Otherwise as read_particles.
    // The last slot.
    virtual void read_particle_looks(ParticleLookReader& reader) const = 0;
};

// Calls visit(const LiveParticle&) for every live particle, in the order of
// read_particles.
template <class Visit>
void for_each_particle(const ParticleSimulation& simulation, Visit&& visit) {
    class Reader final : public ParticleReader {
    public:
        explicit Reader(Visit& visit) noexcept : visit_(visit) {}
        void read(std::span<const LiveParticle> particles) override {
            for (const LiveParticle& particle : particles) {
                visit_(particle);
            }
        }

    private:
        Visit& visit_;
    };
    Reader reader(visit);
    simulation.read_particles(reader);
}

// Calls visit(const ParticleLook&) for every live particle, in the order of
// read_particle_looks.
template <class Visit>
void for_each_particle_look(const ParticleSimulation& simulation, Visit&& visit) {
    class Reader final : public ParticleLookReader {
    public:
        explicit Reader(Visit& visit) noexcept : visit_(visit) {}
        void read(std::span<const ParticleLook> particles) override {
            for (const ParticleLook& particle : particles) {
                visit_(particle);
            }
        }

    private:
        Visit& visit_;
    };
    Reader reader(visit);
    simulation.read_particle_looks(reader);
}

}  // namespace particles

extern "C" {

// A new simulation with the library's catalogue registered (for one with
// effects of your own as well, see particles/effects.h). The caller owns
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

namespace particles {

// Hands a simulation back to the library that made it; ignores null.
struct SimulationDeleter {
    void operator()(ParticleSimulation* simulation) const noexcept { destroy_simulation(simulation); }
};

// An owning handle of a simulation.
using SimulationHandle = std::unique_ptr<ParticleSimulation, SimulationDeleter>;

// A new simulation with the catalogue, as create_simulation makes it, in an
// owning handle. Throws what create_simulation throws.
inline SimulationHandle make_simulation() {
    return SimulationHandle(create_simulation());
}

}  // namespace particles
