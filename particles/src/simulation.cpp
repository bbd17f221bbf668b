/*
 * Creates and destroys simulations for callers outside the library, and builds the exception that
 * reports failed effect instances. A simulation starts with the catalogue's effects; sets passed
 * by a caller are checked for their interface number first and registered after the catalogue, in
 * the order given. The thread count read from the environment is applied last. A unique_ptr holds
 * the simulation until then, so a throw on the way frees it, and the raw pointer returned must go
 * back to destroy_simulation.
 */
#include "register_catalogue.h"
#include "simulation_impl.h"

#include <particles/effects.h>
#include <particles/simulation.h>
#include <particles/version.h>
#include <text/quote.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace particles {

ParticleSimulation::ParticleSimulation() noexcept = default;
ParticleSimulation::ParticleSimulation(const ParticleSimulation&) noexcept = default;
ParticleSimulation& ParticleSimulation::operator=(const ParticleSimulation&) noexcept = default;
ParticleSimulation::~ParticleSimulation() = default;

// Held through a shared_ptr to const, so that copying an InstanceFailure copies a pointer and
// cannot throw, as an exception's copy must not.
struct InstanceFailure::Detail {
    std::string effect;
    InstanceHandle handle;
    std::string failure;
    std::size_t failed;
};

namespace {

// `failed` counts the instance named in the text too: with 3 the tail says 2 more instances
// failed, with 2 it uses the singular, with 1 there is no tail.
std::string failure_text(std::string_view effect, InstanceHandle handle, std::string_view failure, std::size_t failed) {
    std::string text = "the effect " + text::quoted(effect, '"') + " failed: " + text::quoted(failure) +
                       "; its instance (handle " + std::to_string(handle.id) + ") was removed";
    if (failed > 1) {
        text += "; and " + std::to_string(failed - 1) +
                (failed == 2 ? " more instance failed in the same frame and was removed"
                             : " more instances failed in the same frame and were removed");
    }
    return text;
}

}  // namespace

InstanceFailure::InstanceFailure(std::string_view effect, InstanceHandle handle, std::string_view failure,
                                 std::size_t failed)
    : std::invalid_argument(failure_text(effect, handle, failure, failed)),
      detail_(std::make_shared<const Detail>(Detail{std::string(effect), handle, std::string(failure), failed})) {}
InstanceFailure::InstanceFailure(const InstanceFailure& other) noexcept = default;
InstanceFailure& InstanceFailure::operator=(const InstanceFailure& other) noexcept = default;
InstanceFailure::~InstanceFailure() = default;

const std::string& InstanceFailure::effect() const noexcept {
    return detail_->effect;
}
InstanceHandle InstanceFailure::handle() const noexcept {
    return detail_->handle;
}
const std::string& InstanceFailure::failure() const noexcept {
    return detail_->failure;
}
std::size_t InstanceFailure::failed() const noexcept {
    return detail_->failed;
}

namespace {

// The version a set names, made printable: it comes from another build, and
// may hold anything.
std::string headers_version(const EffectSet& set) {
    if (set.headers_version == nullptr) {
        return "an unknown version";
    }
    std::string version;
    // Stops after 32 characters, however long the text is. A byte outside 0x20 to 0x7e becomes
    // '?'; one from 0x80 up fails one of the two comparisons whether char is signed or not.
    for (const char* c = set.headers_version; *c != '\0' && version.size() < 32; ++c) {
        version += *c >= 0x20 && *c < 0x7f ? *c : '?';
    }
    return version;
}

// Refuses a set compiled against another effect interface, before anything
// of it is used: only its first two fields are read.
void check_interface(const EffectSet* set) {
    if (set == nullptr) {
        throw std::invalid_argument("no effect set given (a null pointer)");
    }
    if (set->interface_version != EMBERFX_EFFECT_INTERFACE) {
        throw std::runtime_error("effects built with emberfx " + headers_version(*set) + " (effect interface " +
                                 std::to_string(set->interface_version) + ") cannot run with emberfx " +
                                 EMBERFX_VERSION_STRING " (effect interface " +
                                 std::to_string(EMBERFX_EFFECT_INTERFACE) +
                                 "); build them again against the emberfx " EMBERFX_VERSION_STRING " headers");
    }
}

std::unique_ptr<ParticleSimulationImpl> catalogue_simulation() {
    auto simulation = std::make_unique<ParticleSimulationImpl>();
    detail::register_catalogue(*simulation);
    return simulation;
}

}  // namespace

}  // namespace particles

extern "C" {

particles::ParticleSimulation* create_simulation() {
    // Read before anything is built, so a bad value throws without the cost of registering the
    // effects.
    const int threads = particles::thread_count_from_environment();
    auto simulation = particles::catalogue_simulation();
    simulation->set_thread_count(threads);
    return simulation.release();
}

particles::ParticleSimulation* create_simulation_with_effects(const particles::EffectSet* const* sets,
                                                              std::size_t count) {
    if (sets == nullptr && count != 0) {
        throw std::invalid_argument("no effect sets given (a null pointer)");
    }
    // A pass of its own, ahead of the registration: a later set built against another interface
    // stops the call before any earlier set's effects are used.
    for (std::size_t s = 0; s < count; ++s) {
        particles::check_interface(sets[s]);
    }
    const int threads = particles::thread_count_from_environment();
    auto simulation = particles::catalogue_simulation();
    for (std::size_t s = 0; s < count; ++s) {
        const particles::EffectSet& set = *sets[s];
        // A null pointer is accepted together with a count of 0, here as for the sets.
        if (set.effects == nullptr && set.count != 0) {
            throw std::invalid_argument("an effect set without its effects (a null pointer)");
        }
        for (std::size_t e = 0; e < set.count; ++e) {
            simulation->register_entry(set.effects[e]);
        }
    }
    simulation->set_thread_count(threads);
    return simulation.release();
}

// A null pointer is let through: the cast keeps it null and delete ignores it.
void destroy_simulation(particles::ParticleSimulation* simulation) {
    // Every simulation comes from create_simulation: this is where the library
    // frees what it allocated there.
    delete static_cast<particles::ParticleSimulationImpl*>(simulation);  // NOLINT(cppcoreguidelines-owning-memory)
}
}
