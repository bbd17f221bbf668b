#pragma once
// A small, strict reader of session files (what flarebox --record writes),
// and a replay of their calls through the library, for the tests.

#include <framework/surface.h>
#include <particles/simulation.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace test {

// The whole of `text` as the nearest float, finite, or nothing. Decimals
// too small for a float read as the nearest one, as the option parser takes
// them.
inline std::optional<float> session_float(std::string_view text) {
    const char* const first = text.data();
    const char* const last = text.data() + text.size();
    float value = 0.0f;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (text.empty() || end != last) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        double wide = 0.0;
        const auto [wide_end, wide_error] = std::from_chars(first, last, wide, std::chars_format::general);
        if (wide_error != std::errc() || wide_end != last) {
            return std::nullopt;
        }
        value = static_cast<float>(wide);
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

struct SessionCall {
    enum class Kind { spawn, reset, update, start, move, stop };
    Kind kind = Kind::update;
    std::string name;          // spawn, start
    float x = 0.0f;            // spawn, start, move
    float y = 0.0f;            // spawn, start, move
    float dt = 0.0f;           // update
    std::size_t instance = 0;  // move, stop: the number of the start, from 1
    std::string line;          // as written, without its '\n'
};

// The whole of `text` as a number of a start: decimal digits without a
// leading 0, at most `starts`.
inline std::optional<std::size_t> session_start(std::string_view text, std::size_t starts) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() == '0' || error != std::errc() || end != text.data() + text.size() ||
        value > starts) {
        return std::nullopt;
    }
    return value;
}

struct Session {
    std::vector<std::string> comments;  // in file order, without their '\n'
    std::vector<SessionCall> calls;
    std::vector<std::string> malformed;  // lines that are none of the above
    bool ends_with_newline = false;      // the last line is complete
};

// Reads a session; `names` are the effects a spawn may name.
inline Session read_session(std::string_view text, const std::vector<std::string_view>& names) {
    Session session;
    session.ends_with_newline = text.empty() || text.back() == '\n';
    std::size_t starts = 0;  // the starts read so far
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        if (line.front() == '#') {
            session.comments.emplace_back(line);
            continue;
        }
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        while (!rest.empty()) {
            const std::size_t start = rest.find_first_not_of(" \t");
            if (start == rest.npos) {
                break;
            }
            rest.remove_prefix(start);
            const std::size_t stop = std::min(rest.find_first_of(" \t"), rest.size());
            fields.push_back(rest.substr(0, stop));
            rest.remove_prefix(stop);
        }
        SessionCall call;
        call.line = line;
        bool ok = false;
        if (fields.size() == 4 && (fields[0] == "spawn" || fields[0] == "start")) {
            const auto x = session_float(fields[2]);
            const auto y = session_float(fields[3]);
            ok = x && y && std::find(names.begin(), names.end(), fields[1]) != names.end();
            const bool start = fields[0] == "start";
            call.kind = start ? SessionCall::Kind::start : SessionCall::Kind::spawn;
            call.name = fields[1];
            call.x = x.value_or(0.0f);
            call.y = y.value_or(0.0f);
            starts += ok && start ? 1 : 0;
        } else if (fields.size() == 4 && fields[0] == "move") {
            const auto instance = session_start(fields[1], starts);
            const auto x = session_float(fields[2]);
            const auto y = session_float(fields[3]);
            ok = instance && x && y;
            call.kind = SessionCall::Kind::move;
            call.instance = instance.value_or(0);
            call.x = x.value_or(0.0f);
            call.y = y.value_or(0.0f);
        } else if (fields.size() == 2 && fields[0] == "stop") {
            const auto instance = session_start(fields[1], starts);
            ok = instance.has_value();
            call.kind = SessionCall::Kind::stop;
            call.instance = instance.value_or(0);
        } else if (fields.size() == 1 && fields[0] == "reset") {
            call.kind = SessionCall::Kind::reset;
            ok = true;
        } else if (fields.size() == 2 && fields[0] == "update") {
            const auto dt = session_float(fields[1]);
            ok = dt && *dt >= 0.0f && *dt <= 1.0f;
            call.kind = SessionCall::Kind::update;
            call.dt = dt.value_or(0.0f);
        }
        if (ok) {
            session.calls.push_back(std::move(call));
        } else {
            session.malformed.emplace_back(line);
        }
    }
    return session;
}

// The calls of a session made on a new simulation, a prefix at a time.
class SessionReplay {
public:
    explicit SessionReplay(const std::vector<SessionCall>& calls) : calls_(calls), simulation_(create_simulation()) {}

    // Makes the calls up to, not including, calls[count]; only forward.
    void advance_to(std::size_t count) {
        for (; done_ < count && done_ < calls_.size(); ++done_) {
            const SessionCall& call = calls_[done_];
            switch (call.kind) {
            case SessionCall::Kind::spawn:
                simulation_->spawn(call.name, call.x, call.y);
                break;
            case SessionCall::Kind::reset:
                simulation_->reset();
                break;
            case SessionCall::Kind::update:
                simulation_->update(particles::Seconds(call.dt));
                break;
            case SessionCall::Kind::start:
                started_.push_back(simulation_->spawn_instance(call.name, call.x, call.y));
                break;
            case SessionCall::Kind::move:
                simulation_->move_instance(started_.at(call.instance - 1), call.x, call.y);
                break;
            case SessionCall::Kind::stop:
                simulation_->stop_instance(started_.at(call.instance - 1));
                break;
            }
        }
    }

    std::size_t done() const noexcept { return done_; }

    // The particles as drawn now on a black 256 x 256 surface.
    fw::Surface surface() const {
        fw::Surface surface(256, 256, fw::Color());
        simulation_->draw(surface);
        return surface;
    }

private:
    const std::vector<SessionCall>& calls_;
    particles::SimulationHandle simulation_;
    std::vector<particles::InstanceHandle> started_;  // by the number of their start, from 1
    std::size_t done_ = 0;
};

// The surface after the first `count` calls of a session, replayed from the
// start.
inline fw::Surface replayed_surface(const std::vector<SessionCall>& calls, std::size_t count) {
    SessionReplay replay(calls);
    replay.advance_to(count);
    return replay.surface();
}

}  // namespace test
