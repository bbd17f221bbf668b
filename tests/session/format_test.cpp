// The lines of the session format: what a writer makes of each call, that
// its floats read back bit for bit, and what a reader makes of a line.

#include <session/call.h>
#include <session/number.h>

#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using session::Call;

namespace {

// Builds calls with small helpers, has session::append_line turn them into text and
// session::read_line turn text back into calls, and checks the writing, the reading and the way
// there and back. Every written line ends with '\n', while the reader is given a line without it,
// so the round trips cut the last byte first. Floats that must come back unchanged are compared by
// their bits, since == takes 0.0f and -0.0f for equal. The tests share the helpers but no state,
// so they can run in any order.
std::uint32_t bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// DT plays no part in a spawn and is set to 0, and the instance keeps its default. The tables
// compare whole calls built this way with parsed ones, so unused fields must match what the reader
// leaves in them.
Call spawn(std::string name, float x, float y) {
    return Call{Call::Kind::spawn, std::move(name), x, y, 0.0f};
}

Call update(float dt) {
    return Call{Call::Kind::update, "", 0.0f, 0.0f, dt};
}

Call start(std::string name, float x, float y) {
    return Call{Call::Kind::start, std::move(name), x, y, 0.0f};
}

// Stop and remove pass no position, so x and y fall back to 0; only move gives them.
Call on_instance(Call::Kind kind, std::uint64_t instance, float x = 0.0f, float y = 0.0f) {
    return Call{kind, "", x, y, 0.0f, instance};
}

// append_line adds to the text it is given, so starting from an empty string yields exactly this
// call's line, '\n' included.
std::string line_of(const Call& call) {
    std::string text;
    session::append_line(text, call);
    return text;
}

}  // namespace

TEST(SessionLines, AreTheCallsWithOneSpaceBetweenFields) {
    EXPECT_EQ(line_of(spawn("fire", 128.0f, 40.0f)), "spawn fire 128 40\n");
    EXPECT_EQ(line_of(spawn("rain", 0.0f, -255.5f)), "spawn rain 0 -255.5\n");
    EXPECT_EQ(line_of(Call{}), "reset\n");
    // 1/60 has no exact float, so the nine significant digits show the nearest one: 0.0166666675.
    // A value that is exact in fewer digits, such as 0.25, gets no padding.
    EXPECT_EQ(line_of(update(1.0f / 60)), "update 0.0166666675\n");
    EXPECT_EQ(line_of(update(0.0f)), "update 0\n");
    EXPECT_EQ(line_of(update(0.25f)), "update 0.25\n");
    // The text starts out holding a line, to show that the append functions add after what is
    // there and do not replace it.
    std::string text = "x\n";
    session::append_update(text, 0.5f);
    session::append_reset(text);
    session::append_spawn(text, "sparks", 1.0f, 2.0f);
    EXPECT_EQ(text, "x\nupdate 0.5\nreset\nspawn sparks 1 2\n");
    EXPECT_EQ(line_of(start("blue fire", 1.5f, -2.0f)), "start blue\\x20fire 1.5 -2\n");
    EXPECT_EQ(line_of(on_instance(Call::Kind::move, 12, 0.1f, 3.0f)), "move 12 0.100000001 3\n");
    EXPECT_EQ(line_of(on_instance(Call::Kind::stop, 1)), "stop 1\n");
    // 2^64 - 1, the largest instance a std::uint64_t can hold, must be written in full and without
    // a sign.
    EXPECT_EQ(line_of(on_instance(Call::Kind::remove, 18446744073709551615ULL)), "remove 18446744073709551615\n");
    // The header starts with '#', so the reader skips it like any other comment.
    EXPECT_EQ(std::string(session::header),
              "# flarebox session: spawn NAME X Y, reset, update DT (seconds), in call order\n");
}

// A name that is not one word of visible ASCII (a client's effect may be
// called anything without control bytes) is written with \xHH for each
// blank, byte above ASCII and backslash, and read back as it was.
TEST(SessionLines, AnyEffectNameIsOneFieldOfAsciiAndReadsBack) {
    struct Case {
        std::string name;
        std::string line;
    };
    // Escaping goes byte by byte: the two UTF-8 bytes c3 bc of one letter become two escapes. The
    // blanks at the ends of " edge " must be escaped too, or the reader would take them for space
    // between fields.
    const std::vector<Case> cases{
        {"blue fire", "spawn blue\\x20fire 1 2\n"},
        {"gl\xc3\xbcht", "spawn gl\\xc3\\xbcht 1 2\n"},
        {"a\\b", "spawn a\\x5cb 1 2\n"},
        {" edge ", "spawn \\x20edge\\x20 1 2\n"},
        {"fire", "spawn fire 1 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = line_of(spawn(c.name, 1.0f, 2.0f));
        EXPECT_EQ(line, c.line);
        // Drops the '\n', the last byte of the line. The view points into `line`, which therefore
        // has to be a named string that outlives the call.
        const std::optional<Call> call = session::read_line(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(call.has_value());
        EXPECT_EQ(call->name, c.name);
    }
    // Upper-case digits read too.
    EXPECT_EQ(session::read_line("spawn a\\x5Cb 1 2")->name, "a\\b");
}

// Nine significant digits bring every float back, bit for bit, through the
// reader of a line.
TEST(SessionLines, FloatsReadBackAsTheSameFloat) {
    constexpr float lowest_denormal = std::numeric_limits<float>::denorm_min();
    // The values sit where too few digits or a careless conversion would show: both zeros,
    // fractions without an exact float, direct neighbours of 1 and 0.25, denormals, and the ends
    // of the range.
    const float values[] = {
        0.0f,
        -0.0f,
        1.0f / 60,
        1.0f / 144,
        0.25f,
        0.1f,
        1.0f / 3,
        std::nextafter(1.0f, 2.0f),
        std::nextafter(0.25f, 0.0f),
        lowest_denormal,
        lowest_denormal * 3,
        std::numeric_limits<float>::min(),
        std::nextafter(std::numeric_limits<float>::min(), 0.0f),  // the largest denormal
        -3.0e-40f,
        16777217.0f,  // rounds to 2^24
        123456792.0f,
        -1.0e30f,
        3.0e38f,
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),
    };
    for (const float value : values) {
        // Passing the value and its negation tries both signs of each entry, and both coordinates
        // of the call.
        const std::string line = line_of(spawn("sparks", value, -value));
        SCOPED_TRACE(line);
        // Stops here if the '\n' is missing, because the next step would otherwise cut off a digit
        // and blame the reader.
        ASSERT_EQ(line.back(), '\n');
        const std::optional<Call> call = session::read_line(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(call.has_value());
        EXPECT_EQ(bits(call->x), bits(value));
        EXPECT_EQ(bits(call->y), bits(-value));
        // The same value goes through the number functions alone, without a line around it. A
        // blank inside the number would split it into two fields.
        std::string number;
        session::append_float(number, value);
        EXPECT_EQ(number.find(' '), std::string::npos);
        const session::FloatRead read = session::read_float(number);
        EXPECT_EQ(read.kind, session::FloatText::number);
        EXPECT_EQ(bits(read.value), bits(value));
    }
}

TEST(SessionLines, ReadingTakesTheToleratedFormsAndSkipsCommentsAndEmptyLines) {
    // An empty `call` stands for a line that is skipped without an error.
    struct Case {
        std::string_view line;
        std::optional<Call> call;
    };
    // Runs of blanks and tabs count as one separator, and one '\r' at the end is dropped. 1e-46 is
    // less than half the smallest denormal, about 1.4e-45, so it reads as 0 and is not refused.
    const std::vector<Case> cases{
        {"spawn fire 128 40", spawn("fire", 128.0f, 40.0f)},
        {"spawn sparks  -3.5\t1e-46", spawn("sparks", -3.5f, 0.0f)},
        {"update 0.0166666675\r", update(1.0f / 60)},
        {"update \t 0.25", update(0.25f)},
        {"update 1", update(1.0f)},
        {"update 0", update(0.0f)},
        {"update 1e-400", update(0.0f)},
        {"spawn fire 1e-46 -1e-999", spawn("fire", 0.0f, -0.0f)},
        {"reset", Call{}},
        {"reset\r", Call{}},
        {"spawn Fog 1 2", spawn("Fog", 1.0f, 2.0f)},  // names are the caller's to check
        {"start blue\\x20fire 1 -2", start("blue fire", 1.0f, -2.0f)},
        {"move 3  -1.5\t2\r", on_instance(Call::Kind::move, 3, -1.5f, 2.0f)},
        {"stop 18446744073709551615", on_instance(Call::Kind::stop, 18446744073709551615ULL)},
        {"remove 1", on_instance(Call::Kind::remove, 1)},
        {"remove 99", on_instance(Call::Kind::remove, 99)},  // which starts came before is the reader's to check
        {"", std::nullopt},
        {"\r", std::nullopt},
        {"# a comment", std::nullopt},
        {"#update 1", std::nullopt},
        {"# caf\xc3\xa9 \xef\xbb\xbf", std::nullopt},  // a comment may hold anything
    };
    for (const Case& c : cases) {
        // Prints the line as a quoted string, so that an empty line or a lone '\r' can be told
        // apart in a failure.
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        EXPECT_EQ(session::read_line(c.line), c.call);
    }
}

TEST(SessionLines, AMalformedLineSaysWhatIsWrong) {
    struct Case {
        std::string_view line;
        std::string message;
    };
    // Only one '\r' is dropped from the end: with "\r\r" the other stays in the number and is
    // shown as \x0d, and with "\t\r" the tab is then the last byte. For update, 1e999 and nan get
    // the message about 0 to 1 seconds, while 1e39 in a spawn is out of the range of a float.
    // Positions count bytes from 1: "update" fills 1 to 6, so the no-break space is at 7. That
    // literal is split because \xa0 followed by 0 would be read as one longer hex escape.
    const std::vector<Case> cases{
        {"jump 3", "unknown call 'jump' (the calls are spawn, reset, update, start, move, stop and remove)"},
        {"Update 0.1", "unknown call 'Update' (the calls are spawn, reset, update, start, move, stop and remove)"},
        {"spawn fire 1", "expected spawn NAME X Y, not 'spawn fire 1'"},
        {"spawn", "expected spawn NAME X Y, not 'spawn'"},
        {"reset now", "expected reset alone, not 'reset now'"},
        {"update 0.1 0.2", "expected update DT, not 'update 0.1 0.2'"},
        {"update +0.1", "update: not a number: '+0.1'"},
        {"update 0.1\r\r", "update: not a number: '0.1\\x0d'"},
        {"update -0.01", "update: DT must be from 0 to 1 seconds, not '-0.01'"},
        {"update nan", "update: DT must be from 0 to 1 seconds, not 'nan'"},
        {"update 1e999", "update: DT must be from 0 to 1 seconds, not '1e999'"},
        {"spawn fire 1 2,5", "spawn: not a number: '2,5'"},
        {"spawn fire -inf 2", "spawn: X and Y must be finite, not '-inf'"},
        {"spawn fire 1e39 2", "spawn: out of the range of a float: '1e39'"},
        {"spawn a\\b 1 2", "spawn: a backslash in a name starts \\xHH, a byte in hexadecimal: 'a\\x5cb'"},
        {"spawn a\\x2 1 2", "spawn: a backslash in a name starts \\xHH, a byte in hexadecimal: 'a\\x5cx2'"},
        {"spawn a\\xg0 1 2", "spawn: a backslash in a name starts \\xHH, a byte in hexadecimal: 'a\\x5cxg0'"},
        {"start fire 1", "expected start NAME X Y, not 'start fire 1'"},
        {"start fire 1 inf", "start: X and Y must be finite, not 'inf'"},
        {"start a\\b 1 2", "start: a backslash in a name starts \\xHH, a byte in hexadecimal: 'a\\x5cb'"},
        {"move 3 1", "expected move ID X Y, not 'move 3 1'"},
        {"move 3 1 2,5", "move: not a number: '2,5'"},
        {"stop", "expected stop ID, not 'stop'"},
        {"remove 1 2", "expected remove ID, not 'remove 1 2'"},
        {"move 0 1 2",
         "move: ID must be the number of a start, a whole number from 1 to 18446744073709551615 "
         "written without a leading 0, not '0'"},
        {"stop 01",
         "stop: ID must be the number of a start, a whole number from 1 to 18446744073709551615 "
         "written without a leading 0, not '01'"},
        {"stop -1",
         "stop: ID must be the number of a start, a whole number from 1 to 18446744073709551615 "
         "written without a leading 0, not '-1'"},
        {"remove 18446744073709551616",
         "remove: ID must be the number of a start, a whole number from 1 to "
         "18446744073709551615 written without a leading 0, not "
         "'18446744073709551616'"},
        {"remove 1e3",
         "remove: ID must be the number of a start, a whole number from 1 to 18446744073709551615 "
         "written without a leading 0, not '1e3'"},
        {" update 0.1", "the line starts with a blank"},
        {"\t# an indented comment", "the line starts with a blank"},
        {"update 0.1\t\r", "the line ends with a blank"},
        // A byte above ASCII is named, however the line would read without it.
        {"\xef\xbb\xbfspawn fire 1 2",
         "a byte-order mark (U+FEFF) at byte 1 of '\\xef\\xbb\\xbfspawn fire 1 2': calls are plain ASCII"},
        {"\xef\xbb\xbf# a comment",
         "a byte-order mark (U+FEFF) at byte 1 of '\\xef\\xbb\\xbf# a comment': calls are plain ASCII"},
        {"update\xc2\xa0"
         "0.1",
         "a no-break space (U+00A0) at byte 7 of 'update\\xc2\\xa0"
         "0.1': calls are plain ASCII"},
        {"spawn fi\xe2\x80\x8bre 1 2",
         "a zero-width space (U+200B) at byte 9 of 'spawn fi\\xe2\\x80\\x8bre 1 2': calls are plain ASCII"},
        {"spawn fire 1 2 \xe2\x80\xae",
         "a right-to-left override (U+202E) at byte 16 of 'spawn fire 1 2 \\xe2\\x80\\xae': calls are plain ASCII"},
        {"update \xff", "the byte \\xff (not UTF-8) at byte 8 of 'update \\xff': calls are plain ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        test::expect_error<session::FormatError>([&] { session::read_line(c.line); }, c.message);
    }
}
