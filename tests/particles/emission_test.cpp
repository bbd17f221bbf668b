// Emission over time and trees of children, driven by hand: a continuous
// emitter's delay, duration and first particle at once; a burst and its
// count drawn per instance; the whole numbers a RandomCount draws; and when
// each kind of emitter is finished; a stopped tree and an effect that ends
// by itself, through the pool's sweep; and a record made from its engine
// outputs taken at once against one drawn output by output.

#include "emission_effects.h"
#include "fixtures.h"

#include <particles/effect.h>
#include <particles/runtime/effect_pool.h>
#include <particles/runtime/emitter.h>
#include <support/one_instance.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <tuple>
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
        std::uint32_t output = 0;
        std::int32_t drawn = 0;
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
    const Chain chain{
        test::scripted({10.0f}), 1,
        EmitterDescrContinuous<Scripted, float, Timing>{test::scripted({0.5f}), 4.0f, Timing{.duration = 0.5f}}};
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
        {2, 0, 0, 0, false, 1, 0, false}, {2, 4, 0, 0, false, 2, 0, false}, {0, 4, 6, 0, false, 1, 1, false},
        {0, 0, 6, 4, true, 0, 2, true},   {0, 0, 6, 4, true, 0, 2, true},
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

// One pool of one instance, serial 0, driven as the simulation drives it.
template <class... Ds>
struct Swept {
    explicit Swept(const particles::Effect<Ds...>& effect) : pool(effect.descriptors) { pool.add(64.0f, 64.0f, 0); }

    // One frame; whether the sweep after it ended the instance.
    bool update(float dt) {
        pool.begin_advance(FramePlan{});
        pool.advance(0, dt);
        pool.close();
        if (pool.instances() == 1) {
            pool.settle(0, engine);
        }
        std::vector<std::uint32_t> ended;
        pool.sweep(ended);
        return ended == std::vector<std::uint32_t>{0};
    }

    EffectPool<Ds...> pool;
    Engine engine;
};

// A stopped comet makes no more heads, while the heads it has go on leaving
// trails and bursting where they die; it ends once every record is gone,
// and not before.
TEST(Stop, ATreeStopsAtItsPointWhileItsParticlesLiveOutThenEnds) {
    Swept swept(test::emission::comet);
    const auto heads = [&] { return std::get<0>(swept.pool.instance_list()[0].emitters).node.records.size(); };
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_FALSE(swept.update(1.0f / 60));
    }
    ASSERT_GT(heads(), 0u);
    swept.pool.stop(0);
    std::size_t most_heads = heads();
    std::size_t stored_at_stop = swept.pool.stored();
    bool grew = false;
    int frame = 0;
    for (; frame < 600 && swept.pool.instances() == 1; ++frame) {
        if (swept.update(1.0f / 60)) {
            break;
        }
        ASSERT_GT(swept.pool.live(), 0u) << "frame " << frame << ": a stopped instance without records goes";
        EXPECT_LE(heads(), most_heads) << frame;
        most_heads = heads();
        grew = grew || swept.pool.stored() > stored_at_stop;
        stored_at_stop = std::min(stored_at_stop, swept.pool.stored());
    }
    EXPECT_TRUE(grew) << "the heads' trails and bursts went on after the stop";
    EXPECT_EQ(swept.pool.instances(), 0u);
    EXPECT_LT(frame, 600);

    // Stopped before its first update: its bursts are never made, and it
    // ends at once.
    Swept shells(test::emission::shells);
    shells.pool.stop(0);
    EXPECT_TRUE(shells.update(1.0f / 60));
    EXPECT_EQ(shells.pool.live(), 0u);
}

// An effect of bursts and timed emitters ends by itself once all are over
// and its particles are gone; one with an emitter that lasts for ever does
// not.
TEST(Sweep, AnEffectWhoseEmittersAreAllFinishedEndsOnceItsParticlesAreGone) {
    static constexpr particles::Effect bursts_alone{
        "bursts alone",
        Burst{test::emission::sparks, 40},
        EmitterDescrContinuous{test::emission::drift, 10.0f, Timing{.delay = 0.5f, .duration = 1.0f}},
        Parent{Burst{test::emission::rocket, 2}, OnDeath{test::emission::child, 5}},
    };
    Swept swept(bursts_alone);
    int frame = 0;
    while (frame < 600 && !swept.update(1.0f / 60)) {
        ++frame;
    }
    // The drift emitter ends at 1.5 s and its last particles live 0.5 s more.
    EXPECT_GE(frame, 2 * 60 - 2);
    EXPECT_LT(frame, 600);
    EXPECT_EQ(swept.pool.instances(), 0u);

    Swept forever(test::emission::comet);
    for (frame = 0; frame < 600; ++frame) {
        ASSERT_FALSE(forever.update(1.0f / 60)) << frame;
    }
}

// make_at takes a record's outputs at once where the engine's block holds
// them: at every place up to and across a block's end, each type's record
// and the engine's place after it are those of the draws one by one, and a
// refused lifetime leaves the engine after the lifetime's own draw.
template <class T>
void expect_made_as_drawn(const T& type) {
    constexpr std::size_t block = Engine::state_size;
    for (std::size_t position = 2 * block - 7; position <= 2 * block + 1; ++position) {
        for (const std::uint64_t index : {std::uint64_t{0}, std::uint64_t{7}}) {
            SCOPED_TRACE(testing::Message() << "at " << position << ", index " << index);
            Engine engine;
            engine.discard(position);
            Engine drawn = engine;
            const typename T::Particle record = make_at(type, engine, 3.0f, -2.0f, index);
            const typename T::Particle expected = make_with(type, drawn, 3.0f, -2.0f, index);
            using Words = std::array<std::uint32_t, sizeof record / sizeof(std::uint32_t)>;
            EXPECT_EQ(std::bit_cast<Words>(record), std::bit_cast<Words>(expected));
            EXPECT_TRUE(engine == drawn);
        }
    }
}

using ShapedType = ParticleType<LifetimeImpl<Random>, PositionImpl<Disc, Disc>,
                                VelocityImpl<Ring<Random>, Ring<Random>>, AccelerationImpl<Line, Line>>;

TEST(MakeAt, OutputsTakenAtOnceMakeTheRecordDrawnOneByOne) {
    const auto type_of = [](const auto& definition) -> const auto& {
        return std::get<0>(definition.descriptors);
    };
    expect_made_as_drawn(type_of(catalogue::example).parent.parent.type);
    expect_made_as_drawn(type_of(catalogue::fire).type);
    expect_made_as_drawn(type_of(catalogue::sparks).type);
    expect_made_as_drawn(type_of(catalogue::swarm).type);
    expect_made_as_drawn(type_of(catalogue::rain).type);
    expect_made_as_drawn(type_of(catalogue::firework).type);
    expect_made_as_drawn(type_of(catalogue::firework).parent.type);
    expect_made_as_drawn(ShapedType{{{0.2f, 0.4f}},
                                    {{.radius_min = 1.0f, .radius_max = 4.0f}},
                                    {{.count = 12, .magnitude = {150.0f, 200.0f}}},
                                    {{.from = {-1.0f, 0.0f}, .to = {1.0f, 2.0f}}}});

    // A type made at run time whose lifetime is refused.
    const ParticleType<LifetimeImpl<Random>, PositionImpl<Random, Random>> refused{
        LifetimeImpl<Random>{{-2.0f, -1.0f}}, PositionImpl<Random, Random>{{0.0f, 1.0f}, {0.0f, 1.0f}}};
    for (const std::size_t position : {std::size_t{700}, Engine::state_size * 2 - 1}) {
        SCOPED_TRACE(testing::Message() << "refused at " << position);
        Engine engine;
        engine.discard(position);
        Engine after_lifetime = engine;
        after_lifetime.discard(1);
        EXPECT_THROW((void)make_at(refused, engine, 0.0f, 0.0f, 0), std::invalid_argument);
        EXPECT_TRUE(engine == after_lifetime);
    }
}

}  // namespace
