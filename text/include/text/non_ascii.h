#pragma once
// What the first byte above ASCII of a text is, in words, for a message
// about text that should be plain ASCII.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace text {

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

}  // namespace text
