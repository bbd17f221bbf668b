#pragma once
// Floats in session lines: written so that they read back as the same float,
// read strictly (the whole text or nothing).

#include <string>
#include <string_view>

namespace session {

// Appends `value` as "%.9g" writes it: nine significant digits read back as
// the same float, denormals included.
void append_float(std::string& text, float value);

// What reading a float made of a piece of text.
enum class FloatText { number, malformed, out_of_range };

struct FloatRead {
    FloatText kind;
    float value;
};

// The whole of `text` as the nearest float. Infinities and NaN parse here;
// callers that need finite values check for them. Every decimal too small
// for a float, however small, is taken as the nearest one (0, with the
// decimal's sign, or the smallest there is); one too large for a float is
// out of range.
FloatRead read_float(std::string_view text);

}  // namespace session
