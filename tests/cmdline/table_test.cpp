/*
 * Tests the command-line table: how arguments become options and operands, which are refused and
 * with what message, how bounded whole numbers are read, and how the usage text is laid out. A
 * table of four options is built afresh for each parse, and its callbacks append what they receive
 * to one list, in order. The tests compare that list, or the message of the error thrown. Those
 * that need an unusual or faulty table change their own copy of it first.
 */
#include <cmdline/table.h>

#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// What a small program is given: one option of each kind.
struct Given {
    std::vector<std::string> taken;  // "NAME=VALUE", in order
};

void operand(Given& given, std::string_view arg) {
    given.taken.emplace_back(arg);
}

// An option without a value is recorded with nothing after the '=', so --quiet gives "--quiet=",
// the same form as an empty value in "--add=".
void take(Given& given, std::string_view name, std::string_view value) {
    given.taken.push_back(std::string(name) + "=" + std::string(value));
}

// Without operands the callback is null, and an argument such as "x" is then refused. Later tests
// change the options by index (0 is --out, 1 is --add, 2 is --quiet), so their order matters.
cmdline::Table<Given> table(bool operands) {
    return {
        .options =
            {
                {.name = "--out",
                 .value = "FILE",
                 .help = "the file",
                 .take = take,
                 .repeat = cmdline::Repeat::refused},
                {.name = "--add", .value = "N", .help = "a number", .take = take, .repeat = cmdline::Repeat::added},
                {.name = "--quiet", .value = "", .help = "say nothing", .take = take},
                {.name = "--help", .value = "", .help = "print this", .take = take, .alone = true},
            },
        .operand = operands ? operand : nullptr,
    };
}

std::vector<std::string> parse(std::vector<std::string_view> args, bool operands = false) {
    Given given;
    cmdline::parse(table(operands), args, given);
    return given.taken;
}

TEST(CommandLine, OptionsInBothFormsAndOperands) {
    // A value after '=' or as the next argument, whatever that is; "-" is an
    // operand, like any argument that does not start with '-'.
    EXPECT_EQ(parse({"--out=a=b", "--add", "--out", "--quiet", "--add="}),
              (std::vector<std::string>{"--out=a=b", "--add=--out", "--quiet=", "--add="}));
    EXPECT_EQ(parse({"--help"}), (std::vector<std::string>{"--help="}));
    // The "-1" is the value of --add although it starts with '-', because the option before it
    // still needs one.
    EXPECT_EQ(parse({"x", "-", "--add", "-1"}, true), (std::vector<std::string>{"x", "-", "--add=-1"}));
    EXPECT_EQ(parse({"--quiet", "--quiet"}), (std::vector<std::string>{"--quiet=", "--quiet="}));
}

TEST(CommandLine, Refusals) {
    struct Case {
        std::vector<std::string_view> args;
        std::string message;
    };
    // Some cases pin which refusal wins: a second --out with nothing after it lacks a value before
    // it counts as a repeat, and an operand after --help is refused as an operand. An option that
    // takes no value is unknown when written with '='.
    const std::vector<Case> cases{
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"--quiet=1"}, "unknown option '--quiet'"},
        {{"-\x1b[2J"}, "unknown option '-\\x1b[2J'"},
        {{"--"}, "unknown option '--'"},
        {{"x"}, "unexpected argument 'x'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--out"}, "--out needs a FILE"},
        {{"--out", "a", "--out=b"}, "--out is given twice"},
        {{"--out", "a", "--out"}, "--out needs a FILE"},
        {{"--help", "--quiet"}, "--help takes no other argument"},
        {{"--quiet", "--help"}, "--help takes no other argument"},
        {{"--help", "--help"}, "--help takes no other argument"},
        {{"--help", "x"}, "unexpected argument 'x'"},
    };
    for (const Case& c : cases) {
        // Names the arguments of the failing case, since all cases share one check.
        SCOPED_TRACE(testing::PrintToString(c.args));
        test::expect_error<cmdline::UsageError>([&] { parse(c.args); }, c.message);
    }
    // A table may say what a missing value is called in its messages.
    cmdline::Table<Given> named = table(false);
    // Replaces the wording built from the option's own value name, as in "--out needs a FILE".
    named.needs = "a value";
    Given given;
    test::expect_error<cmdline::UsageError>(
        [&] { cmdline::parse(named, std::vector<std::string_view>{"--add"}, given); }, "--add needs a value");
}

TEST(CommandLine, WholeNumbers) {
    // The bounds themselves are allowed: -7 passes in -7 to 7, while 8 below does not.
    EXPECT_EQ(cmdline::whole_number("--n", "-7", {-7, 7}), -7);
    test::expect_error<cmdline::UsageError>(
        [] {
            cmdline::whole_number("--n", "8", {-7, 7});
        },
        "--n must be from -7 to 7, not 8");
    // The last text is all digits but too large, and gets the message for malformed text, not the
    // one for a range.
    for (const std::string_view text : {"", "+1", "1.0", " 1", "1x", "99999999999"}) {
        test::expect_error<cmdline::UsageError>(
            [&] {
                cmdline::whole_number("--n", text, {0, 9});
            },
            "--n: not a whole number: '" + std::string(text) + "'");
    }
}

TEST(CommandLine, TheUsageIsMadeFromTheTable) {
    cmdline::Table<Given> wide = table(false);
    // Descriptions start after 13 characters: two blanks, the 10 of "--out FILE" and one more. The
    // a's and b's together would take 13 + 20 + 1 + 55 = 89, so they are split. The 70 c's reach
    // 83 and still stay whole, as a single word is not broken.
    wide.options[0].help = std::string(20, 'a') + " " + std::string(55, 'b') + " " + std::string(70, 'c') + " d";
    // The descriptions start one column after the widest name and value,
    // and wrap before column 80.
    EXPECT_EQ(cmdline::list(wide), "  --out FILE " + std::string(20, 'a') + "\n" +      //
                                       "             " + std::string(55, 'b') + "\n" +  //
                                       "             " + std::string(70, 'c') + "\n" +  //
                                       "             d\n"                               //
                                       "  --add N    a number\n"                        //
                                       "  --quiet    say nothing\n"                     //
                                       "  --help     print this\n");
    // Only --add, whose repeats are added, is followed by "..."; --help stands apart as the
    // alternative to all the others.
    EXPECT_EQ(cmdline::synopsis(wide), "[--help | [--out FILE] [--add N]... [--quiet]]");
}

TEST(CommandLine, ATableNamesEachOptionOnce) {
    cmdline::Table<Given> twice = table(false);
    twice.options.push_back(twice.options[1]);
    cmdline::Table<Given> no_option = table(false);
    // A name without its leading dashes.
    no_option.options[2].name = "quiet";
    for (const cmdline::Table<Given>* bad : {&twice, &no_option}) {
        Given given;
        // No arguments are given, so the error can come only from the table itself.
        EXPECT_THROW(cmdline::parse(*bad, std::vector<std::string_view>{}, given), std::logic_error);
    }
}

}  // namespace
