#include "journal/OperationJournal.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::string ReadRaw(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

const std::string kHyphens = "-----------------------------------------------\n";

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mbt-journal-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A journal whose clock reads `now_`, which a test may move on.
    OperationJournal Journal() {
        return OperationJournal(dir_.string(), [this] { return now_; });
    }

    fs::path dir_;
    std::tm now_ = At(2008, 3, 7, 9, 5, 4);
};

TEST_F(JournalTest, OpenWritesTheBannerIntoTheFileOfTheDay) {
    OperationJournal journal = Journal();
    ASSERT_TRUE(journal.Open());
    EXPECT_TRUE(journal.LogOpened());
    journal.Close();
    EXPECT_FALSE(journal.LogOpened());

    EXPECT_EQ(journal.Path(), (dir_ / "Log_2008-03-07.txt").string());
    EXPECT_EQ(ReadRaw(dir_ / "Log_2008-03-07.txt"),
              kHyphens + "--------- 2008-03-07 09:05:04 -----------------\n" + kHyphens);
    EXPECT_EQ(OperationJournal::FileName(At(2021, 11, 30, 0, 0, 0)), "Log_2021-11-30.txt");
}

TEST_F(JournalTest, SecondOperationOfTheDayAppendsItsOwnBlock) {
    std::ofstream(dir_ / "Log_2008-03-07.txt", std::ios::binary) << "earlier\n";
    OperationJournal journal = Journal();
    ASSERT_TRUE(journal.Open());
    journal.Write("[DEBUG] ScanProcess : %d\n", 1);
    journal.Close();
    now_ = At(2008, 3, 7, 17, 0, 59);
    ASSERT_TRUE(journal.Open());
    journal.Write("[DEBUG] ScanProcess : %d\n", 2);
    journal.Close();

    EXPECT_EQ(ReadRaw(dir_ / "Log_2008-03-07.txt"),
              "earlier\n" + kHyphens + "--------- 2008-03-07 09:05:04 -----------------\n" +
                  kHyphens + "[DEBUG] ScanProcess : 1\n" + kHyphens +
                  "--------- 2008-03-07 17:00:59 -----------------\n" + kHyphens +
                  "[DEBUG] ScanProcess : 2\n");
}

TEST_F(JournalTest, BlockStartedBeforeMidnightStaysInTheFileOfItsStart) {
    now_ = At(2008, 3, 7, 23, 59, 59);
    OperationJournal journal = Journal();
    ASSERT_TRUE(journal.Open());
    now_ = At(2008, 3, 8, 0, 0, 1);
    journal.Write("late\n");
    journal.Close();
    EXPECT_NE(ReadRaw(dir_ / "Log_2008-03-07.txt")
                  .find("23:59:59 -----------------\n" + kHyphens + "late\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "Log_2008-03-08.txt"));

    // The next operation, on the new day, starts a new file.
    ASSERT_TRUE(journal.Open());
    journal.Close();
    EXPECT_TRUE(fs::exists(dir_ / "Log_2008-03-08.txt"));
}

TEST_F(JournalTest, EveryWriteIsOnDiskBeforeClose) {
    OperationJournal journal = Journal();
    ASSERT_TRUE(journal.Open());
    journal.Write("[DEBUG] ModbusDataTransmitting: %s\n", "x");
    const std::string seen = ReadRaw(journal.Path());
    EXPECT_TRUE(seen.ends_with(kHyphens + "[DEBUG] ModbusDataTransmitting: x\n")) << seen;
}

TEST_F(JournalTest, TextGoesToTheFileAsWindows1251) {
    OperationJournal journal = Journal();
    ASSERT_TRUE(journal.Open());
    journal.Write("порт %d\n", 5);
    std::string longLine(700, 'z');
    journal.Write("%s!\n", longLine.c_str());  // longer than any fixed buffer
    journal.Close();
    journal.Write("after close\n");

    const std::string raw = ReadRaw(journal.Path());
    const std::string body = raw.substr(3 * kHyphens.size());
    EXPECT_EQ(body, "\xEF\xEE\xF0\xF2 5\n" + longLine + "!\n");
}

TEST_F(JournalTest, UnopenableFileLeavesTheJournalClosedAndSilent) {
    OperationJournal journal((dir_ / "missing").string(), [this] { return now_; });
    EXPECT_FALSE(journal.Open());
    EXPECT_FALSE(journal.LogOpened());
    journal.Write("[DEBUG] ScanProcess : %d\n", 1);
    journal.Close();
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(JournalTest, OpenWhileOpenClosesTheEarlierStream) {
    OperationJournal journal = Journal();
    const int before = OpenDescriptors();
    ASSERT_TRUE(journal.Open());
    ASSERT_TRUE(journal.Open());
    ASSERT_TRUE(journal.Open());
    EXPECT_EQ(OpenDescriptors(), before + 1);
    journal.Close();
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(JournalTest, DestructorClosesTheFile) {
    const int before = OpenDescriptors();
    {
        OperationJournal journal = Journal();
        ASSERT_TRUE(journal.Open());
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(Cp1251, WholeCyrillicAlphabetMapsToItsCodePoints) {
    std::string expected;
    for (int b = 0xC0; b <= 0xFF; ++b) expected.push_back(static_cast<char>(b));
    expected += "\xA8\xB8\xB9";  // Ё ё №
    const std::string utf8 = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюяЁё№";
    EXPECT_EQ(Utf8ToCp1251(utf8), expected);
    EXPECT_EQ(Cp1251ToUtf8(expected), utf8);
}

TEST(Cp1251, EveryDefinedByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 1; b <= 0xFF; ++b) {
        if (b != 0x98) all.push_back(static_cast<char>(b));  // 0x98 is unassigned
    }
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251, UnmappableOrBrokenInputBecomesQuestionMarks) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a中b", "a?b"},  // no Windows-1251 form
        {"a\xFF"
         "b",
         "a?b"},                   // not UTF-8 at all
        {"я\xD0", "\xFF?"},        // sequence cut off at the end
        {"a\xE2\nb", "a?\nb"},     // cut off before a line feed, which stays
        {"\xD0я", "?\xFF"},        // cut off before the next character
        {"\xE2\x82\xAC", "\x88"},  // the euro sign has one
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToCp1251(c.in), c.out) << c.in;
    EXPECT_EQ(Cp1251ToUtf8("a\x98z"), "a?z");
}

}  // namespace
