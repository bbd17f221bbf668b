#include <render/options.h>
#include <render/session.h>

#include "render_helpers.h"

#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using render::Call;
using render::Session;
using render::SessionError;

namespace {

const std::vector<std::string_view> effects{"fire", "sparks", "rain"};

Session parse(std::string_view text) {
    return render::parse_session(text, "s.txt", effects);
}

Call spawn(std::string name, float x, float y) {
    return Call{Call::Kind::spawn, std::move(name), x, y, 0.0f};
}

Call update(float dt) {
    return Call{Call::Kind::update, "", 0.0f, 0.0f, dt};
}

const Call reset{};

}  // namespace

TEST(Session, AGoodFileReadsAsItsCalls) {
    const std::string text =
        "# flarebox session: spawn NAME X Y, reset, update DT (seconds), in call order\n"
        "spawn fire 128 40\n"
        "update 0.0166666675\r\n"
        "\n"
        "spawn sparks  -3.5\t1e-46\n"
        "\r\n"
        "update \t 0.25\n"
        "#update 1\n"
        "reset\r\n"
        "spawn rain 0.100000001 255.999985\n"
        "update 0\n"
        "update 1";  // the last line without its end
    const Session session = parse(text);
    EXPECT_EQ(session.calls,
              (std::vector<Call>{spawn("fire", 128.0f, 40.0f), update(1.0f / 60.0f), spawn("sparks", -3.5f, 0.0f),
                                 update(0.25f), reset, spawn("rain", 0.1f, 255.999985f), update(0.0f), update(1.0f)}));
    EXPECT_EQ(session.updates(), 4);
    EXPECT_TRUE(parse("").calls.empty());
    EXPECT_TRUE(parse("# nothing\n\n").calls.empty());
}

TEST(Session, MalformedLinesAreNamedWithTheirNumber) {
    struct Case {
        std::string_view text;
        std::string message;
    };
    const std::string effect_list = " (the effects are fire, sparks, rain; see --list)";
    const std::vector<Case> cases{
        {"jump 3\n", "1: unknown call 'jump' (the calls are spawn, reset and update)"},
        {"update 0.1\r\n# x\r\n\r\nUpdate 0.1\r\n", "4: unknown call 'Update' (the calls are spawn, reset and update)"},
        {"# ok\n\nspawn fire 1\n", "3: expected spawn NAME X Y, not 'spawn fire 1'"},
        {"spawn fire 1 2 3", "1: expected spawn NAME X Y, not 'spawn fire 1 2 3'"},
        {"spawn\n", "1: expected spawn NAME X Y, not 'spawn'"},
        {"reset now\n", "1: expected reset alone, not 'reset now'"},
        {"update\n", "1: expected update DT, not 'update'"},
        {"update 0.1 0.2\n", "1: expected update DT, not 'update 0.1 0.2'"},
        {"update fast\n", "1: update: not a number: 'fast'"},
        {"update 0.1s\n", "1: update: not a number: '0.1s'"},
        {"update +0.1\n", "1: update: not a number: '+0.1'"},
        {"update 0.1\r\r\n", "1: update: not a number: '0.1\\x0d'"},
        {"update -0.01\n", "1: update: DT must be from 0 to 1 seconds, not '-0.01'"},
        {"update 1.5\n", "1: update: DT must be from 0 to 1 seconds, not '1.5'"},
        {"update nan\n", "1: update: DT must be from 0 to 1 seconds, not 'nan'"},
        {"update inf\n", "1: update: DT must be from 0 to 1 seconds, not 'inf'"},
        {"update 1e999\n", "1: update: DT must be from 0 to 1 seconds, not '1e999'"},
        {"spawn fire x 2\n", "1: spawn: not a number: 'x'"},
        {"spawn fire 1 2,5\n", "1: spawn: not a number: '2,5'"},
        {"spawn fire 1 nan\n", "1: spawn: X and Y must be finite, not 'nan'"},
        {"spawn fire -inf 2\n", "1: spawn: X and Y must be finite, not '-inf'"},
        {"spawn fire 1e39 2\n", "1: spawn: out of the range of a float: '1e39'"},
        {"update 0.1\nspawn fog 1 2\n", "2: no such ParticleSystem: fog" + effect_list},
        {"spawn Fire 1 2\n", "1: no such ParticleSystem: Fire" + effect_list},
        {"spawn fi\x1b[2Jre 1 2\n", "1: no such ParticleSystem: fi\\x1b[2Jre" + effect_list},
        {"# saved with a byte-order mark\n\xef\xbb\xbfspawn fire 1 2\n",
         "2: a byte-order mark (U+FEFF) at byte 1 of '\\xef\\xbb\\xbfspawn fire 1 2' (calls are plain ASCII)"},
        {"spawn caf\xc3\xa9 1 2\n",
         "1: the character U+00E9 at byte 10 of 'spawn caf\\xc3\\xa9 1 2' (calls are plain ASCII)"},
        {" update 0.1\n", "1: the line starts with a blank"},
        {"\t# an indented comment\n", "1: the line starts with a blank"},
        {"update 0.1 \n", "1: the line ends with a blank"},
        {"update 0.1\t\r\n", "1: the line ends with a blank"},
        {std::string_view("reset\n\0\n", 8), "2: unknown call '\\x00' (the calls are spawn, reset and update)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text: " + testing::PrintToString(std::string(c.text)));
        test::expect_error<SessionError>([&] { parse(c.text); }, "s.txt:" + c.message);
    }

    // What a message quotes of a long line is its start.
    std::string spawn_line = "spawn fire 1 2";
    while (spawn_line.size() < 4000) {
        spawn_line += " 3";
    }
    test::expect_error<SessionError>(
        [&] { parse("reset\n" + spawn_line + "\n"); },
        "s.txt:2: expected spawn NAME X Y, not '" + spawn_line.substr(0, 64) + "' (cut at 64 of 4000 bytes)");
    const std::string number = "0." + std::string(3000, '0') + "1s";
    test::expect_error<SessionError>(
        [&] { parse("update " + number + "\n"); },
        "s.txt:1: update: not a number: '" + number.substr(0, 64) + "' (cut at 64 of 3004 bytes)");
}

TEST(Session, ReadingAFileThatCannotBeReadSaysWhy) {
    const auto dir = test::scratch_dir();
    test::write_file(dir / "s.txt", "update 0.5\n");
    EXPECT_EQ(render::read_session_file((dir / "s.txt").string()), "update 0.5\n");
    test::expect_error<SessionError>([&] { render::read_session_file((dir / "none.txt").string()); },
                                     (dir / "none.txt").string() + ": No such file or directory");
    test::expect_error<SessionError>([&] { render::read_session_file(dir.string()); },
                                     dir.string() + ": Is a directory");
    EXPECT_EQ(render::session_source("-"), "standard input");
    EXPECT_EQ(render::session_source("a\nb"), "a\\x0ab");
}

TEST(Session, EveryMustFitTheSessionsUpdates) {
    render::Options options;
    options.replay = "s.txt";
    const Session three = parse("update 0.1\nupdate 0.1\nupdate 0.1\n");
    render::check_replay(options, three);
    options.every = 3;
    render::check_replay(options, three);
    options.every = 4;
    test::expect_error<render::UsageError>([&] { render::check_replay(options, three); },
                                           "--every 4 is more than the 3 updates of s.txt");
    // The contact sheet's limit, as for --frames; an animation has none.
    options.every = 1;
    const Session many{std::vector<Call>(2000, update(0.0f))};
    test::expect_error<render::UsageError>(
        [&] { render::check_replay(options, many); },
        "the contact sheet would have 2000 tiles and 132031695 pixels, more than 67108864");
    options.out = "a.gif";
    render::check_replay(options, many);
}
