// Text shown in messages: what is escaped and how a quote looks.

#include <session/text.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Runs session::printable over whole strings: control bytes, DEL and backslashes become \x and two
// lower-case hex digits, while blanks and other punctuation stay.
TEST(Printable, EscapesControlBytesDelAndBackslashes) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    // The explicit length 5 keeps the NUL and the '!' in the view.
    const Case cases[] = {
        {"session.txt", "session.txt"},
        {"a b/c-d ~", "a b/c-d ~"},
        {"new\nline", "new\\x0aline"},
        {"back\\slash", "back\\x5cslash"},
        {std::string_view("nul\0!", 5), "nul\\x00!"},
        {"\x1b[2J\x07", "\\x1b[2J\\x07"},
        {"de\x7fl", "de\\x7fl"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session::printable(c.text), c.shown);
    }
    EXPECT_EQ(session::quoted("it's\t"), "'it's\\x09'");
}

}  // namespace
