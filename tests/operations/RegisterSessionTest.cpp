// The register session on the simulated line, in-process: its journal block,
// the words it finds for a failure, a poll to its count, and Stop at any
// point of a poll.
#include "operations/RegisterSession.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "OperationsFixture.h"
#include "RecordingPump.h"
#include "TempJournal.h"

namespace {

using Words = std::vector<uint16_t>;

// A pump that runs a hook before every sleep, with the descriptor slept on
// (-1 between two polls, the port's while an answer is awaited).
class HookedPump : public RecordingPump {
public:
    std::function<void(int fd)> beforeSleep;
    void WaitForActivity(int inputFd, int maxWaitMs) override {
        if (beforeSleep) beforeSleep(inputFd);
        RecordingPump::WaitForActivity(inputFd, maxWaitMs);
    }
    size_t SleepsBetweenPolls() const {
        size_t n = 0;
        for (const Sleep& sleep : sleeps) n += sleep.fd == -1 ? 1 : 0;
        return n;
    }
};

// The session's own lines of the journal (and ModbusSession's verdicts),
// with the answer times made comparable.
std::string SessionLines(const std::string& journal) {
    std::string own;
    std::istringstream in(journal);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" RegisterSession : ") != std::string::npos) own += line + "\n";
    }
    return std::regex_replace(own, std::regex("[0-9]+\\.[0-9] мс"), "N мс");
}

class RegisterSessionTest : public ::testing::Test {
protected:
    RegisterSessionTest() : journal(dir.path, FixedTime) {
        settings = LinkSettingsDefaults();
        settings.timeout = 60;
        settings.t35 = 5;
        DeviceConfig device = Device(7);
        device.registers = {{0, 9}};
        device.values = {{0, 0x41AC}, {1, 0x0000}};
        BusConfig config;
        config.devices = {device};
        line = std::make_shared<SimLine>(std::make_shared<DeviceBus>(config));
        master = std::make_unique<ModbusMaster>(settings, journal, pump, SimPortFactory(line));
        session = std::make_unique<RegisterSession>(*master, journal, pump, settings,
                                                    dir.path + "/settings.ini");
    }

    void WithDevice(const std::function<void(SimDevice&)>& change) {
        line->Bus().WithDevices([&](std::vector<SimDevice>& all) { change(all.at(0)); });
    }
    std::string Journal() const { return Cp1251ToUtf8(ReadFile(dir.path + "/" + kJournalName)); }

    TempDir dir;
    OperationJournal journal;
    LinkSettings settings;
    HookedPump pump;
    std::shared_ptr<SimLine> line;
    std::unique_ptr<ModbusMaster> master;
    std::unique_ptr<RegisterSession> session;
};

const RegisterBlock kBlock{7, rtHolding, 0, 2};

}  // namespace

TEST_F(RegisterSessionTest, JournalsOneBlockWithWritesFailuresAndStatistics) {
    Words values;
    // Before Begin the block is no one's (slave 1): a failure, not journaled.
    EXPECT_EQ(session->Read(&values).text, "нет ответа");
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/" + kJournalName)) << "journaled";

    ASSERT_EQ(session->Begin(kBlock), trOk);
    ASSERT_TRUE(session->Read(&values).ok());
    EXPECT_EQ(values, (Words{0x41AC, 0x0000}));
    const Words written{1, 2};
    EXPECT_TRUE(session->Write(16, 0, written).ok());
    const RegisterOutcome outside = session->Write(16, 500, Words{1});
    EXPECT_EQ(outside.reply.status, msLogicalError);
    EXPECT_EQ(outside.text, "недопустимый адрес данных (исключение 2)");
    ASSERT_TRUE(session->Read(&values).ok());
    EXPECT_EQ(values, written);
    WithDevice([](SimDevice& d) { d.Faults().silent = true; });
    EXPECT_EQ(session->Read(&values).text, "нет ответа");
    session->End();
    EXPECT_FALSE(journal.LogOpened());

    const std::string text = Journal();
    EXPECT_EQ(text.rfind(kBanner, 0), 0u) << text;
    EXPECT_EQ(
        SessionLines(text),
        "[DEBUG] RegisterSession : Начинаем работу с регистрами\n"
        "[DEBUG] RegisterSession : порт 3 (/dev/ttyS2), 9600 бит/с, 8N1, таймаут 60 мс, "
        "t35 5 мс, эхо адаптера 0, RS-485 0\n"
        "[DEBUG] RegisterSession : устройство 7, таблица holding, адреса 0..1 "
        "(регистров: 2)\n"
        "[DEBUG] RegisterSession : запись: устройство 7, функция 16, адреса 0..1, значения 0x0001 "
        "0x0002\n"
        "[DEBUG] RegisterSession : запись выполнена\n"
        "[DEBUG] RegisterSession : запись: устройство 7, функция 16, адрес 500, значения 0x0001\n"
        "[ERROR] RegisterSession : запись не выполнена: недопустимый адрес данных "
        "(исключение 2)\n"
        "[ERROR] RegisterSession : чтение holding адреса 0..1: нет ответа\n"
        "[DEBUG] RegisterSession : итог: запросов 5, ответов 4, без ответа 1, повреждённых "
        "0, других отказов 0, исключений 1 (недопустимый адрес данных: 1)\n"
        "[DEBUG] RegisterSession : время ответа: наименьшее N мс, среднее N мс, "
        "наибольшее N мс\n");
    // The failures' frames come before their verdicts; the successes' never.
    EXPECT_NE(text.find("[ERROR] ModbusSession: ответ-исключение 2\n"
                        "[ERROR] RegisterSession : запись не выполнена"),
              std::string::npos)
        << text;
    EXPECT_EQ(Occurrences(text, "сформирован пакет запроса"), 2u) << text;
    EXPECT_EQ(text.substr(text.size() - std::string(kHyphens).size()), kHyphens);

    // Nothing is journaled after End.
    const size_t size = text.size();
    session->Read(&values);
    EXPECT_EQ(Journal().size(), size);
}

TEST_F(RegisterSessionTest, PortThatDoesNotOpenIsJournaledInWords) {
    SimPortFaults faults;
    faults.openErrno = ENOENT;
    line->SetFaults(faults);
    EXPECT_EQ(session->Begin(kBlock), trOpenFailed);
    session->End();
    EXPECT_NE(Journal().find("[ERROR] RegisterSession : порт не открыт: порт 3 (/dev/ttyS2): "
                             "Нет устройства /dev/ttyS2"),
              std::string::npos)
        << Journal();
}

// Each way a read can fail, in the words the session gives it.
TEST_F(RegisterSessionTest, FailuresAreNamedInWords) {
    const struct {
        const char* name;
        std::function<void(SimDevice&)> device;
        SimPortFaults port;
        RegisterBlock block;
        ModbusStatus status;
        std::string text;
    } cases[] = {
        {"silent",
         [](SimDevice& d) { d.Faults().silent = true; },
         {},
         kBlock,
         msNoAnswer,
         "нет ответа"},
        {"outside the map",
         {},
         {},
         {7, rtHolding, 9, 2},
         msLogicalError,
         "недопустимый адрес данных (исключение 2)"},
        {"bad CRC",
         [](SimDevice& d) { d.Faults().badCrc = true; },
         {},
         kBlock,
         msBadAnswer,
         "повреждённый ответ (ошибка CRC или обрывок кадра)"},
        {"cut short",
         [](SimDevice& d) { d.Faults().truncateTo = 4; },
         {},
         kBlock,
         msBadAnswer,
         "повреждённый ответ (ошибка CRC или обрывок кадра)"},
        {"another slave",
         [](SimDevice& d) { d.Faults().wrongAddress = 9; },
         {},
         kBlock,
         msBadAnswer,
         "некорректный ответ"},
        {"write fails",
         {},
         SimPortFaults{.writeFails = true},
         kBlock,
         msIoError,
         "ошибка ввода-вывода: порт 3 (/dev/ttyS2): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WithDevice([](SimDevice& d) { d.Faults() = {}; });
        line->SetFaults({});
        ASSERT_EQ(session->Begin(c.block), trOk);
        if (c.device) WithDevice(c.device);
        line->SetFaults(c.port);
        Words values{42};
        const RegisterOutcome outcome = session->Read(&values);
        EXPECT_EQ(outcome.reply.status, c.status);
        EXPECT_EQ(outcome.text.rfind(c.text, 0), 0u) << outcome.text;
        EXPECT_EQ(values, Words{42});
        session->End();
        EXPECT_NE(Journal().find("RegisterSession : чтение holding адреса " +
                                 std::to_string(c.block.first) + ".." +
                                 std::to_string(c.block.first + 1) + ": " + outcome.text + "\n"),
                  std::string::npos);
    }
}

// A write whose answer is lost or damaged on its way back has reached the
// device: it goes once, however many repeats a read would get, and its
// outcome says it may have been done, not that it failed.
TEST_F(RegisterSessionTest, WriteWithoutAGoodAnswerGoesOnceAndMayHaveBeenDone) {
    settings.retries = 5;
    // A write the device refused was not carried out, and says so.
    ASSERT_EQ(session->Begin(kBlock), trOk);
    const RegisterOutcome refused = session->Write(6, 500, Words{1});
    session->End();
    EXPECT_EQ(refused.reply.status, msLogicalError);
    EXPECT_STREQ(WriteFailureWord(refused), "не выполнена");

    const struct {
        const char* name;
        std::function<void(DeviceFaults&)> spoil;
        std::string text;
    } cases[] = {
        {"bad CRC", [](DeviceFaults& f) { f.badCrc = true; },
         "устройство могло выполнить запись: ответ повреждён"},
        {"another slave", [](DeviceFaults& f) { f.wrongAddress = 9; },
         "устройство могло выполнить запись: ответ повреждён"},
        // Last: its answer comes when the others are done, and would hold
        // back any answer after it.
        {"answer lost", [](DeviceFaults& f) { f.delayMs = 2000; },
         "устройство могло выполнить запись: ответ не получен"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WithDevice([&c](SimDevice& d) {
            d.Faults() = {};
            d.Set(SimTable::stHoldingRegisters, 1, 0);
            c.spoil(d.Faults());
        });
        const size_t before = line->Record().requests.size();
        ASSERT_EQ(session->Begin(kBlock), trOk);
        const RegisterOutcome outcome = session->Write(6, 1, Words{0x1234});
        EXPECT_EQ(line->Record().requests.size() - before, 1u) << "a write must not be repeated";
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_STREQ(WriteFailureWord(outcome), "не подтверждена");
        session->End();
        EXPECT_NE(
            Journal().find("[ERROR] RegisterSession : запись не подтверждена: " + c.text + "\n"),
            std::string::npos)
            << Journal();
        line->Bus().WithDevices([](std::vector<SimDevice>& all) {
            EXPECT_EQ(all.at(0).Read(SimTable::stHoldingRegisters, 1),
                      std::optional<uint16_t>(0x1234));
        });
    }
}

// A write answered by a gateway that the device did not answer (0x0B) or
// that it found no path (0x0A), or whose wait Stop broke off once the request
// had gone out, may have reached the device all the same; a Stop before any
// request went out has not.
TEST_F(RegisterSessionTest, WriteCutShortAfterItsRequestWentOutIsUnconfirmed) {
    const std::string unconfirmed = "устройство могло выполнить запись: ответ не получен";
    const struct {
        const char* name;
        uint8_t exception;     // the device's answer to the write instead of taking it
        uint32_t delayMs;      // before the answer
        int stopOnSleepFd;     // Stop at the first sleep on the port (1) or on none (-1); 0: no Stop
        int pauseMs;           // the line's pause before the request
        std::string text;
        bool unconfirmed;
    } cases[] = {
        {"gateway: device silent", kGatewayTargetSilent, 0, 0, 0,
         "шлюз: устройство не ответило (исключение 11); " + unconfirmed, true},
        {"gateway: no path", kGatewayNoPath, 0, 0, 0,
         "шлюз: нет пути к устройству (исключение 10); " + unconfirmed, true},
        {"the device refused it", 4, 0, 0, 0, "отказ устройства (исключение 4)", false},
        {"Stop in the pause before the request", 0, 0, -1, 300, "операция прервана", false},
        // Last: its answer comes after the Stop, and would spoil a read after it.
        {"Stop while the answer is awaited", 0, 500, 1, 0, "операция прервана; " + unconfirmed,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WithDevice([&c](SimDevice& d) {
            d.Faults() = {};
            d.Faults().writeException = c.exception;
            d.Faults().delayMs = c.delayMs;
        });
        settings.gap = c.pauseMs;
        ASSERT_EQ(session->Begin(kBlock), trOk);
        // The pause holds from the end of an exchange: one read first.
        Words read;
        if (c.pauseMs > 0) {
            ASSERT_TRUE(session->Read(&read).ok());
        }
        pump.beforeSleep = [&](int fd) {
            if (c.stopOnSleepFd != 0 && (fd >= 0) == (c.stopOnSleepFd > 0))
                master->SetStopRequested(true);
        };
        const RegisterOutcome outcome = session->Write(6, 1, Words{0x1234});
        pump.beforeSleep = {};
        master->SetStopRequested(false);
        session->End();
        EXPECT_EQ(outcome.text.rfind(c.text, 0), 0u) << outcome.text;
        EXPECT_EQ(outcome.unconfirmed, c.unconfirmed);
        EXPECT_STREQ(WriteFailureWord(outcome), c.unconfirmed ? "не подтверждена" : "не выполнена");
    }
    settings.gap = 0;
}

TEST_F(RegisterSessionTest, PollReadsToItsCountAndGoesOnAfterAFailure) {
    ASSERT_EQ(session->Begin(kBlock), trOk);
    std::vector<PollReading> readings;
    const PollEnd end = session->Poll(kMinPollInterval, 3, [&](const PollReading& reading) {
        readings.push_back(reading);
        // The second read finds the device switched off, the third on again.
        WithDevice([&](SimDevice& d) { d.Faults().silent = readings.size() == 1; });
    });
    session->End();

    EXPECT_EQ(end, peCount);
    ASSERT_EQ(readings.size(), 3u);
    for (size_t i = 0; i < readings.size(); ++i) EXPECT_EQ(readings[i].number, i + 1);
    EXPECT_TRUE(readings[0].outcome.ok());
    EXPECT_EQ(readings[0].values, (Words{0x41AC, 0x0000}));
    EXPECT_EQ(readings[1].outcome.text, "нет ответа");
    EXPECT_TRUE(readings[1].values.empty());
    EXPECT_TRUE(readings[2].outcome.ok());
    EXPECT_LE(readings[0].at, readings[1].at);
    EXPECT_LE(readings[1].at, readings[2].at);
    EXPECT_EQ(session->Statistics().requests, 3u);
    EXPECT_EQ(session->Statistics().timeouts, 1u);

    // Between polls the session sleeps on nothing but time and events, in
    // slices, never spinning: two intervals of 100 ms.
    EXPECT_GE(pump.SleepsBetweenPolls(), 2u);
    EXPECT_LE(pump.SleepsBetweenPolls(), 20u);
    for (const auto& sleep : pump.sleeps) {
        if (sleep.fd == -1) {
            EXPECT_GE(sleep.maxWaitMs, 1);
            EXPECT_LE(sleep.maxWaitMs, 100);
        }
    }

    const std::string lines = SessionLines(Journal());
    EXPECT_NE(lines.find("[DEBUG] RegisterSession : опрос каждые 100 мс, раз: 3\n"
                         "[ERROR] RegisterSession : опрос 2: чтение holding адреса 0..1: нет "
                         "ответа\n"
                         "[DEBUG] RegisterSession : опрос завершён, чтений: 3\n"),
              std::string::npos)
        << lines;
    // Only the failed read's request is traced.
    EXPECT_EQ(Occurrences(Journal(), "сформирован пакет запроса"), 1u);
}

// Stop at any point of a poll of five ends it at once: from the reading
// handler, while it waits for the next poll (a minute away), and while a
// request waits for its answer (that read is not reported, but its request
// went out and counts).
TEST_F(RegisterSessionTest, StopEndsAPollAtOnce) {
    const struct {
        const char* name;
        std::chrono::milliseconds interval;
        uint32_t answerDelayMs;
        size_t stopAtReadings;  // stop once this many readings were reported...
        int stopOnSleepFd;      // ...at the next sleep on -1 or on the port (0: in the handler)
        size_t reported;
        uint64_t requests;
    } cases[] = {
        {"from the handler", kMinPollInterval, 0, 2, 0, 2, 2},
        {"between polls", kMaxPollInterval, 0, 1, -1, 1, 1},
        {"awaiting an answer", kMinPollInterval, 40, 1, 1, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WithDevice([&](SimDevice& d) { d.Faults().delayMs = c.answerDelayMs; });
        ASSERT_EQ(session->Begin(kBlock), trOk);
        size_t reported = 0;
        size_t sleepsAfterStop = 0;
        pump.sleeps.clear();
        pump.beforeSleep = [&](int fd) {
            if (master->StopRequested()) ++sleepsAfterStop;
            const bool portSleep = fd >= 0;
            if (c.stopOnSleepFd != 0 && reported == c.stopAtReadings &&
                portSleep == (c.stopOnSleepFd > 0)) {
                master->SetStopRequested(true);
            }
        };
        const PollEnd end = session->Poll(c.interval, 5, [&](const PollReading& reading) {
            EXPECT_TRUE(reading.outcome.ok()) << reading.outcome.text;
            ++reported;
            if (c.stopOnSleepFd == 0 && reported == c.stopAtReadings)
                master->SetStopRequested(true);
        });
        pump.beforeSleep = {};
        session->End();
        EXPECT_EQ(end, peStopped);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(session->Statistics().requests, c.requests);
        // The sleep in which Stop came is the last one.
        EXPECT_LE(sleepsAfterStop, 1u);
        EXPECT_NE(Journal().find("[DEBUG] RegisterSession : опрос остановлен, чтений: " +
                                 std::to_string(c.reported) + "\n"),
                  std::string::npos);
    }
}

// With a pause of 300 ms between requests a read is stamped when its
// request went out, after the pause: two reads in a row lie at least the
// pause apart, on both clocks, however short the poll's interval.
TEST_F(RegisterSessionTest, ReadingsAreStampedWhenTheRequestWentOut) {
    settings.gap = 300;
    const std::chrono::milliseconds gap(settings.gap);
    ASSERT_EQ(session->Begin(kBlock), trOk);
    std::vector<PollReading> readings;
    session->Poll(kMinPollInterval, 2,
                  [&](const PollReading& reading) { readings.push_back(reading); });
    readings.push_back(session->ReadOnce());
    session->End();
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[2].number, 1u);
    for (size_t i = 1; i < readings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(readings[i].outcome.ok()) << readings[i].outcome.text;
        EXPECT_GE(readings[i].at - readings[i - 1].at, gap);
        EXPECT_GE(readings[i].steadyAt - readings[i - 1].steadyAt, gap);
    }
}

// A read whose request never went out (the port did not open) is stamped
// when it was asked for.
TEST_F(RegisterSessionTest, ReadThatSentNothingIsStampedWhenAskedFor) {
    ASSERT_EQ(session->Begin(kBlock), trOk);
    ASSERT_TRUE(session->ReadOnce().outcome.ok());
    SimPortFaults faults;
    faults.openErrno = ENOENT;
    line->SetFaults(faults);
    session->End();
    ASSERT_NE(session->Begin(kBlock), trOk);
    const auto before = std::chrono::system_clock::now();
    const PollReading reading = session->ReadOnce();
    const auto after = std::chrono::system_clock::now();
    session->End();
    EXPECT_FALSE(reading.outcome.ok());
    EXPECT_GE(reading.at, before);
    EXPECT_LE(reading.at, after);
}

// The remedy for a device that refuses a single write as an illegal
// function, and none for anything else.
TEST(RegisterWriteFunction, InsteadOfAFunctionTheDeviceDoesNotKnow) {
    const RegisterReply illegalFunction{msLogicalError, 1};
    const struct {
        uint8_t function;
        RegisterReply reply;
        uint8_t instead;
    } cases[] = {
        {6, illegalFunction, 16},    {5, illegalFunction, 15},    {16, illegalFunction, 0},
        {15, illegalFunction, 0},    {6, {msLogicalError, 2}, 0},  // the address, not the function
        {6, {msLogicalError, 0}, 0},                               // an answer to another function
        {6, {msNoAnswer, 0}, 0},     {6, {msOk, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.function) + " " + std::to_string(c.reply.status) + "/" +
                     std::to_string(c.reply.exception));
        EXPECT_EQ(WriteFunctionInstead(c.function, c.reply), c.instead);
    }
}

TEST(RegisterSessionStatistics, NameEveryOutcomeAndTheAnswerTimes) {
    SessionStatistics s;
    s.requests = 9;
    s.answers = 6;
    s.timeouts = 1;
    s.damaged = 1;
    s.otherFailures = 1;
    s.exceptions = {{2, 2}, {7, 1}};
    s.shortest = std::chrono::microseconds(3249);
    s.longest = std::chrono::microseconds(12050);
    s.total = std::chrono::microseconds(30000);
    EXPECT_EQ(StatisticsLines(s),
              (std::vector<std::string>{
                  "запросов 9, ответов 6, без ответа 1, повреждённых 1, других отказов 1, "
                  "исключений 3 (недопустимый адрес данных: 2, исключение 7: 1)",
                  "время ответа: наименьшее 3.2 мс, среднее 5.0 мс, наибольшее 12.1 мс"}));
    EXPECT_EQ(StatisticsLines(SessionStatistics{}),
              (std::vector<std::string>{"запросов 0, ответов 0, без ответа 0, повреждённых 0, "
                                        "других отказов 0, исключений 0",
                                        "время ответа: ответов не было"}));
}

// A session with repeats and a pause says so at its head (a plain line's head
// stays as it was), and a read that needed a repeat is no failure: the
// journal holds the failed try and the repeat, the statistics both tries.
TEST_F(RegisterSessionTest, RepeatsAndPauseAreNamedAndARepeatedReadSucceeds) {
    settings.retries = 1;
    settings.gap = 10;
    ASSERT_EQ(session->Begin(kBlock), trOk);
    // The first request meets a device that is off; it is on for the repeat.
    WithDevice([](SimDevice& d) { d.Faults().silent = true; });
    pump.beforeSleep = [this](int fd) {
        if (fd != -1) WithDevice([](SimDevice& d) { d.Faults().silent = false; });
    };
    Words values;
    const RegisterOutcome outcome = session->Read(&values);
    EXPECT_TRUE(outcome.ok()) << outcome.text;
    EXPECT_EQ(values, (Words{0x41AC, 0x0000}));
    EXPECT_EQ(line->Record().requests.size(), 2u);
    EXPECT_EQ(session->Statistics().requests, 2u);
    EXPECT_EQ(session->Statistics().timeouts, 1u);
    EXPECT_EQ(session->Statistics().answers, 1u);
    session->End();
    const std::string text = Journal();
    EXPECT_NE(text.find("[DEBUG] RegisterSession : порт 3 (/dev/ttyS2), 9600 бит/с, 8N1, таймаут "
                        "60 мс, t35 5 мс, эхо адаптера 0, RS-485 0\n"
                        "[DEBUG] RegisterSession : повторы 1, пауза между запросами 10 мс\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[ERROR] ModbusDataTransmitting: нет ответа (достигнут таймаут ожидания) \n"
                        "[DEBUG] ModbusDataTransmitting: повтор запроса, попытка 2 из 2 \n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("[ERROR] RegisterSession"), std::string::npos) << text;
}
