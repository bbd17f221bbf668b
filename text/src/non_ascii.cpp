/*
 * Finds the first byte above 0x7f in a text and puts it into words. The scan stops at that byte,
 * and decode_utf8() tries to read one character there. When that fails, the raw byte is reported
 * in escaped form. When it succeeds, the code point is looked up in named_characters, and a match
 * there is preferred to the plain U+ form.
 */
#include <text/non_ascii.h>
#include <text/quote.h>

#include <cstdint>
#include <cstdio>
#include <utility>

namespace text {

namespace {

// The code point of the UTF-8 character at the start of `text`, and its
// length; nothing for a byte that starts no character (a continuation byte,
// a sequence cut short, overlong or beyond U+10FFFF, a surrogate).
std::optional<std::pair<std::uint32_t, std::size_t>> decode_utf8(std::string_view text) {
    // The step through unsigned char matters where char is signed: 0xe9 converted directly would
    // become 0xffffffe9 and miss the lead ranges below.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
    // `text` must not be empty, as byte() does not check its index; first_non_ascii() calls this
    // only with at least one byte left.
    const std::uint32_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if (lead >= 0xc0 && lead < 0xe0) {
        length = 2;
        code = lead & 0x1f;
        least = 0x80;
    } else if (lead >= 0xe0 && lead < 0xf0) {
        length = 3;
        code = lead & 0x0f;
        least = 0x800;
    } else if (lead >= 0xf0 && lead < 0xf8) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        // Continuation bytes (0x80 to 0xbf) and 0xf8 to 0xff end up here.
        return std::nullopt;
    }
    // Has to come before the loop, which reads up to text[length - 1].
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: for c3 a9, 0x03 moves up to 0xc0 and 0x29 joins
        // it, giving U+00E9.
        code = (code << 6) | (byte(i) & 0x3f);
    }
    // `least` catches overlong forms: c0 af decodes to 0x2f, below the 0x80 that a two-byte
    // sequence must reach.
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        return std::nullopt;
    }
    return std::pair{code, length};
}

// Both ends are included, so a single character has `first` equal to `last`.
struct Named {
    std::uint32_t first;
    std::uint32_t last;
    std::string_view name;
};

// Characters that a terminal shows as nothing or as a plain space, or that
// reorder the text around them.
constexpr Named named_characters[] = {
    {0x0080, 0x009f, "a control character"},
    {0x00a0, 0x00a0, "a no-break space"},
    {0x00ad, 0x00ad, "a soft hyphen"},
    {0x061c, 0x061c, "an Arabic letter mark"},
    {0x1680, 0x1680, "an ogham space mark"},
    {0x180e, 0x180e, "a Mongolian vowel separator"},
    {0x2000, 0x200a, "a space"},
    {0x200b, 0x200b, "a zero-width space"},
    {0x200c, 0x200c, "a zero-width non-joiner"},
    {0x200d, 0x200d, "a zero-width joiner"},
    {0x200e, 0x200e, "a left-to-right mark"},
    {0x200f, 0x200f, "a right-to-left mark"},
    {0x2028, 0x2028, "a line separator"},
    {0x2029, 0x2029, "a paragraph separator"},
    {0x202a, 0x202a, "a left-to-right embedding"},
    {0x202b, 0x202b, "a right-to-left embedding"},
    {0x202c, 0x202c, "a pop directional formatting"},
    {0x202d, 0x202d, "a left-to-right override"},
    {0x202e, 0x202e, "a right-to-left override"},
    {0x202f, 0x202f, "a narrow no-break space"},
    {0x205f, 0x205f, "a mathematical space"},
    {0x2060, 0x2060, "a word joiner"},
    {0x2061, 0x2064, "an invisible operator"},
    {0x2066, 0x2066, "a left-to-right isolate"},
    {0x2067, 0x2067, "a right-to-left isolate"},
    {0x2068, 0x2068, "a first strong isolate"},
    {0x2069, 0x2069, "a pop directional isolate"},
    {0x2212, 0x2212, "a minus sign"},
    {0x3000, 0x3000, "an ideographic space"},
    {0xfeff, 0xfeff, "a byte-order mark"},
};

std::string code_point(std::uint32_t code) {
    char text[16];
    // Pads to four digits and grows beyond that when needed (U+00E9, U+10FFFF). The longest result
    // from a decoded character is eight characters, so the buffer is not outgrown.
    const int length = std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace

std::optional<NonAscii> first_non_ascii(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) {
        ++at;
    }
    if (at == text.size()) {
        return std::nullopt;
    }
    const auto decoded = decode_utf8(text.substr(at));
    if (!decoded) {
        return NonAscii{at, "the byte " + printable(text.substr(at, 1)) + " (not UTF-8)"};
    }
    const std::uint32_t code = decoded->first;
    // The ranges do not overlap, so the order of the table does not affect the result.
    for (const Named& named : named_characters) {
        if (code >= named.first && code <= named.last) {
            return NonAscii{at, std::string(named.name) + " (" + code_point(code) + ")"};
        }
    }
    return NonAscii{at, "the character " + code_point(code)};
}

}  // namespace text
