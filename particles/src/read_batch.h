#pragma once
// ReadBatch: the live particles on their way to a client's ParticleReader,
// gathered into a fixed array and handed over a full batch at a time, so
// that reading costs one virtual call per batch, not one per particle.

#include <particles/simulation.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace particles::detail {

class ReadBatch {
public:
    static constexpr std::size_t capacity = 256;

    explicit ReadBatch(ParticleReader& reader) noexcept : reader_(reader) {}
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;
    ~ReadBatch() = default;

    // The effect of the particles added from now on.
    void set_effect(std::uint32_t effect) noexcept { effect_ = effect; }

    // A particle at (x, y) of age `age` (a negative step may have run it
    // below 0, which reads as 0) of the instance `instance`.
    void add(float x, float y, float age, std::uint32_t instance) {
        particles_[size_] = LiveParticle{x, y, age < 0.0f ? 0.0f : age, effect_, instance};
        if (++size_ == capacity) {
            flush();
        }
    }

    // Hands what was gathered to the reader.
    void flush() {
        if (size_ != 0) {
            const std::size_t n = size_;
            size_ = 0;
            reader_.read(std::span<const LiveParticle>(particles_.data(), n));
        }
    }

private:
    ParticleReader& reader_;
    std::uint32_t effect_ = 0;
    std::size_t size_ = 0;
    std::array<LiveParticle, capacity> particles_{};
};

}  // namespace particles::detail
