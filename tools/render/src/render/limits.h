#pragma once
// The limits of emberfx-render's options and of the files it writes. The
// checks, their messages and the usage text are all built from these.

#include <session/call.h>

namespace render {

// Longest side of one (scaled) picture, in pixels.
inline constexpr int max_picture_side = 4096;
// Largest --scale: each surface pixel is at most a 2^max_scale_power square.
inline constexpr int max_scale_power = 3;
// Largest --dt, in seconds: one update may not jump further than this, in an
// option as in a session.
inline constexpr float max_time_step = session::max_time_step;

// Most pixels a PNG contact sheet may hold: it is built whole in memory.
inline constexpr long long max_image_pixels = 1LL << 26;
// Longest side of a PNG contact sheet: the most rows and columns the PNG
// library writes.
inline constexpr long long max_image_side = 1000000;

// Longest side of a GIF's frames: the format holds 16 bits.
inline constexpr int max_gif_side = 65535;
// Most colours a GIF's colour table holds.
inline constexpr int max_gif_colors = 256;
// Shortest delay a frame of an animation is given, in GIF's units of
// 1/100 s. Viewers take 0 to mean "as fast as possible", and browsers show
// a frame of delay 0 or 1 for 1/10 s instead, so 2 is the least delay that
// is shown as written.
inline constexpr int min_gif_delay = 2;
// Longest delay the file format holds.
inline constexpr int max_gif_delay = 65535;

}  // namespace render
