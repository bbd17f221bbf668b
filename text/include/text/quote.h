#pragma once
// Text from a file, a command line or a plugin, made safe to show in a
// message: nothing in it can move the cursor, change the direction of the
// text, hide on a terminal or make a message run on for pages.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace text {

// The most bytes of a text that an excerpt or a quote shows.
inline constexpr std::size_t max_quoted_bytes = 64;

// Appends `text` to `out` with every control byte, DEL, backslash and byte
// above ASCII, and every byte of `also`, written as \xNN (two lower-case
// hexadecimal digits). The one escape of the project: messages, quotes and
// the session format's names all go through it.
void append_escaped(std::string& out, std::string_view text, std::string_view also = {});

// `text` escaped, whole: for what a message must show whole, a file's name.
std::string printable(std::string_view text);

// printable() of at most the first max_quoted_bytes bytes of `text`; of a
// longer text, followed by " (cut at 64 of N bytes)".
std::string excerpt(std::string_view text);

// excerpt() in quotes, as messages quote what they were given: 'text'. In
// double quotes a double quote of the text is escaped too; in single quotes
// a single quote is shown as it is.
std::string quoted(std::string_view text, char quote = '\'');

// The most items a list in a message names.
inline constexpr std::size_t max_listed = 32;

// excerpt() of each of the first max_listed `items`, joined by ", ", and
// " and N more" for the rest: a list of names in a message stays a line.
std::string listed(std::span<const std::string_view> items);

}  // namespace text
