// mbtester-cli against a Modbus TCP gateway that misbehaves
// (tests/cli/HostileGateway.py): answers with other transaction ids sent as
// fast as the connection takes them, a stray answer every few milliseconds
// beside the right ones, every answer sent twice. Whatever the gateway sends,
// a read ends by its time-out or by Ctrl-C, the program's memory stays small
// and the journal tells the stray answers in a couple of lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackServer.h"
#include "journal/OperationJournal.h"
#include "settings/IniFile.h"
#include "settings/PortMap.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class HostileGatewayTest : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& behaviour, int timeoutMs) {
        char pattern[] = "/tmp/mbt-hostile-XXXXXX";
        dir = mkdtemp(pattern);
        std::vector<std::string> args = {"/usr/bin/python3",
                                         std::string(MBT_TEST_SOURCE_DIR) + "/HostileGateway.py"};
        args.insert(args.end(), behaviour.begin(), behaviour.end());
        ASSERT_TRUE(gateway.Start(args, dir, "", true));
        const std::optional<std::string> port = gateway.ReadLine(20000);
        ASSERT_TRUE(port.has_value()) << "the gateway did not name its port";
        const std::string ini = dir + "/settings.ini";
        ASSERT_TRUE(SetSerialDevicePath(3, "mbtcp://127.0.0.1:" + *port, ini));
        ASSERT_TRUE(WriteProfileString("modbus", "timeout", std::to_string(timeoutMs), ini));
    }
    void TearDown() override {
        if (gateway.Pid() > 0) {
            kill(gateway.Pid(), SIGTERM);
            gateway.Finish(10000);
        }
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    std::string Journal() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().filename().string().rfind("Log_", 0) == 0)
                return Cp1251ToUtf8(ChildProcess::Slurp(entry.path()));
        }
        return "";
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
    // The largest resident size of the children waited for so far, in KiB.
    static long ChildrenPeakKib() {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return usage.ru_maxrss;
    }

    std::string dir;
    ChildProcess gateway;
};

// The flood of stray answers outlasts the read's time-out: the read ends by
// it, as with a silent gateway, not when the flood ends, and the journal
// holds the first stray answer and their number, not one line each.
TEST_F(HostileGatewayTest, FloodOfStrayAnswersEndsByTheTimeout) {
    Start({"--flood", "20"}, 500);
    const Clock::time_point start = Clock::now();
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "read", "1", "0"}, dir));
    const ChildProcess::Result r = cli.Finish(60000);
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, "нет ответа\n");
    // Far above the time-out, far below the flood's 20 s.
    EXPECT_LT(took, 10s);
    EXPECT_LT(ChildrenPeakKib(), 100 * 1024) << "the gateway's bytes are not kept";
    const std::string journal = Journal();
    EXPECT_LT(journal.size(), 16u * 1024) << journal.substr(0, 4000);
    EXPECT_EQ(Count(journal, "отброшен ответ шлюза не на текущий запрос"), 1u) << journal;
    EXPECT_EQ(Count(journal, "за соединение отброшено лишних ответов шлюза: "), 1u)
        << journal;
}

// Ctrl-C during the flood ends the read at once, long before its time-out.
TEST_F(HostileGatewayTest, CtrlCEndsTheReadDuringTheFlood) {
    Start({"--flood", "30"}, 20000);
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "read", "1", "0"}, dir));
    std::this_thread::sleep_for(700ms);
    const Clock::time_point stopped = Clock::now();
    ASSERT_EQ(kill(cli.Pid(), SIGINT), 0);
    const ChildProcess::Result r = cli.Finish(60000);
    EXPECT_NE(r.exitStatus, -1) << "not ended by its own Stop";
    EXPECT_NE(r.exitStatus, 0);
    EXPECT_LT(Clock::now() - stopped, 5s);
    EXPECT_LT(Journal().size(), 16u * 1024);
}

// A gateway that answers right but sends a stray answer every 2 ms: the poll
// reads every time, and the journal stays as a poll's journal is while the
// device answers but for the first stray answer and their count.
TEST_F(HostileGatewayTest, StrayAnswersBesideAPollCostTwoJournalLines) {
    Start({"--stray-every", "2"}, 1000);
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "read", "1", "5", "--poll", "100", "--count", "15"}, dir));
    const ChildProcess::Result r = cli.Finish(60000);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE((r.out + r.err).find("запросов 15, ответов 15"), std::string::npos) << r.out << r.err;
    const std::string journal = Journal();
    EXPECT_EQ(Count(journal, "отброшен ответ шлюза не на текущий запрос"), 1u) << journal;
    EXPECT_EQ(Count(journal, "за соединение отброшено лишних ответов шлюза: "), 1u)
        << journal;
    EXPECT_LT(journal.size(), 8u * 1024) << journal;
}

// An answer sent twice: the second one is named for what it is, not as an
// answer to another transaction that turns out to be the same one.
TEST_F(HostileGatewayTest, AnswerSentTwiceIsNamedAsARepeat) {
    Start({"--twice"}, 1000);
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "read", "1", "5", "--poll", "100", "--count", "3"}, dir));
    const ChildProcess::Result r = cli.Finish(60000);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string journal = Journal();
    EXPECT_EQ(Count(journal, "отброшен повторный ответ шлюза на текущий запрос (транзакция "), 1u)
        << journal;
    // Three answers sent twice: the first repeat told, the repeats counted
    // (the last one may come after the close) without naming them otherwise.
    EXPECT_TRUE(std::regex_search(
        journal, std::regex("за соединение отброшено лишних ответов шлюза: [23] \\(первый из них "
                            "показан выше\\)\n")))
        << journal;
    EXPECT_EQ(Count(journal, "не на текущий запрос"), 0u) << journal;
    const std::regex contradiction(
        "транзакция ([0-9]+), устройство ([0-9]+); ожидается транзакция \\1, устройство \\2\\)");
    EXPECT_FALSE(std::regex_search(journal, contradiction)) << journal;
}

// A gateway that never takes the connection: a poll that Ctrl-C ends while
// it is still being made got no answer at all, and fails saying so.
TEST(HostileGatewayConnect, PollStoppedWhileConnectingFails) {
    loopback::StalledListener stalled;
    ASSERT_NE(stalled.Port(), 0);
    char pattern[] = "/tmp/mbt-hostile-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string ini = dir + "/settings.ini";
    ASSERT_TRUE(SetSerialDevicePath(3, "mbtcp://127.0.0.1:" + std::to_string(stalled.Port()), ini));
    ASSERT_TRUE(WriteProfileString("modbus", "timeout", "20000", ini));
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "read", "1", "0", "--poll", "100"}, dir));
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(kill(cli.Pid(), SIGINT), 0);
    const ChildProcess::Result r = cli.Finish(30000);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, "операция прервана\nопрос остановлен до первого ответа\n");
}

}  // namespace
