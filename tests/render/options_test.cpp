/*
 * Argument lists go through parse_options, and the result is compared as a whole Options value, or
 * a UsageError with a given message is expected. Comparing whole values means that an option which
 * disturbs an unrelated field fails too. The later tests also call output_format, check_gif_size
 * and check_sheet_size directly, with values the command line would refuse. The tests share no
 * state, and nothing is rendered.
 */
#include <render/options.h>

#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <limits>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

using render::Options;
using render::parse_options;
using render::Spawn;
using render::UsageError;

namespace {

// Taking a vector lets the tests pass a braced list of literals. The views don't own their text,
// which must outlive the call.
Options parse(std::vector<std::string_view> args) {
    return parse_options(args);
}

}  // namespace

// `expected` starts as a default Options and gets only the spawn, so the first comparison shows
// that parsing leaves the other fields alone. The checks after it pin the defaults themselves,
// which that comparison can't do as both sides would change together.
TEST(Options, DefaultsWithOneSpawn) {
    Options expected;
    expected.spawns = {Spawn{"fire", 128.0f, 20.0f, 0}};
    EXPECT_EQ(parse({"fire@128,20"}), expected);
    EXPECT_EQ(expected.frames, 120);
    EXPECT_EQ(expected.dt, 1.0f / 60.0f);
    EXPECT_EQ(expected.width, 256);
    EXPECT_EQ(expected.height, 256);
    EXPECT_EQ(expected.scale_power, 0);
    EXPECT_EQ(expected.out, "emberfx.png");
    EXPECT_EQ(expected.every, 0);
}

TEST(Options, SpawnsKeepTheirOrderAndReadDecimalsAsFloat) {
    const Options options = parse({"rain@-10.5,250.25:3", "fire@0.1,1e2", "swarm@1,2:0", "odd@name@3,4:119"});
    // The name ends at the last '@', so "odd@name@3,4:119" is odd@name at 3,4. Frame 119 is the
    // latest that the default 120 frames allow, and a spawn without ":F" starts at frame 0. 0.1
    // must equal 0.1f exactly.
    const std::vector<Spawn> expected{
        {"rain", -10.5f, 250.25f, 3},
        {"fire", 0.1f, 100.0f, 0},
        {"swarm", 1.0f, 2.0f, 0},
        {"odd@name", 3.0f, 4.0f, 119},
    };
    EXPECT_EQ(options.spawns, expected);
}

TEST(Options, EveryOptionInBothForms) {
    struct Case {
        std::vector<std::string_view> args;
        // Makes the change that the arguments should cause to an otherwise default Options.
        std::function<void(Options&)> expect;
    };
    // Several cases sit on a limit that is still accepted: a time step of 0 and of 1, a side of
    // 4096, 512 scaled by 2^3 to 4096, and --every equal to the number of frames. "--out=x=y.png"
    // is split at the first '=' only, and an option given twice takes its last value.
    const std::vector<Case> cases{
        {{"--frames", "7"}, [](Options& o) { o.frames = 7; }},
        {{"--frames=7"}, [](Options& o) { o.frames = 7; }},
        {{"--dt", "0.1"}, [](Options& o) { o.dt = 0.1f; }},
        {{"--dt=0"}, [](Options& o) { o.dt = 0.0f; }},
        {{"--dt", "1"}, [](Options& o) { o.dt = 1.0f; }},
        {{"--size", "3x40"}, [](Options& o) { o.width = 3, o.height = 40; }},
        {{"--size=4096x1"}, [](Options& o) { o.width = 4096, o.height = 1; }},
        {{"--scale", "3", "--size", "512x512"}, [](Options& o) { o.scale_power = 3, o.width = o.height = 512; }},
        {{"--out", "a/b.png"}, [](Options& o) { o.out = "a/b.png"; }},
        {{"--out=x=y.png"}, [](Options& o) { o.out = "x=y.png"; }},
        {{"--every", "120"}, [](Options& o) { o.every = 120; }},
        {{"--every=1", "--frames", "1"}, [](Options& o) { o.every = 1, o.frames = 1; }},
        {{"--frames", "5", "--frames", "9"}, [](Options& o) { o.frames = 9; }},
    };
    for (const Case& c : cases) {
        // A copy, since the case is const; the spawn is added because parsing without one fails.
        std::vector<std::string_view> args = c.args;
        args.push_back("fire@1,2");
        Options expected;
        expected.spawns = {Spawn{"fire", 1.0f, 2.0f, 0}};
        c.expect(expected);
        EXPECT_EQ(parse(args), expected) << "args: " << testing::PrintToString(c.args);
    }
}

// A spawn at frame 5 of 1 would be refused if a picture were to be made, but passes with --list.
// The bad --frames after --help shows that --help doesn't end the parsing.
TEST(Options, HelpAndListNeedNoSpawn) {
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"--list"}).list);
    // Nothing is rendered, so the checks that involve spawns are skipped...
    EXPECT_TRUE(parse({"--list", "--frames", "1", "fire@1,1:5"}).list);
    // ...but every argument must still be well-formed.
    test::expect_error<UsageError>([] { parse({"--help", "--frames", "x"}); }, "--frames: not a whole number: 'x'");
}

// Checks that involve more than one option use the final values, whatever the order of the
// arguments: "--scale 3 --size 513x8" is judged as 513 * 8 = 4104 by 8 * 8 = 64, and --frames
// before --replay is refused just the same. A whole number too large for an int is reported as not
// a whole number, while 0 is read and then found out of range.
TEST(Options, MalformedCommandLines) {
    struct Case {
        // A value may begin with '-', as in "--scale -1", and is then judged as a value. A lone
        // "-" is taken for a spawn, not for an option.
        std::vector<std::string_view> args;
        std::string_view message;
    };
    // Contact sheets have 8 columns with one pixel between tiles. 2000 tiles of 256x256 make 250
    // rows, so 8 * 256 + 7 = 2055 by 250 * 256 + 249 = 64249, or 132031695 pixels. 4000008 tiles
    // of 1x1 make 500001 rows and a height of 500001 + 500000 = 1000001. For --dt, nan needs care
    // because every ordered comparison with it is false: a test for below 0 or above 1 would let
    // it through. 1e39 fits a double but not a float, and 1e400 fits neither.
    const std::vector<Case> cases{
        {{}, "no spawn given"},
        {{"--frames", "10"}, "no spawn given"},
        {{"-x", "fire@1,2"}, "unknown option '-x'"},
        {{"--fps=3", "fire@1,2"}, "unknown option '--fps'"},
        {{"--help=1"}, "unknown option '--help'"},
        {{"fire@1,2", "--frames"}, "--frames needs a value"},
        {{"--frames", "", "fire@1,2"}, "--frames: not a whole number: ''"},
        {{"--frames", "12x", "fire@1,2"}, "--frames: not a whole number: '12x'"},
        {{"--frames", "1.5", "fire@1,2"}, "--frames: not a whole number: '1.5'"},
        {{"--frames", "99999999999", "fire@1,2"}, "--frames: not a whole number: '99999999999'"},
        {{"--frames", "0", "fire@1,2"}, "--frames must be from 1 to 2147483647, not 0"},
        {{"--dt", "fast", "fire@1,2"}, "--dt: not a number: 'fast'"},
        {{"--dt", "0.1s", "fire@1,2"}, "--dt: not a number: '0.1s'"},
        {{"--dt", "-0.01", "fire@1,2"}, "--dt must be from 0 to 1 seconds, not '-0.01'"},
        {{"--dt", "1.5", "fire@1,2"}, "--dt must be from 0 to 1 seconds, not '1.5'"},
        {{"--dt", "nan", "fire@1,2"}, "--dt must be from 0 to 1 seconds, not 'nan'"},
        {{"--dt", "inf", "fire@1,2"}, "--dt must be from 0 to 1 seconds, not 'inf'"},
        {{"--size", "256", "fire@1,2"}, "--size: expected WxH, not '256'"},
        {{"--size", "256x", "fire@1,2"}, "--size: expected WxH, not '256x'"},
        {{"--size", "2x3x4", "fire@1,2"}, "--size: expected WxH, not '2x3x4'"},
        {{"--size", "0x10", "fire@1,2"}, "--size: W and H must be from 1 to 4096, not '0x10'"},
        {{"--size", "10x4097", "fire@1,2"}, "--size: W and H must be from 1 to 4096, not '10x4097'"},
        {{"--scale", "4", "fire@1,2"}, "--scale must be from 0 to 3, not 4"},
        {{"--scale", "-1", "fire@1,2"}, "--scale must be from 0 to 3, not -1"},
        {{"--scale", "3", "--size", "513x8", "fire@1,2"},
         "the scaled picture would be 4104x64, more than 4096 on a side"},
        {{"--scale", "1", "--size", "2049x1", "fire@1,2"},
         "the scaled picture would be 4098x2, more than 4096 on a side"},
        {{"--out", "", "fire@1,2"}, "--out needs a file name"},
        {{"--every", "0", "fire@1,2"}, "--every must be from 1 to 2147483647, not 0"},
        {{"--every", "121", "fire@1,2"}, "--every 121 is more than --frames 120"},
        {{"--every", "1", "--frames", "2000", "fire@1,2"},
         "the contact sheet would have 2000 tiles and 132031695 pixels, more than 67108864"},
        {{"--size", "1x1", "--every", "1", "--frames", "4000008", "fire@1,2"},
         "the contact sheet would be 15x1000001, more than 1000000 on a side"},
        {{"fire"}, "bad spawn 'fire': expected NAME@X,Y or NAME@X,Y:F"},
        {{"-"}, "bad spawn '-': expected NAME@X,Y or NAME@X,Y:F"},
        {{"fire@1"}, "bad spawn 'fire@1': expected NAME@X,Y or NAME@X,Y:F"},
        {{"fire@1:3"}, "bad spawn 'fire@1:3': expected NAME@X,Y or NAME@X,Y:F"},
        {{"@1,2"}, "bad spawn '@1,2': the name is empty"},
        {{"fire@x,2"}, "bad spawn 'fire@x,2': X and Y must be decimal numbers"},
        {{"fire@1,"}, "bad spawn 'fire@1,': X and Y must be decimal numbers"},
        {{"fire@1,2,3"}, "bad spawn 'fire@1,2,3': X and Y must be decimal numbers"},
        {{"fire@ 1,2"}, "bad spawn 'fire@ 1,2': X and Y must be decimal numbers"},
        {{"fire@+1,2"}, "bad spawn 'fire@+1,2': X and Y must be decimal numbers"},
        {{"fire@1,nan"}, "bad spawn 'fire@1,nan': X and Y must be finite"},
        {{"fire@inf,2"}, "bad spawn 'fire@inf,2': X and Y must be finite"},
        {{"fire@1e39,2"}, "bad spawn 'fire@1e39,2': X and Y are out of the range of a float"},
        {{"fire@1,-1e400"}, "bad spawn 'fire@1,-1e400': X and Y are out of the range of a float"},
        {{"--dt", "1e999", "fire@1,2"}, "--dt must be from 0 to 1 seconds, not '1e999'"},
        // Control bytes and backslashes are shown escaped, never raw.
        {{"fi\x1b[2Jre"}, "bad spawn 'fi\\x1b[2Jre': expected NAME@X,Y or NAME@X,Y:F"},
        {{"--\x07\\", "fire@1,2"}, "unknown option '--\\x07\\x5c'"},
        {{"fire@1,2:"}, "bad spawn 'fire@1,2:': the frame must be a whole number from 0"},
        {{"fire@1,2:-1"}, "bad spawn 'fire@1,2:-1': the frame must be a whole number from 0"},
        {{"fire@1,2:1.0"}, "bad spawn 'fire@1,2:1.0': the frame must be a whole number from 0"},
        {{"fire@1,2:120"}, "spawn at frame 120 is not before the last of 120 frames"},
        {{"--frames", "3", "fire@1,2:1", "fire@1,2:3"}, "spawn at frame 3 is not before the last of 3 frames"},
        {{"--replay", ""}, "--replay needs a file name"},
        {{"--replay", "s.txt", "fire@1,2"}, "--replay takes no spawns: the session holds them"},
        {{"--frames=9", "--replay", "s.txt"}, "--replay takes no --frames: the session's updates are the frames"},
        {{"--replay", "s.txt", "--dt", "0.1"}, "--replay takes no --dt: the session holds each update's time step"},
        {{"--replay", "s.txt", "--scale", "3", "--size", "513x8"},
         "the scaled picture would be 4104x64, more than 4096 on a side"},
    };
    for (const Case& c : cases) {
        // The arguments are printed with the failure, since many cases share the same message.
        SCOPED_TRACE("args: " + testing::PrintToString(c.args));
        test::expect_error<UsageError>([&] { parse(c.args); }, std::string(c.message));
    }
}

TEST(Options, AReplayNeedsNoSpawn) {
    Options expected;
    expected.replay = "s.txt";
    // 500 is more than the default 120 frames, which without --replay would be refused.
    expected.every = 500;  // the session's updates are counted later
    EXPECT_EQ(parse({"--replay", "s.txt", "--every", "500"}), expected);
    expected.every = 0;
    // "-" is kept as it stands, and no file is opened while parsing. `expected` is carried on from
    // the comparison above, so --every has to go back to 0 first.
    expected.replay = "-";
    EXPECT_EQ(parse({"--replay=-"}), expected);
    EXPECT_TRUE(parse({"--help", "--replay", "s.txt", "--frames", "3"}).help);
}

TEST(Options, ANameEndingInGifInAnyCaseIsAGif) {
    using render::Format;
    // What counts is the last four characters, the dot included: ".gif" alone is enough, "gif" and
    // "a_gif" are not, and a directory called d.gif has no say.
    const std::vector<std::pair<std::string_view, Format>> cases{
        {"a.gif", Format::gif},       {"dir/A.GIF", Format::gif}, {"x.Gif", Format::gif},       {".gif", Format::gif},
        {"gif", Format::png},         {"a.gif.png", Format::png}, {"a.giff", Format::png},      {"a_gif", Format::png},
        {"d.gif/a.png", Format::png}, {"-", Format::png},         {"emberfx.png", Format::png},
    };
    for (const auto& [out, format] : cases) {
        EXPECT_EQ(render::output_format(out), format) << out;
    }
    // An animation is no contact sheet: the sheet's size limit does not bind it.
    EXPECT_EQ(parse({"--every", "1", "--frames", "2000", "--out", "a.gif", "fire@1,2"}).every, 1);
}

// The sizes a file format holds: a GIF's frame 65535 on a side (more than
// the options let a picture be), a PNG contact sheet 1000000 on a side and
// 2^26 pixels in all.
TEST(Options, TheLimitsOfEachFormat) {
    struct Case {
        int width;
        int height;
        int scale_power;
        // Passed straight to check_sheet_size, so the number of frames in the options plays no
        // part.
        long long tiles;      // 0: a GIF frame
        std::string message;  // empty: accepted
    };
    // Scale 3 multiplies by 8: 8191 becomes 65528 and fits a GIF, 8192 becomes 65536 and doesn't.
    // A sheet's last row may be partly filled: 4000004 tiles need 500001 rows, as many as 4000008
    // would. Eight tiles 1023 wide are 8 * 1023 + 7 = 8191 across, and 8191 * 8191 = 67092481
    // passes; at 1024 wide the sheet is 8199 across and has 67158009 pixels.
    const std::vector<Case> cases{
        {65535, 1, 0, 0, ""},
        {8191, 8191, 3, 0, ""},
        {65536, 1, 0, 0, "the GIF would be 65536x1, more than 65535 on a side"},
        {4096, 8192, 3, 0, "the GIF would be 32768x65536, more than 65535 on a side"},
        {1, 1, 0, 4000000, ""},  // 15 x 999999
        {1, 1, 0, 4000004, "the contact sheet would be 15x1000001, more than 1000000 on a side"},
        {1023, 8191, 0, 8, ""},  // 8191 x 8191 is just under 2^26
        {1024, 8191, 0, 8, "the contact sheet would have 8 tiles and 67158009 pixels, more than 67108864"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " scale " +
                     std::to_string(c.scale_power) + ", " + std::to_string(c.tiles) + " tiles");
        // Filled in by hand, as parse_options refuses a side above 4096 before these limits could
        // be reached.
        Options options;
        options.width = c.width;
        options.height = c.height;
        options.scale_power = c.scale_power;
        // One call serves both outcomes, so accepted and refused cases go through the same code.
        const auto check = [&] {
            if (c.tiles == 0) {
                render::check_gif_size(options);
            } else {
                render::check_sheet_size(options, c.tiles);
            }
        };
        if (c.message.empty()) {
            EXPECT_NO_THROW(check());
        } else {
            test::expect_error<UsageError>(check, c.message);
        }
    }
    // Every picture the options allow fits in a GIF frame.
    EXPECT_EQ(parse({"--size", "4096x4096", "--out", "big.gif", "fire@1,2"}).width, 4096);
}

namespace {

// A decimal too small for a float is taken as the nearest float, as the
// library would take it: not called "not a number".
TEST(Options, DecimalsBelowTheFloatRangeAreTheNearestFloat) {
    // The smallest float above zero is about 1.4e-45. 1e-46 is less than half of that and rounds
    // to zero, while 1e-45 is more than half and rounds up to it. Too small is thus accepted,
    // unlike too large, which is an error.
    const Options options = parse({"--dt", "1e-46", "fire@1e-46,-1e-46", "rain@1e-45,2"});
    EXPECT_EQ(options.dt, 0.0f);
    // Stops the test here if a spawn is missing, as the lines below index both.
    ASSERT_EQ(options.spawns.size(), 2u);
    EXPECT_EQ(options.spawns[0].x, 0.0f);
    // The two zeros compare equal, so this holds for either sign.
    EXPECT_EQ(options.spawns[0].y, -0.0f);
    EXPECT_EQ(options.spawns[1].x, std::numeric_limits<float>::denorm_min());
}

}  // namespace
