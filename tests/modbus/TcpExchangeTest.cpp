// Whole exchanges of the master through the program's own port factory with
// COM3 mapped to a gateway on loopback: the simulated line behind its
// gateway, and gateways that refuse, never answer the connect, or drop the
// connection in the middle of an answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "LoopbackServer.h"
#include "RecordingPump.h"
#include "TempJournal.h"
#include "modbus/ModbusMaster.h"
#include "settings/PortMap.h"
#include "sim/TcpBus.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The master with COM3 mapped to `gateway` in a settings.ini of its own.
class GatewayExchange {
public:
    // The master is built before the settings get their values, and tests change them again
    // afterwards, so it has to see the settings as they stand at each exchange.
    explicit GatewayExchange(const std::string& gateway)
        : ini((files.dir() / "settings.ini").string()),
          master(settings, files.journal(), pump, SystemPortFactory(ini)) {
        settings.port = 3;
        settings.timeout = 500;
        settings.t35 = 20;
        mapped = SetSerialDevicePath(3, gateway, ini);
    }

    ModbusStatus ReadNumber(uint8_t slave, uint16_t* value) {
        return master.ReadHoldingRegisters(slave, 1000, 1, value);
    }

    // The order of declaration matters: `ini` needs the folder of `files`, and `master` needs
    // everything above it. Destruction runs in reverse, so the master goes before its journal and
    // the temporary folder do.
    LinkSettings settings;
    RecordingPump pump;
    TempJournal files;
    std::string ini;
    ModbusMaster master;
    bool mapped = false;
};

TEST(TcpExchange, ReadsTheLineBehindTheGateway) {
    BusConfig config;
    DeviceConfig device;
    device.name = "7";
    device.address = device.factoryAddress = 7;
    config.devices.push_back(device);
    // Port 0 lets the system choose a free port, so the address is asked for only after Start.
    TcpBus gateway(std::make_shared<DeviceBus>(config));
    std::string error;
    ASSERT_TRUE(gateway.Start("127.0.0.1", 0, &error)) << error;

    GatewayExchange x(gateway.Address());
    ASSERT_TRUE(x.mapped);
    x.settings.baudrate = 1200;  // the gateway's own rate applies, whatever this says
    x.settings.rs485 = 1;
    for (int i = 0; i < 3; ++i) {
        uint16_t value = 0;
        EXPECT_EQ(x.ReadNumber(7, &value), msOk);
        EXPECT_EQ(value, 7);
    }
    uint16_t value = 0;
    // No device has address 8. The connection itself works, so the silence is msNoAnswer and
    // leaves no port failure behind.
    EXPECT_EQ(x.ReadNumber(8, &value), msNoAnswer);
    EXPECT_EQ(x.master.LastPortFailure().result, trOk);
    // Three answered reads and the unanswered one make four, and the journal line about the
    // gateway's settings appears as often.
    EXPECT_EQ(gateway.Connections(), 4u) << "one connection per exchange";
    EXPECT_EQ(Occurrences(x.files.Lines(), "задаёт шлюз"), 4u);
}

TEST(TcpExchange, RefusingGatewayFailsTheOpenWithECONNREFUSED) {
    loopback::RefusedPort refused;
    GatewayExchange x(refused.Address());
    uint16_t value = 0;
    EXPECT_EQ(x.ReadNumber(1, &value), msIoError);
    EXPECT_EQ(x.master.LastPortFailure().result, trOpenFailed);
    EXPECT_EQ(x.master.LastPortFailure().error, ECONNREFUSED);
}

TEST(TcpExchange, MalformedAddressFailsTheOpenWithItsReason) {
    // 70000 does not fit a port number, so the open fails on the text itself and no listener is
    // needed.
    GatewayExchange x("tcp://127.0.0.1:70000");
    uint16_t value = 0;
    EXPECT_EQ(x.ReadNumber(1, &value), msIoError);
    EXPECT_EQ(x.master.LastPortFailure().result, trOpenFailed);
    EXPECT_EQ(x.master.LastPortFailure().error, EINVAL);
    EXPECT_EQ(x.master.LastPortFailure().detail, "порт 70000 вне диапазона 1..65535");
}

// A gateway that never takes the connection: the open fails once the
// time-out has passed, the front end keeps its turns meanwhile.
TEST(TcpExchange, ConnectNeverAnsweredFailsAfterTheTimeout) {
    loopback::StalledListener stalled;
    ASSERT_NE(stalled.Port(), 0) << "could not fill the listener's backlog";
    GatewayExchange x(stalled.Address());
    x.settings.timeout = 150;
    const auto begin = Clock::now();
    uint16_t value = 0;
    EXPECT_EQ(x.ReadNumber(1, &value), msIoError);
    const auto spent = Clock::now() - begin;
    // The lower bound shows that the time-out was waited out; the upper one is loose so that a
    // busy machine does not fail the test.
    EXPECT_GE(spent, std::chrono::milliseconds(150));
    EXPECT_LT(spent, std::chrono::seconds(5)) << "the connect was not bounded";
    EXPECT_EQ(x.master.LastPortFailure().result, trOpenFailed);
    EXPECT_EQ(x.master.LastPortFailure().error, ETIMEDOUT);
    // With waits of at most 5 ms, 150 ms gives about 30 passes when each wait runs its full
    // length; asking for more than 10 leaves room for slow timers.
    EXPECT_GT(x.pump.passes, 10);
    for (const RecordingPump::Sleep& s : x.pump.sleeps) EXPECT_LE(s.maxWaitMs, 5);
}

TEST(TcpExchange, StopEndsAConnectThatHangsAtOnce) {
    loopback::StalledListener stalled;
    ASSERT_NE(stalled.Port(), 0) << "could not fill the listener's backlog";
    GatewayExchange x(stalled.Address());
    // A time-out of a minute, so that only the stop can end the exchange within the limit checked
    // below.
    x.settings.timeout = 60000;
    Clock::time_point pressed{};
    const auto begin = Clock::now();
    // Presses Stop once, on the first pass after 50 ms, when the connect is already hanging. A
    // zero `pressed` means not pressed yet.
    x.pump.onPass = [&](int) {
        if (pressed == Clock::time_point{} &&
            Clock::now() - begin > std::chrono::milliseconds(50)) {
            pressed = Clock::now();
            x.master.SetStopRequested(true);
        }
    };
    uint16_t value = 0;
    EXPECT_EQ(x.ReadNumber(1, &value), msAborted);
    // Without a press the next check would measure from the clock's epoch, so the test ends here.
    ASSERT_NE(pressed, Clock::time_point{});
    EXPECT_LT(Clock::now() - pressed, std::chrono::milliseconds(100));
    // A stop by the user is not recorded as a port failure.
    EXPECT_EQ(x.master.LastPortFailure().result, trOk);
}

// A gateway that closes the connection after part of the answer.
TEST(TcpExchange, ConnectionDroppedMidAnswerIsAFailedRead) {
    loopback::LoopbackListener listener;
    ASSERT_NE(listener.Port(), 0);
    // The gateway needs its own thread because ReadNumber holds this one until the exchange ends.
    // It takes the whole 8-byte request, then sends 3 of the 7 bytes of a one-register answer:
    // address, function and byte count, without the value and the CRC.
    std::thread gateway([&listener] {
        const int peer = listener.Accept(5000);
        if (peer < 0) return;
        loopback::Receive(peer, 8, 5000);
        loopback::SendAll(peer, {0x01, 0x03, 0x02});
        ::close(peer);
    });
    GatewayExchange x(listener.Address());
    uint16_t value = 0;
    EXPECT_EQ(x.ReadNumber(1, &value), msIoError);
    // Only EXPECT checks stand between the thread's start and this join: an ASSERT returning early
    // would destroy a joinable thread, which terminates the program.
    gateway.join();
    EXPECT_EQ(x.master.LastPortFailure().result, trReadFailed);
    EXPECT_EQ(x.master.LastPortFailure().error, ECONNRESET);
    EXPECT_NE(x.files.Lines().find("[ERROR] ModbusDataTransmitting: ошибка чтения из порта \n"),
              std::string::npos);
}

}  // namespace
