#pragma once
// Text from a file or a command line, made safe to show in a message.

#include <string>
#include <string_view>

namespace session {

// `text` with control bytes, DEL and backslashes as \xNN, for messages.
std::string printable(std::string_view text);

// printable(text) in single quotes, as messages quote what they were given.
std::string quoted(std::string_view text);

}  // namespace session
