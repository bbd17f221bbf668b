#pragma once
// LookBatch: the live particles with their looks on their way to a client's
// ParticleLookReader, gathered and handed over as ReadBatch (read_batch.h)
// hands over the particles alone.

#include <particles/effect/appearance.h>
#include <particles/effect/blend.h>
#include <particles/runtime/plot.h>
#include <particles/runtime/read_batch.h>
#include <particles/simulation.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace particles::detail {

class LookBatch {
public:
    static constexpr std::size_t capacity = 256;

    explicit LookBatch(ParticleLookReader& reader) noexcept : reader_(reader), plain_(*this) {}
    LookBatch(const LookBatch&) = delete;
    LookBatch& operator=(const LookBatch&) = delete;
    ~LookBatch() = default;

    // The effect of the particles added from now on.
    void set_effect(std::uint32_t effect) noexcept { effect_ = effect; }
    std::uint32_t effect() const noexcept { return effect_; }

    // The mapping of the records' serials to ranks, as for ReadBatch.
    void set_ranks(const InstanceRanks& ranks) noexcept { ranks_ = ranks; }
    const InstanceRanks& ranks() const noexcept { return ranks_; }

    // A reader that adds every particle it is handed as a plain one: opaque
    // white, one pixel, over.
    ParticleReader& plain_reader() noexcept { return plain_; }

    // Adds `count` records as ReadBatch::add does, the record k painted
    // paint_of(k) and blended by `blend`; instance_of(k) gives the serial of
    // its instance, or with `ranked` set its rank already.
    template <bool ranked = false, class X, class Y, class Age, class Instance, class PaintOf>
    void add(std::size_t count, X x_of, Y y_of, Age age_of, Instance instance_of, PaintOf paint_of, BlendMode blend) {
        for (std::size_t k = 0; k < count;) {
            const std::size_t n = std::min(count - k, capacity - size_);
            ParticleLook* const out = particles_.data() + size_;
            for (std::size_t i = 0; i < n; ++i, ++k) {
                const float age = age_of(k);
                const Paint paint = paint_of(k);
                out[i] = ParticleLook{x_of(k),
                                      y_of(k),
                                      age < 0.0f ? 0.0f : age,
                                      effect_,
                                      ranked ? instance_of(k) : ranks_.rank_of(instance_of(k)),
                                      paint.colour.red,
                                      paint.colour.green,
                                      paint.colour.blue,
                                      paint.colour.alpha,
                                      static_cast<std::uint16_t>(paint.size),
                                      blend};
            }
            size_ += n;
            if (size_ == capacity) {
                flush();
            }
        }
    }

    // Adds `count` plain records: opaque white, one pixel, over.
    template <bool ranked = false, class X, class Y, class Age, class Instance>
    void add_plain(std::size_t count, X x_of, Y y_of, Age age_of, Instance instance_of) {
        add<ranked>(
            count, x_of, y_of, age_of, instance_of,
            [](std::size_t) {
                return Paint{opaque_white, 1};
            },
            BlendMode::over);
    }

    // Adds the records [0, count) of a vector, with their looks if they have one.
    template <class P, class Instance>
    void add_records(const P* records, std::size_t count, Instance instance_of) {
        const auto x_of = [records](std::size_t k) { return records[k].position().x; };
        const auto y_of = [records](std::size_t k) { return records[k].position().y; };
        const auto age_of = [records](std::size_t k) { return records[k].age; };
        if constexpr (LookedRecord<P>) {
            if (count != 0) {
                add(
                    count, x_of, y_of, age_of, instance_of, [records](std::size_t k) { return paint_of(records[k]); },
                    records[0].look.blend);
            }
        } else {
            add_plain(count, x_of, y_of, age_of, instance_of);
        }
    }

    // Hands what was gathered to the reader.
    void flush() {
        if (size_ != 0) {
            const std::size_t n = size_;
            size_ = 0;
            reader_.read(std::span<const ParticleLook>(particles_.data(), n));
        }
    }

private:
    class PlainReader final : public ParticleReader {
    public:
        explicit PlainReader(LookBatch& batch) noexcept : batch_(batch) {}
        void read(std::span<const LiveParticle> particles) override {
            batch_.add_plain<true>(
                particles.size(), [&](std::size_t k) { return particles[k].x; },
                [&](std::size_t k) { return particles[k].y; }, [&](std::size_t k) { return particles[k].age; },
                [&](std::size_t k) { return particles[k].instance; });
        }

    private:
        LookBatch& batch_;
    };

    ParticleLookReader& reader_;
    PlainReader plain_;
    std::uint32_t effect_ = 0;
    InstanceRanks ranks_;
    std::size_t size_ = 0;
    std::array<ParticleLook, capacity> particles_{};
};

}  // namespace particles::detail
