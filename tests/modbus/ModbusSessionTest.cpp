// A register session on a scripted line: the eight functions' requests and
// answers, one port for the whole session, answers that end as soon as they
// are whole, what is traced and counted, refused requests, a line that fails
// and is opened again.
#include "modbus/ModbusSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePort.h"
#include "Frames.h"
#include "RecordingPump.h"
#include "TempJournal.h"

namespace {

using Words = std::vector<uint16_t>;

// Puts a real master and session on a scripted port: a test sets what the line answers, calls the
// session, then checks the frames written, the counters and the journal. Tests go on changing
// settings after the master is built and count on the change taking effect at the next request.
class SessionTest : public ::testing::Test {
protected:
    // The master gets its ports from the line's factory, so opens, writes and closes end up in the
    // counters of FakeLine.
    SessionTest() : master(settings, files.journal(), pump, line.Factory()), session(master) {
        settings.timeout = 200;
        // A long silence: an exchange that waited for it would take many
        // slices of sleep.
        settings.t35 = 400;
    }

    LinkSettings settings;
    FakeLine line;
    // Records the waits asked of it. An empty list of sleeps is how the tests show that an
    // exchange did not wait for the silence.
    RecordingPump pump;
    TempJournal files;
    // Members are built in the order they are declared and destroyed in reverse. The master
    // therefore has to stay below the settings, line, pump and files it is built from, and the
    // session below the master.
    ModbusMaster master;
    ModbusSession session;
};

// One function's exchange. The count of a read is the size of values, and a coil or discrete input
// takes one word of 0 or 1 there.
struct FunctionCase {
    const char* name;
    uint8_t function;  // a read when 1..4
    uint16_t first;
    Words values;   // read back, or written
    Bytes request;  // the frame without its CRC
    Bytes answer;   // without its CRC
};

// GoogleTest finds this by the type's namespace and prints the name for a failed case, instead of
// a dump of the struct's bytes.
void PrintTo(const FunctionCase& c, std::ostream* os) { *os << c.name; }

class SessionFunctions : public SessionTest, public ::testing::WithParamInterface<FunctionCase> {};

}  // namespace

TEST_P(SessionFunctions, SendTheirRequestAndTakeTheirAnswer) {
    const FunctionCase& c = GetParam();
    // The CRC is added here and to the expected request below, so the table holds only address,
    // function and data.
    line.answer = WithCrc(c.answer);
    RegisterReply reply;
    Words read;
    // The function code is cast straight to RegisterTable, which works only while the table's
    // enumerators equal the read functions 1 to 4.
    if (c.function <= 4) {
        reply = session.Read(7, static_cast<RegisterTable>(c.function), c.first,
                             static_cast<uint16_t>(c.values.size()), &read);
        // The sizes are compared too: ten coils arrive in two bytes, 16 bits, and the six spare
        // bits must not appear as values.
        EXPECT_EQ(read, c.values);
    } else {
        reply = session.Write(7, c.function, c.first, c.values);
    }
    EXPECT_EQ(reply.status, msOk);
    // Compares the whole frame, so a wrong address, count, byte order or CRC in the request shows
    // here even when the answer was accepted.
    EXPECT_EQ(line.written, WithCrc(c.request));
    // The answer is whole for its function: nothing waits for the silence.
    EXPECT_TRUE(pump.sleeps.empty()) << pump.sleeps.size() << " sleeps";
    EXPECT_EQ(session.Statistics().answers, 1u);
}

// Bits are packed lowest first: the coils 1,0,1,1,0,0,1,1 make 1+4+8+64+128 = 0xCD, and the
// remaining 1,0 make 0x01. A single coil goes out as 0xFF00 for 1. Registers go high byte first.
// The lambda's names become part of the test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Functions, SessionFunctions,
    ::testing::Values(
        // Ten coils from 19: bits 0x5A (19..26) and 0b10 (27, 28), first bit lowest.
        FunctionCase{"ReadCoils",
                     1,
                     19,
                     {0, 1, 0, 1, 1, 0, 1, 0, 0, 1},
                     {7, 0x01, 0x00, 0x13, 0x00, 0x0A},
                     {7, 0x01, 0x02, 0x5A, 0x02}},
        FunctionCase{"ReadDiscreteInputs",
                     2,
                     0,
                     {1, 1, 0},
                     {7, 0x02, 0x00, 0x00, 0x00, 0x03},
                     {7, 0x02, 0x01, 0x03}},
        FunctionCase{"ReadHoldingRegisters",
                     3,
                     1000,
                     {7, 0xBEEF},
                     {7, 0x03, 0x03, 0xE8, 0x00, 0x02},
                     {7, 0x03, 0x04, 0x00, 0x07, 0xBE, 0xEF}},
        FunctionCase{"ReadInputRegisters",
                     4,
                     0,
                     {0x41AC},
                     {7, 0x04, 0x00, 0x00, 0x00, 0x01},
                     {7, 0x04, 0x02, 0x41, 0xAC}},
        FunctionCase{"WriteSingleCoil",
                     5,
                     172,
                     {1},
                     {7, 0x05, 0x00, 0xAC, 0xFF, 0x00},
                     {7, 0x05, 0x00, 0xAC, 0xFF, 0x00}},
        FunctionCase{"WriteSingleRegister",
                     6,
                     1,
                     {3},
                     {7, 0x06, 0x00, 0x01, 0x00, 0x03},
                     {7, 0x06, 0x00, 0x01, 0x00, 0x03}},
        FunctionCase{"WriteMultipleCoils",
                     15,
                     19,
                     {1, 0, 1, 1, 0, 0, 1, 1, 1, 0},
                     {7, 0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01},
                     {7, 0x0F, 0x00, 0x13, 0x00, 0x0A}},
        FunctionCase{"WriteMultipleRegisters",
                     16,
                     1,
                     {0x000A, 0x0102},
                     {7, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02},
                     {7, 0x10, 0x00, 0x01, 0x00, 0x02}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, OnePortServesTheSessionAndSuccessIsCountedNotTraced) {
    ASSERT_EQ(session.Open(), trOk);
    Words values;
    for (int i = 0; i < 3; ++i) {
        // The value changes with each pass, so an answer left over from the pass before would not
        // match.
        line.answer = WithCrc({7, 0x03, 0x02, 0x00, static_cast<uint8_t>(i)});
        ASSERT_EQ(session.Read(7, rtHolding, 0, 1, &values).status, msOk);
        EXPECT_EQ(values, Words{static_cast<uint16_t>(i)});
    }
    // The port opened by Open() is used by the reads that follow; an open per request would give 4
    // here.
    EXPECT_EQ(line.opens, 1);
    EXPECT_EQ(line.closes, 0);
    EXPECT_EQ(line.purges, 3);  // before every request, as in any exchange
    EXPECT_EQ(session.Statistics().requests, 3u);
    EXPECT_EQ(session.Statistics().answers, 3u);
    // Real times vary from run to run, so only the order of shortest, mean and longest is checked.
    EXPECT_LE(session.Statistics().shortest, session.Statistics().Mean());
    EXPECT_LE(session.Statistics().Mean(), session.Statistics().longest);
    EXPECT_EQ(files.Lines(), "");
    session.Close();
    EXPECT_EQ(line.closes, 1);
    EXPECT_FALSE(line.open);
}

// An operation's exchange, on the same line, waits for the silence after the
// same answer: the session's shortcut is its own.
TEST_F(SessionTest, OperationsStillEndTheirAnswersBySilence) {
    // A complete answer to the request below. The session would take it without a sleep, while the
    // master's own read goes on until 400 ms of silence have passed, which shows as more than ten
    // recorded sleeps.
    line.answer = WithCrc({7, 0x03, 0x02, 0x00, 0x01});
    uint16_t value = 0;
    ASSERT_EQ(master.ReadHoldingRegisters(7, 0, 1, &value), msOk);
    EXPECT_GT(pump.sleeps.size(), 10u);
}

// One way for a read of register 1000 to fail. The answer is given with its CRC, unlike in
// FunctionCase, so that a case can carry a wrong one.
struct FailureCase {
    const char* name;
    Bytes answer;  // with its CRC; empty: no answer
    FakeLine::Reply reply;
    RegisterReply expected;
    const char* traced;  // a line the journal must hold
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SessionFailures : public SessionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SessionFailures, AreReportedCountedAndTracedWithTheirFrames) {
    const FailureCase& c = GetParam();
    // An answer that ends by silence would otherwise cost the fixture's 400 ms.
    settings.t35 = 5;
    line.answer = c.answer;
    line.reply = c.reply;
    // A marker that none of the answers contains: a read that cleared or filled the vector before
    // it failed would be noticed.
    Words values{42};
    const RegisterReply reply = session.Read(7, rtHolding, 1000, 1, &values);
    EXPECT_EQ(reply.status, c.expected.status);
    EXPECT_EQ(reply.exception, c.expected.exception);
    EXPECT_EQ(values, Words{42}) << "written although the read failed";
    const std::string journal = files.Lines();
    // Register 1000 is 0x03E8, journaled in decimal as [3][232]. Successful exchanges leave no
    // trace, so the request's bytes must be journaled because of the failure.
    EXPECT_NE(journal.find("[7][3][3][232][0][1]"), std::string::npos) << journal;
    EXPECT_NE(journal.find(c.traced), std::string::npos) << journal;
    EXPECT_EQ(session.Statistics().requests, 1u);
}

// An exception answers with the function plus 0x80, here 0x83, and then its code. WrongByteCount
// has a good CRC but brings 4 data bytes where one register needs 2, so it reaches the length
// check that BadCrc never gets to.
INSTANTIATE_TEST_SUITE_P(
    Answers, SessionFailures,
    ::testing::Values(FailureCase{"Exception",
                                  WithCrc({7, 0x83, 0x02}),
                                  FakeLine::Reply::Answer,
                                  {msLogicalError, 2},
                                  "ответ-исключение 2"},
                      FailureCase{"BadCrc",
                                  Bytes{7, 0x03, 0x02, 0x00, 0x01, 0x00, 0x00},
                                  FakeLine::Reply::Answer,
                                  {msBadAnswer, 0},
                                  "CRC error"},
                      FailureCase{"WrongByteCount",
                                  WithCrc({7, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}),
                                  FakeLine::Reply::Answer,
                                  {msBadAnswer, 0},
                                  "длина данных не совпадает с запросом"},
                      FailureCase{
                          "NoAnswer", {}, FakeLine::Reply::Nothing, {msNoAnswer, 0}, "нет ответа"}),
    [](const auto& info) { return std::string(info.param.name); });

// An exception counts as an answer, since the device did reply. The four requests split into 2
// answers, 1 timeout and 1 damaged frame, and the map holds code 2 seen twice.
TEST_F(SessionTest, StatisticsNameEachOutcome) {
    settings.t35 = 5;
    Words values;
    line.answer = WithCrc({7, 0x84, 0x02});
    session.Read(7, rtInput, 0, 1, &values);
    session.Read(7, rtInput, 0, 1, &values);
    line.reply = FakeLine::Reply::Nothing;
    session.Read(7, rtInput, 0, 1, &values);
    // The reply mode stays as it was last set, so it has to be switched back before the damaged
    // frame can be delivered.
    line.reply = FakeLine::Reply::Answer;
    line.answer = Bytes{7, 0x04, 0x02, 0x00, 0x01, 0x00, 0x00};
    session.Read(7, rtInput, 0, 1, &values);
    const SessionStatistics& s = session.Statistics();
    EXPECT_EQ(s.requests, 4u);
    EXPECT_EQ(s.answers, 2u);
    EXPECT_EQ(s.timeouts, 1u);
    EXPECT_EQ(s.damaged, 1u);
    EXPECT_EQ(s.exceptions, (std::map<uint8_t, uint64_t>{{2, 2}}));
}

TEST_F(SessionTest, RequestsOneFrameCannotCarryAreRefusedUnsent) {
    Words values;
    const Words one{1};
    const Words tooManyRegisters(kMaxWriteRegisters + 1, 0);
    // In turn: a count of zero, one more than the limit for registers read, bits read and
    // registers written, two values for the single-register function, and a function that is not
    // one of the writes.
    const RegisterReply refused[] = {
        session.Read(7, rtHolding, 0, 0, &values),
        session.Read(7, rtHolding, 0, kMaxReadRegisters + 1, &values),
        session.Read(7, rtCoils, 0, kMaxReadBits + 1, &values),
        session.Write(7, 0x10, 0, tooManyRegisters),
        session.Write(7, 0x06, 0, Words{1, 2}),
        session.Write(7, 0x07, 0, one),
    };
    for (const RegisterReply& reply : refused) EXPECT_EQ(reply.status, msUnknownError);
    EXPECT_TRUE(line.written.empty());
    // The check comes before the port is opened, so a refused request does not touch the line at
    // all.
    EXPECT_EQ(line.opens, 0);
}

TEST_F(SessionTest, WriteTheDeviceDidNotConfirmIsNoSuccess) {
    settings.t35 = 5;
    // The frame is intact and has the right address, function and register. Only the value
    // differs, 4 instead of 3, so the write must be compared with its confirmation in full.
    line.answer = WithCrc({7, 0x06, 0x00, 0x01, 0x00, 0x04});  // another value
    EXPECT_EQ(session.Write(7, 0x06, 1, Words{3}).status, msUnknownError);
    EXPECT_NE(files.Lines().find("ответ не подтверждает запись"), std::string::npos);
}

// An adapter pulled, a gateway that hung up: the port is closed, and the
// next request opens it again.
TEST_F(SessionTest, FailedLineIsOpenedAgainByTheNextRequest) {
    Words values;
    // Nothing called Open() before, so the first read opens the port itself. The failure closes
    // it, and the second read makes the second open counted below.
    line.reply = FakeLine::Reply::LineFailed;
    EXPECT_EQ(session.Read(7, rtHolding, 0, 1, &values).status, msIoError);
    EXPECT_FALSE(session.IsOpen());
    EXPECT_EQ(line.closes, 1);
    line.reply = FakeLine::Reply::Answer;
    line.answer = WithCrc({7, 0x03, 0x02, 0x00, 0x05});
    EXPECT_EQ(session.Read(7, rtHolding, 0, 1, &values).status, msOk);
    EXPECT_EQ(line.opens, 2);
    EXPECT_EQ(values, Words{5});
}

// Functions 5 and 6 answer with their own request: that is no adapter's
// echo, but the request followed by the answer is.
TEST_F(SessionTest, WriteAnswerThatRepeatsTheRequestIsNoEcho) {
    settings.t35 = 5;
    std::vector<std::string> notices;
    // The handler keeps a reference to the local list, so the master must not give notices after
    // this test's body has ended.
    master.SetNoticeHandler([&](const char* text) { notices.push_back(text); });
    const Bytes request = WithCrc({7, 0x06, 0x00, 0x01, 0x00, 0x03});
    line.answer = request;
    EXPECT_EQ(session.Write(7, 0x06, 1, Words{3}).status, msOk);
    // GoogleTest evaluates the message only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(notices.empty()) << notices.front();

    // Request and answer are the same 8 bytes, so the line now delivers 16. The repeated frame in
    // front is what makes it an echo, and one notice is expected.
    line.answer = request;
    line.answer.insert(line.answer.end(), request.begin(), request.end());
    session.Write(7, 0x06, 1, Words{3});
    EXPECT_EQ(notices, std::vector<std::string>{kEchoSuspectedNotice});
}

TEST_F(SessionTest, PortThatWillNotOpenFailsTheRequest) {
    // The request fails as an I/O error; that it was the open that failed can be read only from
    // the master's LastPortFailure().
    line.failOpen = true;
    Words values;
    EXPECT_EQ(session.Read(7, rtHolding, 0, 1, &values).status, msIoError);
    EXPECT_EQ(master.LastPortFailure().result, trOpenFailed);
    EXPECT_FALSE(session.IsOpen());
}

// Repeats in a session: a failed try is traced as any failure, and the
// repeat after it in full, whatever it brings; every try counts.
TEST_F(SessionTest, RepeatAfterNoAnswerIsTracedInFullAndEveryTryCounted) {
    settings.t35 = 5;
    settings.timeout = 20;
    settings.retries = 2;
    // Scripted turns are used up first: the first try gets nothing, and the second falls back to
    // the answer set below.
    line.turns = {{FakeLine::Reply::Nothing, {}}};
    line.answer = WithCrc({7, 0x03, 0x02, 0x00, 0x2A});
    Words values;
    ASSERT_EQ(session.Read(7, rtHolding, 1000, 1, &values).status, msOk);
    EXPECT_EQ(values, Words{42});
    EXPECT_EQ(line.writes, 2);
    EXPECT_EQ(line.opens, 1);
    const std::string journal = files.Lines();
    // The first try leaves only its request and the error, while the repeat also journals the
    // steps of sending and receiving. The CRC travels low byte first: [177][155] is 155 * 256 +
    // 177 = 39857.
    EXPECT_EQ(journal,
              "[DEBUG] ModbusDataTransmitting: сформирован пакет запроса \n"
              "[DEBUG] ModbusDataTransmitting: [7][3][3][232][0][1][4][28]\n"
              "[ERROR] ModbusDataTransmitting: нет ответа (достигнут таймаут ожидания) \n"
              "[DEBUG] ModbusDataTransmitting: повтор запроса, попытка 2 из 3 \n"
              "[DEBUG] ModbusDataTransmitting: сформирован пакет запроса \n"
              "[DEBUG] ModbusDataTransmitting: [7][3][3][232][0][1][4][28]\n"
              "[DEBUG] ModbusDataTransmitting: попытка отправить пакет в порт \n"
              "[DEBUG] ModbusDataTransmitting: пакет отправлен в порт успешно \n"
              "[DEBUG] ModbusDataTransmitting: ожидаем ответа от устройства \n"
              "[DEBUG] ModbusDataTransmitting: получен пакет\n"
              "[DEBUG] ModbusDataTransmitting: [7][3][2][0][42][177][155]\n"
              "[DEBUG] ModbusDataTransmitting: CRC совпадают 39857 39857\n");
    const SessionStatistics& s = session.Statistics();
    EXPECT_EQ(s.requests, 2u);
    EXPECT_EQ(s.timeouts, 1u);
    EXPECT_EQ(s.answers, 1u);
}

// Only silence and a bad CRC are worth another try, so with 2 retries they lead to 3 writes. An
// exception or a well-formed answer of the wrong length would come again, so it ends the read
// after one write.
TEST_F(SessionTest, RepeatsEndWithTheLastTryOrWhatTheDeviceSaid) {
    settings.t35 = 5;
    settings.timeout = 20;
    settings.retries = 2;
    struct Case {
        const char* name;
        Bytes answer;
        FakeLine::Reply reply;
        RegisterReply expected;
        int writes;
        uint64_t damaged;
        uint64_t timeouts;
    } cases[] = {
        {"Exception",
         WithCrc({7, 0x83, 0x02}),
         FakeLine::Reply::Answer,
         {msLogicalError, 2},
         1,
         0,
         0},
        {"WrongByteCount",
         WithCrc({7, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}),
         FakeLine::Reply::Answer,
         {msBadAnswer, 0},
         1,
         0,
         0},
        {"CrcErrorEveryTry",
         Bytes{7, 0x03, 0x02, 0x00, 0x01, 0x00, 0x00},
         FakeLine::Reply::Answer,
         {msBadAnswer, 0},
         3,
         3,
         0},
        {"NoAnswerEveryTry", {}, FakeLine::Reply::Nothing, {msNoAnswer, 0}, 3, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session starts its statistics from zero. The line is shared by the cases, which is
        // why its write count is reset by hand.
        ModbusSession fresh(master);
        line.writes = 0;
        line.answer = c.answer;
        line.reply = c.reply;
        Words values{42};
        const RegisterReply reply = fresh.Read(7, rtHolding, 1000, 1, &values);
        EXPECT_EQ(reply.status, c.expected.status);
        EXPECT_EQ(reply.exception, c.expected.exception);
        EXPECT_EQ(values, Words{42});
        EXPECT_EQ(line.writes, c.writes);
        EXPECT_EQ(fresh.Statistics().requests, static_cast<uint64_t>(c.writes));
        EXPECT_EQ(fresh.Statistics().damaged, c.damaged);
        EXPECT_EQ(fresh.Statistics().timeouts, c.timeouts);
    }
}

TEST_F(SessionTest, StopDuringARepeatEndsTheRead) {
    settings.t35 = 5;
    settings.timeout = 20;
    settings.retries = 5;
    line.reply = FakeLine::Reply::Nothing;
    // The hook sees the write count with the current write included. Stop therefore comes with the
    // third of six possible tries, whose wait is broken off: 3 requests but only 2 timeouts.
    line.onWrite = [&] {
        if (line.writes == 3) master.SetStopRequested(true);
    };
    Words values;
    EXPECT_EQ(session.Read(7, rtHolding, 0, 1, &values).status, msAborted);
    EXPECT_EQ(line.writes, 3);
    EXPECT_EQ(session.Statistics().requests, 3u) << "the stopped try went out: it counts";
    EXPECT_EQ(session.Statistics().timeouts, 2u);
    EXPECT_EQ(session.Statistics().answers, 0u);
}

// A silent device and Stop while the first request waits: the request is on
// the line and counts, though nothing answered it.
TEST_F(SessionTest, RequestStopBrokeOffCountsAsSent) {
    settings.t35 = 5;
    // No pause before the first request of a session; a long one after it.
    settings.gap = 10000;
    line.reply = FakeLine::Reply::Nothing;
    // Stop stays off until the request is written and is set on the next pass, so it interrupts
    // the wait for the answer and not the sending.
    pump.onPass = [&](int) { master.SetStopRequested(line.writes == 1); };
    Words values;
    EXPECT_EQ(session.Read(7, rtHolding, 0, 1, &values).status, msAborted);
    EXPECT_EQ(line.writes, 1);
    EXPECT_EQ(session.Statistics().requests, 1u);
    EXPECT_EQ(session.Statistics().answers + session.Statistics().timeouts, 0u);
    EXPECT_TRUE(session.LastRequestSent().has_value());

    // Stop before the pause has passed sends nothing and counts nothing.
    pump.onPass = {};
    // The pause of 10 s is now due, and Stop ends it before the second request is written.
    // LastRequestSent() must then be empty and not still tell the moment of the first request.
    master.SetStopRequested(true);
    Words more;
    EXPECT_EQ(session.Read(7, rtHolding, 0, 1, &more).status, msAborted);
    EXPECT_EQ(line.writes, 1);
    EXPECT_EQ(session.Statistics().requests, 1u);
    EXPECT_FALSE(session.LastRequestSent().has_value()) << "nothing went out";
}

// The moment a request went out is taken after the line's pause, not
// before it: with a pause of 200 ms, at least 200 ms after the last answer.
TEST_F(SessionTest, RequestMomentFollowsThePause) {
    settings.t35 = 5;
    settings.gap = 200;
    std::vector<std::chrono::steady_clock::time_point> writtenAt;
    line.onWrite = [&] { writtenAt.push_back(std::chrono::steady_clock::now()); };
    line.answer = WithCrc({7, 0x03, 0x02, 0x00, 0x01});
    Words values;
    ASSERT_EQ(session.Read(7, rtHolding, 0, 1, &values).status, msOk);
    // Copied now because the second read overwrites lastAnswerRead.
    const std::chrono::steady_clock::time_point firstAnswer = line.lastAnswerRead;
    const std::chrono::system_clock::time_point wallBefore = std::chrono::system_clock::now();
    ASSERT_EQ(session.Read(7, rtHolding, 0, 1, &values).status, msOk);
    ASSERT_EQ(writtenAt.size(), 2u);
    ASSERT_TRUE(session.LastRequestSent().has_value());
    const RequestMoment sent = *session.LastRequestSent();
    // The two checks bracket the moment: no earlier than 200 ms after the first answer, and no
    // later than the write itself.
    EXPECT_GE(sent.steady, firstAnswer + std::chrono::milliseconds(200));
    EXPECT_LE(sent.steady, writtenAt[1]);
    // The wall clock says the same moment: after the pause too.
    EXPECT_GE(sent.wall, wallBefore + std::chrono::milliseconds(150));
}

// The pause holds between the requests of a session as between those of the
// operations, sleeping on no port.
TEST_F(SessionTest, PauseHoldsBetweenTheRequestsOfASession) {
    settings.t35 = 5;
    settings.gap = 30;
    std::vector<std::chrono::steady_clock::time_point> lastAnswerAtWrite;
    std::vector<std::chrono::steady_clock::time_point> writtenAt;
    // Saves the time of the last answer as it stands at each write. At index 1 that is the first
    // answer; read after the exchange, it would be the second.
    line.onWrite = [&] {
        writtenAt.push_back(std::chrono::steady_clock::now());
        lastAnswerAtWrite.push_back(line.lastAnswerRead);
    };
    line.answer = WithCrc({7, 0x03, 0x02, 0x00, 0x01});
    Words values;
    ASSERT_EQ(session.Read(7, rtHolding, 0, 1, &values).status, msOk);
    // The answer is whole for its function: nothing slept before the pause.
    EXPECT_TRUE(pump.sleeps.empty());
    ASSERT_EQ(session.Read(7, rtHolding, 0, 1, &values).status, msOk);
    ASSERT_EQ(writtenAt.size(), 2u);
    EXPECT_GE(writtenAt[1] - lastAnswerAtWrite[1], std::chrono::milliseconds(30));
    ASSERT_FALSE(pump.sleeps.empty());
    for (const RecordingPump::Sleep& s : pump.sleeps) {
        // A descriptor of -1 means the sleep watches no port. Slices of at most 5 ms return
        // control to the pump several times within the 30 ms pause.
        EXPECT_EQ(s.fd, -1);
        EXPECT_LE(s.maxWaitMs, 5);
    }
    // Successful requests stay untraced with a pause too.
    EXPECT_EQ(files.Lines(), "");
}
