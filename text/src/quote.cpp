/*
 * Escapes text for messages and limits its length. append_escaped() does the escaping for all the
 * rest. append_excerpt() adds the cut and the closing quote for excerpt(), quoted() and listed(),
 * while printable() escapes the whole text.
 */
#include <text/quote.h>

namespace text {

void append_escaped(std::string& out, std::string_view text, std::string_view also) {
    static constexpr char hex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || c == '\\' || also.find(c) != std::string_view::npos) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
}

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    append_escaped(shown, text);
    return shown;
}

namespace {

void append_excerpt(std::string& out, std::string_view text, std::string_view also, char close) {
    // The cut counts bytes before escaping, so 64 bytes can show as up to 256 characters, and no
    // escape is split.
    append_escaped(out, text.substr(0, max_quoted_bytes), also);
    // '\0' stands for no closing quote. The quote goes before the note on the cut, which is thus
    // read as outside the text.
    if (close != '\0') {
        out += close;
    }
    if (text.size() > max_quoted_bytes) {
        out += " (cut at " + std::to_string(max_quoted_bytes) + " of " + std::to_string(text.size()) + " bytes)";
    }
}

}  // namespace

std::string excerpt(std::string_view text) {
    std::string shown;
    append_excerpt(shown, text, {}, '\0');
    return shown;
}

std::string quoted(std::string_view text, char quote) {
    std::string shown(1, quote);
    const char also[] = {quote, '\0'};
    append_excerpt(shown, text, quote == '"' ? std::string_view(also, 1) : std::string_view(), quote);
    return shown;
}

std::string listed(std::span<const std::string_view> items) {
    std::string shown;
    for (std::size_t i = 0; i < items.size() && i < max_listed; ++i) {
        shown += i == 0 ? "" : ", ";
        append_excerpt(shown, items[i], {}, '\0');
    }
    // With 40 items, 32 are shown, followed by " and 8 more".
    if (items.size() > max_listed) {
        shown += " and " + std::to_string(items.size() - max_listed) + " more";
    }
    return shown;
}

}  // namespace text
