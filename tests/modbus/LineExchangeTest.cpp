// Whole exchanges of the master on a pseudo-terminal through RS232Sync, with
// the test as the device at the far end: answers that come in pieces, an
// answer that trickles and Stop, and a far end that stalls.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Frames.h"
#include "PtyPair.h"
#include "RecordingPump.h"
#include "TempJournal.h"
#include "modbus/ModbusMaster.h"
#include "serial/Rs232.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const Bytes kRequest = WithCrc({0x01, 0x03, 0x03, 0xE8, 0x00, 0x01});
const Bytes kAnswer = WithCrc({0x01, 0x03, 0x02, 0x00, 0x2A});

// The master on the slave side of `pty`, t35 = 100 ms.
class LineExchange {
public:
    explicit LineExchange(PtyPair& pty)
        : master(settings, files.journal(), pump, [&pty](int32_t) -> std::unique_ptr<SerialPort> {
              return std::make_unique<RS232Sync>([&pty](int32_t) { return pty.SlavePath(); });
          }) {
        settings.timeout = 1000;
        settings.t35 = 100;
    }

    LinkSettings settings;
    RecordingPump pump;
    TempJournal files;
    ModbusMaster master;
};

TEST(LineExchange, AnswerEndsAtTheFirstSilenceLongerThanT35) {
    struct Case {
        const char* name;
        std::chrono::milliseconds gap;  // between the answer's two halves
        int32_t timeout;
        ModbusStatus status;
        const char* received;  // the answer line of the journal
    } cases[] = {
        {"ShortGapsAreReadThrough", 20ms, 1000, msOk, "[1][3][2][0][42][57][155]\n"},
        {"LongGapEndsTheAnswer", 400ms, 1000, msBadAnswer, "[1][3][2]\n"},
        // A time-out below t35 (a search's 20 ms beside the default 100 ms):
        // the silence still ends a whole answer, however far past the bound.
        {"TimeOutBelowT35KeepsTheAnswerWhole", 5ms, 20, msOk, "[1][3][2][0][42][57][155]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        LineExchange x(pty);
        x.settings.timeout = c.timeout;
        std::thread device([&] {
            if (pty.Receive(kRequest.size()) != kRequest) return;
            pty.Send(Bytes(kAnswer.begin(), kAnswer.begin() + 3));
            std::this_thread::sleep_for(c.gap);
            pty.Send(Bytes(kAnswer.begin() + 3, kAnswer.end()));
        });
        uint16_t value = 0;
        EXPECT_EQ(x.master.ReadHoldingRegisters(1, 1000, 1, &value), c.status);
        device.join();
        EXPECT_NE(x.files.Lines().find(std::string("получен пакет\n[DEBUG] "
                                                   "ModbusDataTransmitting: ") +
                                       c.received),
                  std::string::npos)
            << x.files.Lines();
        if (c.status == msOk) {
            EXPECT_EQ(value, 42);
        }
    }
}

TEST(LineExchange, StopEndsAnAnswerThatTricklesIn) {
    PtyPair pty;
    LineExchange x(pty);
    // A device that sends a byte every 30 ms: never silent for t35, and at
    // that pace 1024 bytes take half a minute.
    std::atomic<bool> done{false};
    std::thread device([&] {
        if (pty.Receive(kRequest.size()) != kRequest) return;
        while (!done) {
            pty.Send({0x01});
            std::this_thread::sleep_for(30ms);
        }
    });
    Clock::time_point pressed{};
    const Clock::time_point begin = Clock::now();
    x.pump.onPass = [&](int) {
        if (pressed == Clock::time_point{} && Clock::now() - begin > 300ms) {
            pressed = Clock::now();
            x.master.SetStopRequested(true);
        }
    };
    uint16_t value = 0;
    EXPECT_EQ(x.master.ReadHoldingRegisters(1, 1000, 1, &value), msAborted);
    const auto afterStop = Clock::now() - pressed;
    done = true;
    device.join();

    ASSERT_NE(pressed, Clock::time_point{});
    EXPECT_LT(afterStop, 1s) << "Stop waited for the trickle to end";
    const std::string lines = x.files.Lines();
    EXPECT_NE(lines.find("[DEBUG] ModbusDataTransmitting: операция прервана пользователем \n"),
              std::string::npos);
    EXPECT_EQ(lines.find("получен пакет"), std::string::npos);
    // Closed: the exclusive flag is gone and the port opens again.
    int exclusive = -1;
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

// A device that trickles bytes closer together than t35 never falls silent:
// past the time-out plus its answer's time on the wire since the first byte
// the exchange ends as a damaged answer, journaled with what came (without
// the bound it read on until its buffer of 1024 bytes was full).
TEST(LineExchange, AnswerThatTricklesInEndsAtItsBound) {
    PtyPair pty;
    LineExchange x(pty);
    x.settings.timeout = 200;
    // Far above the pace, so that a late sleep of the device on a busy
    // machine cannot end the answer by its silence.
    x.settings.t35 = 300;
    std::atomic<bool> done{false};
    std::thread device([&] {
        if (pty.Receive(kRequest.size()) != kRequest) return;
        for (int i = 0; i < 1100 && !done; ++i) {
            pty.Send({0x01});
            std::this_thread::sleep_for(30ms);
        }
    });
    uint16_t value = 0;
    EXPECT_EQ(x.master.ReadHoldingRegisters(1, 1000, 1, &value), msBadAnswer);
    done = true;
    device.join();
    const std::string lines = x.files.Lines();
    const std::string head =
        "[ERROR] ModbusDataTransmitting: ответ не закончился за отведённое время, получено [1]";
    const size_t at = lines.find(head);
    ASSERT_NE(at, std::string::npos) << lines;
    const std::string line = lines.substr(at, lines.find('\n', at) - at);
    EXPECT_LT(std::count(line.begin(), line.end(), '['), 30) << line;
}

TEST(LineExchange, RequestReachesAStalledFarEndWhole) {
    PtyPair pty;
    LineExchange x(pty);
    x.settings.timeout = 50;
    // The far end reads nothing for now and its input is full, so the request
    // waits in the terminal behind what came before it.
    const Bytes filler(8 * 1024, 0xAA);
    ASSERT_EQ(write(pty.Slave(), filler.data(), filler.size()),
              static_cast<ssize_t>(filler.size()));
    uint16_t value = 0;
    EXPECT_EQ(x.master.ReadHoldingRegisters(1, 1000, 1, &value), msNoAnswer);

    Bytes got = pty.Receive(2 * filler.size(), 1s);
    ASSERT_GE(got.size(), kRequest.size());
    EXPECT_EQ(Bytes(got.end() - static_cast<std::ptrdiff_t>(kRequest.size()), got.end()), kRequest)
        << "the request was cut when the exchange ended";
}

}  // namespace
