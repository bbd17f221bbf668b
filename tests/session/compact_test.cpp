// The compact encoding of held calls: every call comes back as it went in,
// an effect at any index among thousands, every float bit for bit, in the
// bytes the encoding promises.

#include <session/compact.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using session::Call;

Call spawn(std::string name, float x, float y) {
    return {Call::Kind::spawn, std::move(name), x, y, 0.0f};
}

Call update(float dt) {
    return {Call::Kind::update, {}, 0.0f, 0.0f, dt};
}

Call start(std::string name, float x, float y) {
    return {Call::Kind::start, std::move(name), x, y, 0.0f};
}

Call on_instance(Call::Kind kind, std::uint64_t instance, float x = 0.0f, float y = 0.0f) {
    return {kind, {}, x, y, 0.0f, instance};
}

bool same_bits(const Call& a, const Call& b) {
    return a.kind == b.kind && a.name == b.name && a.instance == b.instance &&
           std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.dt) == std::bit_cast<std::uint32_t>(b.dt);
}

TEST(CompactCalls, EveryCallComesBackInTheBytesPromised) {
    std::vector<std::string> names;
    names.reserve(20000);
    for (int i = 0; i < 20000; ++i) {
        names.push_back("effect" + std::to_string(i));
    }
    struct Case {
        Call call;
        std::size_t effect;  // of a spawn
        std::size_t bytes;
    };
    const float denormal = std::numeric_limits<float>::denorm_min();
    const std::vector<Case> cases{
        {update(0.0f), 0, 5},  // the first update has no step before it
        {update(0.0f), 0, 1},
        {update(-0.0f), 0, 5},  // another step, by its bits
        {spawn("effect0", 1.5f, -2.0f), 0, 10},
        {spawn("effect127", denormal, -denormal), 127, 10},
        {spawn("effect128", 3.0e38f, -0.0f), 128, 11},
        {update(-0.0f), 0, 1},  // a spawn between keeps the step
        {Call{}, 0, 1},         // reset
        {update(1.0f / 60), 0, 5},
        {update(1.0f / 60), 0, 1},
        {spawn("effect16383", 0.0f, 256.0f), 16383, 11},
        {spawn("effect16384", 7.0f, 8.0f), 16384, 12},
        {spawn("effect19999", std::numeric_limits<float>::max(), 1.0f), 19999, 12},
        {update(1.0f), 0, 5},
        // The calls on instances, which older encodings do not hold.
        {start("effect5", -0.0f, 2.5f), 5, 10},
        {start("effect200", 1.0f, 2.0f), 200, 11},
        {update(1.0f), 0, 1},  // a start between keeps the step
        {on_instance(Call::Kind::move, 1, denormal, -1.0f), 0, 10},
        {on_instance(Call::Kind::move, 128, 0.5f, 0.25f), 0, 11},
        {on_instance(Call::Kind::stop, 127), 0, 2},
        {on_instance(Call::Kind::remove, 16384), 0, 4},
        {on_instance(Call::Kind::remove, std::numeric_limits<std::uint64_t>::max()), 0, 11},
        {update(1.0f), 0, 1},
    };
    session::CompactCalls held;
    std::size_t total = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(held.size_of(c.call, c.effect), c.bytes) << c.call.name << " " << c.call.dt;
        held.add(c.call, c.effect);
        total += c.bytes;
        EXPECT_EQ(held.size(), total);
    }
    std::vector<Call> back;
    held.replay(names, [&](const Call& call) { back.push_back(call); });
    ASSERT_EQ(back.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(same_bits(back[i], cases[i].call)) << "call " << i << ": " << back[i].name;
    }
}

}  // namespace
