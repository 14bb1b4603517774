// The exchange (MasterExchange.cpp): every way it ends, the answer handed
// back, the adapter's echo, the repeats.
#include "modbus/ModbusMaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <tuple>
#include <vector>

#include "MasterFixture.h"

namespace {

// Every way an exchange can fail, run once through ModbusDataTransmitting
// (the TransmitResult, nothing handed back) and once through
// ReadHoldingRegisters (its ModbusStatus, values untouched). All requests go
// to slave 6, whose good answer carries the value 1.
struct Fault {
    // Serves as the test's name suffix in gtest, so it has to stay unique and hold letters, digits
    // or underscores only. The repeat test near the end of the file also compares it, row by row,
    // with its own list.
    const char* name;
    // Runs after the line has been given slave 6's good answer, so a row may damage that answer in
    // place instead of building one. Being a plain function pointer, it takes only lambdas that
    // capture nothing; whatever they need comes in through the Exchange.
    void (*arrange)(Exchange&);
    TransmitResult result;
    ModbusStatus status;
    // Null skips the journal check for the row. Otherwise the text is searched for as it stands,
    // with its trailing space where there is one.
    const char* line;  // the journal line that names the fault
    // Whether the request had reached the line before the fault struck. It is true for a Stop set
    // before the call, since the request still goes out then, and false for a Stop during the
    // connect.
    bool sent;
};

// The order of the rows matters: ExhaustedOrRefusedTheExchangeEndsAsWithoutThem walks this table
// and its own list of tries by the same index, so a row added, moved or renamed here needs the
// same change there.
const Fault kFaults[] = {
    {"OpenFailed", [](Exchange& x) { x.line.failOpen = true; }, trOpenFailed, msIoError,
     "[ERROR] ModbusDataTransmitting: ошибка открытия порта\n", false},
    {"ConfigFailed", [](Exchange& x) { x.line.failConfigure = true; }, trConfigFailed, msIoError,
     "[ERROR] ModbusDataTransmitting: ошибка конфигурирования порта\n", false},
    {"TimeoutsFailed", [](Exchange& x) { x.line.failTimeouts = true; }, trTimeoutsFailed, msIoError,
     "[ERROR] ModbusDataTransmitting: ошибка конфигурирования порта\n", false},
    {"WriteFailed", [](Exchange& x) { x.line.failWrite = true; }, trWriteFailed, msIoError,
     "[ERROR] ModbusDataTransmitting: не удалось отправить пакет \n", false},
    {"ReadFailed", [](Exchange& x) { x.line.reply = FakeLine::Reply::ReadError; }, trReadFailed,
     msIoError, "[ERROR] ModbusDataTransmitting: ошибка чтения из порта \n", true},
    {"ReadGaveNothing", [](Exchange& x) { x.line.reply = FakeLine::Reply::ReadNothing; },
     trReadFailed, msIoError, "[ERROR] ModbusDataTransmitting: ошибка чтения из порта \n", true},
    {"LineFailedDuringWait", [](Exchange& x) { x.line.reply = FakeLine::Reply::LineFailed; },
     trReadFailed, msIoError, "[ERROR] ModbusDataTransmitting: ошибка чтения из порта \n", true},
    {"NoAnswer",
     [](Exchange& x) {
         // The wait runs to its very end in this row, so the time-out is cut to keep the test
         // quick.
         x.line.reply = FakeLine::Reply::Nothing;
         x.settings.timeout = 20;
     },
     trNoAnswer, msNoAnswer,
     "[ERROR] ModbusDataTransmitting: нет ответа (достигнут таймаут ожидания) \n", true},
    {"TooShort",
     [](Exchange& x) {
         // Four bytes in all with a correct CRC, so it is the length alone that fails. The
         // shortest answer these tests see accepted is an exception answer of five: address,
         // function, code and two CRC bytes.
         x.line.answer = WithCrc({0x06, 0x83});
     },
     trTooShort, msBadAnswer, "[ERROR] ModbusDataTransmitting: слишком короткий ответ\n", true},
    {"CrcMismatch", [](Exchange& x) { x.line.answer.back() ^= 0x01; }, trCrcMismatch, msBadAnswer,
     nullptr /* numbers depend on the frame; see CrcMismatchNamesBothSums */, true},
    {"AnswerFromOtherSlave", [](Exchange& x) { x.line.answer = ReadAnswer(5, {1}); },
     trSlaveMismatch, msBadAnswer,
     "[ERROR] ModbusDataTransmitting: номера slave не совпадают 6 5\n", true},
    {"StopAlreadySetOnEntry", [](Exchange& x) { x.master.SetStopRequested(true); }, trAborted,
     msAborted, "[DEBUG] ModbusDataTransmitting: операция прервана пользователем \n", true},
    {"StopDuringWait",
     [](Exchange& x) {
         // The line stays silent and the time-out is left as it was, so Stop on the third pass of
         // the pump has to come before the time-out does.
         x.line.reply = FakeLine::Reply::Nothing;
         x.pump.onPass = [&x](int pass) {
             if (pass == 3) x.master.SetStopRequested(true);
         };
     },
     trAborted, msAborted, "[DEBUG] ModbusDataTransmitting: операция прервана пользователем \n",
     true},
    // A gateway that hangs up in the middle of the answer: a failed line,
    // not a damaged answer.
    {"AnswerCutByHangUp",
     [](Exchange& x) {
         // The good answer has 7 bytes, and 4 of them arrive before the hang-up. The same 4 bytes
         // followed by silence could pass for a damaged answer; the hang-up makes it trReadFailed,
         // which is not repeated.
         x.line.reply = FakeLine::Reply::AnswerThenHangUp;
         x.line.answer.resize(4);
     },
     trReadFailed, msIoError, "[ERROR] ModbusDataTransmitting: ошибка чтения из порта \n", true},
    // The open of a gateway's port waits for the connection.
    {"ConnectionRefused",
     [](Exchange& x) {
         // A connection refused while the open is waiting for it ends with the same result and
         // journal line as a port that fails to open outright.
         x.line.connectPolls = 2;
         x.line.connectErrno = ECONNREFUSED;
     },
     trOpenFailed, msIoError, "[ERROR] ModbusDataTransmitting: ошибка открытия порта\n", false},
    {"ConnectionNeverMade",
     [](Exchange& x) {
         // The exchange's own time-out bounds the wait for the connection too. When it runs out
         // here the result is trOpenFailed and not trNoAnswer, because no request has been sent
         // yet.
         x.line.connectPolls = -1;
         x.settings.timeout = 20;
     },
     trOpenFailed, msIoError, "[ERROR] ModbusDataTransmitting: ошибка открытия порта\n", false},
    {"StopDuringConnect",
     [](Exchange& x) {
         x.line.connectPolls = -1;
         x.settings.timeout = -1;  // never expires: only Stop ends the wait
         x.pump.onPass = [&x](int pass) {
             if (pass == 3) x.master.SetStopRequested(true);
         };
     },
     trAborted, msAborted, "[DEBUG] ModbusDataTransmitting: операция прервана пользователем \n",
     false},
};

// gtest finds this by argument-dependent lookup. Without it a failing case would print the raw
// bytes of the struct instead of the row's name.
void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

// The second half of the parameter says whether the journal can be opened, so that each fault is
// also run with no journal to write to.
class FaultTest : public ::testing::TestWithParam<std::tuple<Fault, bool>> {};

// One Exchange goes through the same fault twice, first by the raw exchange and then by the
// service on top of it. What `arrange` sets up therefore has to outlast the first run: a Stop set
// once before both calls is expected to abort both.
TEST_P(FaultTest, EndsWithItsResultItsStatusAndAClosedPort) {
    const auto& [fault, journalOpenable] = GetParam();
    Exchange x(journalOpenable);
    // Has to come before `arrange`: CrcMismatch flips a bit of this answer and AnswerCutByHangUp
    // shortens it.
    x.line.answer = ReadAnswer(6, {1});
    fault.arrange(x);

    uint8_t buffer[kAnswerBufferSize];
    // A known pattern in the whole buffer, and an odd number in the length, make a stray write by
    // a failed exchange visible.
    std::memset(buffer, 0xAA, sizeof buffer);
    uint32_t length = 777;
    EXPECT_EQ(x.master.ModbusDataTransmitting(6, kReadOneAt1000, 5, buffer, sizeof buffer, &length),
              fault.result);
    EXPECT_EQ(length, 777u) << "answer length written on failure";
    // Every byte must still hold the pattern, so even a partial copy of the answer fails here.
    EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, 0xAA), std::ptrdiff_t{kAnswerBufferSize});
    EXPECT_EQ(!x.line.written.empty(), fault.sent);
    EXPECT_FALSE(x.line.open);
    // Compared with each other and not with 1, so that one check fits the rows whose open fails as
    // well as those that fail later.
    EXPECT_EQ(x.line.closes, x.line.opens);

    x.pump.Reset();
    uint16_t value = 0xBEEF;
    EXPECT_EQ(x.master.ReadHoldingRegisters(6, 1000, 1, &value), fault.status);
    EXPECT_EQ(value, 0xBEEF);
    // The mapping is checked directly too, so a wrong status can be told apart from a service that
    // does not use the mapping.
    EXPECT_EQ(StatusOfTransmitResult(fault.result), fault.status);
    EXPECT_FALSE(x.line.open);
    EXPECT_EQ(x.line.closes, x.line.opens);

    if (!journalOpenable) {
        // The results above are asserted for both kinds of run, so a journal that cannot be opened
        // must change nothing but the absence of its files.
        EXPECT_TRUE(std::filesystem::is_empty(x.files.dir())) << "no journal file may appear";
    } else {
        const std::string lines = x.files.Lines();
        if (fault.line != nullptr) {
            // One line from each of the two exchanges; a fault journaled twice in one exchange
            // would be caught as well.
            EXPECT_EQ(Occurrences(lines, fault.line), 2u) << lines;
        }
        // Both exchanges, however they ended, open and close their block.
        EXPECT_EQ(
            Occurrences(lines, "ModbusDataTransmitting: ---------------------------------- \n"),
            4u);
        // The service's block encloses the exchange's, so its closing rule must be the last thing
        // written, even after a failure.
        EXPECT_TRUE(
            lines.ends_with("[DEBUG] ReadHoldingRegisters: ---------------------------------- \n"));
    }
}

// Each of the 17 faults is combined with both values of the flag, which gives 34 tests.
INSTANTIATE_TEST_SUITE_P(EveryOutcome, FaultTest,
                         ::testing::Combine(::testing::ValuesIn(kFaults), ::testing::Bool()),
                         [](const auto& info) {
                             // The two runs of a fault need different names, for example NoAnswer
                             // and NoAnswer_WithoutJournal, since gtest refuses duplicates.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "" : "_WithoutJournal");
                         });

TEST_F(MasterTest, CrcMismatchNamesBothSums) {
    line.answer = ReadAnswer(1, {1});
    // The CRC travels low byte first, so the last byte is its high one: 0x84 becomes 0x85. The
    // journal gives the computed sum first, 0x8479 = 33913, and then the received one, 0x8579 =
    // 34169.
    line.answer.back() ^= 0x01;  // received 0x8579 instead of 0x8479
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msBadAnswer);
    EXPECT_NE(files.Lines().find("[ERROR] ModbusDataTransmitting: CRC error 33913 34169\n"),
              std::string::npos);
}

// What the exchange hands back on trOk: the frame without address and CRC.
TEST_F(MasterTest, AnswerPduIsHandedBackWithoutAddressAndCrc) {
    struct Case {
        Bytes answer;
        Bytes pdu;
        ModbusStatus status;
    } cases[] = {
        {ReadAnswer(1, {1}), {0x03, 0x02, 0x00, 0x01}, msOk},
        // An exception answer passes the frame checks; the service rejects it.
        {WithCrc({0x01, 0x83, 0x02}), {0x83, 0x02}, msLogicalError},
    };
    // Each answer is used for two exchanges: the first shows the bytes handed back, the second
    // what the service makes of them. The exception answer is trOk for the first and
    // msLogicalError for the second.
    for (const Case& c : cases) {
        line.answer = c.answer;
        uint8_t buffer[kAnswerBufferSize] = {};
        uint32_t length = 0;
        ASSERT_EQ(
            master.ModbusDataTransmitting(1, kReadOneAt1000, 5, buffer, sizeof buffer, &length),
            trOk);
        // The 7-byte frame loses its address and its two CRC bytes, which leaves 4; the 5-byte
        // exception frame leaves 2.
        EXPECT_EQ(Bytes(buffer, buffer + length), c.pdu);
        uint16_t value = 0xBEEF;
        EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), c.status);
        EXPECT_EQ(value, c.status == msOk ? 1 : 0xBEEF);
    }
}

TEST_F(MasterTest, DataTooLongForASmallBufferLeavesItUntouched) {
    // One byte more than the buffer below can take.
    line.answer = ReadAnswer(1, {1});  // PDU of 4 bytes
    uint8_t buffer[3] = {7, 7, 7};
    uint32_t length = 0;
    EXPECT_EQ(master.ModbusDataTransmitting(1, kReadOneAt1000, 5, buffer, sizeof buffer, &length),
              trDataTooLong);
    // Unlike the failures in kFaults, which leave the length alone, this one reports the size that
    // was needed.
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{7, 7, 7}));
    EXPECT_EQ(StatusOfTransmitResult(trDataTooLong), msBadAnswer);
    // The numbers are the buffer's size and then the length of the data.
    EXPECT_NE(
        files.Lines().find("[ERROR] ModbusDataTransmitting: сдишком длинное поле данных 3 4\n"),
        std::string::npos);
    EXPECT_FALSE(line.open);
}

// An adapter that echoes sends the request back before the answer.
TEST(AdapterEcho, IsExpectedTakenOffAndCheckedWhenTheLineSaysSo) {
    const Bytes request = WithCrc({0x01, 0x03, 0x03, 0xE8, 0x00, 0x01});
    Bytes damaged = request;
    // Byte 3 is the low half of the register address, 0xE8 (232), and becomes 0xA8 (168), which is
    // what the journal line of DamagedEcho shows. The CRC is left as it was.
    damaged[3] ^= 0x40;
    const Bytes answer = ReadAnswer(1, {1});
    // Takes its first argument by value, so the shared request and answer stay as they are for the
    // other rows.
    const auto Join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // `onLine` is all that the line delivers for one request, echo included. EchoCutShort gives 5
    // of the request's 8 bytes, and that counts as a damaged echo, not as a missing one: the
    // result is msBadAnswer, with no notice.
    struct Case {
        const char* name;
        FakeLine::Reply reply;
        Bytes onLine;
        ModbusStatus status;
        const char* journalLine;
        bool echoMissingNotice;
    } cases[] = {
        {"EchoThenAnswer", FakeLine::Reply::Answer, Join(request, answer), msOk,
         "[DEBUG] ModbusDataTransmitting: получено эхо запроса \n"
         "[DEBUG] ModbusDataTransmitting: получен пакет\n",
         false},
        // An adapter that does not echo: silence is no answer, never a
        // damaged one, and the answer of a device is taken as it is.
        {"NoEchoAndNoDevice",
         FakeLine::Reply::Nothing,
         {},
         msNoAnswer,
         "[ERROR] ModbusDataTransmitting: нет эха запроса \n"
         "[ERROR] ModbusDataTransmitting: нет ответа (достигнут таймаут ожидания) \n",
         true},
        {"AnswerWithoutEcho", FakeLine::Reply::Answer, answer, msOk,
         "[ERROR] ModbusDataTransmitting: нет эха запроса \n", true},
        {"DamagedEcho", FakeLine::Reply::Answer, Join(damaged, answer), msBadAnswer,
         "[ERROR] ModbusDataTransmitting: эхо не совпадает с запросом [1][3][3][168]", false},
        {"EchoCutShort", FakeLine::Reply::Answer, Bytes(request.begin(), request.begin() + 5),
         msBadAnswer, "[ERROR] ModbusDataTransmitting: эхо не совпадает с запросом [1][3][3][232]",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Exchange for each case keeps the journal and the settings of one row from
        // satisfying or spoiling the checks of the next.
        Exchange x;
        x.settings.echo = 1;
        x.settings.timeout = 30;
        x.line.reply = c.reply;
        x.line.answer = c.onLine;
        std::vector<std::string> notices;
        // The text is copied into a string at once, so the check below does not depend on how long
        // the pointer stays valid.
        x.master.SetNoticeHandler([&](const char* text) { notices.push_back(text); });
        uint16_t value = 0;
        EXPECT_EQ(x.master.ReadHoldingRegisters(1, 1000, 1, &value), c.status);
        EXPECT_NE(x.files.Lines().find(c.journalLine), std::string::npos) << x.files.Lines();
        // Comparing whole lists also catches a notice given twice, or one given where the echo was
        // damaged and not missing.
        EXPECT_EQ(notices, c.echoMissingNotice ? std::vector<std::string>{kEchoMissingNotice}
                                               : std::vector<std::string>{});
        if (c.status == msOk) {
            EXPECT_EQ(value, 1);
            // The seven bytes of the answer alone, 121 and 132 being its CRC bytes 0x79 and 0x84.
            // With the echo still on, the traced line would begin with the request's eight bytes.
            EXPECT_NE(x.files.Lines().find("[DEBUG] ModbusDataTransmitting: [1][3][2][0][1][121]"
                                           "[132]\n"),
                      std::string::npos)
                << "the echo was not taken off the answer";
        }
    }
}

// The echo setting is not turned on here, so the 8 bytes of the request and the 7 of the answer
// are judged as one frame and refused. The notice is how the user learns which setting may be
// wrong.
TEST_F(MasterTest, AnswerBeginningWithTheRequestSaysTheAdapterEchoes) {
    std::vector<std::string> notices;
    master.SetNoticeHandler([&](const char* text) { notices.push_back(text); });
    Bytes echoed = WithCrc({0x01, 0x03, 0x03, 0xE8, 0x00, 0x01});
    const Bytes answer = ReadAnswer(1, {1});
    echoed.insert(echoed.end(), answer.begin(), answer.end());
    line.answer = echoed;
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msBadAnswer);
    EXPECT_EQ(notices, std::vector<std::string>{kEchoSuspectedNotice});

    // The handler keeps adding to the same list, so it is emptied before checking that an ordinary
    // answer on the same master brings no notice.
    notices.clear();
    line.answer = answer;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    EXPECT_TRUE(notices.empty());
}

// A line that hangs up right after a whole answer (a gateway that closes the
// connection once it has answered) still gives that answer.
TEST_F(MasterTest, HangUpAfterAWholeAnswerKeepsTheAnswer) {
    // The counterpart of AnswerCutByHangUp in kFaults: the same hang-up, but after all 7 bytes, so
    // it must not turn a good answer into a read error.
    line.reply = FakeLine::Reply::AnswerThenHangUp;
    // Two different bytes, so that a swapped byte order would show up as 0x0201.
    line.answer = ReadAnswer(1, {0x0102});
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    EXPECT_EQ(value, 0x0102);
}

// The length is a signed number, so a negative one can be passed in. It must be turned down before
// the port factory is called, hence the count of ports made and not of ports opened.
TEST_F(MasterTest, NegativePduLengthIsRefusedBeforeAnyPortIsMade) {
    uint8_t buffer[8];
    uint32_t length = 0;
    EXPECT_EQ(master.ModbusDataTransmitting(1, kReadOneAt1000, -1, buffer, sizeof buffer, &length),
              trWriteFailed);
    EXPECT_EQ(line.portsMade, 0);
}

// Repeats (`retries`): a request that got no answer or a damaged one goes out
// again on the same port, each try traced; what the device said, or a port
// that failed, ends the exchange at once.
TEST(Retries, RepeatOnlyWhatAnotherTryMayMend) {
    const Bytes good = ReadAnswer(6, {1});
    Bytes badCrc = good;
    // Raises the high byte of the CRC from 0x44 to 0x45, which puts the received sum 256 above the
    // computed one: 17868 against 17612 in the journal line of CrcErrorThenAnswer.
    badCrc.back() ^= 0x01;
    const Bytes request = WithCrc({0x06, 0x03, 0x03, 0xE8, 0x00, 0x01});
    Bytes damagedEcho = request;
    damagedEcho[3] ^= 0x40;
    const auto Join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    using R = FakeLine::Reply;
    // `turns` scripts the first tries one by one, and `reply` with `answer` serves the tries after
    // them. `writes` counts the first try too, so two repeats that are both used make 3.
    struct Case {
        const char* name;
        int32_t retries;
        bool echo;
        std::vector<FakeLine::Turn> turns;  // then `reply`/`answer` for the rest
        R reply;
        Bytes answer;
        ModbusStatus status;
        int writes;
        const char* failure;  // the journal line of each failed try
        int failures;
    };
    // Rows with "[ERROR]" and a count of 0 assert that the journal holds no error at all. That
    // includes the exception answer: the exchange itself succeeds, and only the service reports
    // msLogicalError.
    const Case cases[] = {
        {"NoAnswerThenAnswer",
         1,
         false,
         {{R::Nothing, {}}},
         R::Answer,
         good,
         msOk,
         2,
         "[ERROR] ModbusDataTransmitting: нет ответа (достигнут таймаут ожидания) \n",
         1},
        {"CrcErrorThenAnswer",
         1,
         false,
         {{R::Answer, badCrc}},
         R::Answer,
         good,
         msOk,
         2,
         "[ERROR] ModbusDataTransmitting: CRC error 17612 17868\n",
         1},
        {"TooShortTwiceThenAnswer",
         2,
         false,
         {{R::Answer, WithCrc({0x06, 0x83})}, {R::Answer, WithCrc({0x06, 0x83})}},
         R::Answer,
         good,
         msOk,
         3,
         "[ERROR] ModbusDataTransmitting: слишком короткий ответ\n",
         2},
        {"OtherSlaveThenAnswer",
         1,
         false,
         {{R::Answer, ReadAnswer(5, {1})}},
         R::Answer,
         good,
         msOk,
         2,
         "[ERROR] ModbusDataTransmitting: номера slave не совпадают 6 5\n",
         1},
        {"DamagedEchoThenEchoAndAnswer",
         1,
         true,
         {{R::Answer, Join(damagedEcho, good)}},
         R::Answer,
         Join(request, good),
         msOk,
         2,
         "[ERROR] ModbusDataTransmitting: эхо не совпадает с запросом",
         1},
        // Exhausted: the failure of the last try, as without repeats.
        {"NoAnswerEveryTry",
         2,
         false,
         {},
         R::Nothing,
         {},
         msNoAnswer,
         3,
         "[ERROR] ModbusDataTransmitting: нет ответа (достигнут таймаут ожидания) \n",
         3},
        {"CrcErrorEveryTry", 2, false, {}, R::Answer, badCrc, msBadAnswer, 3, "CRC error", 3},
        // Said by the device, or a port that failed: never repeated.
        {"ExceptionAnswer",
         3,
         false,
         {},
         R::Answer,
         WithCrc({0x06, 0x83, 0x02}),
         msLogicalError,
         1,
         "[ERROR]",
         0},
        {"ReadFailed",
         3,
         false,
         {},
         R::ReadError,
         good,
         msIoError,
         1,
         "[ERROR] ModbusDataTransmitting: ошибка чтения из порта \n",
         1},
        {"LineFailed",
         3,
         false,
         {},
         R::LineFailed,
         good,
         msIoError,
         1,
         "[ERROR] ModbusDataTransmitting: ошибка чтения из порта \n",
         1},
        {"GoodAnswer", 3, false, {}, R::Answer, good, msOk, 1, "[ERROR]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchange x;
        x.settings.timeout = 20;
        x.settings.retries = c.retries;
        x.settings.echo = c.echo ? 1 : 0;
        x.line.turns.assign(c.turns.begin(), c.turns.end());
        x.line.reply = c.reply;
        x.line.answer = c.answer;
        std::vector<Bytes> sent;
        // Copies the request at each write, so every try can be compared with the expected frame
        // and not just the last one.
        x.line.onWrite = [&] { sent.push_back(x.line.written); };
        uint16_t value = 0xBEEF;
        EXPECT_EQ(x.master.ReadHoldingRegisters(6, 1000, 1, &value), c.status);
        EXPECT_EQ(value, c.status == msOk ? 1 : 0xBEEF);
        EXPECT_EQ(sent, std::vector<Bytes>(static_cast<size_t>(c.writes), request))
            << "every try sends the same frame";
        // All tries on the port the exchange opened.
        EXPECT_EQ(x.line.opens, 1);
        EXPECT_EQ(x.line.closes, 1);
        // One purge for each try, not one for each exchange: an answer that arrives after its
        // time-out would otherwise be read as the answer to the repeat.
        EXPECT_EQ(x.line.purges, c.writes) << "a try took what came late for an earlier one";

        const std::string lines = x.files.Lines();
        EXPECT_EQ(Occurrences(lines, c.failure), static_cast<size_t>(c.failures)) << lines;
        EXPECT_EQ(Occurrences(lines, "сформирован пакет запроса"), static_cast<size_t>(c.writes));
        // The first try is not announced as a repeat, so there is one such line fewer than there
        // are requests.
        EXPECT_EQ(Occurrences(lines, "повтор запроса"), static_cast<size_t>(c.writes - 1));
        // Tries are numbered from 1, so the first repeat is number 2, and the total is the number
        // of repeats allowed plus one. With 2 repeats and no answer the journal names 2 of 3 and 3
        // of 3; with a single write the loop does not run.
        for (int attempt = 2; attempt <= c.writes; ++attempt) {
            const std::string named = "[DEBUG] ModbusDataTransmitting: повтор запроса, попытка " +
                                      std::to_string(attempt) + " из " +
                                      std::to_string(c.retries + 1) + " \n";
            EXPECT_EQ(Occurrences(lines, named), 1u) << named << lines;
        }
        // One exchange, one block, however many tries.
        EXPECT_EQ(
            Occurrences(lines, "ModbusDataTransmitting: ---------------------------------- \n"),
            2u);
        // Repeats stay on the port already open, so its opening is journaled once however many
        // requests went out.
        EXPECT_EQ(Occurrences(lines, "порт открыт успешно"), 1u);
    }
}

// With five repeats allowed, how many times each function's request goes out
// for each way its answer can end: a read again after no answer or a damaged
// one; a write once whatever comes back, since its answer lost or damaged on
// the way does not mean the device did not carry it out.
TEST(Retries, ReadsAreRepeatedWritesGoOnce) {
    // `write` decides how many requests are expected. ReadWriteMultipleRegisters counts as a write
    // although it also returns registers, because a repeat would carry out its write part a second
    // time.
    struct Function {
        const char* name;
        Bytes pdu;
        Bytes goodAnswer;  // the answer's PDU
        bool write;
    };
    const Function functions[] = {
        {"ReadHoldingRegisters", {0x03, 0x03, 0xE8, 0x00, 0x01}, {0x03, 0x02, 0x00, 0x07}, false},
        {"ReadDeviceIdentification",
         {0x2B, 0x0E, 0x01, 0x00},
         {0x2B, 0x0E, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 'A'},
         false},
        {"ReportServerId", {0x11}, {0x11, 0x02, 0x2A, 0xFF}, false},
        {"WriteSingleCoil", {0x05, 0x00, 0x10, 0xFF, 0x00}, {0x05, 0x00, 0x10, 0xFF, 0x00}, true},
        {"WriteSingleRegister",
         {0x06, 0x03, 0xE8, 0x00, 0x07},
         {0x06, 0x03, 0xE8, 0x00, 0x07},
         true},
        {"WriteMultipleCoils",
         {0x0F, 0x00, 0x10, 0x00, 0x03, 0x01, 0x05},
         {0x0F, 0x00, 0x10, 0x00, 0x03},
         true},
        {"WriteMultipleRegisters",
         {0x10, 0x03, 0xE8, 0x00, 0x01, 0x02, 0x00, 0x07},
         {0x10, 0x03, 0xE8, 0x00, 0x01},
         true},
        {"MaskWriteRegister",
         {0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25},
         {0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25},
         true},
        {"ReadWriteMultipleRegisters",
         {0x17, 0x00, 0x03, 0x00, 0x01, 0x00, 0x0E, 0x00, 0x01, 0x02, 0x00, 0xFF},
         {0x17, 0x02, 0x00, 0xFE},
         true},
    };
    enum class Outcome { NoAnswer, BadCrc, GoodAnswer, Exception };
    // An exception is trOk at this level, since its frame is sound, and it is not repeated: the
    // device has received the request and said no.
    const struct {
        const char* name;
        Outcome outcome;
        TransmitResult result;
        bool repeatedForReads;
    } outcomes[] = {
        {"NoAnswer", Outcome::NoAnswer, trNoAnswer, true},
        {"BadCrc", Outcome::BadCrc, trCrcMismatch, true},
        {"GoodAnswer", Outcome::GoodAnswer, trOk, false},
        {"Exception", Outcome::Exception, trOk, false},
    };
    constexpr uint8_t kSlave = 6;
    constexpr int32_t kRetries = 5;
    // Nine functions by four outcomes. The calls go to the exchange directly, so it has to tell
    // reads from writes by the PDU it is given.
    for (const Function& f : functions) {
        for (const auto& o : outcomes) {
            SCOPED_TRACE(std::string(f.name) + " / " + o.name);
            Exchange x;
            x.settings.timeout = 20;
            x.settings.retries = kRetries;
            // The braces make a vector of one byte with the value 6; parentheses would make six
            // zero bytes.
            Bytes answer{kSlave};
            if (o.outcome == Outcome::Exception) {
                // An exception answer carries the function code with its top bit set, for example
                // 0x03 as 0x83, followed by the exception code.
                answer.insert(answer.end(), {static_cast<uint8_t>(f.pdu[0] | 0x80), 0x02});
            } else {
                answer.insert(answer.end(), f.goodAnswer.begin(), f.goodAnswer.end());
            }
            x.line.answer = WithCrc(answer);
            // Done after the CRC has been appended, so that the sum no longer fits the frame.
            if (o.outcome == Outcome::BadCrc) x.line.answer.back() ^= 0x01;
            if (o.outcome == Outcome::NoAnswer) x.line.reply = FakeLine::Reply::Nothing;

            uint8_t buffer[kAnswerBufferSize];
            uint32_t length = 0;
            EXPECT_EQ(x.master.ModbusDataTransmitting(kSlave, f.pdu.data(),
                                                      static_cast<int32_t>(f.pdu.size()), buffer,
                                                      sizeof buffer, &length),
                      o.result);
            // A read that got no answer or a damaged one goes out 1 + 5 = 6 times. A read with a
            // sound answer goes out once, and so does a write whatever the outcome.
            const int tries = o.repeatedForReads && !f.write ? 1 + kRetries : 1;
            EXPECT_EQ(x.line.writes, tries);
            EXPECT_EQ(Occurrences(x.files.Lines(), "повтор запроса"),
                      static_cast<size_t>(tries - 1))
                << x.files.Lines();
        }
    }
}

// The journal of a request repeated once, line by line: the failed try as
// without repeats, then the repeat, named, traced as a first try is.
TEST_F(MasterTest, RepeatIsJournaledAfterTheFailedTry) {
    settings.timeout = 20;
    settings.retries = 1;
    // Only the first try is scripted as silent; the second takes the line's ordinary reply with
    // the answer set below.
    line.turns = {{FakeLine::Reply::Nothing, {}}};
    line.answer = ReadAnswer(1, {1});
    uint16_t value = 0;
    ASSERT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    EXPECT_EQ(value, 1);
    // The whole journal is compared, not searched, so an extra, missing or misplaced line fails.
    // The opening comes once, the request's trace twice and the answer's trace once.
    EXPECT_EQ(files.Lines(),
              kReadOneAt1000Opening + kReadOneAt1000Request +
                  "[ERROR] ModbusDataTransmitting: нет ответа (достигнут таймаут ожидания) \n"
                  "[DEBUG] ModbusDataTransmitting: повтор запроса, попытка 2 из 2 \n" +
                  kReadOneAt1000Request + kReadOneAt1000Answer);
}

// Every way an exchange can fail, with two repeats allowed: the same result,
// nothing handed back, the port closed; and a repeat only for the failures
// another try may mend.
TEST(Retries, ExhaustedOrRefusedTheExchangeEndsAsWithoutThem) {
    // Same order as kFaults. 0 stands for a failure before any request was written, 1 for one that
    // is not repeated, and 3 for the first try plus both repeats.
    const struct {
        const char* fault;
        int tries;  // requests written
    } expected[] = {
        {"OpenFailed", 0},
        {"ConfigFailed", 0},
        {"TimeoutsFailed", 0},
        {"WriteFailed", 0},
        {"ReadFailed", 1},
        {"ReadGaveNothing", 1},
        {"LineFailedDuringWait", 1},
        {"NoAnswer", 3},
        {"TooShort", 3},
        {"CrcMismatch", 3},
        {"AnswerFromOtherSlave", 3},
        {"StopAlreadySetOnEntry", 1},
        {"StopDuringWait", 1},
        {"AnswerCutByHangUp", 1},
        {"ConnectionRefused", 0},
        {"ConnectionNeverMade", 0},
        {"StopDuringConnect", 0},
    };
    // An ASSERT, because the loop below indexes both tables with the same counter and would read
    // past the end of the shorter one.
    ASSERT_EQ(std::size(expected), std::size(kFaults));
    for (size_t i = 0; i < std::size(kFaults); ++i) {
        const Fault& fault = kFaults[i];
        // Stops at the first row out of step, before its number of tries is held against the wrong
        // fault.
        ASSERT_STREQ(expected[i].fault, fault.name);
        SCOPED_TRACE(fault.name);
        Exchange x;
        x.line.answer = ReadAnswer(6, {1});
        fault.arrange(x);
        // Set after `arrange`, so the repeats hold whatever settings a row has changed.
        x.settings.retries = 2;
        uint8_t buffer[kAnswerBufferSize];
        std::memset(buffer, 0xAA, sizeof buffer);
        uint32_t length = 777;
        EXPECT_EQ(
            x.master.ModbusDataTransmitting(6, kReadOneAt1000, 5, buffer, sizeof buffer, &length),
            fault.result);
        EXPECT_EQ(length, 777u);
        EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, 0xAA),
                  std::ptrdiff_t{kAnswerBufferSize});
        EXPECT_EQ(x.line.writes, expected[i].tries);
        EXPECT_FALSE(x.line.open);
        EXPECT_EQ(x.line.closes, x.line.opens);
        if (fault.line != nullptr) {
            // Each failed try journals its fault, so NoAnswer appears 3 times. A port that fails
            // before any request is sent has 0 tries but still one line, hence the lower bound of
            // 1.
            EXPECT_EQ(Occurrences(x.files.Lines(), fault.line),
                      static_cast<size_t>(std::max(expected[i].tries, 1)))
                << x.files.Lines();
        }
    }
}

// Stop during a try's wait ends that try and every repeat after it.
TEST_F(MasterTest, StopDuringARepeatEndsTheRepeats) {
    settings.timeout = 20;
    settings.retries = 5;
    line.reply = FakeLine::Reply::Nothing;
    // Stop is set as the second request goes out, that is, in the first repeat, when `writes`
    // already counts that request. Four more repeats would still be allowed.
    line.onWrite = [&] {
        if (line.writes == 2) master.SetStopRequested(true);
    };
    uint16_t value = 0xBEEF;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msAborted);
    EXPECT_EQ(line.writes, 2);
    EXPECT_EQ(value, 0xBEEF);
    const std::string lines = files.Lines();
    // Only the first try ran to its time-out. The second ends as aborted and must not be journaled
    // as unanswered too.
    EXPECT_EQ(Occurrences(lines, "нет ответа"), 1u) << lines;
    EXPECT_EQ(Occurrences(lines, "операция прервана пользователем"), 1u) << lines;
    // With 5 repeats allowed there are 6 tries in all, and the third must not even be announced.
    EXPECT_EQ(lines.find("попытка 3 из 6"), std::string::npos) << lines;
    EXPECT_FALSE(line.open);
}

}  // namespace
