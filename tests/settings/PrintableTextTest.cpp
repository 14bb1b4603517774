// Text from outside made safe to show: control characters of every kind,
// what reorders a line and bytes that are no UTF-8 escaped, everything
// printable kept.
#include "settings/PrintableText.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableText, EscapesWhatWouldActAndKeepsWhatReads) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"Ascii", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"Cyrillic", "Порт №3", "Порт №3"},
        {"WindowsPath", "\\\\.\\COM12", "\\\\.\\COM12"},
        {"TitleAndClear", "\x1b]0;x\x07\x1b[2J", "\\x1b]0;x\\x07\\x1b[2J"},
        {"LineControls", "a\rb\nc\td", "a\\x0db\\x0ac\\x09d"},
        {"Nul", std::string("a\0b", 3), "a\\x00b"},
        {"Delete", "a\x7f", "a\\x7f"},
        // CSI as a C1 control in UTF-8 (U+009B).
        {"C1Control", "a\xc2\x9b" "2J", "a\\u009b2J"},
        {"Windows1251Bytes", "COM\xcf\xee\xf0\xf2", "COM\\xcf\\xee\\xf0\\xf2"},
        {"StrayContinuation", "\x80x", "\\x80x"},
        {"CutSequence", "a\xd0", "a\\xd0"},
        {"Overlong", "\xc0\xaf", "\\xc0\\xaf"},
        {"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"BeyondUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"FourByteSequence", "\xf0\x9f\x94\x8c", "\xf0\x9f\x94\x8c"},
        // Characters that move the text around them instead of showing:
        // every bidirectional embedding, override and isolate, and both
        // separators.
        {"LeftToRightEmbedding", "a\u202A", "a\\u202a"},
        {"RightToLeftEmbedding", "a\u202B", "a\\u202b"},
        {"PopDirectionalFormatting", "a\u202C", "a\\u202c"},
        {"LeftToRightOverride", "a\u202D", "a\\u202d"},
        {"RightToLeftOverride", "a\u202E", "a\\u202e"},
        {"LeftToRightIsolate", "a\u2066", "a\\u2066"},
        {"RightToLeftIsolate", "a\u2067", "a\\u2067"},
        {"FirstStrongIsolate", "a\u2068", "a\\u2068"},
        {"PopDirectionalIsolate", "a\u2069", "a\\u2069"},
        {"LineSeparator", "a\u2028b", "a\\u2028b"},
        {"ParagraphSeparator", "a\u2029b", "a\\u2029b"},
        {"Several", "\u2067x\u2069\u202E", "\\u2067x\\u2069\\u202e"},
        // What stands beside them in the code chart passes.
        {"HyphenationPoint", "a\u2027", "a\u2027"},
        {"NarrowNoBreakSpace", "1\u202F000", "1\u202F000"},
        {"WordJoinerAndInvisibleTimes", "\u2060\u2062", "\u2060\u2062"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableText(c.text), c.shown) << c.name;
    }
}

}  // namespace
