// The compile-time lists, the records they make and the per-frame steps.

#include <particles/catalogue.h>
#include <particles/effect/particle_data.h>
#include <particles/effect/particle_type.h>
#include <particles/effect/type_list.h>
#include <particles/runtime/column_store.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <type_traits>

namespace {

using namespace particles;
using namespace particles::detail;

struct A {};
struct B {};
struct C {};

// -- List operations, one line per case --------------------------------------

static_assert(!contains<TypeList<>, A>);
static_assert(contains<TypeList<A>, A>);
static_assert(contains<TypeList<A, B, C>, C>);
static_assert(!contains<TypeList<A, B>, C>);

static_assert(std::is_same_v<AppendIfAbsent<TypeList<>, A>, TypeList<A>>);
static_assert(std::is_same_v<AppendIfAbsent<TypeList<A>, B>, TypeList<A, B>>);
static_assert(std::is_same_v<AppendIfAbsent<TypeList<A, B>, A>, TypeList<A, B>>);
static_assert(std::is_same_v<AppendIfAbsent<TypeList<A, B>, B>, TypeList<A, B>>);

static_assert(std::is_same_v<Merge<TypeList<>, TypeList<>>, TypeList<>>);
static_assert(std::is_same_v<Merge<TypeList<>, TypeList<A>>, TypeList<A>>);
static_assert(std::is_same_v<Merge<TypeList<A>, TypeList<>>, TypeList<A>>);
static_assert(std::is_same_v<Merge<TypeList<>, TypeList<A, A, B, A>>, TypeList<A, B>>);
static_assert(std::is_same_v<Merge<TypeList<A, B>, TypeList<C, A>>, TypeList<A, B, C>>);
static_assert(std::is_same_v<Merge<TypeList<B>, TypeList<A, B, C>>, TypeList<B, A, C>>);

static_assert(std::is_same_v<MergeAll<>, TypeList<>>);
static_assert(std::is_same_v<MergeAll<TypeList<C, B>>, TypeList<C, B>>);
static_assert(std::is_same_v<MergeAll<TypeList<A>, TypeList<C, B>, TypeList<B, A>>, TypeList<A, C, B>>);

static_assert(std::is_same_v<Expand<std::tuple, TypeList<>>, std::tuple<>>);
static_assert(std::is_same_v<Expand<std::tuple, TypeList<A, B>>, std::tuple<A, B>>);

static_assert(is_unique<TypeList<>> && is_unique<TypeList<A, B>> && !is_unique<TypeList<A, B, A>>);

static_assert(index_of<TypeList<A>, A> == 0 && index_of<TypeList<A, B, C>, C> == 2 &&
              index_of<TypeList<B, A, B>, B> == 0);

// -- What the steps touch, and the data lists that follow from it -----------

static_assert(std::is_same_v<DataClosure<LifetimeData>, TypeList<LifetimeData>>);
static_assert(std::is_same_v<DataClosure<PositionData>, TypeList<PositionData>>);
static_assert(std::is_same_v<DataClosure<VelocityData>, TypeList<VelocityData, PositionData>>);
static_assert(std::is_same_v<DataClosure<AccelerationData>, TypeList<AccelerationData, VelocityData, PositionData>>);
static_assert(std::is_same_v<DataClosure<DragData>, TypeList<DragData, VelocityData, PositionData>>);

// Which fields some step of a list writes.
using Moving = TypeList<LifetimeData, PositionData, VelocityData>;
static_assert(written_by<Moving, LifetimeData> == std::array{true, false});
static_assert(written_by<Moving, PositionData> == std::array{true, true});
static_assert(written_by<Moving, VelocityData> == std::array{false, false});
static_assert(written_by<TypeList<LifetimeData, AccelerationData, VelocityData, PositionData>, VelocityData> ==
              std::array{true, true});

// -- The catalogue's data lists: record order is step order ------------------

static_assert(std::is_same_v<catalogue::SwarmParticle::Data,
                             TypeList<LifetimeData, PositionData, AccelerationData, VelocityData, DragData>>);
static_assert(std::is_same_v<catalogue::RainParticle::Data, TypeList<LifetimeData, PositionData, VelocityData>>);
static_assert(std::is_same_v<catalogue::FireParticle::Data, TypeList<LifetimeData, PositionData, VelocityData>>);
static_assert(std::is_same_v<catalogue::SparksParticle::Data,
                             TypeList<LifetimeData, PositionData, VelocityData, AccelerationData, DragData>>);
static_assert(std::is_same_v<catalogue::BurstParticle::Data,
                             TypeList<LifetimeData, VelocityData, PositionData, AccelerationData, DragData>>);
static_assert(std::is_same_v<catalogue::RocketParticle::Data,
                             TypeList<LifetimeData, PositionData, VelocityData, AccelerationData>>);

// The columns of the catalogue's stores: every field that is drawn, written
// by a step, or a position; a Constant is held once.
static_assert(ColumnLayout<catalogue::SparksParticle>::columns == 6);  // age, 1/L, position, velocity
static_assert(ColumnLayout<catalogue::FireParticle>::columns == 6);    // the same, no constants
static_assert(ColumnLayout<catalogue::RainParticle>::columns == 5);    // 1/L constant
static_assert(ColumnLayout<catalogue::SwarmParticle>::columns == 7);   // 1/L and drag constant
static_assert(ColumnLayout<catalogue::BurstParticle>::columns == 6);   // acceleration and drag constant
static_assert(ColumnLayout<catalogue::RocketParticle>::columns == 6);  // acceleration constant
static_assert(ColumnLayout<catalogue::RainParticle>::varying[0] == std::array{true, false});
static_assert(ColumnLayout<catalogue::RainParticle>::varying[1] == std::array{true, true});

// "rain" and "fire" share one record type.
static_assert(std::is_same_v<catalogue::RainParticle::Particle, catalogue::FireParticle::Particle>);

// Records are plain floats and nothing else.
template <class P>
constexpr bool plain_record(std::size_t floats) {
    return std::is_trivially_copyable_v<P> && sizeof(P) == floats * sizeof(float) && alignof(P) == alignof(float);
}
static_assert(plain_record<catalogue::SwarmParticle::Particle>(10));
static_assert(plain_record<catalogue::RainParticle::Particle>(6));
static_assert(plain_record<catalogue::SparksParticle::Particle>(10));
static_assert(plain_record<catalogue::BurstParticle::Particle>(10));
static_assert(plain_record<catalogue::RocketParticle::Particle>(8));
static_assert(plain_record<ExampleParticle>(6));

using Sparks = catalogue::SparksParticle::Particle;

// The record's storage is its data components in list order.
TEST(ParticleData, StorageFollowsTheDataList) {
    Sparks record{};
    const auto* base = reinterpret_cast<const char*>(&record);
    EXPECT_EQ(reinterpret_cast<const char*>(&get<LifetimeData>(record)) - base, 0);
    EXPECT_EQ(reinterpret_cast<const char*>(&get<PositionData>(record)) - base, 8);
    EXPECT_EQ(reinterpret_cast<const char*>(&get<VelocityData>(record)) - base, 16);
    EXPECT_EQ(reinterpret_cast<const char*>(&get<AccelerationData>(record)) - base, 24);
    EXPECT_EQ(reinterpret_cast<const char*>(&get<DragData>(record)) - base, 32);
    EXPECT_EQ(&record.age, &get<LifetimeData>(record).age);
    EXPECT_EQ(&record.get<DragData>(), &get<DragData>(record));
}

TEST(ParticleData, DefaultRecordIsAllZero) {
    const Sparks record{};
    const auto* floats = reinterpret_cast<const float*>(&record);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(floats[i], 0.0f) << i;
    }
}

// Velocity before acceleration: the position moves with the old velocity.
TEST(ParticleData, SparksStepsRunInListOrder) {
    Sparks r{};
    get<LifetimeData>(r) = {0.25f, 2.0f};
    get<PositionData>(r) = {10.0f, 20.0f};
    get<VelocityData>(r) = {4.0f, -8.0f};
    get<AccelerationData>(r) = {1.0f, 2.0f};
    get<DragData>(r) = {0.5f, 1.0f};
    r.update(0.5f);
    EXPECT_EQ(r.age, 1.25f);
    EXPECT_EQ(get<PositionData>(r).x, 12.0f);
    EXPECT_EQ(get<PositionData>(r).y, 16.0f);
    // v = (v + a dt) * (1 - drag dt)
    EXPECT_EQ(get<VelocityData>(r).x, 4.5f * 0.75f);
    EXPECT_EQ(get<VelocityData>(r).y, -7.0f * 0.5f);
    EXPECT_EQ(r.position().x, 12.0f);
    EXPECT_EQ(r.position().y, 16.0f);
}

// Acceleration before velocity: the position moves with the new velocity.
TEST(ParticleData, SwarmAcceleratesBeforeMoving) {
    catalogue::SwarmParticle::Particle r{};
    get<AccelerationData>(r) = {2.0f, -4.0f};
    get<DragData>(r) = {0.5f, 0.5f};
    r.update(0.5f);
    EXPECT_EQ(get<PositionData>(r).x, 0.5f);  // (0 + 2 * 0.5) * 0.5
    EXPECT_EQ(get<PositionData>(r).y, -1.0f);
    EXPECT_EQ(get<VelocityData>(r).x, 0.75f);  // 1 * (1 - 0.25)
    EXPECT_EQ(get<VelocityData>(r).y, -1.5f);
}

TEST(ParticleData, ZeroStepChangesNothing) {
    Sparks r{};
    get<LifetimeData>(r) = {0.5f, 3.0f};
    get<PositionData>(r) = {1.0f, 2.0f};
    get<VelocityData>(r) = {3.0f, 4.0f};
    get<AccelerationData>(r) = {5.0f, 6.0f};
    get<DragData>(r) = {7.0f, 8.0f};
    const Sparks before = r;
    r.update(0.0f);
    // A record is a plain run of floats, so its bits are its value.
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);  // NOLINT(bugprone-suspicious-memory-comparison)
}

// Drag never reverses a velocity: a factor below 0, or not a number, stops it.
TEST(ParticleData, StrongDragStopsTheAxis) {
    struct Case {
        float drag;
        float dt;
        float velocity;
    };
    const Case cases[] = {
        {2.0f, 0.5f, 0.0f},  // factor exactly 0
        {3.0f, 0.5f, 0.0f},  // factor -0.5
        {1.0f, 0.5f, 5.0f},  // factor 0.5
        {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0f},
        {std::numeric_limits<float>::infinity(), 0.0f, 0.0f},  // 0 * inf is not a number
    };
    for (const Case& c : cases) {
        Sparks r{};
        get<VelocityData>(r) = {10.0f, -10.0f};
        get<DragData>(r) = {c.drag, c.drag};
        r.update(c.dt);
        EXPECT_EQ(get<VelocityData>(r).x, c.velocity) << c.drag << " " << c.dt;
        EXPECT_EQ(get<VelocityData>(r).y, -c.velocity) << c.drag << " " << c.dt;
        EXPECT_FALSE(std::signbit(get<VelocityData>(r).x));
    }
}

TEST(ParticleData, HalfSecondLifetimeEndsAfterTwoQuarterSteps) {
    catalogue::RainParticle::Particle r{};
    r.inv_lifetime = 2.0f;
    r.update(0.25f);
    EXPECT_LT(r.age, 1.0f);
    r.update(0.25f);
    EXPECT_EQ(r.age, 1.0f);
}

// A type with acceleration but no velocity component still moves.
TEST(ParticleData, AccelerationWithoutVelocityComponentMoves) {
    using T = ParticleType<LifetimeImpl<Constant>, AccelerationImpl<Constant, Constant>>;
    static_assert(std::is_same_v<T::Data, TypeList<LifetimeData, AccelerationData, VelocityData, PositionData>>);
    std::mt19937 engine;
    const T type{LifetimeImpl<Constant>{{1.0f}}, AccelerationImpl<Constant, Constant>{{2.0f}, {4.0f}}};
    T::Particle r = type.make_particle(engine);
    EXPECT_EQ(get<VelocityData>(r).x, 0.0f);
    r.update(0.5f);
    EXPECT_EQ(get<VelocityData>(r).x, 1.0f);
    EXPECT_EQ(get<VelocityData>(r).y, 2.0f);
    EXPECT_EQ(get<PositionData>(r).x, 0.5f);
    EXPECT_EQ(get<PositionData>(r).y, 1.0f);
}

}  // namespace
