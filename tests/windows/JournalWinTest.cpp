// The journal on Windows: lines end with CR LF on disk, the text is
// Windows-1251 through the system's code page tables, a cut block is found
// behind the CR, and what is no regular file is no journal.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "ScratchFolder.h"
#include "journal/OperationJournal.h"

namespace {

std::tm FixedDay() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 6;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    return t;
}

constexpr const char* kBannerCrLf =
    "-----------------------------------------------\r\n"
    "--------- 2024-05-06 07:08:09 -----------------\r\n"
    "-----------------------------------------------\r\n";

class Journal : public ScratchFolder {
protected:
    std::string File() const { return Path("Log_2024-05-06.txt"); }
};

TEST_F(Journal, EveryLineEndsWithCrLfAndTheTextIsWindows1251) {
    OperationJournal journal(dir_, FixedDay);
    ASSERT_TRUE(journal.Open());
    journal.Write("[DEBUG] ModbusDataTransmitting: порт открыт успешно \n");
    journal.Write("адрес %d: Ёё\nвторая строка\n", 7);
    journal.Close();
    // "порт открыт успешно", "адрес", "Ёё", "вторая строка" as the bytes of
    // the code page itself, independent of the converter under test.
    EXPECT_EQ(ReadBytes(File()),
              std::string(kBannerCrLf) +
                  "[DEBUG] ModbusDataTransmitting: "
                  "\xEF\xEE\xF0\xF2 \xEE\xF2\xEA\xF0\xFB\xF2 \xF3\xF1\xEF\xE5\xF8\xED\xEE \r\n"
                  "\xE0\xE4\xF0\xE5\xF1 7: \xA8\xB8\r\n"
                  "\xE2\xF2\xEE\xF0\xE0\xFF \xF1\xF2\xF0\xEE\xEA\xE0\r\n");
}

TEST_F(Journal, ASecondBlockIsAppended) {
    for (int block = 0; block < 2; ++block) {
        OperationJournal journal(dir_, FixedDay);
        ASSERT_TRUE(journal.Open());
        journal.Write("block\n");
    }
    const std::string one = std::string(kBannerCrLf) + "block\r\n";
    EXPECT_EQ(ReadBytes(File()), one + one);
}

// A block cut short (a full disk) leaves a line without its end; the next
// block starts on a line of its own, also when the file ends in a bare CR.
TEST_F(Journal, ABlockCutShortIsFollowedOnALineOfItsOwn) {
    for (const char* cut : {"cut", "cut\r"}) {
        WriteBytes(File(), cut);
        OperationJournal journal(dir_, FixedDay);
        ASSERT_TRUE(journal.Open());
        journal.Close();
        EXPECT_EQ(ReadBytes(File()), std::string(cut) + "\r\n" + kBannerCrLf) << cut;
    }
    WriteBytes(File(), "whole\r\n");
    OperationJournal journal(dir_, FixedDay);
    ASSERT_TRUE(journal.Open());
    journal.Close();
    EXPECT_EQ(ReadBytes(File()), std::string("whole\r\n") + kBannerCrLf);
}

TEST_F(Journal, AFolderOfItsNameOrAMissingFolderIsNoJournal) {
    ASSERT_TRUE(std::filesystem::create_directory(File()));
    OperationJournal inFolder(dir_, FixedDay);
    EXPECT_FALSE(inFolder.Open());
    inFolder.Write("lost\n");
    EXPECT_TRUE(std::filesystem::is_directory(File()));

    OperationJournal missing(Path("missing"), FixedDay);
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));
}

struct Conversion {
    const char* name;
    std::string utf8;
    std::string cp1251;
};

TEST(Cp1251, ConvertsBothWaysAndMarksWhatItCannotWrite) {
    const Conversion cases[] = {
        {"Ascii", "Log [1][3] = 5\n", "Log [1][3] = 5\n"},
        {"Cyrillic", "Требуется коррекция",
         "\xD2\xF0\xE5\xE1\xF3\xE5\xF2\xF1\xFF \xEA\xEE\xF0\xF0\xE5\xEA\xF6\xE8\xFF"},
        {"YoAndSigns", "Ёё № €", "\xA8\xB8 \xB9 \x88"},
    };
    for (const Conversion& c : cases) {
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.name;
        EXPECT_EQ(Cp1251ToUtf8(c.cp1251), c.utf8) << c.name;
    }
    // No place in the code page, and a malformed byte: one '?' each, the
    // text around them kept.
    EXPECT_EQ(Utf8ToCp1251("a中b"), "a?b");
    EXPECT_EQ(Utf8ToCp1251("a\xFF\xD0\xB6"), "a?\xE6");
}

}  // namespace
