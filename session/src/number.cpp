#include <session/number.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace session {

void append_float(std::string& text, float value) {
    char digits[32];
    const int length = std::snprintf(digits, sizeof digits, "%.9g", static_cast<double>(value));
    text.append(digits, static_cast<std::size_t>(length));
}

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
    // Beyond the float range: a double tells underflow from overflow.
    double wide = 0.0;
    const auto [wide_end, wide_error] = std::from_chars(first, last, wide, std::chars_format::general);
    if (wide_error != std::errc() || wide_end != last) {
        return {FloatText::out_of_range, 0.0f};
    }
    const float narrowed = static_cast<float>(wide);
    if (!std::isfinite(narrowed)) {
        return {FloatText::out_of_range, 0.0f};
    }
    return {FloatText::number, narrowed};
}

}  // namespace session
