#pragma once
// ReadBatch: the live particles on their way to a client's ParticleReader,
// gathered into a fixed array and handed over a full batch at a time, so
// that reading costs one virtual call per batch, not one per particle.
//
// Records know their instance by its serial, its number in spawn order since
// the last reset; a reader sees its rank among the live instances instead.
// While no instance has ended since the reset the two are the same and
// nothing is mapped; otherwise the simulation hands over a table of the
// ranks by serial, from the oldest live instance's serial on, or, when it
// had no room for one, the sorted serials of the live instances, in which
// the rank is searched.

#include <particles/simulation.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace particles::detail {

// How the serials of the records' instances map to their ranks (see above).
struct InstanceRanks {
    // When some instance has ended since the last reset: ranks[s - base] is
    // the rank of the live instance of serial s (every live serial is base
    // or more). A null table while none has ended.
    const std::uint32_t* ranks = nullptr;
    std::uint32_t base = 0;
    // Or the serials of the live instances, ascending.
    std::span<const std::uint32_t> serials;

    // Whether serials are not their ranks.
    bool mapped() const noexcept { return ranks != nullptr || !serials.empty(); }

    // The rank among the live instances of the instance of serial `serial`.
    std::uint32_t rank_of(std::uint32_t serial) const noexcept {
        if (ranks != nullptr) {
            return ranks[serial - base];
        }
        if (!serials.empty()) {
            return static_cast<std::uint32_t>(std::lower_bound(serials.begin(), serials.end(), serial) -
                                              serials.begin());
        }
        return serial;
    }
};

class ReadBatch {
public:
    static constexpr std::size_t capacity = 256;

    explicit ReadBatch(ParticleReader& reader) noexcept : reader_(reader) {}
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;
    ~ReadBatch() = default;

    // The effect of the particles added from now on.
    void set_effect(std::uint32_t effect) noexcept { effect_ = effect; }

    // The mapping of serials to ranks (InstanceRanks), in parts or whole.
    void set_ranks(const std::uint32_t* ranks, std::uint32_t base) noexcept {
        ranks_.ranks = ranks;
        ranks_.base = base;
    }
    void set_live_serials(std::span<const std::uint32_t> serials) noexcept { ranks_.serials = serials; }
    void set_ranks(const InstanceRanks& ranks) noexcept { ranks_ = ranks; }
    const InstanceRanks& ranks() const noexcept { return ranks_; }

    // The rank among the live instances of the instance of serial `serial`.
    std::uint32_t rank_of(std::uint32_t serial) const noexcept { return ranks_.rank_of(serial); }

    // Adds the particles of `count` records, the record k at (x_of(k),
    // y_of(k)) of age age_of(k) (a negative step may have run an age below
    // 0, which reads as 0) of the instance of serial instance_of(k), k from 0
    // to count - 1.
    template <class X, class Y, class Age, class Instance>
    void add(std::size_t count, X x_of, Y y_of, Age age_of, Instance instance_of) {
        for (std::size_t k = 0; k < count;) {
            const std::size_t n = std::min(count - k, capacity - size_);
            LiveParticle* const out = particles_.data() + size_;
            if (!ranks_.mapped()) {
                for (std::size_t i = 0; i < n; ++i, ++k) {
                    const float age = age_of(k);
                    out[i] = LiveParticle{x_of(k), y_of(k), age < 0.0f ? 0.0f : age, effect_, instance_of(k)};
                }
            } else {
                for (std::size_t i = 0; i < n; ++i, ++k) {
                    const float age = age_of(k);
                    out[i] = LiveParticle{x_of(k), y_of(k), age < 0.0f ? 0.0f : age, effect_, rank_of(instance_of(k))};
                }
            }
            size_ += n;
            if (size_ == capacity) {
                flush();
            }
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
    InstanceRanks ranks_;
    std::size_t size_ = 0;
    std::array<LiveParticle, capacity> particles_{};
};

}  // namespace particles::detail
