// The port of the exchange (MasterPort.cpp): its set-up for the line, a
// gateway's line left alone, and the failures the master remembers.
#include "modbus/ModbusMaster.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <tuple>

#include "MasterFixture.h"

namespace {

// The fake refuses the open with EBUSY and a text naming the holder. The master has to carry that
// text to two places: the journal, and the failure record that outlives the exchange.
TEST_F(MasterTest, BusyPortNamesItsHoldersInTheJournal) {
    line.failOpen = true;
    line.openErrno = EBUSY;
    line.openDetail = "1234 (minicom)";
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msIoError);
    // One search string covers both journal lines, so the holder's line must directly follow the
    // general open error.
    EXPECT_NE(files.Lines().find("[ERROR] ModbusDataTransmitting: ошибка открытия порта\n"
                                 "[ERROR] ModbusDataTransmitting: порт занят другой программой: "
                                 "1234 (minicom)\n"),
              std::string::npos)
        << files.Lines();
    EXPECT_EQ(master.LastPortFailure().detail, "1234 (minicom)");
}

TEST_F(MasterTest, Rs485ModeIsAskedForOnlyWhenSetAndARefusalFailsTheExchange) {
    line.answer = ReadAnswer(1, {1});
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    // The fake's count runs on through the whole test, so 0 here and 1 after the next read mean
    // the mode is requested only by the exchange that has the option set.
    EXPECT_EQ(line.rs485Requests, 0) << "the driver's mode was touched without being asked";

    settings.rs485 = 1;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    EXPECT_EQ(line.rs485Requests, 1);

    std::vector<std::string> notices;
    master.SetNoticeHandler([&](const char* text) { notices.push_back(text); });
    line.failRs485 = true;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msIoError);
    EXPECT_EQ(master.LastPortFailure().result, trConfigFailed);
    EXPECT_EQ(master.LastPortFailure().error, ENOTTY);
    // The handler was installed just before the refused exchange, so the list holds that
    // exchange's notices alone, and exactly one is expected.
    EXPECT_EQ(notices, std::vector<std::string>{kRs485RefusedNotice});
    EXPECT_NE(files.Lines().find("[ERROR] ModbusDataTransmitting: драйвер не включает режим "
                                 "RS-485\n[ERROR] ModbusDataTransmitting: ошибка "
                                 "конфигурирования порта\n"),
              std::string::npos);
    // The two earlier reads each left one send attempt in the journal. A count still at 2 shows
    // that the third exchange stopped at the set-up, before any send.
    EXPECT_EQ(Occurrences(files.Lines(), "попытка отправить пакет в порт"), 2u)
        << "a request went out on a line without its RS-485 mode";
}

TEST_F(MasterTest, LastPortFailureTellsWhichStepFailedAndWhyUntilCleared) {
    // Each script breaks a single step of the exchange. Only the open case supplies an errno, so
    // the others must be recorded with error 0.
    struct Case {
        const char* name;
        void (*script)(FakeLine&);
        TransmitResult result;
        int error;
    } cases[] = {
        {"open", [](FakeLine& l) { l.failOpen = true, l.openErrno = EACCES; }, trOpenFailed,
         EACCES},
        {"configure", [](FakeLine& l) { l.failConfigure = true; }, trConfigFailed, 0},
        {"write", [](FakeLine& l) { l.failWrite = true; }, trWriteFailed, 0},
        {"read", [](FakeLine& l) { l.reply = FakeLine::Reply::ReadError; }, trReadFailed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh master for each case keeps the failure remembered from the previous one out of
        // this check.
        Exchange x;
        c.script(x.line);
        uint16_t value = 0;
        EXPECT_EQ(x.master.ReadHoldingRegisters(1, 1000, 1, &value), msIoError);
        EXPECT_EQ(x.master.LastPortFailure().result, c.result);
        EXPECT_EQ(x.master.LastPortFailure().error, c.error);

        // A later exchange that goes well does not hide it; only a clear does.
        x.line = FakeLine{};
        // The line was reset in place, which drops the scripted fault while the master and its
        // record stay. The read below can therefore succeed with the old failure still remembered.
        x.line.answer = ReadAnswer(1, {1});
        EXPECT_EQ(x.master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
        EXPECT_EQ(x.master.LastPortFailure().result, c.result);
        x.master.ClearLastPortFailure();
        EXPECT_EQ(x.master.LastPortFailure().result, trOk);
    }
}

TEST_F(MasterTest, EveryExchangeOpensAFreshPortWithTheSettingsOfThatMoment) {
    line.answer = ReadAnswer(1, {1});
    uint16_t value = 0;
    // The first read runs on the fixture's settings; the changes below are made to the same
    // settings object, without telling the master.
    ASSERT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    settings.port = 7;
    settings.baudrate = 4800;
    settings.bytesize = 0x107;  // only the low 8 bits reach the port
    settings.t35 = 0;
    ASSERT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    // Two exchanges give two ports made, opened and closed: none is reused or left open.
    EXPECT_EQ(line.portsMade, 2);
    EXPECT_EQ(line.opens, 2);
    EXPECT_EQ(line.closes, 2);
    EXPECT_EQ(line.openedPort, 7);
    EXPECT_EQ(line.baudRate, 4800);
    // 0x107 & 0xFF = 7.
    EXPECT_EQ(line.byteSize, 7);
    // A t35 of 0 does not reach the port as an interval of 0: at these line settings the port is
    // given 7 ms.
    EXPECT_EQ(line.intervalMs, 7);
}

// A gateway keeps its own baud rate, format and driver: the exchange leaves
// them alone, RS-485 option or not, and says so in the journal.
TEST_F(MasterTest, GatewaysLineIsLeftToTheGatewayAndTheJournalSaysSo) {
    line.gateway = true;
    line.answer = ReadAnswer(1, {1});
    settings.rs485 = 1;
    uint16_t value = 0;
    EXPECT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(line.baudRate, 0) << "Configure was called";
    EXPECT_EQ(line.rs485Requests, 0);
    // The silence that ends an answer is still handed to a gateway's port: 5 is the fixture's t35.
    EXPECT_EQ(line.intervalMs, 5);
    EXPECT_EQ(line.factoryPort, 3);
    // The whole journal is compared, so the gateway's line must stand between the opened port and
    // the request, and nothing else may be added.
    EXPECT_EQ(files.Lines(),
              kReadOneAt1000Opening +
                  "[DEBUG] ModbusDataTransmitting: параметры линии (скорость, чётность, стоп-биты, "
                  "RS-485) задаёт шлюз \n" +
                  kReadOneAt1000Request + kReadOneAt1000Answer);
}

}  // namespace
