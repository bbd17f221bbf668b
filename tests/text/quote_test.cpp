// Text shown in messages: what is escaped, and how an excerpt and a quote look.

#include <text/non_ascii.h>
#include <text/quote.h>

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <string_view>

namespace {

TEST(Printable, EscapesControlBytesDelBackslashesAndEveryByteAboveAscii) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    const Case cases[] = {
        {"session.txt", "session.txt"},
        {"a b/c-d ~", "a b/c-d ~"},
        {"new\nline", "new\\x0aline"},
        {"back\\slash", "back\\x5cslash"},
        {std::string_view("nul\0!", 5), "nul\\x00!"},
        {"\x1b[2J\x07", "\\x1b[2J\\x07"},
        {"de\x7fl", "de\\x7fl"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},
        {"\xef\xbb\xbfspawn", "\\xef\\xbb\\xbfspawn"},
        {"txt.\xe2\x80\xae"
         "exe",
         "txt.\\xe2\\x80\\xaeexe"},
        {"\x80\xff", "\\x80\\xff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::printable(c.text), c.shown);
    }
    EXPECT_EQ(text::quoted("it's\t"), "'it's\\x09'");
}

// A quote shows at most max_quoted_bytes of the text, and says so when it
// shows less.
TEST(Quoted, ShowsABoundedPrefixAndSaysThatItWasCut) {
    static_assert(text::max_quoted_bytes == 64);
    struct Case {
        std::string text;
        std::string shown;
        std::string_view note;
    };
    const Case cases[] = {
        {std::string(64, 'a'), std::string(64, 'a'), ""},
        {std::string(64, 'a') + "b", std::string(64, 'a'), " (cut at 64 of 65 bytes)"},
        {"update " + std::string(5'000'000, '0'), "update " + std::string(57, '0'), " (cut at 64 of 5000007 bytes)"},
        {std::string(100, '\n'), text::printable(std::string(64, '\n')), " (cut at 64 of 100 bytes)"},
    };
    for (const Case& c : cases) {
        std::string expected = "'";
        expected.append(c.shown).append("'").append(c.note);
        EXPECT_EQ(text::quoted(c.text), expected);
    }
}

// An excerpt is a quote without the quotes; in double quotes the double
// quote is escaped as well; the bytes named beside the usual ones are
// escaped as they are.
TEST(Quoted, ExcerptsDoubleQuotesAndFurtherBytes) {
    EXPECT_EQ(text::excerpt("fire"), "fire");
    EXPECT_EQ(text::excerpt(std::string(65, 'x')), std::string(64, 'x') + " (cut at 64 of 65 bytes)");
    EXPECT_EQ(text::quoted("say \"hi\"", '"'), "\"say \\x22hi\\x22\"");
    std::string quotes;
    for (int i = 0; i < 64; ++i) {
        quotes += "\\x22";
    }
    EXPECT_EQ(text::quoted(std::string(70, '"'), '"'), "\"" + quotes + "\" (cut at 64 of 70 bytes)");
    std::string line = "spawn ";
    text::append_escaped(line, "blue fire\\", " ");
    EXPECT_EQ(line, "spawn blue\\x20fire\\x5c");
}

}  // namespace

// The first byte above ASCII, named: invisible characters and those that
// change the direction of text by what they are, any other by its code.
TEST(NonAscii, TheFirstIsFoundAndNamed) {
    struct Case {
        std::string_view text;
        std::size_t at;
        std::string_view what;
    };
    const Case cases[] = {
        {"\xef\xbb\xbfspawn", 0, "a byte-order mark (U+FEFF)"},
        {"update\xc2\xa0"
         "0.1",
         6, "a no-break space (U+00A0)"},
        {"fi\xe2\x80\x8bre", 2, "a zero-width space (U+200B)"},
        {"a\xe2\x80\xae\xc2\xa0", 1, "a right-to-left override (U+202E)"},
        {"\xe2\x81\xa6", 0, "a left-to-right isolate (U+2066)"},
        {"\xe2\x80\x8f", 0, "a right-to-left mark (U+200F)"},
        {"\xe2\x80\x83", 0, "a space (U+2003)"},
        {"-\xe2\x88\x92"
         "1",
         1, "a minus sign (U+2212)"},
        {"\xc2\x85", 0, "a control character (U+0085)"},
        {"caf\xc3\xa9", 3, "the character U+00E9"},
        {"\xf0\x9f\x94\xa5", 0, "the character U+1F525"},
        {"x\xff", 1, "the byte \\xff (not UTF-8)"},
        {"\xc3(", 0, "the byte \\xc3 (not UTF-8)"},
        {"\xe2\x80", 0, "the byte \\xe2 (not UTF-8)"},
        {"\xc0\xa0", 0, "the byte \\xc0 (not UTF-8)"},          // an overlong space
        {"\xed\xa0\x80", 0, "the byte \\xed (not UTF-8)"},      // a surrogate
        {"\xf4\x90\x80\x80", 0, "the byte \\xf4 (not UTF-8)"},  // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::printable(c.text));
        const std::optional<text::NonAscii> found = text::first_non_ascii(c.text);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->at, c.at);
        EXPECT_EQ(found->what, c.what);
    }
    EXPECT_FALSE(text::first_non_ascii("spawn fire 1 2\x7f\x1b").has_value());
}
