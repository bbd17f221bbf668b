#include <session/number.h>

#include <charconv>
#include <cstdio>
#include <system_error>

namespace session {

void append_float(std::string& text, float value) {
    char digits[32];
    const int length = std::snprintf(digits, sizeof digits, "%.9g", static_cast<double>(value));
    text.append(digits, static_cast<std::size_t>(length));
}

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a decimal that from_chars took, with a digit that is not 0, is
// below 1 in magnitude: the power of ten of its first such digit, plus its
// exponent, is negative. Exponents are added up saturating, far beyond what
// any float or double reaches.
bool below_one(std::string_view text) {
    constexpr long long far = 1'000'000'000'000'000LL;
    std::size_t at = text.starts_with('-') ? 1 : 0;
    long long power = 0;
    bool found = false;  // a digit other than 0 so far
    for (; at < text.size() && digit(text[at]); ++at) {
        if (found) {
            power += power < far ? 1 : 0;
        }
        found = found || text[at] != '0';
    }
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && digit(text[at]); ++at) {
            if (!found) {
                power -= power > -far ? 1 : 0;
            }
            found = found || text[at] != '0';
        }
    }
    long long exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        const bool negative = at < text.size() && text[at] == '-';
        at += at < text.size() && (text[at] == '-' || text[at] == '+') ? 1 : 0;
        for (; at < text.size() && digit(text[at]); ++at) {
            exponent = exponent < far ? exponent * 10 + (text[at] - '0') : far;
        }
        exponent = negative ? -exponent : exponent;
    }
    return power + exponent < 0;
}

}  // namespace

FloatRead read_float(std::string_view text) {
    const char* const first = text.data();
    const char* const last = text.data() + text.size();
    float value = 0.0f;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (text.empty() || end != last || (error != std::errc() && error != std::errc::result_out_of_range)) {
        return {FloatText::malformed, 0.0f};
    }
    if (error == std::errc()) {
        return {FloatText::number, value};
    }
    // Beyond the float range, too small or too large: the decimal's own
    // exponent tells which, whether or not a double could hold it.
    if (!below_one(text)) {
        return {FloatText::out_of_range, 0.0f};
    }
    double wide = 0.0;
    const auto [wide_end, wide_error] = std::from_chars(first, last, wide, std::chars_format::general);
    if (wide_error == std::errc() && wide_end == last) {
        return {FloatText::number, static_cast<float>(wide)};
    }
    return {FloatText::number, text.front() == '-' ? -0.0f : 0.0f};
}

}  // namespace session
