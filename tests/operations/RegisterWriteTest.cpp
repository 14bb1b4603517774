// A write and its read-back, as the register window and `mbtester-cli write`
// both make it: what went out by which function, what was read back, and the
// verdict, on the simulated line.
#include "operations/RegisterWrite.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OperationsFixture.h"
#include "RecordingPump.h"

namespace {

using Words = std::vector<uint16_t>;

// Device 7 takes every write; at 9 register 2 is read-only; device 7 holds
// "Hello!" at 4..6.
constexpr char kLine[] = R"(
[device 7]
holding = 0-9
holding_values = 4:0x4865, 5:0x6C6C, 6:0x6F21

[device 9]
holding = 0-1
holding_ro = 2
)";

class RegisterWriteTest : public ::testing::Test {
protected:
    RegisterWriteTest() : journal(dir.path, FixedTime) {
        settings = LinkSettingsDefaults();
        settings.timeout = 60;
        settings.t35 = 5;
        line = SimLineOf(kLine);
        master = std::make_unique<ModbusMaster>(settings, journal, pump, SimPortFactory(line));
        session = std::make_unique<RegisterSession>(*master, journal, pump, settings,
                                                    dir.path + "/settings.ini");
    }
    // Writes `write` into a session on `block`, as the front ends do.
    RegisterWriteResult Write(const RegisterBlock& block, const RegisterWrite& write) {
        EXPECT_EQ(session->Begin(block), trOk);
        const RegisterWriteResult result = WriteAndReadBack(*session, write);
        session->End();
        return result;
    }
    // The functions of the write requests that went out after the first
    // `from` requests, in order.
    std::vector<int> WriteFunctions(size_t from) const {
        std::vector<int> functions;
        const std::vector<std::vector<uint8_t>> requests = line->Record().requests;
        for (size_t i = from; i < requests.size(); ++i) {
            if (requests[i].size() > 1 && (requests[i][1] == 6 || requests[i][1] == 16))
                functions.push_back(requests[i][1]);
        }
        return functions;
    }

    TempDir dir;
    OperationJournal journal;
    LinkSettings settings;
    RecordingPump pump;
    std::shared_ptr<SimLine> line;
    std::unique_ptr<ModbusMaster> master;
    std::unique_ptr<RegisterSession> session;
};

TEST_F(RegisterWriteTest, VerdictFollowsWhatTheDeviceHoldsAfterTheWrite) {
    const struct {
        const char* name;
        RegisterBlock block;
        RegisterWrite write;
        WriteVerdict verdict;
        size_t written;
        Words back;
        std::vector<int> functions;
    } cases[] = {
        {"took", {7, rtHolding, 0, 3}, {1, 16, {5, 6}, std::nullopt}, WriteVerdict::wvTook, 2,
         {5, 6}, {16}},
        {"one request per register by 6", {7, rtHolding, 0, 3}, {0, 6, {8, 9}, std::nullopt},
         WriteVerdict::wvTook, 2, {8, 9}, {6, 6}},
        // Register 2 refuses: the first register was taken and is read back.
        {"half written by 6", {9, rtHolding, 0, 3}, {1, 6, {1, 1}, std::nullopt},
         WriteVerdict::wvFailed, 1, {}, {6, 6}},
        // The factory reset: taken, and the number register then reads otherwise.
        {"device changed it", {7, rtHolding, 1000, 2}, {1000, 16, {0xFFFF, 0xFFFF}, std::nullopt},
         WriteVerdict::wvDiffers, 2, {7, 0}, {16}},
        {"text goes on", {7, rtHolding, 4, 1}, {4, 16, {0x4869}, WordOrder::woABCD},
         WriteVerdict::wvTextGoesOn, 1, {0x4869}, {16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = line->Record().requests.size();
        const RegisterWriteResult result = Write(c.block, c.write);
        EXPECT_EQ(result.verdict, c.verdict);
        EXPECT_EQ(result.written, c.written);
        EXPECT_EQ(result.back, c.back);
        EXPECT_EQ(WriteFunctions(before), c.functions);
        ASSERT_TRUE(result.readBack.has_value()) << "what was sent is read back";
    }
    EXPECT_NE(Write({7, rtHolding, 4, 1}, {4, 16, {0x4869}, WordOrder::woABCD}).textEnd.find(
                  "текст продолжается в регистрах 5..6: Hillo!"),
              std::string::npos);
}

// Nothing went out, or Stop broke it off: nothing is read back.
TEST_F(RegisterWriteTest, StoppedWriteIsNotReadBack) {
    ASSERT_EQ(session->Begin({7, rtHolding, 0, 2}), trOk);
    master->SetStopRequested(true);
    const RegisterWriteResult result = WriteAndReadBack(*session, {0, 16, {1, 2}, std::nullopt});
    session->End();
    EXPECT_EQ(result.verdict, WriteVerdict::wvFailed);
    EXPECT_EQ(result.outcome.reply.status, msAborted);
    EXPECT_FALSE(result.readBack.has_value());
}

}  // namespace
