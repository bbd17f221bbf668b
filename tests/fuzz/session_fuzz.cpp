// Fuzz target: reading a recorded session from any bytes.
//
// Any text is either refused with a message that names one of its lines
// ("fuzz:N: ...", N from 1 to the number of lines) or, when it has no call,
// with "fuzz: the session holds no calls", or read as calls; calls
// read are written out again the way flarebox writes them and must
// read back as the same calls, bit for bit.

#include "fuzz_input.h"

#include <render/session.h>
#include <session/call.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::array<std::string_view, 6> effects = {"example", "fire", "sparks", "swarm", "rain", "firework"};

FUZZ_NOT_TRACED std::vector<render::Call> calls_of(render::Session& session) {
    std::vector<render::Call> calls;
    session.replay_calls([&](const render::Call& call) { calls.push_back(call); });
    return calls;
}

FUZZ_NOT_TRACED std::string written(const std::vector<render::Call>& calls) {
    std::string text = "# written again\n";
    for (const render::Call& call : calls) {
        session::append_line(text, call);
    }
    return text;
}

FUZZ_NOT_TRACED bool same_bits(const std::vector<render::Call>& a, const std::vector<render::Call>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (std::size_t i = 0; i < a.size(); ++i) {
        const render::Call& p = a[i];
        const render::Call& q = b[i];
        if (p.kind != q.kind || p.name != q.name || bits(p.x) != bits(q.x) || bits(p.y) != bits(q.y) ||
            bits(p.dt) != bits(q.dt) || p.instance != q.instance) {
            return false;
        }
    }
    return true;
}

// The line number a refusal names, or 0.
FUZZ_NOT_TRACED std::size_t named_line(std::string_view message) {
    constexpr std::string_view prefix = "fuzz:";
    if (!message.starts_with(prefix)) {
        return 0;
    }
    std::size_t line = 0;
    std::size_t at = prefix.size();
    for (; at < message.size() && message[at] >= '0' && message[at] <= '9' && line < (std::size_t{1} << 40); ++at) {
        line = line * 10 + static_cast<std::size_t>(message[at] - '0');
    }
    return at < message.size() && message[at] == ':' ? line : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<render::Call> calls;
    try {
        render::Session session = render::parse_session(text, "fuzz", effects);
        calls = calls_of(session);
        FUZZ_CHECK(calls.size() == session.calls());
    } catch (const render::SessionError& error) {
        const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        const std::size_t line = named_line(error.what());
        FUZZ_CHECK((line >= 1 && line <= lines) ||
                   std::string_view(error.what()) == "fuzz: the session holds no calls");
        return 0;
    }
    render::Session again = render::parse_session(written(calls), "again", effects);
    FUZZ_CHECK(same_bits(calls, calls_of(again)));
    return 0;
}
