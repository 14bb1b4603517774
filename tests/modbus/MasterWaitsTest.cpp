// The waits of the exchange (MasterWaits.cpp): Stop, the time-out, the
// frame leaving, a connection under way, the pause between requests.
#include "modbus/ModbusMaster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "MasterFixture.h"

namespace {

// Stop set in the very pass that found an answer, a failed read or the
// time-out still aborts the exchange.
TEST(StopPrecedence, StopWinsOverWhatTheLastPassFound) {
    struct Case {
        const char* name;
        FakeLine::Reply reply;
        int stopAtPass;
        const char* mustNotAppear;
    } cases[] = {
        {"Answer", FakeLine::Reply::Answer, 1, "получен пакет"},
        {"ReadFailed", FakeLine::Reply::ReadError, 1, "ошибка чтения из порта"},
        {"LineFailed", FakeLine::Reply::LineFailed, 1, "ошибка чтения из порта"},
        // Pass 1 runs long, so pass 2 finds the time-out expired.
        {"TimedOut", FakeLine::Reply::Nothing, 2, "нет ответа"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchange x;
        x.settings.timeout = 10;
        x.line.reply = c.reply;
        x.line.answer = ReadAnswer(1, {1});
        x.pump.onPass = [&](int pass) {
            if (pass == 1 && c.stopAtPass == 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            if (pass == c.stopAtPass) x.master.SetStopRequested(true);
        };
        uint16_t value = 0xBEEF;
        EXPECT_EQ(x.master.ReadHoldingRegisters(1, 1000, 1, &value), msAborted);
        EXPECT_EQ(x.pump.passes, c.stopAtPass);
        EXPECT_EQ(value, 0xBEEF);
        const std::string lines = x.files.Lines();
        EXPECT_EQ(lines.find(c.mustNotAppear), std::string::npos) << lines;
        EXPECT_NE(lines.find("операция прервана пользователем"), std::string::npos);
        EXPECT_FALSE(x.line.open);
    }
}

TEST_F(MasterTest, StopAlreadySetOnEntrySendsTheRequestButNeverPolls) {
    line.answer = ReadAnswer(1, {1});
    master.SetStopRequested(true);
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msAborted);
    EXPECT_EQ(line.written, WithCrc({0x01, 0x03, 0x03, 0xE8, 0x00, 0x01}));
    EXPECT_EQ(line.bytesWaitingCalls, 0);
    EXPECT_EQ(line.reads, 0);
    EXPECT_EQ(pump.passes, 0);
    EXPECT_TRUE(master.StopRequested()) << "the master never clears Stop";
}

TEST_F(MasterTest, NoAnswerComesAfterTheTimeoutWhileSleepingOnThePort) {
    line.reply = FakeLine::Reply::Nothing;
    settings.timeout = 30;
    int portFd = -2;
    pump.onPass = [&](int pass) {
        if (pass == 1) portFd = line.waitFd;
    };
    const auto begin = std::chrono::steady_clock::now();
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msNoAnswer);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(30));

    // Every pass that found nothing to do sleeps on the port's handle for a
    // short slice; only the pass that saw the time-out does not.
    ASSERT_GT(pump.passes, 1);
    EXPECT_EQ(pump.sleeps.size(), static_cast<size_t>(pump.passes - 1));
    for (const RecordingPump::Sleep& s : pump.sleeps) {
        EXPECT_EQ(s.fd, portFd);
        EXPECT_GE(s.maxWaitMs, 1);
        EXPECT_LE(s.maxWaitMs, 5);
    }
}

TEST_F(MasterTest, SilentWaitAsksForNoMoreSleepThanTheTimeOut) {
    // The wait ends as soon as the time-out has passed, not a clock tick
    // later: a search over a silent line costs requests x time-out and little
    // more.
    line.reply = FakeLine::Reply::Nothing;
    for (int32_t timeout : {3, 7, 12}) {
        settings.timeout = timeout;
        pump.Reset();
        uint16_t value = 0;
        EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msNoAnswer);
        int asked = 0;
        for (const RecordingPump::Sleep& s : pump.sleeps) asked += s.maxWaitMs;
        EXPECT_LE(asked, timeout) << "time-out " << timeout;
    }
}

TEST_F(MasterTest, NegativeTimeoutNeverExpiresAndStopEndsTheWait) {
    line.reply = FakeLine::Reply::Nothing;
    settings.timeout = -1;
    pump.onPass = [&](int pass) {
        if (pass == 40) master.SetStopRequested(true);
    };
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msAborted);
    EXPECT_EQ(pump.passes, 40);
    EXPECT_EQ(pump.sleeps.size(), 39u);
    for (const RecordingPump::Sleep& s : pump.sleeps) EXPECT_EQ(s.maxWaitMs, 5);
}

TEST_F(MasterTest, AnswerArrivingDuringTheWaitWakesItAndIsRead) {
    line.answer = ReadAnswer(1, {0x1234});
    line.replyOnWrite = false;
    int readsBeforeDelivery = -1, readsInNextPass = -1;
    pump.onPass = [&](int pass) {
        if (pass == 4) {
            readsBeforeDelivery = line.reads;
            line.Deliver();
        }
        if (pass == 5) readsInNextPass = line.reads;
    };
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(readsBeforeDelivery, 0);
    EXPECT_EQ(readsInNextPass, 1);
}

TEST_F(MasterTest, TimeOutStartsOnlyOnceTheFrameHasLeft) {
    // A slow line: the frame is still going out during the first passes.
    line.sendingPolls = 5;
    line.answer = ReadAnswer(1, {7});
    int turnsBeforeTheWait = 0;
    pump.onPass = [&](int) {
        if (line.bytesWaitingCalls > 0) return;
        ++turnsBeforeTheWait;
        EXPECT_EQ(files.Lines().find("пакет отправлен в порт успешно"), std::string::npos);
    };
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(line.polledWhileSending) << "the answer wait began before the frame had left";
    EXPECT_EQ(line.pendingOutputCalls, 6);
    EXPECT_EQ(turnsBeforeTheWait, 5) << "the window got no turn while the frame went out";
}

TEST_F(MasterTest, FrameTheLineNeverSendsIsAFailedWriteAndIsDiscarded) {
    line.sendingPolls = -1;  // flow control holds the line for good
    settings.baudrate = 115200;
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msIoError);
    EXPECT_EQ(master.LastPortFailure().result, trWriteFailed);
    EXPECT_EQ(line.purges, 2) << "what the line did not send was not thrown away";
    const std::string lines = files.Lines();
    EXPECT_NE(lines.find("[ERROR] ModbusDataTransmitting: не удалось отправить пакет \n"),
              std::string::npos);
    EXPECT_EQ(lines.find("пакет отправлен в порт успешно"), std::string::npos);
    EXPECT_EQ(line.bytesWaitingCalls, 0);
    EXPECT_FALSE(line.open);
}

// A port whose open waits for a connection (a gateway): the exchange sleeps on
// the port in short slices with the front end's turns, and sends only once
// the connection is made.
TEST_F(MasterTest, ConnectionUnderWayIsAwaitedOnThePortInShortSlices) {
    line.connectPolls = 3;
    line.answer = ReadAnswer(1, {1});
    int portFd = -2;
    int writtenDuringConnect = -1;
    pump.onPass = [&](int pass) {
        if (pass == 1) portFd = line.waitFd;
        if (pass == 3) writtenDuringConnect = static_cast<int>(line.written.size());
    };
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(writtenDuringConnect, 0);
    EXPECT_EQ(line.openPendingCalls, 4);
    ASSERT_GE(pump.sleeps.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pump.sleeps[i].fd, portFd);
        EXPECT_GE(pump.sleeps[i].maxWaitMs, 1);
        EXPECT_LE(pump.sleeps[i].maxWaitMs, 5);
    }
}

TEST_F(MasterTest, ConnectionNotMadeWithinTheTimeoutFailsTheOpenWithETimedOut) {
    line.connectPolls = -1;
    settings.timeout = 60;
    const auto begin = std::chrono::steady_clock::now();
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msIoError);
    const auto spent = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(spent, std::chrono::milliseconds(60));
    EXPECT_LT(spent, std::chrono::seconds(5)) << "the wait hung";
    EXPECT_EQ(master.LastPortFailure().result, trOpenFailed);
    EXPECT_EQ(master.LastPortFailure().error, ETIMEDOUT);
    EXPECT_TRUE(line.written.empty());
    EXPECT_FALSE(line.open);
    ASSERT_GT(pump.passes, 1);
    for (const RecordingPump::Sleep& s : pump.sleeps) EXPECT_LE(s.maxWaitMs, 5);
}

// Stop during the connection ends the exchange in the pass that saw it: no
// further sleep, nothing sent, and no port failure to explain.
TEST_F(MasterTest, StopDuringTheConnectionEndsItAtOnce) {
    line.connectPolls = -1;
    settings.timeout = -1;
    pump.onPass = [&](int pass) {
        if (pass == 3) master.SetStopRequested(true);
    };
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msAborted);
    EXPECT_EQ(pump.passes, 3);
    EXPECT_EQ(pump.sleeps.size(), 2u);
    EXPECT_TRUE(line.written.empty());
    EXPECT_FALSE(line.open);
    EXPECT_EQ(master.LastPortFailure().result, trOk);
    EXPECT_EQ(files.Lines().find("ошибка открытия порта"), std::string::npos);
}

// The pause (`gap`): the line stays quiet at least that long after an
// exchange before the next request, the wait handing the front end its turns
// and sleeping in short slices, never on the port.
class GapTest : public MasterTest {
protected:
    struct Write {
        std::chrono::steady_clock::time_point at;
        // When the last answer read before this request came.
        std::chrono::steady_clock::time_point lastAnswer;
        size_t sleeps;  // the pump's sleeps so far
        int passes;     // and its turns
    };

    GapTest() {
        line.onWrite = [this] {
            writes.push_back({std::chrono::steady_clock::now(), line.lastAnswerRead,
                              pump.sleeps.size(), pump.passes});
        };
    }
    // The pump's sleeps between write `from` and write `to`.
    std::vector<RecordingPump::Sleep> SleepsBetween(size_t from, size_t to) const {
        return {pump.sleeps.begin() + static_cast<std::ptrdiff_t>(writes[from].sleeps),
                pump.sleeps.begin() + static_cast<std::ptrdiff_t>(writes[to].sleeps)};
    }

    std::vector<Write> writes;
};

TEST_F(GapTest, LineStaysQuietFromTheLastAnswerByteToTheNextRequest) {
    settings.gap = 40;
    line.answer = ReadAnswer(1, {1});
    uint16_t value = 0;
    ASSERT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    const size_t sleepsAfterFirst = pump.sleeps.size();
    const int passesAfterFirst = pump.passes;
    ASSERT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    ASSERT_EQ(writes.size(), 2u);
    // No pause before the first request of all.
    EXPECT_EQ(writes[0].sleeps, 0u);
    EXPECT_GE(writes[1].at - writes[1].lastAnswer, std::chrono::milliseconds(40));
    // The wait: turns of the front end, and sleeps of at most a slice on no
    // port, between the first exchange's end and the second request.
    EXPECT_GT(writes[1].passes, passesAfterFirst);
    ASSERT_GT(writes[1].sleeps, sleepsAfterFirst);
    for (size_t i = sleepsAfterFirst; i < writes[1].sleeps; ++i) {
        EXPECT_EQ(pump.sleeps[i].fd, -1);
        EXPECT_GE(pump.sleeps[i].maxWaitMs, 1);
        EXPECT_LE(pump.sleeps[i].maxWaitMs, 5);
    }
}

// After a time-out the pause counts from its end: a late answer of a slow
// device has that long to come before the repeat.
TEST_F(GapTest, RepeatWaitsForTheTimeOutAndThenThePause) {
    settings.timeout = 20;
    settings.gap = 30;
    settings.retries = 1;
    line.turns = {{FakeLine::Reply::Nothing, {}}};
    line.answer = ReadAnswer(1, {1});
    uint16_t value = 0;
    ASSERT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_GE(writes[1].at - writes[0].at, std::chrono::milliseconds(20 + 30));
    // The pause sleeps on no port; the time-out's wait before it on the port.
    const std::vector<RecordingPump::Sleep> between = SleepsBetween(0, 1);
    ASSERT_FALSE(between.empty());
    EXPECT_NE(between.front().fd, -1);
    EXPECT_EQ(between.back().fd, -1);
}

TEST_F(GapTest, StopDuringThePauseSendsNothing) {
    settings.gap = 10000;
    line.answer = ReadAnswer(1, {1});
    uint16_t value = 0;
    ASSERT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    const size_t sleepsBefore = pump.sleeps.size();
    pump.onPass = [&](int) {
        if (pump.sleeps.size() >= sleepsBefore + 3) master.SetStopRequested(true);
    };
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msAborted);
    EXPECT_EQ(line.writes, 1);
    EXPECT_EQ(pump.sleeps.size(), sleepsBefore + 3) << "slept on after Stop";
    const std::string lines = files.Lines();
    EXPECT_EQ(Occurrences(lines, "операция прервана пользователем"), 1u) << lines;
    EXPECT_EQ(Occurrences(lines, "сформирован пакет запроса"), 1u) << lines;
    EXPECT_FALSE(line.open);
}

// A pause that has passed holds nothing back: no wait, no turn, and a Stop
// already set still lets the request go out as without a pause.
TEST_F(GapTest, PauseAlreadyOverAddsNoWait) {
    settings.gap = 1;
    line.answer = ReadAnswer(1, {1});
    uint16_t value = 0;
    ASSERT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const size_t sleepsBefore = pump.sleeps.size();
    master.SetStopRequested(true);
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msAborted);
    EXPECT_EQ(line.writes, 2);
    EXPECT_EQ(pump.sleeps.size(), sleepsBefore);
}

// The moment the line fell quiet passes from one master to another of the
// same line (the search's masters hand it on), and the pause holds across.
TEST_F(GapTest, PauseHoldsAcrossMastersThatHandTheMomentOn) {
    settings.gap = 40;
    line.answer = ReadAnswer(1, {1});
    uint16_t value = 0;
    EXPECT_FALSE(master.LineQuietSince().has_value());
    ASSERT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    ASSERT_TRUE(master.LineQuietSince().has_value());
    EXPECT_GE(*master.LineQuietSince(), line.lastAnswerRead);

    ModbusMaster next(settings, files.journal(), pump, line.Factory());
    next.SetLineQuietSince(master.LineQuietSince());
    ASSERT_EQ(next.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_GE(writes[1].at - writes[1].lastAnswer, std::chrono::milliseconds(40));
}

}  // namespace
