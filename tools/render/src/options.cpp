/*
 * Turns the command line into a checked Options, or throws UsageError with the reason.
 * parse_options runs the option table over the arguments: each entry stores its value in a Parsed,
 * and an operand goes through parse_spawn. A value is checked alone as it is read; checks that
 * weigh options against each other wait until all are in, because options may come in any order.
 * The usage text draws its option list from the same table and limits, so help and parser stay in
 * step. Effect names and session contents are not looked at here; main does that later.
 */
#include <render/float_text.h>
#include <render/options.h>
#include <render/session.h>
#include <render/sheet.h>

#include <cmdline/table.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace render {

namespace {

// `value` in the fewest digits that read back as it, as the usage shows a
// limit.
std::string shortest(float value) {
    // to_chars writes no terminating zero, so the string is built from the range up to `end`. The
    // shortest form of a float is well under 32 characters; std::to_string only serves the error
    // branch.
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::to_string(value);
}

// `hundredths` of a second in seconds, as "655.35".
std::string seconds(int hundredths) {
    // The remainder is padded by hand to two digits: 65535 gives 655 and 35, so "655.35", while
    // 1005 gives 10 and 5 and needs the ".0" to become "10.05" rather than "10.5".
    const int cents = hundredths % 100;
    return std::to_string(hundredths / 100) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

// The sides a surface may have, in pixels.
constexpr cmdline::Range side_range{1, max_picture_side};

// Text that is no number and a number outside the limits get different messages, so the malformed
// case is tested first. is_time_step is given the whole FloatRead, not just the value, and
// read.value is used only once it has passed.
float time_step(std::string_view text) {
    const FloatRead read = read_float(text);
    if (read.kind == FloatText::malformed) {
        throw UsageError("--dt: not a number: " + quoted(text));
    }
    if (!is_time_step(read)) {
        throw UsageError("--dt must be from 0 to " + shortest(max_time_step) + " seconds, not " + quoted(text));
    }
    return read.value;
}

// Splits at the first 'x': "128x64" has it at index 3, which leaves "128" and "64". A missing 'x'
// makes both sides nullopt, so it ends in the same message as a side that is not a whole number.
// Nothing is stored until both sides pass, so a failure leaves `options` as it was.
void size(std::string_view text, Options& options) {
    const std::size_t cross = text.find('x');
    const std::optional<int> width = cross == text.npos ? std::nullopt : cmdline::whole_number(text.substr(0, cross));
    const std::optional<int> height = cross == text.npos ? std::nullopt : cmdline::whole_number(text.substr(cross + 1));
    if (!width || !height) {
        throw UsageError("--size: expected WxH, not " + quoted(text));
    }
    const auto fits = [](int side) { return side >= side_range.min && side <= side_range.max; };
    if (!fits(*width) || !fits(*height)) {
        throw UsageError("--size: W and H must be from " + std::to_string(side_range.min) + " to " +
                         std::to_string(side_range.max) + ", not " + quoted(text));
    }
    options.width = *width;
    options.height = *height;
}

// The checks that involve several options at once, made after all are read.
void check_limits(const Options& options) {
    // An empty replay name stands for no replay throughout the program; file_name() keeps an empty
    // one from being given.
    const bool replay = !options.replay.empty();
    if (!replay && options.spawns.empty()) {
        throw UsageError("no spawn given");
    }
    // Frames count from 0, so with 120 frames the last one a spawn may name is 119. For a replay
    // the loop has nothing to visit, as parse_options has already refused spawns beside it.
    for (const Spawn& spawn : options.spawns) {
        if (spawn.frame >= options.frames) {
            throw UsageError("spawn at frame " + std::to_string(spawn.frame) + " is not before the last of " +
                             std::to_string(options.frames) + " frames");
        }
    }
    // With --every 20 and --frames 10 no update would ever be pictured, and the tile count below
    // would be 0. A replay is left out because its number of updates is unknown until the session
    // is read; main compares the two then, through check_replay.
    if (!replay && options.every > options.frames) {
        throw UsageError("--every " + std::to_string(options.every) + " is more than --frames " +
                         std::to_string(options.frames));
    }
    // Each surface pixel becomes a square of this side, so --scale 2 turns 128x128 into 512x512.
    // The power was held to scale_range when it was read, which keeps the shift valid.
    const int scale = 1 << options.scale_power;
    if (options.width * scale > max_picture_side || options.height * scale > max_picture_side) {
        throw UsageError("the scaled picture would be " + std::to_string(options.width * scale) + "x" +
                         std::to_string(options.height * scale) + ", more than " + std::to_string(max_picture_side) +
                         " on a side");
    }
    // The format decides what --every means: for a GIF it spaces the animation's pictures, so the
    // sheet limits do not apply. Otherwise the division drops a remainder: 100 frames with --every
    // 30 give 3 tiles, and the last 10 updates get none. The test for more than 0 also keeps the
    // division from a zero divisor when --every was not given.
    if (output_format(options.out) == Format::gif) {
        check_gif_size(options);
    } else if (!replay && options.every > 0) {
        check_sheet_size(options, options.frames / options.every);
    }
}

// What the command line gives, with what is given once the options are
// read.
struct Parsed {
    // The flags are kept beside the options because the values alone cannot tell: --frames given
    // with its default number looks the same as no --frames, yet a replay must refuse it.
    Options options;
    bool frames_given = false;
    bool dt_given = false;
};

// The value of an option that names a file; never empty.
std::string file_name(std::string_view name, std::string_view value) {
    // Without this, "--replay=" would store an empty name and be taken for a run without a replay.
    if (value.empty()) {
        throw UsageError(std::string(name) + " needs a file name");
    }
    return std::string(value);
}

// These ranges serve both the parser and the help text. Starting every_range at 1 leaves 0 free to
// mean that no --every was given, which is how check_limits reads it.
constexpr cmdline::Range frames_range{1, std::numeric_limits<int>::max()};
constexpr cmdline::Range scale_range{0, max_scale_power};
constexpr cmdline::Range every_range{1, std::numeric_limits<int>::max()};

// The table is built on the first call and shared by later ones, both for parsing and for usage().
// Its `take` functions capture nothing and write only to the Parsed they are handed, so one table
// can serve any number of parses. Defaults and limits in the help come from the constants the
// checks use; a new option needs an entry here and, if it depends on others, a check in
// check_limits or parse_options.
const cmdline::Table<Parsed>& options_table() {
    const Options defaults;
    const std::string side = std::to_string(max_picture_side);
    static const cmdline::Table<Parsed> table{
        .options =
            {
                {
                    .name = "--frames",
                    .value = "N",
                    .help = "number of updates, at least " + std::to_string(frames_range.min) + " (default " +
                            std::to_string(defaults.frames) + ")",
                    .take =
                        [](Parsed& parsed, std::string_view name, std::string_view value) {
                            parsed.options.frames = cmdline::whole_number(name, value, frames_range);
                            parsed.frames_given = true;
                        },
                },
                {
                    .name = "--dt",
                    .value = "SECONDS",
                    .help = "time step of every update, 0 to " + shortest(max_time_step) + " (default 1/" +
                            std::to_string(default_rate) + ")",
                    .take =
                        [](Parsed& parsed, std::string_view, std::string_view value) {
                            // time_step throws on a bad value, so dt_given is set only for a step
                            // that was accepted.
                            parsed.options.dt = time_step(value);
                            parsed.dt_given = true;
                        },
                },
                {
                    .name = "--size",
                    .value = "WxH",
                    .help = "surface size, each side " + std::to_string(side_range.min) + " to " +
                            std::to_string(side_range.max) + " (default " + std::to_string(defaults.width) + "x" +
                            std::to_string(defaults.height) + ")",
                    .take = [](Parsed& parsed, std::string_view,
                               std::string_view value) { size(value, parsed.options); },
                },
                {
                    .name = "--scale",
                    .value = "P",
                    .help = "draw each surface pixel as a 2^P square, P from " + std::to_string(scale_range.min) +
                            " to " + std::to_string(scale_range.max) + " (default " +
                            std::to_string(defaults.scale_power) + "); the scaled picture is at most " + side +
                            " pixels on a side",
                    .take =
                        [](Parsed& parsed, std::string_view name, std::string_view value) {
                            parsed.options.scale_power = cmdline::whole_number(name, value, scale_range);
                        },
                },
                {
                    .name = "--out",
                    .value = "FILE",
                    .help = "the file to write (default " + defaults.out +
                            "; - or /dev/stdout for standard output): a GIF if FILE ends in .gif in any case, a PNG "
                            "otherwise",
                    .take = [](Parsed& parsed, std::string_view name,
                               std::string_view value) { parsed.options.out = file_name(name, value); },
                },
                {
                    .name = "--every",
                    .value = "K",
                    .help = "write a contact sheet instead: the picture after K, 2K, ... updates, up to --frames "
                            "(or the session's updates), in rows of at most " +
                            std::to_string(sheet_columns) + ", each labelled with its frame number; at most " +
                            std::to_string(max_image_pixels) +
                            " pixels in all. To a GIF: an animation of the same pictures, unlabelled, each shown "
                            "for its K updates' time, rounded to 1/100 s on the running total, so that it lasts "
                            "the run's time; a frame shorter than " +
                            std::to_string(min_gif_delay) + "/100 s is merged into the next, one longer than " +
                            seconds(max_gif_delay) + " s repeated; looping forever",
                    .take =
                        [](Parsed& parsed, std::string_view name, std::string_view value) {
                            parsed.options.every = cmdline::whole_number(name, value, every_range);
                        },
                },
                {
                    .name = "--replay",
                    .value = "FILE",
                    .help = "replay a session that flarebox --record wrote (- for standard input) on a fresh "
                            "simulation instead of spawns; its updates are the frames, so --frames and --dt are "
                            "not given. One call a line: spawn NAME X Y, reset, or update DT; a line starting "
                            "with # is a comment. A regular file is read twice, a pipe's calls are held: at most " +
                            std::to_string(max_held_bytes >> 20) + " MiB of them",
                    .take = [](Parsed& parsed, std::string_view name,
                               std::string_view value) { parsed.options.replay = file_name(name, value); },
                },
                {
                    .name = "--effects",
                    .value = "FILE",
                    .help = "add the effects of the plugin FILE (a shared object built with "
                            "emberfx_add_effects_plugin) after the library's; repeatable, in order. Loading a "
                            "plugin runs its code: only the files named with --effects are loaded, never one that "
                            "a session names. A session recorded with plugins names them in its first lines",
                    .take = [](Parsed& parsed, std::string_view name,
                               std::string_view value) { parsed.options.effects.push_back(file_name(name, value)); },
                    .repeat = cmdline::Repeat::added,
                },
                {
                    .name = "--list",
                    .value = "",
                    .help = "print the effect names, the plugins' after the library's, and exit",
                    .take = [](Parsed& parsed, std::string_view, std::string_view) { parsed.options.list = true; },
                },
                {
                    .name = "--help",
                    .value = "",
                    .help = "print this text and exit",
                    .take = [](Parsed& parsed, std::string_view, std::string_view) { parsed.options.help = true; },
                },
            },
        .operand = [](Parsed& parsed, std::string_view arg) { parsed.options.spawns.push_back(parse_spawn(arg)); },
        .needs = "a value",
    };
    return table;
}

}  // namespace

// Looks at the last four characters only: "show.GIF" is a GIF, and so is a bare ".gif", while "-"
// is too short and means PNG. Standard output therefore gets a PNG under that name.
Format output_format(std::string_view out) {
    constexpr std::string_view gif = ".gif";
    if (out.size() < gif.size()) {
        return Format::png;
    }
    const std::string_view end = out.substr(out.size() - gif.size());
    const bool same = std::equal(end.begin(), end.end(), gif.begin(), [](char a, char b) {
        // Only A to Z are folded, by hand, so the result does not depend on the locale and bytes
        // outside ASCII compare as they are.
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
    return same ? Format::gif : Format::png;
}

// Tiles are parted by a line one pixel wide, with none after the last: three columns of 128 pixels
// take 3 * 129 - 1 = 386. Rows are rounded up so that a partly filled last row counts whole.
// `tiles` must be at least 1, which check_limits ensures by refusing an --every above --frames.
// The sums are in long long because many tiles of a large picture can pass the range of int.
void check_sheet_size(const Options& options, long long tiles) {
    const long long scale = 1LL << options.scale_power;
    const long long columns = std::min<long long>(tiles, sheet_columns);
    const long long rows = (tiles + sheet_columns - 1) / sheet_columns;
    const long long sheet_width = columns * (options.width * scale + 1) - 1;
    const long long sheet_height = rows * (options.height * scale + 1) - 1;
    // Tested before the pixel count, so that the product below is never more than the square of
    // max_image_side.
    if (sheet_width > max_image_side || sheet_height > max_image_side) {
        throw UsageError("the contact sheet would be " + std::to_string(sheet_width) + "x" +
                         std::to_string(sheet_height) + ", more than " + std::to_string(max_image_side) + " on a side");
    }
    const long long pixels = sheet_width * sheet_height;
    if (pixels > max_image_pixels) {
        throw UsageError("the contact sheet would have " + std::to_string(tiles) + " tiles and " +
                         std::to_string(pixels) + " pixels, more than " + std::to_string(max_image_pixels));
    }
}

// Needs only the size of one scaled picture, not the number of pictures, so check_limits can call
// it for a replay too, before the session is read.
void check_gif_size(const Options& options) {
    const long long scale = 1LL << options.scale_power;
    const long long width = options.width * scale;
    const long long height = options.height * scale;
    if (width > max_gif_side || height > max_gif_side) {
        throw UsageError("the GIF would be " + std::to_string(width) + "x" + std::to_string(height) + ", more than " +
                         std::to_string(max_gif_side) + " on a side");
    }
}

// Takes the text apart from the outside in: "sparks@60,100:120" splits at '@' into "sparks" and
// "60,100:120", then at ':' into frame 120 and "60,100", then at ',' into X 60 and Y 100. Whether
// the effect exists is not asked here, since plugins may still add names; main checks that once
// they are loaded.
Spawn parse_spawn(std::string_view text) {
    // Builds the error and leaves the throw to the caller, so each failing branch visibly ends the
    // parse.
    const auto bad = [&](std::string_view why) {
        return UsageError("bad spawn " + quoted(text) + ": " + std::string(why));
    };
    // The name is everything before the last '@', so the numbers never
    // contain one and a name could.
    const std::size_t at = text.rfind('@');
    if (at == text.npos) {
        throw bad("expected NAME@X,Y or NAME@X,Y:F");
    }
    Spawn spawn;
    spawn.name = std::string(text.substr(0, at));
    // "@128,40" gets this far with its '@' at index 0.
    if (spawn.name.empty()) {
        throw bad("the name is empty");
    }
    std::string_view point = text.substr(at + 1);
    // The frame is cut off before the point is split, or its colon would end up in the text of Y.
    // Without a colon spawn.frame keeps its default. The upper limit is left to check_limits,
    // because --frames may still follow this spawn on the command line.
    if (const std::size_t colon = point.find(':'); colon != point.npos) {
        const std::optional<int> frame = cmdline::whole_number(point.substr(colon + 1));
        if (!frame || *frame < 0) {
            throw bad("the frame must be a whole number from 0");
        }
        spawn.frame = *frame;
        point = point.substr(0, colon);
    }
    const std::size_t comma = point.find(',');
    if (comma == point.npos) {
        throw bad("expected NAME@X,Y or NAME@X,Y:F");
    }
    const FloatRead x = read_float(point.substr(0, comma));
    const FloatRead y = read_float(point.substr(comma + 1));
    // Both coordinates are tested for one fault before the next, so "1e99,abc" is reported as not
    // decimal although its X is also too large for a float.
    if (x.kind == FloatText::malformed || y.kind == FloatText::malformed) {
        throw bad("X and Y must be decimal numbers");
    }
    if (x.kind == FloatText::out_of_range || y.kind == FloatText::out_of_range) {
        throw bad("X and Y are out of the range of a float");
    }
    // The kinds tested above do not speak of infinity or NaN, so the values themselves are tested
    // before they can reach the simulation.
    if (!std::isfinite(x.value) || !std::isfinite(y.value)) {
        throw bad("X and Y must be finite");
    }
    // A point outside the surface is accepted; main only warns of it.
    spawn.x = x.value;
    spawn.y = y.value;
    return spawn;
}

// The order matters: the table fills `parsed`, then conflicts with --replay are refused, then
// check_limits runs and may rely on a replay having no spawns.
Options parse_options(std::span<const std::string_view> args) {
    Parsed parsed;
    cmdline::parse(options_table(), args, parsed);
    const Options& options = parsed.options;
    // --help and --list skip both groups of checks, so that "--list" alone is not refused for
    // lacking a spawn. Each value is still checked as it is read, so "--help --frames 0" fails.
    if (!options.help && !options.list && !options.replay.empty()) {
        // What a session holds cannot be given beside it.
        if (!options.spawns.empty()) {
            throw UsageError("--replay takes no spawns: the session holds them");
        }
        if (parsed.frames_given) {
            throw UsageError("--replay takes no --frames: the session's updates are the frames");
        }
        if (parsed.dt_given) {
            throw UsageError("--replay takes no --dt: the session holds each update's time step");
        }
    }
    if (!options.help && !options.list) {
        check_limits(options);
    }
    return options;
}

// The option list follows the table by itself; the synopsis, examples and exit statuses are plain
// text and have to be kept in step by hand with the parser and with what main returns.
std::string usage() {
    return "usage: emberfx-render [options] SPAWN...\n"
           "       emberfx-render [options] --replay FILE\n"
           "Runs the emberfx effects without a window and writes a PNG picture or a GIF animation.\n"
           "\n"
           "SPAWN is NAME@X,Y or NAME@X,Y:F: spawn the effect NAME at surface point (X, Y)\n"
           "(x to the right, y upward, in pixels) right before the update of frame F\n"
           "(0-based, default 0, below --frames). Spawns of one frame happen in the order given.\n"
           "\n"
           "options (a value is the argument after its option, or follows '=': --out=FILE):\n" +
           cmdline::list(options_table()) +
           "\n"
           "examples:\n"
           "  emberfx-render fire@128,40                 fire after 2 s, in emberfx.png\n"
           "  emberfx-render --frames 300 --scale 1 --out show.png firework@128,60 sparks@60,100:120\n"
           "  emberfx-render --every 20 --size 128x128 --out sheet.png rain@100,120\n"
           "  emberfx-render --every 2 --size 128x128 --scale 1 --out fire.gif fire@64,20\n"
           "  emberfx-render --replay session.txt --every 2 --out session.gif\n"
           "\n"
           "Exit status: 0 done, 1 unknown effect or failure to write, 2 bad command line,\n"
           "session file or effects plugin.\n";
}

}  // namespace render
