#pragma once
// The command line of emberfx-render, parsed into a plain value.

#include <render/float_text.h>
#include <render/limits.h>
#include <session/call.h>
#include <text/quote.h>

#include <cmdline/table.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace render {

// One NAME@X,Y:F argument: spawn NAME at surface point (x, y) right before
// the update of frame `frame` (0-based).
struct Spawn {
    std::string name;
    float x = 0.0f;
    float y = 0.0f;
    int frame = 0;

    friend bool operator==(const Spawn&, const Spawn&) = default;
};

// The kinds of file written.
enum class Format { png, gif };

// Text made safe for a message, and quoted, as the session reader shows it;
// whether a number is a time step that --dt and a session's updates take.
using session::is_time_step;
using text::printable;
using text::quoted;

// Updates a second unless --dt says otherwise.
inline constexpr int default_rate = 60;

struct Options {
    std::vector<Spawn> spawns;       // in command-line order
    int frames = 120;                // number of updates, at least 1
    float dt = 1.0f / default_rate;  // seconds per update, 0 to max_time_step
    int width = 256;                 // surface size in pixels
    int height = 256;
    int scale_power = 0;  // each surface pixel is a 2^scale_power square
    std::string out = "emberfx.png";
    int every = 0;       // 0: one picture; K: a contact sheet or animation of every K-th frame
    std::string replay;  // a session file to replay instead of spawns ("-": standard input); empty: none
    bool list = false;
    bool help = false;
    // The effects plugins to load (--effects), in command-line order.
    std::vector<std::string> effects;

    friend bool operator==(const Options&, const Options&) = default;
};

// A malformed command line. The message is one line that says what is wrong;
// the program prints it with the usage and exits with status 2.
using cmdline::UsageError;

// Parses the arguments after the program name. Throws UsageError. With
// --help or --list the spawns and the limits that involve them are not
// checked, since nothing is rendered. With --replay the spawns, --frames and
// --dt are refused (the session holds them), and the size of a contact
// sheet is left for the caller to check once the session's updates are
// counted.
Options parse_options(std::span<const std::string_view> args);

// The format of the file `out` names: GIF for a name that ends in ".gif" in
// any case, PNG for every other (standard output included).
Format output_format(std::string_view out);

// Throws UsageError if a PNG contact sheet of `tiles` pictures of the
// options' size would be larger than max_image_side or max_image_pixels.
void check_sheet_size(const Options& options, long long tiles);

// Throws UsageError if a GIF frame of the options' scaled picture would be
// larger than the format holds, max_gif_side on a side. (max_picture_side
// keeps every picture within it; this keeps it so should that limit grow.)
void check_gif_size(const Options& options);

// Parses one NAME@X,Y or NAME@X,Y:F argument. Throws UsageError.
Spawn parse_spawn(std::string_view text);

// The usage text printed by --help and after a usage error.
std::string usage();

}  // namespace render
