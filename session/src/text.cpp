/*
 * Makes text printable by writing control bytes and backslashes as \xNN, and can put the result in
 * single quotes.
 */
#include <session/text.h>

namespace session {

std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 0xf];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string quoted(std::string_view text) {
    std::string shown = "'";
    shown += printable(text);
    shown += '\'';
    return shown;
}

}  // namespace session
