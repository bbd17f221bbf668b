/*
 * Checks a whole recorded session up front, then plays it back by reading the same text again,
 * line by line. No parsed calls are kept, so text_ and the offset position_ are the entire
 * playback state. The constructor and next_frame both end in skip_to_call, which leaves position_
 * on a line with a call or at the end of the text.
 */
#include "session_player.h"

#include <session/line_reader.h>
#include <text/quote.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

std::invalid_argument at_line(std::uint64_t line, std::string_view what) {
    return std::invalid_argument("line " + std::to_string(line) + ": " + std::string(what));
}

}  // namespace

SessionPlayer::SessionPlayer(std::string text, std::span<const std::string_view> effects) : text_(std::move(text)) {
    using Kind = session::Call::Kind;
    session::LineReader lines(text_);
    std::uint64_t calls = 0;
    std::uint64_t starts = 0;
    for (;;) {
        try {
            const std::optional<std::string_view> line = lines.next();
            if (!line) {
                break;
            }
            const std::optional<session::Call> call = session::read_line(*line);
            if (!call) {
                continue;
            }
            ++calls;
            switch (call->kind) {
            case Kind::spawn:
            case Kind::start:
                if (std::find(effects.begin(), effects.end(), call->name) == effects.end()) {
                    throw std::invalid_argument("no such effect: " + text::quoted(call->name) + " (the effects are " +
                                                text::listed(effects) + ")");
                }
                starts += call->kind == Kind::start ? 1 : 0;
                break;
            case Kind::move:
            case Kind::stop:
            case Kind::remove:
                // IDs count from 1: with two starts read so far, 2 passes and 3 throws.
                if (call->instance > starts) {
                    throw std::invalid_argument("ID " + std::to_string(call->instance) + " names no start: " +
                                                (starts == 0
                                                     ? std::string("the session has none before it")
                                                     : "the session has " + std::to_string(starts) + " before it"));
                }
                break;
            case Kind::update:
                ++updates_;
                seconds_ += static_cast<double>(call->dt);
                break;
            // The count of starts stays as it is, since IDs run on through resets.
            case Kind::reset:
                break;
            }
        } catch (const std::invalid_argument& error) {
            throw at_line(lines.line_number(), error.what());
        }
    }
    if (calls == 0) {
        throw std::invalid_argument("the session holds no calls");
    }
    skip_to_call();
}

std::optional<session::Call> SessionPlayer::next_call() {
    // Without a final '\n', find gives npos and min makes it the size: for "reset" alone, end is 5
    // and position_ becomes 6. Callers must test at_end first, as substr throws for a start beyond
    // the size.
    const std::size_t end = std::min(text_.find('\n', position_), text_.size());
    const std::string_view line = std::string_view(text_).substr(position_, end - position_);
    position_ = end + 1;
    // Checked when the player was made: read_line takes every line.
    return session::read_line(line);
}

void SessionPlayer::skip_to_call() {
    while (!at_end()) {
        // next_call moves position_ even when it finds a call, so the line's start is kept to go
        // back to.
        const std::size_t line = position_;
        if (next_call()) {
            position_ = line;
            return;
        }
    }
}

bool SessionPlayer::next_frame(const std::function<void(const session::Call&)>& make) {
    bool made = false;
    while (!at_end()) {
        const std::optional<session::Call> call = next_call();
        if (!call) {
            continue;
        }
        made = true;
        make(*call);
        if (call->kind == session::Call::Kind::update) {
            break;
        }
    }
    // Comments after the last update would otherwise keep at_end false and cost the caller a frame
    // without calls.
    skip_to_call();
    return made;
}
