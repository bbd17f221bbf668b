#pragma once
// A recorded session played back a frame at a time, for a game that makes
// its calls again in place of input (ParticleGame::replay).
//
// The whole session is read and checked first; then next_frame hands out
// the calls of one recorded frame at a time: those up to and including the
// next update, in the order a recording game made them (its input's calls,
// its moves, then its update). A game that makes one frame's calls in each
// of its frames, with the recorded step in place of the one it measured,
// gets the pictures of the recording. The calls after the last update, if
// any, make a last frame without an update.

#include <session/call.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class SessionPlayer {
public:
    // The session `text`, checked line by line as session::LineReader and
    // session::read_line take it; every effect spawned or started must be
    // one of `effects`, and every ID must name a start before it. Throws
    // std::invalid_argument "line N: WHAT" for the first line that is
    // not, WHAT being the reader's message or "no such effect: 'NAME' (the
    // effects are ...)" or "ID N names no start: ...", and "the session
    // holds no calls" for one without a call.
    SessionPlayer(std::string text, std::span<const std::string_view> effects);

    // Hands the calls of the next frame to `make`, in order. False, and
    // nothing handed, once all are made: at_end() tells it before.
    bool next_frame(const std::function<void(const session::Call&)>& make);
    bool at_end() const noexcept { return position_ >= text_.size(); }

    // The session's updates and the sum of their steps in seconds: how long
    // the replay lasts at the recorded pace.
    std::uint64_t updates() const noexcept { return updates_; }
    double seconds() const noexcept { return seconds_; }

private:
    // The call on the line at position_ (nothing for a comment or an empty
    // line), position_ moved past it.
    std::optional<session::Call> next_call();
    // Moves position_ past the comments and empty lines before the next
    // call, so that at_end() is true once no call is left.
    void skip_to_call();

    std::string text_;
    std::size_t position_ = 0;  // where the first line not yet made starts
    std::uint64_t updates_ = 0;
    double seconds_ = 0.0;
};
