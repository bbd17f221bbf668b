// RandomEngine against std::mt19937: the same outputs from every seed, across
// block boundaries, after copies and after discard.

#include <particles/effect/random_engine.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace particles::detail {

// Runs the engine's block work of one kind by hand.
struct RandomEngineBlocks {
    // The outputs of the first `blocks` blocks of an engine seeded with
    // `seed`, each block made by the block work of `kind`.
    static std::vector<std::uint32_t> outputs(RandomEngine::result_type seed, int kind, std::size_t blocks) {
        RandomEngine engine(seed);
        std::vector<std::uint32_t> words;
        for (std::size_t b = 0; b < blocks; ++b) {
            engine.block_of(kind);
            words.insert(words.end(), std::begin(engine.out_), std::end(engine.out_));
        }
        return words;
    }
};

}  // namespace particles::detail

namespace {

using particles::detail::RandomEngine;

// What the standard library's distributions and algorithms ask of an engine.
static_assert(std::uniform_random_bit_generator<RandomEngine>);

constexpr std::size_t block = RandomEngine::state_size;

// The index of the first of `count` outputs where the two engines differ,
// or `count` when they agree on all; both are advanced by that many.
std::size_t first_difference(RandomEngine& engine, std::mt19937& reference, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t expected = static_cast<std::uint32_t>(reference());
        if (engine() != expected) {
            return i;
        }
    }
    return count;
}

TEST(RandomEngine, DefaultSeedGivesTheStandardSequence) {
    static_assert(RandomEngine::min() == std::mt19937::min() && RandomEngine::max() == std::mt19937::max());
    // Ten million outputs: some sixteen thousand blocks.
    constexpr std::size_t count = 10'000'000;
    RandomEngine engine;
    std::mt19937 reference;
    EXPECT_EQ(first_difference(engine, reference, count), count);
    // The 10000th output of the default-seeded standard engine, which the
    // standard gives; it does not depend on the reference above.
    RandomEngine fresh;
    fresh.discard(9999);
    EXPECT_EQ(fresh(), 4123659995u);
}

TEST(RandomEngine, EverySeedGivesTheStandardSequence) {
    const std::uint32_t seeds[] = {0u, 1u, 0xffffffffu, 5489u, 0x80000000u, 0x9e3779b9u, 20240607u};
    constexpr std::size_t count = 4 * block + 1;
    for (const std::uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        RandomEngine engine(seed);
        std::mt19937 reference(seed);
        EXPECT_EQ(first_difference(engine, reference, count), count);
    }
}

// Each build of the block work that this processor can run (the engine runs
// the widest) gives the standard words.
TEST(RandomEngine, EveryBuildOfTheBlockWorkGivesTheStandardSequence) {
    std::vector<int> kinds{0};
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        kinds.push_back(1);
    }
    if (__builtin_cpu_supports("avx512f")) {
        kinds.push_back(2);
    }
#endif
    constexpr std::size_t blocks = 5;
    for (const std::uint32_t seed : {5489u, 0u, 0x9e3779b9u}) {
        std::mt19937 reference(seed);
        std::vector<std::uint32_t> expected(blocks * block);
        for (std::uint32_t& word : expected) {
            word = static_cast<std::uint32_t>(reference());
        }
        for (const int kind : kinds) {
            EXPECT_EQ(particles::detail::RandomEngineBlocks::outputs(seed, kind, blocks), expected)
                << "seed " << seed << ", block work " << kind;
        }
    }
}

// Positions at and around the ends of blocks, where the buffer is refilled.
constexpr unsigned long long positions[] = {0, 1, block - 1, block, block + 1, 2 * block, 1000};

TEST(RandomEngine, CopiesContinueAsTheOriginal) {
    for (const unsigned long long position : positions) {
        SCOPED_TRACE(position);
        RandomEngine original(42u);
        std::mt19937 reference(42u);
        for (unsigned long long i = 0; i < position; ++i) {
            original();
            reference();
        }
        RandomEngine copy(original);
        RandomEngine assigned(7u);
        assigned = original;
        std::mt19937 reference_copy(reference);
        std::mt19937 reference_assigned(reference);
        EXPECT_TRUE(copy == original);
        EXPECT_EQ(first_difference(copy, reference_copy, 2 * block), 2 * block);
        EXPECT_EQ(first_difference(assigned, reference_assigned, 2 * block), 2 * block);
        // The copies took nothing from the original.
        EXPECT_EQ(first_difference(original, reference, 2 * block), 2 * block);
    }
}

TEST(RandomEngine, DiscardSkipsAsManyCalls) {
    const unsigned long long skips[] = {0, 1, block - 1, block, block + 1, 3 * block, 3 * block + 5, 10'000};
    for (const unsigned long long position : positions) {
        for (const unsigned long long skip : skips) {
            SCOPED_TRACE(testing::Message() << "from " << position << ", skip " << skip);
            RandomEngine engine(3u);
            RandomEngine stepped(3u);
            std::mt19937 reference(3u);
            engine.discard(position);
            reference.discard(position);
            for (unsigned long long i = 0; i < position + skip; ++i) {
                stepped();
            }
            engine.discard(skip);
            reference.discard(skip);
            EXPECT_TRUE(engine == stepped);
            EXPECT_EQ(first_difference(engine, reference, block + 1), block + 1);
        }
    }
}

// take(n) gives the next n outputs where the block holds them all, and
// nothing (the engine unchanged) where they would cross into the next one;
// untake(k) then stands where k fewer had been taken.
TEST(RandomEngine, TakeGivesTheNextOutputsWithinTheBlock) {
    const std::size_t counts[] = {1, 2, 5, block};
    for (const std::size_t position : {std::size_t{0}, block - 6, block - 5, block - 1, block, 2 * block + 3}) {
        for (const std::size_t n : counts) {
            SCOPED_TRACE(testing::Message() << "at " << position << ", " << n << " outputs");
            RandomEngine engine(5u);
            std::mt19937 reference(5u);
            engine.discard(position);
            reference.discard(position);
            const RandomEngine before = engine;
            const std::uint32_t* const outputs = engine.take(n);
            // Within the block from `position` on (a position at a block's
            // end has drawn nothing of the next block yet).
            const std::size_t in_block = position % block == 0 && position > 0 ? 0 : block - position % block;
            if (position == 0 || n > in_block) {
                EXPECT_EQ(outputs, nullptr);
                EXPECT_TRUE(engine == before);
                EXPECT_EQ(first_difference(engine, reference, block + 1), block + 1);
                continue;
            }
            ASSERT_NE(outputs, nullptr);
            particles::detail::TakenOutputs taken(outputs);
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_EQ(taken(), static_cast<std::uint32_t>(reference())) << i;
            }
            EXPECT_EQ(taken.used(outputs), n);
            RandomEngine given_back = engine;
            given_back.untake(n / 2);
            RandomEngine stepped = before;
            stepped.discard(n - n / 2);
            EXPECT_TRUE(given_back == stepped);
            EXPECT_EQ(first_difference(engine, reference, block + 1), block + 1);
        }
    }
}

TEST(RandomEngine, EqualityIsThePlaceInTheSequence) {
    RandomEngine a(9u);
    RandomEngine b(9u);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == RandomEngine(10u));
    // Equal before and after a refill, unequal one output apart.
    for (std::size_t i = 0; i < block + 2; ++i) {
        a();
        EXPECT_FALSE(a == b) << i;
        b();
        EXPECT_TRUE(a == b) << i;
    }
}

}  // namespace
