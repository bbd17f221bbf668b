#pragma once
// Text from a file or a command line, made safe to show in a message.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace session {

// `text` with control bytes, DEL, backslashes and every byte above ASCII as
// \xNN, for messages: nothing in it can move the cursor, change the
// direction of the text or hide on a terminal.
std::string printable(std::string_view text);

// The most bytes of a text that a quote shows.
inline constexpr std::size_t max_quoted_bytes = 64;

// printable(text) in single quotes, as messages quote what they were given;
// of a text longer than max_quoted_bytes only its start, followed by
// " (cut at 64 of N bytes)".
std::string quoted(std::string_view text);

// The first byte above ASCII in a text and what it starts.
struct NonAscii {
    std::size_t at;    // its offset, from 0
    std::string what;  // "a byte-order mark (U+FEFF)", "the character U+00E9",
                       // "the byte \xff (not UTF-8)"
};

// The first byte of `text` above 0x7f, if there is one. A character that
// shows nothing, shows as a plain space, or changes the direction of the
// text (marks, overrides, isolates) is named; any other UTF-8 character is
// given by its code point, and a byte that starts no UTF-8 character as
// itself.
std::optional<NonAscii> first_non_ascii(std::string_view text);

}  // namespace session
