// Text from outside made safe to show: control characters of every kind and
// bytes that are no UTF-8 escaped, everything printable kept.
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableText(c.text), c.shown) << c.name;
    }
}

}  // namespace
