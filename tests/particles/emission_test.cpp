// Emission over time and trees of children, driven by hand: a continuous
// emitter's delay, duration and first particle at once; a burst and its
// count drawn per instance; the whole numbers a RandomCount draws; and when
// each kind of emitter is finished.

#include "fixtures.h"

#include <particles/effect.h>
#include <particles/runtime/emitter.h>
#include <support/one_instance.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace particles;
using namespace particles::detail;

// The state of the instance's first emitter and whether it is finished.
template <class System, class D>
bool finished(const System& system, const D& descriptor) {
    return std::get<0>(system.instance().emitters).finished(descriptor, system.instance().elapsed);
}

template <std::size_t J = 0, class System>
std::size_t stored(const System& system) {
    return std::get<J>(system.pool().stores()).size();
}

struct TimingCase {
    Timing timing;
    std::vector<std::size_t> counts;  // after each step of 0.25 s, at 4 a second
    int finished_from;                // the first step after which it is finished; -1 never
};

TEST(Timing, EmitsFromItsDelayForItsDurationTheFirstAtOnceWhereAsked) {
    const TimingCase cases[] = {
        {Timing{}, {1, 2, 3, 4, 5, 6, 7, 8}, -1},
        {Timing{.first_at_once = true}, {2, 3, 4, 5, 6, 7, 8, 9}, -1},
        {Timing{.delay = 0.5f}, {0, 0, 1, 2, 3, 4, 5, 6}, -1},
        {Timing{.delay = 0.5f, .first_at_once = true}, {0, 1, 2, 3, 4, 5, 6, 7}, -1},
        {Timing{.delay = 0.5f, .duration = 0.75f}, {0, 0, 1, 2, 3, 3, 3, 3}, 4},
        {Timing{.delay = 0.25f, .duration = 0.5f, .first_at_once = true}, {1, 2, 3, 3, 3, 3, 3, 3}, 2},
        {Timing{.duration = 0.0f, .first_at_once = true}, {1, 1, 1, 1, 1, 1, 1, 1}, 0},
        {Timing{.duration = 0.0f}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    using D = EmitterDescrContinuous<test::ScriptedType, float, Timing>;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const D descriptor{test::scripted({100.0f}), 4.0f, cases[c].timing};
        test::OneInstance<D> system(0.0f, 0.0f, descriptor);
        Engine engine;
        EXPECT_FALSE(finished(system, descriptor)) << "case " << c << " before its first update";
        for (std::size_t step = 0; step < cases[c].counts.size(); ++step) {
            system.update(Seconds{0.25f}, engine);
            EXPECT_EQ(stored(system), cases[c].counts[step]) << "case " << c << ", step " << step;
            const bool over = cases[c].finished_from >= 0 && step >= static_cast<std::size_t>(cases[c].finished_from);
            EXPECT_EQ(finished(system, descriptor), over) << "case " << c << ", step " << step;
        }
    }
}

// A burst is made in the first update, its RandomCount drawn from the engine
// first; after it the emitter is finished and draws nothing more.
TEST(Burst, MakesItsCountInTheFirstUpdateOnly) {
    using D = Burst<test::ScriptedType, RandomCount>;
    const D descriptor{test::scripted({100.0f}), RandomCount{3, 40}};
    test::OneInstance<D> system(5.0f, 7.0f, descriptor);
    Engine engine;
    std::mt19937 ref;
    const auto expected = static_cast<std::size_t>(RandomCount{3, 40}.draw(ref));
    EXPECT_FALSE(finished(system, descriptor));
    system.update(Seconds{0.0f}, engine);
    EXPECT_EQ(stored(system), expected);
    EXPECT_TRUE(finished(system, descriptor));
    EXPECT_EQ(std::get<0>(system.pool().stores()).record(0).position().x, 5.0f);
    for (int step = 0; step < 4; ++step) {
        system.update(Seconds{0.5f}, engine);
    }
    EXPECT_EQ(stored(system), expected);
    EXPECT_TRUE(finished(system, descriptor));
    Engine one_draw;
    one_draw();
    EXPECT_TRUE(engine == one_draw);
}

// An engine that gives one output, for the draws of a RandomCount.
struct FixedOutput {
    std::uint32_t output;
    std::uint32_t operator()() const noexcept { return output; }
};

TEST(RandomCount, DrawsEveryWholeNumberFromMinToMaxBothIncluded) {
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    struct Case {
        RandomCount count;
        std::uint32_t output;
        std::int32_t drawn;
    };
    const Case cases[] = {
        {{3, 8}, 0u, 3},
        {{3, 8}, 0xffffffffu, 8},
        {{3, 8}, 0x80000000u, 6},
        {{3, 8}, 0x2aaaaaaau, 3},
        {{3, 8}, 0x2aaaaaabu, 4},
        {{7, 7}, 0xffffffffu, 7},
        {{0, most}, 0xffffffffu, most},
        {{0, most}, 0u, 0},
        {{most - 1, most}, 0xffffffffu, most},
    };
    for (const Case& c : cases) {
        FixedOutput engine{c.output};
        EXPECT_EQ(c.count.draw(engine), c.drawn) << c.count.min << " to " << c.count.max << ", output " << c.output;
    }
}

// A tree is finished once its top can emit no more and none of its vectors
// holds a record, while its leaves' records may still live in the stores;
// so is an older chain whose parent has a duration.
TEST(Finished, TreeAndChainOnceTheirTopIsOverAndTheirVectorsAreEmpty) {
    using Scripted = test::ScriptedType;
    using Tree = Parent<Burst<Scripted>, OnDeath<Scripted>, Parent<Trail<Scripted>, OnDeath<Scripted>>>;
    const Tree tree{
        Burst<Scripted>{test::scripted({0.5f}), 2},
        OnDeath<Scripted>{test::scripted({10.0f}), 3},
        Parent{Trail<Scripted>{test::scripted({0.3f}), 10.0f}, OnDeath<Scripted>{test::scripted({10.0f}), 1}},
    };
    test::OneInstance<Tree> system(0.0f, 0.0f, tree);
    using Chain = EmitterDescrOnDeath<Scripted, EmitterDescrContinuous<Scripted, float, Timing>>;
    const Chain chain{test::scripted({10.0f}), 1,
                      EmitterDescrContinuous<Scripted, float, Timing>{test::scripted({0.5f}), 4.0f,
                                                                      Timing{.duration = 0.5f}}};
    test::OneInstance<Chain> chained(0.0f, 0.0f, chain);
    // After each step of 0.25 s: the tree's two bursts' parents (lifetime
    // 0.5), their trails' records (2 each at 0.5 s, lifetime 0.3), the
    // stores: 3 where each parent dies, 1 where each trail record dies.
    struct Step {
        std::size_t parents, trailed, deaths_store, trails_store;
        bool tree_finished;
        std::size_t chain_parents, chain_store;
        bool chain_finished;
    };
    const Step steps[] = {
        {2, 0, 0, 0, false, 1, 0, false},
        {2, 4, 0, 0, false, 2, 0, false},
        {0, 4, 6, 0, false, 1, 1, false},
        {0, 0, 6, 4, true, 0, 2, true},
        {0, 0, 6, 4, true, 0, 2, true},
    };
    Engine engine;
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        system.update(Seconds{0.25f}, engine);
        chained.update(Seconds{0.25f}, engine);
        const auto& node = std::get<0>(system.instance().emitters).node;
        EXPECT_EQ(node.records.size(), steps[k].parents) << "step " << k;
        EXPECT_EQ(std::get<1>(node.children).node.records.size(), steps[k].trailed) << "step " << k;
        EXPECT_EQ(stored<0>(system), steps[k].deaths_store) << "step " << k;
        EXPECT_EQ(stored<1>(system), steps[k].trails_store) << "step " << k;
        EXPECT_EQ(finished(system, tree), steps[k].tree_finished) << "step " << k;
        EXPECT_EQ(std::get<0>(chained.instance().emitters).parent.particles.size(), steps[k].chain_parents)
            << "step " << k;
        EXPECT_EQ(stored(chained), steps[k].chain_store) << "step " << k;
        EXPECT_EQ(finished(chained, chain), steps[k].chain_finished) << "step " << k;
    }
}

}  // namespace
