// Whole exchanges of the master and of a register session through the
// program's own port factory with COM3 mapped to the simulated line behind
// its Modbus TCP gateway (sim/MbtcpBus.h) on loopback: one connection for
// the exchanges of an operation, made again once after the gateway closed
// it, the gateway's exception for a silent device, a late answer dropped, and
// the frames journaled as they went on the wire.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RecordingPump.h"
#include "TempJournal.h"
#include "modbus/ModbusMaster.h"
#include "modbus/ModbusSession.h"
#include "settings/PortMap.h"
#include "sim/MbtcpBus.h"

namespace {

using namespace std::chrono_literals;

BusConfig LineWith(uint8_t address) {
    BusConfig config;
    DeviceConfig device;
    device.name = std::to_string(address);
    device.address = device.factoryAddress = address;
    config.devices.push_back(device);
    return config;
}

// The gateway of a line with device 7, and the master with COM3 mapped to it;
// its time-out of 500 ms is longer than the gateway's for a device where a
// test wants the gateway's exception.
class MbtcpExchangeTest : public ::testing::Test {
protected:
    void Start(MbtcpSettings gatewaySettings = {}) {
        gateway =
            std::make_unique<MbtcpBus>(std::make_shared<DeviceBus>(LineWith(7)), gatewaySettings);
        gateway->SetEventLog([this](const std::string& line) {
            if (line.find("closed: idle") != std::string::npos) ++idleCloses;
        });
        std::string error;
        ASSERT_TRUE(gateway->Start("127.0.0.1", 0, &error)) << error;
        settings.port = 3;
        settings.timeout = 500;
        settings.t35 = 20;
        ASSERT_TRUE(SetSerialDevicePath(3, gateway->Address(), ini));
    }

    ModbusStatus ReadNumber(uint8_t slave, uint16_t* value) {
        return master.ReadHoldingRegisters(slave, 1000, 1, value);
    }

    // Until the gateway has closed `count` idle connections (its log tells
    // once the socket is closed); false after 10 s.
    bool AwaitIdleClose(int count) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (idleCloses.load() < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    TempJournal files;
    std::string ini = (files.dir() / "settings.ini").string();
    LinkSettings settings;
    RecordingPump pump;
    ModbusMaster master{settings, files.journal(), pump, SystemPortFactory(ini)};
    std::atomic<int> idleCloses{0};
    std::unique_ptr<MbtcpBus> gateway;
};

// While the operation keeps connections, one connection serves every
// exchange; without, as for any port, every exchange has its own. The
// gateway's 0x0B for the silent address is no answer, named in the journal.
TEST_F(MbtcpExchangeTest, OneConnectionServesTheOperation) {
    Start({.responseTimeoutMs = 100});
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        const uint64_t before = gateway->Stats().connections;
        master.KeepConnections(keep);
        for (int i = 0; i < 3; ++i) {
            uint16_t value = 0;
            EXPECT_EQ(ReadNumber(7, &value), msOk);
            EXPECT_EQ(value, 7);
        }
        uint16_t value = 0;
        EXPECT_EQ(ReadNumber(8, &value), msNoAnswer);
        EXPECT_EQ(master.LastPortFailure().result, trOk);
        master.KeepConnections(false);
        EXPECT_EQ(gateway->Stats().connections - before, keep ? 1u : 4u);
    }
    const std::string journal = files.Lines();
    EXPECT_EQ(Occurrences(journal, "задаёт шлюз"), 8u);
    EXPECT_EQ(Occurrences(journal, "исключение 11: шлюз: устройство не ответило"), 2u) << journal;
    // The first request of the run and its answer as they went on the wire:
    // MBAP header (transaction 1, protocol 0, length 6 and 5, unit 7), PDU.
    EXPECT_NE(journal.find("ModbusDataTransmitting: [0][1][0][0][0][6][7][3][3][232][0][1]\n"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("ModbusDataTransmitting: [0][1][0][0][0][5][7][3][2][0][7]\n"),
              std::string::npos)
        << journal;
}

// A connection the gateway closes while it is kept is made again once, by
// the next exchange, which then succeeds.
TEST_F(MbtcpExchangeTest, ConnectionClosedWhileKeptIsMadeAgainOnce) {
    Start({.idleMs = 100});
    master.KeepConnections(true);
    uint16_t value = 0;
    EXPECT_EQ(ReadNumber(7, &value), msOk);
    ASSERT_TRUE(AwaitIdleClose(1));
    EXPECT_EQ(ReadNumber(7, &value), msOk);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(gateway->Stats().connections, 2u);
    EXPECT_EQ(Occurrences(files.Lines(), "шлюз закрыл соединение, соединяемся заново"), 1u);

    // A gateway that is gone by then: the one new connection is refused, and
    // the exchange fails as an open does.
    ASSERT_TRUE(AwaitIdleClose(2));
    gateway->Stop();
    EXPECT_EQ(ReadNumber(7, &value), msIoError);
    EXPECT_EQ(master.LastPortFailure().result, trOpenFailed);
    EXPECT_TRUE(master.LastPortFailure().gateway);
    master.KeepConnections(false);
}

// The gateway answers 0x0B only after its own time-out, later than the
// master's: the late answer is dropped and journaled when it comes, and the
// next request still gets its own answer on the same connection.
TEST_F(MbtcpExchangeTest, LateAnswerIsDroppedAndTheNextOneTaken) {
    Start({.responseTimeoutMs = 400});
    settings.timeout = 100;
    master.KeepConnections(true);
    uint16_t value = 0;
    EXPECT_EQ(ReadNumber(8, &value), msNoAnswer);
    EXPECT_EQ(Occurrences(files.Lines(), "нет ответа (достигнут таймаут ожидания)"), 1u);
    settings.timeout = 2000;
    EXPECT_EQ(ReadNumber(7, &value), msOk);
    EXPECT_EQ(value, 7);
    master.KeepConnections(false);
    EXPECT_EQ(gateway->Stats().connections, 1u);
    const std::string journal = files.Lines();
    EXPECT_EQ(Occurrences(journal,
                          "отброшен ответ шлюза не на текущий запрос (транзакция 1, "
                          "устройство 8; ожидается транзакция 2, устройство 7)"),
              1u)
        << journal;
}

// A gateway that answers nothing for a silent device: the master's own
// time-out, and the connection stays for the next request.
TEST_F(MbtcpExchangeTest, SilentGatewayCostsTheTimeout) {
    Start({.responseTimeoutMs = 100, .silent = true});
    settings.timeout = 300;
    master.KeepConnections(true);
    uint16_t value = 0;
    EXPECT_EQ(ReadNumber(8, &value), msNoAnswer);
    EXPECT_EQ(ReadNumber(7, &value), msOk);
    master.KeepConnections(false);
    EXPECT_EQ(gateway->Stats().connections, 1u);
    EXPECT_EQ(gateway->Stats().noAnswer, 1u);
}

// A register session keeps its connection; one the gateway closed while the
// session was idle is made again before the next request, which succeeds;
// the gateway's exceptions keep their codes there.
TEST_F(MbtcpExchangeTest, SessionReconnectsOnceAfterAnIdleClose) {
    Start({.responseTimeoutMs = 100, .idleMs = 100});
    ModbusSession session(master);
    std::vector<uint16_t> values;
    EXPECT_EQ(session.Read(7, rtHolding, 1000, 1, &values).status, msOk);
    ASSERT_TRUE(AwaitIdleClose(1));
    const RegisterReply reply = session.Read(7, rtHolding, 1000, 1, &values);
    EXPECT_EQ(reply.status, msOk);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], 7);
    const RegisterReply silent = session.Read(9, rtHolding, 1000, 1, &values);
    EXPECT_EQ(silent.status, msLogicalError);
    EXPECT_EQ(silent.exception, 0x0B);
    EXPECT_EQ(gateway->Stats().connections, 2u);
    EXPECT_EQ(session.Statistics().otherFailures, 0u);
    // The exception is traced with the frames as they went on the wire.
    const std::string journal = files.Lines();
    EXPECT_NE(journal.find("ModbusDataTransmitting: [0][2][0][0][0][3][9][131][11]\n"),
              std::string::npos)
        << journal;
}

}  // namespace
