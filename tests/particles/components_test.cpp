// Parameter draws, component inits and the order of engine outputs.

#include "replay.h"

#include <particles/catalogue.h>
#include <particles/effect/components.h>
#include <particles/effect/parameters.h>
#include <particles/effect/particle_contract.h>
#include <particles/effect/particle_type.h>

#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using namespace particles;
using namespace particles::detail;

// Checks how many engine outputs each parameter draw and component init consumes, in which order,
// and which values result. Engines are default-constructed and so start in one known state; a
// second engine replays the raw outputs by hand, or test::engine_after(n) supplies the state
// expected after n outputs. Comparing engines compares their whole state, so a missing or extra
// draw fails even when the values agree. The two engines advance in step, which makes the order of
// the reference draws part of what is tested. Values are compared exactly, so the replayed
// arithmetic must use the same operations in the same order.
TEST(Parameters, ConstantDrawsNothing) {
    std::mt19937 engine;
    EXPECT_EQ(Constant{2.0f}.draw(engine), 2.0f);
    EXPECT_EQ(engine, std::mt19937{});
}

// Taking an output even when min equals max keeps the draws that follow at the same place in the
// sequence, whatever the range.
TEST(Parameters, RandomDrawsOneOutputEvenForAnEmptyRange) {
    std::mt19937 engine;
    EXPECT_EQ((Random{2.0f, 2.0f}.draw(engine)), 2.0f);
    EXPECT_EQ(engine, test::engine_after(1));
}

TEST(Parameters, RandomMapsOutputsOntoTheRange) {
    std::mt19937 engine;
    std::mt19937 reference;
    for (int i = 0; i < 1000; ++i) {
        const float value = Random{-3.5f, 12.25f}.draw(engine);
        const std::uint32_t n = reference();
        const float u = static_cast<float>(n) / 4294967296.0f;
        // The formula is u * (max - min) + min in single precision. With n = 2147483648, u is 0.5
        // and the value is 0.5 * 15.75 - 3.5 = 4.375.
        ASSERT_EQ(value, u * (12.25f - -3.5f) + -3.5f) << i;
        ASSERT_GE(value, -3.5f);
        // The upper bound is inclusive because converting n to float can round it up to 2^32,
        // which makes u exactly 1.
        ASSERT_LE(value, 12.25f);
    }
}

// Output 60571531 of a fresh engine is 4294967265, which rounds to 2^32 as
// a float: u is exactly 1 and the draw yields exactly max.
TEST(Parameters, LargestOutputsYieldExactlyMax) {
    std::mt19937 engine = test::engine_after(60571531);
    // Peeking at a copy leaves the engine itself in place, so the draw below receives this same
    // output.
    std::mt19937 peek = engine;
    // Floats just below 2^32 are 256 apart, so values above the midpoint 4294967168 round up to
    // 2^32, this one included.
    ASSERT_EQ(peek(), 4294967265u);
    EXPECT_EQ((Random{0.2f, 0.8f}.draw(engine)), 0.8f);
}

TEST(Parameters, PolarDrawsMagnitudeThenAngle) {
    std::mt19937 engine;
    // Both ranges are empty, which fixes the result at (5, 0), yet the draw still takes two
    // outputs.
    const Vec2 v = Polar{5.0f, 5.0f, 0.0f, 0.0f}.draw(engine);
    EXPECT_EQ(v.x, 5.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(engine, test::engine_after(2));

    std::mt19937 reference;
    const float r = test::uniform(reference, 1.0f, 3.0f);
    const float a = test::uniform(reference, 0.5f, 2.5f);
    // The engine is reset inside the argument, so this draw starts from the same state as the
    // reference above.
    const Vec2 w = Polar{1.0f, 3.0f, 0.5f, 2.5f}.draw(engine = std::mt19937{});
    EXPECT_EQ(w.x, std::cos(a) * r);
    EXPECT_EQ(w.y, std::sin(a) * r);
}

// The shapes: the engine outputs each draw consumes, and its values replayed
// by hand in the documented order.
TEST(Parameters, ShapesDrawAsDocumented) {
    std::mt19937 engine;
    // A Ring of 4 at a constant magnitude: no output; index 6 is the third point.
    const Vec2 ring = Ring<Constant>{.count = 4, .magnitude = {2.0f}, .angle_start = 0.25f}.draw(engine, 6);
    EXPECT_EQ(engine, std::mt19937{});
    // The index wraps at the count: 6 modulo 4 is 2, so the point lies two quarter turns past
    // angle_start.
    const float a = 0.25f + 2.0f * 6.2831855f / 4.0f;
    EXPECT_EQ(ring.x, std::cos(a) * 2.0f);
    EXPECT_EQ(ring.y, std::sin(a) * 2.0f);
    // A count below 1, which only a Ring made at run time can have, is 1.
    const Vec2 one = Ring<Constant>{.count = 0, .magnitude = {2.0f}, .angle_start = 0.25f}.draw(engine, 6);
    // With a count of 1 every index wraps to 0, which leaves angle_start alone.
    EXPECT_EQ(one.x, std::cos(0.25f) * 2.0f);
    EXPECT_EQ(one.y, std::sin(0.25f) * 2.0f);

    // The constant rings took nothing from the engine, so a fresh reference is level with it. Both
    // then run on without a reset through the ring, the disc and the line, and a miscount in one
    // shape would upset those after it.
    std::mt19937 reference;
    const Vec2 drawn_ring =
        Ring<Random>{.count = 5, .magnitude = {1.0f, 3.0f}, .angle_start = 1.0f, .angle_span = -2.0f}.draw(engine, 3);
    const float r = test::uniform(reference, 1.0f, 3.0f);
    // The step is angle_span / count, and a negative span runs backwards: index 3 of 5 gives 1 + 3
    // * -2 / 5 = -0.2. Only the magnitude takes an output.
    EXPECT_EQ(drawn_ring.x, std::cos(1.0f + 3.0f * -2.0f / 5.0f) * r);
    EXPECT_EQ(drawn_ring.y, std::sin(1.0f + 3.0f * -2.0f / 5.0f) * r);
    EXPECT_EQ(engine, reference);

    const Vec2 disc = Disc{.radius_min = 2.0f, .radius_max = 5.0f, .angle_min = 0.5f, .angle_max = 1.5f}.draw(engine);
    // The squared radius is what is drawn evenly, which spreads points evenly over the area. For u
    // = 0.5 the radius is sqrt(14.5), about 3.81, and not the midpoint 3.5.
    const float radius = std::sqrt(test::uniform(reference, 4.0f, 25.0f));
    const float angle = test::uniform(reference, 0.5f, 1.5f);
    EXPECT_EQ(disc.x, std::cos(angle) * radius);
    EXPECT_EQ(disc.y, std::sin(angle) * radius);
    EXPECT_EQ(engine, reference);

    const Vec2 line = Line{.from = {-4.0f, 10.0f}, .to = {6.0f, 30.0f}}.draw(engine);
    // One output serves both coordinates, which keeps the point on the segment: u = 0.25 gives
    // (-1.5, 15). Two separate draws would fill the rectangle between the ends.
    const std::uint32_t n = reference();
    const float u = static_cast<float>(n) / 4294967296.0f;
    EXPECT_EQ(line.x, u * 10.0f + -4.0f);
    EXPECT_EQ(line.y, u * 20.0f + 10.0f);
    EXPECT_EQ(engine, reference);
}

// Holds when a const T can make a particle from the engine alone; its negation below shows that a
// type with a Ring cannot be called without an index.
template <class T>
concept MakesWithoutIndex = requires(const T& type, std::mt19937& engine) {
    type.make_particle(engine);
};

// Only a type with a Ring takes the particle's index, and then only with it;
// its fields vary per particle even with a constant magnitude.
TEST(Components, RingTypesTakeTheIndexAndNoOthers) {
    using Ringed = ParticleType<LifetimeImpl<Constant>, VelocityImpl<Ring<Constant>, Ring<Constant>>>;
    using Plain = ParticleType<LifetimeImpl<Constant>, VelocityImpl<Disc, Disc>>;
    static_assert(MakesParticleAtIndex<Ringed> && !MakesWithoutIndex<Ringed>);
    static_assert(!MakesParticleAtIndex<Plain> && MakesParticleAtOffset<Plain>);
    static_assert(Ringed::drawn<VelocityData> == std::array<bool, 2>{true, true});

    const Ringed type{LifetimeImpl<Constant>{{1.0f}}, {{.count = 3, .magnitude = {6.0f}}}};
    std::mt19937 engine;
    // The indices are passed out of order to show that a point depends on its index and not on the
    // number of calls before it. Index 3 wraps to 0 and repeats the first point.
    const auto first = type.make_particle(engine, 0);
    const auto fourth = type.make_particle(engine, 3);
    const auto second = type.make_particle(engine, 1);
    EXPECT_EQ(engine, std::mt19937{});
    EXPECT_EQ(get<VelocityData>(first).x, 6.0f);
    EXPECT_EQ(get<VelocityData>(fourth).x, get<VelocityData>(first).x);
    EXPECT_EQ(get<VelocityData>(second).x, std::cos(6.2831855f / 3.0f) * 6.0f);
    EXPECT_EQ(get<VelocityData>(second).y, std::sin(6.2831855f / 3.0f) * 6.0f);
}

TEST(Components, LifetimeSetsItsInverseAndLeavesAgeZero) {
    std::mt19937 engine;
    const ParticleType<LifetimeImpl<Constant>> type{LifetimeImpl<Constant>{{0.5f}}};
    const auto record = type.make_particle(engine);
    EXPECT_EQ(record.inv_lifetime, 2.0f);
    EXPECT_EQ(record.age, 0.0f);
}

TEST(Components, LifetimeNotAboveZeroThrowsOnEveryParticle) {
    // Negative zero is listed because it compares equal to zero and must be refused like it.
    for (const float lifetime : {0.0f, -0.0f, -1.0f, -std::numeric_limits<float>::infinity()}) {
        const ParticleType<LifetimeImpl<Constant>> type{LifetimeImpl<Constant>{{lifetime}}};
        std::mt19937 engine;
        // The second pass shows that the refusal is repeated for each particle and not reported
        // just once per type.
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(testing::Message() << "lifetime " << lifetime << ", particle " << i);
            test::expect_error<std::invalid_argument>([&] { (void)type.make_particle(engine); },
                                                      "particle type with negative lifetime");
        }
    }
    // A lifetime that is not a number is not refused.
    const ParticleType<LifetimeImpl<Constant>> nan_type{
        LifetimeImpl<Constant>{{std::numeric_limits<float>::quiet_NaN()}}};
    std::mt19937 engine;
    EXPECT_TRUE(std::isnan(nan_type.make_particle(engine).inv_lifetime));
}

// A drawn lifetime throws after its draw has been consumed.
TEST(Components, RefusedRandomLifetimeKeepsItsDraw) {
    // The lifetime range lies wholly below zero, so any output is refused. The two position draws
    // would follow it; a count of one shows that the exception leaves before they run.
    const ParticleType<LifetimeImpl<Random>, PositionImpl<Random, Random>> type{
        LifetimeImpl<Random>{{-2.0f, -1.0f}}, PositionImpl<Random, Random>{{0.0f, 1.0f}, {0.0f, 1.0f}}};
    std::mt19937 engine;
    EXPECT_THROW((void)type.make_particle(engine), std::invalid_argument);
    EXPECT_EQ(engine, test::engine_after(1));
}

// Returns the particle type of a definition's first descriptor, by reference, so the definition
// must outlive the result. For the firework this is the burst; the rocket is reached through the
// descriptor's parent.
template <class Definition>
const auto& type_of(const Definition& definition) {
    return std::get<0>(definition.descriptors).type;
}

// Init order is the components' order, x before y, magnitude before angle.
TEST(Components, SparksRecordReplaysByHand) {
    std::mt19937 engine;
    const auto r = type_of(catalogue::sparks).make_particle(engine);
    std::mt19937 ref;
    const float lifetime = test::uniform(ref, 0.2f, 0.4f);
    const float px = test::uniform(ref, -4.0f, 4.0f);
    const float py = test::uniform(ref, -4.0f, 4.0f);
    const float vx = test::uniform(ref, -200.0f, 200.0f);
    const float vy = test::uniform(ref, -200.0f, 200.0f);
    EXPECT_EQ(engine, ref);
    EXPECT_EQ(r.age, 0.0f);
    EXPECT_EQ(r.inv_lifetime, 1.0f / lifetime);
    EXPECT_EQ(get<PositionData>(r).x, px);
    EXPECT_EQ(get<PositionData>(r).y, py);
    EXPECT_EQ(get<VelocityData>(r).x, vx);
    EXPECT_EQ(get<VelocityData>(r).y, vy);
    // Acceleration and drag are constants: they take no output, which is why the engines already
    // match after five draws.
    EXPECT_EQ(get<AccelerationData>(r).x, 0.5f);
    EXPECT_EQ(get<AccelerationData>(r).y, -1500.0f);
    EXPECT_EQ(get<DragData>(r).x, 3.0f);
    EXPECT_EQ(get<DragData>(r).y, 3.0f);
}

TEST(Components, RocketAndBurstRecordsReplayByHand) {
    std::mt19937 engine;
    // One engine feeds both records, so the burst's lifetime is the fourth output, after the
    // rocket's lifetime, magnitude and angle.
    const auto rocket = std::get<0>(catalogue::firework.descriptors).parent.type.make_particle(engine);
    const auto child = type_of(catalogue::firework).make_particle(engine);
    std::mt19937 ref;
    const float rocket_lifetime = test::uniform(ref, 0.4f, 0.5f);
    const float rocket_r = test::uniform(ref, 250.0f, 350.0f);
    // These radians run from about 81 to 99 degrees, a narrow cone around the positive y axis; the
    // burst's angle below covers a full turn.
    const float rocket_a = test::uniform(ref, 1.4137167f, 1.7278761f);
    const float child_lifetime = test::uniform(ref, 0.6f, 0.9f);
    const float child_r = test::uniform(ref, 150.0f, 200.0f);
    const float child_a = test::uniform(ref, 0.0f, 6.2831855f);
    EXPECT_EQ(engine, ref);

    EXPECT_EQ(rocket.inv_lifetime, 1.0f / rocket_lifetime);
    EXPECT_EQ(rocket.position().x, 0.0f);
    EXPECT_EQ(rocket.position().y, 0.0f);
    EXPECT_EQ(get<VelocityData>(rocket).x, std::cos(rocket_a) * rocket_r);
    EXPECT_EQ(get<VelocityData>(rocket).y, std::sin(rocket_a) * rocket_r);
    EXPECT_EQ(get<AccelerationData>(rocket).y, -300.0f);

    EXPECT_EQ(child.inv_lifetime, 1.0f / child_lifetime);
    EXPECT_EQ(child.position().x, 0.0f);  // placed by its emitter
    EXPECT_EQ(child.position().y, 0.0f);
    EXPECT_EQ(get<VelocityData>(child).x, std::cos(child_a) * child_r);
    EXPECT_EQ(get<VelocityData>(child).y, std::sin(child_a) * child_r);
    EXPECT_EQ(get<AccelerationData>(child).x, 0.0f);
    EXPECT_EQ(get<AccelerationData>(child).y, -100.0f);
    EXPECT_EQ(get<DragData>(child).x, 2.0f);
}

TEST(Components, RainKeepsItsConstantOffsetAndDrawsThree) {
    std::mt19937 engine;
    const auto r = type_of(catalogue::rain).make_particle(engine);
    std::mt19937 ref;
    // The reference draws sit inside the expectations, so the order of these lines is the draw
    // order, and moving one changes the values the others see.
    EXPECT_EQ(get<PositionData>(r).x, test::uniform(ref, -20.0f, 0.0f));
    EXPECT_EQ(get<PositionData>(r).y, 10.0f);
    EXPECT_EQ(get<VelocityData>(r).x, test::uniform(ref, 75.0f, 85.0f));
    EXPECT_EQ(get<VelocityData>(r).y, test::uniform(ref, -410.0f, -390.0f));
    EXPECT_EQ(r.inv_lifetime, 1.0f);
    EXPECT_EQ(engine, ref);
}

TEST(Components, SwarmStartsAtRestWithAPolarAcceleration) {
    std::mt19937 engine;
    const auto r = type_of(catalogue::swarm).make_particle(engine);
    std::mt19937 ref;
    // The swarm's lifetime takes no output, so the first one already goes to the position.
    const float px = test::uniform(ref, -7.5f, 7.5f);
    const float py = test::uniform(ref, -7.5f, 7.5f);
    const float m = test::uniform(ref, 0.0f, 15.0f);
    const float a = test::uniform(ref, 0.0f, 6.2831855f);
    EXPECT_EQ(engine, ref);
    EXPECT_EQ(get<PositionData>(r).x, px);
    EXPECT_EQ(get<PositionData>(r).y, py);
    EXPECT_EQ(get<VelocityData>(r).x, 0.0f);
    EXPECT_EQ(get<VelocityData>(r).y, 0.0f);
    EXPECT_EQ(get<AccelerationData>(r).x, std::cos(a) * m);
    EXPECT_EQ(get<AccelerationData>(r).y, std::sin(a) * m);
    EXPECT_EQ(get<DragData>(r).x, 0.5f);
}

// Engine outputs one new particle consumes, per catalogue type.
TEST(Components, DrawCountsPerCatalogueType) {
    const auto count = [](const auto& type) {
        std::mt19937 engine;
        // A type that places its own records needs an emitter position as well, so the call is
        // chosen at compile time. The zeros passed do not affect the count.
        if constexpr (requires { type.make_particle(engine, 0.0f, 0.0f); }) {
            (void)type.make_particle(engine, 0.0f, 0.0f);
        } else {
            (void)type.make_particle(engine);
        }
        // Finds the count by comparing the engine with fresh ones advanced by 0 to 15 outputs.
        // More than 15 gives -1, which matches no expected count.
        for (int n = 0; n < 16; ++n) {
            if (engine == test::engine_after(n)) {
                return n;
            }
        }
        return -1;
    };
    EXPECT_EQ(count(type_of(catalogue::swarm)), 4);
    EXPECT_EQ(count(type_of(catalogue::rain)), 3);
    EXPECT_EQ(count(type_of(catalogue::fire)), 5);
    EXPECT_EQ(count(type_of(catalogue::sparks)), 5);
    EXPECT_EQ(count(std::get<0>(catalogue::firework.descriptors).parent.type), 3);
    EXPECT_EQ(count(type_of(catalogue::firework)), 3);
    EXPECT_EQ(count(std::get<1>(catalogue::example.descriptors).type), 5);
}

// The example type draws the lifetime last and places the record itself.
TEST(ExampleParticleType, DrawsPositionVelocityThenLifetime) {
    std::mt19937 engine;
    // Equal bounds fix the lifetime at 1, the offset at 0 and the velocity at 10 on each axis, but
    // all five draws still take their output.
    const ExampleParticleType fixed{1.0f, 1.0f, 0.0f, 0.0f, 10.0f, 10.0f};
    ExampleParticle r = fixed.make_particle(engine, 100.0f, 50.0f);
    EXPECT_EQ(engine, test::engine_after(5));
    EXPECT_EQ(r.x, 100.0f);
    EXPECT_EQ(r.y, 50.0f);
    EXPECT_EQ(r.vx, 10.0f);
    EXPECT_EQ(r.vy, 10.0f);
    EXPECT_EQ(r.inv_lifetime, 1.0f);
    EXPECT_EQ(r.age, 0.0f);
    // Half a second at velocity 10 moves each axis by 5, and the age grows by 0.5 * inv_lifetime =
    // 0.5.
    r.update(0.5f);
    EXPECT_EQ(r.x, 105.0f);
    EXPECT_EQ(r.y, 55.0f);
    EXPECT_EQ(r.age, 0.5f);
    r.update(0.5f);
    EXPECT_EQ(r.age, 1.0f);

    const ExampleParticleType drawn{0.5f, 1.2f, -4.0f, 4.0f, -50.0f, 50.0f};
    engine = std::mt19937{};
    const ExampleParticle d = drawn.make_particle(engine, 7.0f, 9.0f);
    std::mt19937 ref;
    // The drawn offset is added to the emitter position, x before y; as in the rain test, the
    // order of these expectations is the draw order.
    EXPECT_EQ(d.x, test::uniform(ref, -4.0f, 4.0f) + 7.0f);
    EXPECT_EQ(d.y, test::uniform(ref, -4.0f, 4.0f) + 9.0f);
    EXPECT_EQ(d.vx, test::uniform(ref, -50.0f, 50.0f));
    EXPECT_EQ(d.vy, test::uniform(ref, -50.0f, 50.0f));
    // The lifetime bounds come first in the constructor but are drawn last, so this must stay the
    // final replayed draw.
    EXPECT_EQ(d.inv_lifetime, 1.0f / test::uniform(ref, 0.5f, 1.2f));
    EXPECT_EQ(engine, ref);
}

}  // namespace
