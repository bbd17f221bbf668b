#pragma once
// RandomEngine: the 32-bit Mersenne Twister with the parameters, the seeding
// and therefore exactly the output sequence of std::mt19937 (n = 624,
// m = 397, matrix 0x9908b0df, tempering 11 / 7, 0x9d2c5680 / 15, 0xefc60000 /
// 18, seeding multiplier 1812433253), default seed 5489. An engine made from
// seed s yields what std::mt19937(s) yields, output for output.
//
// Why it is faster: the state is advanced a whole block of 624 words at a
// time, and the block is tempered in one pass into a buffer of 624 outputs.
// Both passes are loops without branches over fixed ranges, which the
// compiler turns into SSE2 code at baseline x86-64. The per-output path,
// inlined at every call, is a compare, one load and an increment; the block
// work sits in a separate function that is not inlined. On x86-64 the block
// work is built three times, for SSE2, AVX2 and AVX-512, and the engine runs
// the widest that the processor has, chosen once: integer operations alone,
// so every one gives the same words.

#include <cstddef>
#include <cstdint>

// Whether the block work is also built for AVX2 and AVX-512 (x86-64 with
// GCC or Clang; not for WebAssembly).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#    define EMBERFX_ENGINE_WIDE_BLOCKS 1
#else
#    define EMBERFX_ENGINE_WIDE_BLOCKS 0
#endif

namespace particles::detail {

class RandomEngine {
public:
    using result_type = std::uint32_t;

    static constexpr std::size_t state_size = 624;
    static constexpr result_type default_seed = 5489u;

    RandomEngine() noexcept : RandomEngine(default_seed) {}

    // The words of the seeding recurrence; the first output then comes from
    // the first block, as for the standard engine.
    explicit RandomEngine(result_type seed) noexcept {
        state_[0] = seed;
        for (std::size_t i = 1; i < state_size; ++i) {
            const result_type prev = state_[i - 1];
            state_[i] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<result_type>(i);
        }
    }

    static constexpr result_type min() noexcept { return 0u; }
    static constexpr result_type max() noexcept { return 0xffffffffu; }

    result_type operator()() noexcept {
        if (next_ == state_size) [[unlikely]] {
            refill();
        }
        return out_[next_++];
    }

    // The next n outputs at once (n at most state_size), when the block in
    // the buffer still holds them all: a pointer to them, in the order n
    // calls would give them, and the engine then stands after them, as after
    // those calls. Otherwise (they would cross into the next block) nullptr,
    // and the engine is unchanged. The outputs stay valid until the engine
    // next draws past them.
    const result_type* take(std::size_t n) noexcept {
        if (state_size - next_ < n) {
            return nullptr;
        }
        const result_type* const outputs = out_ + next_;
        next_ += n;
        return outputs;
    }

    // Undoes the last n outputs of the last take(): the engine stands where
    // it would after that take's first outputs but n.
    void untake(std::size_t n) noexcept { next_ -= n; }

    // Advances as z calls would: blocks passed over whole are only twisted,
    // and the block the engine stops in is tempered.
    void discard(unsigned long long z) noexcept {
        const std::size_t left = state_size - next_;
        if (z <= left) {
            next_ += static_cast<std::size_t>(z);
            return;
        }
        z -= left;
        for (; z > state_size; z -= state_size) {
            twist();
        }
        refill();
        next_ = static_cast<std::size_t>(z);
    }

    // Equal when both are at the same place of the same sequence: the
    // outputs buffered are a function of the state words.
    friend bool operator==(const RandomEngine& a, const RandomEngine& b) noexcept {
        if (a.next_ != b.next_) {
            return false;
        }
        for (std::size_t i = 0; i < state_size; ++i) {
            if (a.state_[i] != b.state_[i]) {
                return false;
            }
        }
        return true;
    }

private:
    static constexpr std::size_t shift_size = 397;
    static constexpr result_type matrix = 0x9908b0dfu;
    static constexpr result_type upper_mask = 0x80000000u;
    static constexpr result_type lower_mask = 0x7fffffffu;

    // Not inlined, so that the inlined operator() stays small. Not marked
    // cold either: GCC optimises a cold function for size, and then leaves
    // the tempering loop below scalar.
    [[gnu::noinline]] void refill() noexcept {
#if EMBERFX_ENGINE_WIDE_BLOCKS
        block_of(wide_blocks);
#else
        block();
#endif
        next_ = 0;
    }

    // The block work built for `kind` (2 AVX-512, 1 AVX2, 0 the baseline),
    // which the processor must have; the baseline's where no other is built.
    // The tests run each one (RandomEngineBlocks).
    void block_of(int kind) noexcept {
#if EMBERFX_ENGINE_WIDE_BLOCKS
        if (kind == 2) {
            block_avx512();
        } else if (kind == 1) {
            block_avx2();
        } else {
            block();
        }
#else
        static_cast<void>(kind);
        block();
#endif
    }
    friend struct RandomEngineBlocks;

    // The block work: the next block of state words, then its outputs.
    [[gnu::always_inline]] inline void block() noexcept {
        twist();
        for (std::size_t i = 0; i < state_size; ++i) {
            result_type y = state_[i];
            y ^= y >> 11;
            y ^= (y << 7) & 0x9d2c5680u;
            y ^= (y << 15) & 0xefc60000u;
            y ^= y >> 18;
            out_[i] = y;
        }
    }

#if EMBERFX_ENGINE_WIDE_BLOCKS
    // The same block work in wider vectors, for the processors that have
    // them: integer operations alone, so the words are the same.
    [[gnu::noinline, gnu::target("avx2")]] void block_avx2() noexcept {
        block();
    }
    [[gnu::noinline, gnu::target("avx512f")]] void block_avx512() noexcept {
        block();
    }

    // Which block work this processor runs: 2 AVX-512, 1 AVX2, 0 the
    // baseline's (also before this is initialised, as a static object's
    // engine may draw first).
    static int widest_blocks() noexcept {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) {
            return 2;
        }
        return __builtin_cpu_supports("avx2") ? 1 : 0;
    }
    static inline const int wide_blocks = widest_blocks();
#endif

    // One word of the next block from word i, the low bits of word i + 1 and
    // the word m ahead (cyclically); the matrix term is masked in, not
    // branched on.
    static result_type twisted(result_type word, result_type next, result_type far) noexcept {
        const result_type y = (word & upper_mask) | (next & lower_mask);
        return far ^ (y >> 1) ^ ((0u - (y & 1u)) & matrix);
    }

    // The next block of state words, in place. Each loop reads its far word
    // at a constant distance: ahead of i in [0, n - m), not yet rewritten;
    // n - m behind in [n - m, n - 1), already rewritten; and the last word
    // wraps to word 0. The first range is split at a multiple of 4, so that
    // GCC vectorises it at -O2 too, whose cost model refuses loops that need
    // a scalar remainder.
    [[gnu::always_inline]] inline void twist() noexcept {
        constexpr std::size_t n = state_size;
        constexpr std::size_t m = shift_size;
        constexpr std::size_t split = (n - m) / 4 * 4;
        for (std::size_t i = 0; i < split; ++i) {
            state_[i] = twisted(state_[i], state_[i + 1], state_[i + m]);
        }
        for (std::size_t i = split; i < n - m; ++i) {
            state_[i] = twisted(state_[i], state_[i + 1], state_[i + m]);
        }
        for (std::size_t i = n - m; i < n - 1; ++i) {
            state_[i] = twisted(state_[i], state_[i + 1], state_[i + m - n]);
        }
        state_[n - 1] = twisted(state_[n - 1], state_[0], state_[m - 1]);
    }

    alignas(64) result_type state_[state_size] = {};
    // Zeroed only so that copying a freshly seeded engine copies no
    // indeterminate words; nothing is read from it before the first refill.
    alignas(64) result_type out_[state_size] = {};
    std::size_t next_ = state_size;
};

// An engine over outputs taken at once (RandomEngine::take): each call gives
// the next of them, and nothing checks how many are left, so a maker given
// one must draw no more than were taken.
class TakenOutputs {
public:
    using result_type = RandomEngine::result_type;

    explicit TakenOutputs(const result_type* outputs) noexcept : next_(outputs) {}

    static constexpr result_type min() noexcept { return RandomEngine::min(); }
    static constexpr result_type max() noexcept { return RandomEngine::max(); }

    result_type operator()() noexcept { return *next_++; }

    // The outputs given since `outputs`, where this view began.
    std::size_t used(const result_type* outputs) const noexcept { return static_cast<std::size_t>(next_ - outputs); }

private:
    const result_type* next_;
};

// The engine every particle type draws from.
using Engine = RandomEngine;

}  // namespace particles::detail

#undef EMBERFX_ENGINE_WIDE_BLOCKS
