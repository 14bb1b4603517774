#include "journal/OperationJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

// Runs `body` in a forked child and returns its exit code, or -1 when the
// child did not exit by itself (killed by the alarm that catches a hang).
int RunInChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(5);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

// What stands under the journal's name but is no regular file: the open
// neither waits on it nor writes into it, and it stays as it was.
struct NotAFileCase {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool reader;  // a FIFO read by someone: the open would not wait, but write
};

void PrintTo(const NotAFileCase& c, std::ostream* os) { *os << c.name; }

class NotAFileTest : public JournalTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(NotAFileTest, OpenFailsAtOnceAndWritesNothing) {
    const fs::path file = dir_ / "Log_2008-03-07.txt";
    GetParam().make(file);
    const int reader = GetParam().reader ? open(file.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const int code = RunInChild([&] {
        OperationJournal journal = Journal();
        if (journal.Open()) return 1;
        if (journal.LogOpened()) return 2;
        journal.Write("[DEBUG] ScanProcess : %d\n", 1);
        return 0;
    });
    EXPECT_EQ(code, 0) << "(-1: the child hung and was stopped)";
    if (reader >= 0) {
        char byte = 0;
        EXPECT_LE(read(reader, &byte, 1), 0) << "the FIFO received text";
        close(reader);
    }
    EXPECT_FALSE(fs::is_regular_file(file));
}

INSTANTIATE_TEST_SUITE_P(
    Journal, NotAFileTest,
    ::testing::Values(
        NotAFileCase{"FifoWithoutReader",
                     [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); }, false},
        NotAFileCase{"FifoWithReader",
                     [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); }, true},
        NotAFileCase{"LinkToDevNull", [](const fs::path& f) { fs::create_symlink("/dev/null", f); },
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// A full disk (here a file-size limit) cuts a line: the failure is reported
// once, the rest of the block is dropped instead of being glued to the cut
// line, and the next block, in another process, starts on a line of its own.
TEST_F(JournalTest, FailedWriteEndsTheBlockAndTheNextBlockStartsOnItsOwnLine) {
    const fs::path file = dir_ / "Log_2008-03-07.txt";
    std::ofstream(file, std::ios::binary) << "earlier\n";
    const std::string banner1 =
        kHyphens + "--------- 2008-03-07 09:05:04 -----------------\n" + kHyphens;
    const std::string first = "[DEBUG] ScanProcess : first\n";
    const std::string cutLine(100, 'x');
    constexpr rlim_t kLimit = 200;  // inside cutLine

    const int code = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        limit.rlim_cur = kLimit;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        int reports = 0;
        OperationJournal journal = Journal();
        journal.SetWriteFailureHandler([&] { ++reports; });
        if (!journal.Open()) return 11;
        journal.Write("%s", first.c_str());
        if (journal.WriteFailed() || reports != 0) return 12;
        journal.Write("%s\n", cutLine.c_str());
        journal.Write("still full\n");
        if (!journal.WriteFailed() || reports != 1) return 13;
        // Room again: the block stays ended all the same.
        limit.rlim_cur = unlimited;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 14;
        journal.Write("after the cut\n");
        journal.Close();
        return reports == 1 && journal.WriteFailed() ? 0 : 15;
    });
    ASSERT_EQ(code, 0);
    const std::string cut = "earlier\n" + banner1 + first +
                            cutLine.substr(0, kLimit - 8 - banner1.size() - first.size());
    ASSERT_EQ(ReadRaw(file), cut);

    now_ = At(2008, 3, 7, 10, 0, 0);
    OperationJournal journal = Journal();
    ASSERT_TRUE(journal.Open());
    journal.Write("next\n");
    journal.Close();
    EXPECT_FALSE(journal.WriteFailed());
    EXPECT_EQ(ReadRaw(file), cut + "\n" + kHyphens +
                                 "--------- 2008-03-07 10:00:00 -----------------\n" + kHyphens +
                                 "next\n");
}

// A handler set after the block has failed (an operation sets it once its
// own event box lines are out) hears of the failure at once, and only once.
TEST_F(JournalTest, HandlerSetAfterTheFailureIsCalledAtOnce) {
    const int code = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        OperationJournal journal = Journal();
        if (!journal.Open()) return 11;  // open, though its banner was cut
        if (!journal.WriteFailed()) return 12;
        int reports = 0;
        journal.SetWriteFailureHandler([&] { ++reports; });
        journal.Write("more\n");
        journal.SetWriteFailureHandler([&] { ++reports; });
        return reports == 1 ? 0 : 13;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadRaw(dir_ / "Log_2008-03-07.txt"), kHyphens.substr(0, 10));
}

// A journal the user may append to but not read (mode 0222) is still a
// journal; only the look at its last byte is left out.
TEST_F(JournalTest, WriteOnlyFileIsStillAppendedTo) {
    const fs::path file = dir_ / "Log_2008-03-07.txt";
    std::ofstream(file, std::ios::binary) << "earlier\n";
    ASSERT_EQ(chmod(file.c_str(), 0222), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    const int code = RunInChild([&] {
        // Root reads whatever the mode says; the unprivileged user 65534 does not.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            return 10;
        }
        if (open(file.c_str(), O_RDONLY) >= 0) return 11;
        OperationJournal journal = Journal();
        if (!journal.Open()) return 12;
        journal.Write("x\n");
        return journal.WriteFailed() ? 13 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadRaw(file), "earlier\n" + kHyphens +
                                 "--------- 2008-03-07 09:05:04 -----------------\n" + kHyphens +
                                 "x\n");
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
