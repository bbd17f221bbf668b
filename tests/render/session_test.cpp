/*
 * Checks how a session, a text of spawn, update and similar calls, is read, refused, held and
 * replayed. Most texts go through the local parse helper, which names them s.txt and knows three
 * effects; the calls that come back from test::calls_of are compared whole with lists built by the
 * small Call helpers. Refusals are compared by exact message, including the source name and, for a
 * bad line, its number. Sessions from real files are written to a scratch directory, read, and
 * then replayed after the file has been altered. The last tests cover the byte limit on held calls
 * and the fit between --every and the number of updates.
 */
#include <render/options.h>
#include <render/session.h>
#include <session/call.h>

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

// The order matters twice: messages list the effects in it, and a held spawn stores its effect as
// an index into it, so sparks is 1.
const std::vector<std::string_view> effects{"fire", "sparks", "rain"};

// The text is handed over in memory, so "s.txt" serves as the name that messages start with and
// the session counts as one that cannot be read twice.
Session parse(std::string_view text) {
    return render::parse_session(text, "s.txt", effects);
}

// Fields a spawn does not use stay zero or empty, because the tests compare whole Call values.
Call spawn(std::string name, float x, float y) {
    return Call{Call::Kind::spawn, std::move(name), x, y, 0.0f};
}

Call update(float dt) {
    return Call{Call::Kind::update, "", 0.0f, 0.0f, dt};
}

// A default Call is a reset, so this constant also pins the default kind.
const Call reset{};

}  // namespace

// The text mixes line ends, blank lines, comments, and tabs or repeated blanks between words. The
// floats are chosen for rounding: 0.0166666675 must give exactly 1.0f / 60.0f, and 1e-46, less
// than half the smallest float above zero, reads as 0.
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
    Session session = parse(text);
    EXPECT_EQ(test::calls_of(session),
              (std::vector<Call>{spawn("fire", 128.0f, 40.0f), update(1.0f / 60.0f), spawn("sparks", -3.5f, 0.0f),
                                 update(0.25f), reset, spawn("rain", 0.1f, 255.999985f), update(0.0f), update(1.0f)}));
    // The commented-out "#update 1" is not counted; the steps 1/60, 0.25, 0 and 1 are.
    EXPECT_EQ(session.updates(), 4);
    // A session without calls is none.
    for (const std::string_view none : {"", "\n", "# nothing\n\r\n"}) {
        test::expect_error<SessionError>([&] { parse(none); }, "s.txt: the session holds no calls");
    }
}

TEST(Session, MalformedLinesAreNamedWithTheirNumber) {
    struct Case {
        std::string_view text;
        std::string message;
    };
    // The tail of the message for an unknown effect, in the order of the effects list above.
    const std::string effect_list = " (the effects are fire, sparks, rain; see --list)";
    const std::vector<Case> cases{
        {"jump 3\n", "1: unknown call 'jump' (the calls are spawn, reset, update, start, move, stop and remove)"},
        {"update 0.1\r\n# x\r\n\r\nUpdate 0.1\r\n",
         "4: unknown call 'Update' (the calls are spawn, reset, update, start, move, stop and remove)"},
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
        {"start fog 1 2\n", "1: no such ParticleSystem: fog" + effect_list},
        {"move 1 2 3\n", "1: ID 1 names no start: the session has none before it"},
        {"spawn rain 0 0\nremove 1\n", "2: ID 1 names no start: the session has none before it"},
        {"start fire 1 2\nspawn rain 0 0\nreset\nstop 2\n", "4: ID 2 names no start: the session has 1 before it"},
        {"stop 0\n",
         "1: stop: ID must be the number of a start, a whole number from 1 to 18446744073709551615 "
         "written without a leading 0, not '0'"},
        {"spawn Fire 1 2\n", "1: no such ParticleSystem: Fire" + effect_list},
        {"spawn fi\x1b[2Jre 1 2\n", "1: no such ParticleSystem: fi\\x1b[2Jre" + effect_list},
        {"# saved with a byte-order mark\n\xef\xbb\xbfspawn fire 1 2\n",
         "2: a byte-order mark (U+FEFF) at byte 1 of '\\xef\\xbb\\xbfspawn fire 1 2': calls are plain ASCII"},
        {"spawn caf\xc3\xa9 1 2\n",
         "1: the character U+00E9 at byte 10 of 'spawn caf\\xc3\\xa9 1 2': calls are plain ASCII"},
        {" update 0.1\n", "1: the line starts with a blank"},
        {"\t# an indented comment\n", "1: the line starts with a blank"},
        {"update 0.1 \n", "1: the line ends with a blank"},
        {"update 0.1\t\r\n", "1: the line ends with a blank"},
        {std::string_view("reset\n\0\n", 8), "2: a NUL byte at byte 1 of '\\x00': sessions are text"},
    };
    for (const Case& c : cases) {
        // PrintToString escapes control bytes, so a failing case can be told from its trace even
        // when its text holds a NUL or an escape.
        SCOPED_TRACE("text: " + testing::PrintToString(std::string(c.text)));
        test::expect_error<SessionError>([&] { parse(c.text); }, "s.txt:" + c.message);
    }

    // What a message quotes of a long line is its start.
    std::string spawn_line = "spawn fire 1 2";
    // Starting at 14 bytes and growing by 2, the line ends at exactly 4000, the size the message
    // must report.
    while (spawn_line.size() < 4000) {
        spawn_line += " 3";
    }
    test::expect_error<SessionError>(
        [&] { parse("reset\n" + spawn_line + "\n"); },
        "s.txt:2: expected spawn NAME X Y, not '" + spawn_line.substr(0, 64) + "' (cut at 64 of 4000 bytes)");
    // 2 + 3000 + 2 bytes make the 3004 in the message: here the count is of the quoted word, not
    // of the whole line. The final "s" is what keeps it from being a number.
    const std::string number = "0." + std::string(3000, '0') + "1s";
    test::expect_error<SessionError>(
        [&] { parse("update " + number + "\n"); },
        "s.txt:1: update: not a number: '" + number.substr(0, 64) + "' (cut at 64 of 3004 bytes)");
}

TEST(Session, ReadingAFileThatCannotBeReadSaysWhy) {
    const auto dir = test::scratch_dir();
    test::expect_error<SessionError>([&] { render::read_session((dir / "none.txt").string(), effects); },
                                     (dir / "none.txt").string() + ": No such file or directory");
    test::expect_error<SessionError>([&] { render::read_session(dir.string(), effects); },
                                     dir.string() + ": Is a directory");
    EXPECT_EQ(render::session_source("-"), "standard input");
    // A line feed in a path is escaped, which keeps a message that starts with the path on one
    // line.
    EXPECT_EQ(render::session_source("a\nb"), "a\\x0ab");
}

// A session in a file holds none of its calls: it is read from the file
// again to be replayed, as far as it was checked, and only if that part is
// still what was checked.
TEST(Session, AFileIsReadAgainToBeReplayed) {
    const auto dir = test::scratch_dir();
    const std::string text = "# s\nspawn fire 1 2\nupdate 0.25\nreset\nupdate 0.5";
    const auto path = (dir / "s.txt").string();
    test::write_file(path, text);
    Session held = parse(text);
    // The calls held in memory are the reference for the replay from the file: spawn, update,
    // reset, update.
    const std::vector<Call> calls = test::calls_of(held);
    ASSERT_EQ(calls.size(), 4u);

    Session from_file = render::read_session(path, effects);
    // Zero held bytes show that the calls stayed in the file; parse of the same text would have to
    // hold them.
    EXPECT_EQ(from_file.held_bytes(), 0u);
    EXPECT_TRUE(from_file.file().has_value());
    EXPECT_EQ(from_file.updates(), 2);
    // Bytes added after the check, even ones that end its last line, are
    // not replayed.
    test::write_file(path, text + "1\nspawn rain 3 4\n");
    // On disk the last line now reads "update 0.51", yet the replay must still give 0.5, since
    // reading stops at the byte where the check stopped.
    EXPECT_EQ(test::calls_of(from_file), calls);

    // This session is checked against the longer file just written. The rewrite has the same
    // length and differs in one digit, 0.25 to 0.75, so comparing sizes could not notice it.
    Session changed = render::read_session(path, effects);
    test::write_file(path, "# s\nspawn fire 1 2\nupdate 0.75\nreset\nupdate 0.51\nspawn rain 3 4\n");
    test::expect_error<SessionError>([&] { test::calls_of(changed); },
                                     path + ": the file changed while it was replayed");
    // Here the file becomes shorter than the part that was checked, so the replay runs out of
    // bytes before it reaches the end.
    Session cut = render::read_session(path, effects);
    test::write_file(path, "# s\n");
    test::expect_error<SessionError>([&] { test::calls_of(cut); }, path + ": the file changed while it was replayed");
}

// A session that cannot be read twice keeps its calls in a few bytes each:
// 5 for an update, 1 for an update of the step before, 10 for a spawn.
TEST(Session, CallsThatCannotBeReadAgainAreHeldCompactly) {
    std::string text(session::header);
    std::size_t calls = 0;
    // Neighbouring frames differ in their step, also where the remainder wraps from 36 to 0, so no
    // update gets the one-byte form. A spawn comes every 500 frames, 40 in all.
    for (int frame = 0; frame < 20000; ++frame) {
        if (frame % 500 == 0) {
            session::append_spawn(text, "sparks", static_cast<float>(frame % 256), 100.5f);
            ++calls;
        }
        // A frame time that wanders around 1/60 s, each frame's its own.
        session::append_update(text, 1.0f / 60 + static_cast<float>(frame % 37) * 1e-5f);
        ++calls;
    }
    Session session = parse(text);
    EXPECT_EQ(session.calls(), calls);
    // 100000 bytes of updates and 400 of spawns; the header line adds nothing because it is a
    // comment.
    EXPECT_EQ(session.held_bytes(), 20000u * 5 + 40 * 10);
    EXPECT_LT(session.held_bytes() * 3, text.size());

    std::string steady;
    for (int frame = 0; frame < 1000; ++frame) {
        session::append_update(steady, 1.0f / 60);
    }
    Session same_steps = parse(steady);
    // The first update stores its step in 5 bytes and the 999 that repeat it take 1 each, 1004
    // together.
    EXPECT_EQ(same_steps.held_bytes(), 5u + 999u);
    EXPECT_EQ(test::calls_of(same_steps), std::vector<Call>(1000, update(1.0f / 60)));
}

// Held, a spawn names its effect by its index among the simulation's: any
// index, past the 127 of one byte too.
TEST(Session, HeldSpawnsNameEffectsAtAnyIndex) {
    std::vector<std::string> names;
    names.reserve(300);
    for (int i = 0; i < 300; ++i) {
        names.push_back("effect" + std::to_string(i));
    }
    // The views point into the strings of names, so they are made once the vector is full; growing
    // it later could move the strings and leave the views dangling.
    const std::vector<std::string_view> many(names.begin(), names.end());
    std::string text;
    std::vector<Call> expected;
    // The indexes sit on both sides of the one-byte bound: 0 and 127 fit in one byte, while 128,
    // 200 and 299 need two.
    for (const int index : {0, 127, 128, 200, 299}) {
        session::append_spawn(text, names[static_cast<std::size_t>(index)], 1.0f, 2.0f);
        expected.push_back(spawn(names[static_cast<std::size_t>(index)], 1.0f, 2.0f));
    }
    session::append_update(text, 0.5f);
    expected.push_back(update(0.5f));
    Session session = render::parse_session(text, "standard input", many);
    // Two spawns of 10 bytes, three of 11 and one update of 5 give 58.
    EXPECT_EQ(session.held_bytes(), 2u * 10 + 3 * 11 + 5);
    EXPECT_EQ(test::calls_of(session), expected);
}

TEST(Session, MoreCallsThanCanBeHeldAreRefusedByTheLimit) {
    std::string text;
    // Multiples of 1/64 are exact floats and differ from each other, so each of the 30 updates
    // takes the full 5 bytes, 150 in total.
    for (int i = 0; i < 30; ++i) {
        session::append_update(text, static_cast<float>(i) / 64);
    }
    EXPECT_EQ(render::parse_session(text, "standard input", effects, 150).held_bytes(), 150u);
    test::expect_error<SessionError>(
        [&] { render::parse_session(text, "standard input", effects, 149); },
        "standard input:30: the calls so far fill the 149 bytes held for a session that cannot be read twice; give it "
        "as a regular file");
}

TEST(Session, EveryMustFitTheSessionsUpdates) {
    render::Options options;
    options.replay = "s.txt";
    const Session three = parse("update 0.1\nupdate 0.1\nupdate 0.1\n");
    // Calls to check_replay without an expectation are checks too, since an exception that leaves
    // the test body fails the test.
    render::check_replay(options, three);
    // Equal to the number of updates is still allowed, as one tile is left to show; 4 would show
    // none.
    options.every = 3;
    render::check_replay(options, three);
    options.every = 4;
    test::expect_error<render::UsageError>([&] { render::check_replay(options, three); },
                                           "--every 4 is more than the 3 updates of s.txt");
    // The contact sheet's limit, as for --frames; an animation has none.
    options.every = 1;
    std::string updates;
    for (int i = 0; i < 2000; ++i) {
        updates += "update 0\n";
    }
    // Zero-length steps count as updates. With --every 1 they need 2000 tiles in 8 columns and 250
    // rows; at 256 x 256 pixels a tile, that is (8 * 256 + 7) * (250 * 256 + 249) = 2055 * 64249 =
    // 132031695 pixels.
    const Session many = parse(updates);
    test::expect_error<render::UsageError>(
        [&] { render::check_replay(options, many); },
        "the contact sheet would have 2000 tiles and 132031695 pixels, more than 67108864");
    // The same options and session pass once the output is a GIF, so the refusal hangs on the kind
    // of output and not on the number of updates.
    options.out = "a.gif";
    render::check_replay(options, many);
}
