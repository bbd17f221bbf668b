#pragma once
// Reading a float from a piece of text, strictly: the whole text or nothing.
// The session format's reader, which the options use too.

#include <session/number.h>

namespace render {

using session::FloatRead;
using session::FloatText;
using session::read_float;

}  // namespace render
