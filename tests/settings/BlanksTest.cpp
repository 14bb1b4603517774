// The four meanings of a blank, side by side: the same text trimmed for
// settings.ini, a terminal's answer, a command-line value and a typed field.
#include "settings/Blanks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// U+00A0 (no-break space), U+2009 (thin space), U+3000 (ideographic space).
#define NBSP "\xc2\xa0"
#define THIN "\xe2\x80\x89"
#define IDEO "\xe3\x80\x80"

TEST(Blanks, EachKindOfTextDropsItsOwnBlanks) {
    const struct {
        std::string text;
        std::string ini, lineEnd, whiteSpace, typed;
    } cases[] = {
        {"", "", "", "", ""},
        {"42", "42", "42", "42", "42"},
        {" \t42 \t", "42", " \t42", "42", "42"},
        {"  \t ", "", "", "", ""},
        {"a b", "a b", "a b", "a b", "a b"},  // inside, a blank stays
        // A line end: only the INI's blanks keep it (it is never inside an INI line).
        {"yes\r\n", "yes\r\n", "yes", "yes", "yes"},
        {"y \r\n \t", "y \r\n", "y", "y", "y"},
        {"\r\n5", "\r\n5", "\r\n5", "5", "5"},
        // \v and \f: white space, but no end of a terminal's line.
        {"\v7\f", "\v7\f", "\v7\f", "7", "7"},
        {"\f", "\f", "\f", "", ""},
        // Unicode spaces: only a typed field drops them.
        {NBSP "300" THIN, NBSP "300" THIN, NBSP "300" THIN, NBSP "300" THIN, "300"},
        {IDEO " 7\t" NBSP, IDEO " 7\t" NBSP, IDEO " 7\t" NBSP, IDEO " 7\t" NBSP, "7"},
        {NBSP, NBSP, NBSP, NBSP, ""},
        // A lone byte of a Unicode space is no blank.
        {"\xc2"
         "5\xa0",
         "\xc2"
         "5\xa0",
         "\xc2"
         "5\xa0",
         "\xc2"
         "5\xa0",
         "\xc2"
         "5\xa0"},
        {"5\xe2\x80", "5\xe2\x80", "5\xe2\x80", "5\xe2\x80", "5\xe2\x80"},
        // U+2000..U+200A are spaces, U+200B (zero width) is not.
        {"\xe2\x80\x8a"
         "1\xe2\x80\x8b",
         "\xe2\x80\x8a"
         "1\xe2\x80\x8b",
         "\xe2\x80\x8a"
         "1\xe2\x80\x8b",
         "\xe2\x80\x8a"
         "1\xe2\x80\x8b",
         "1\xe2\x80\x8b"},
        // A NUL byte is no blank.
        {std::string(" 1\0 ", 4), std::string("1\0", 2), std::string(" 1\0", 3),
         std::string("1\0", 2), std::string("1\0", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimIniBlanks(c.text), c.ini) << '"' << c.text << '"';
        EXPECT_EQ(TrimLineEnd(c.text), c.lineEnd) << '"' << c.text << '"';
        EXPECT_EQ(TrimWhiteSpace(c.text), c.whiteSpace) << '"' << c.text << '"';
        EXPECT_EQ(TrimTypedBlanks(c.text), c.typed) << '"' << c.text << '"';
    }
}

}  // namespace
