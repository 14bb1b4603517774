// The master on a scripted line, shared by the tests of the files that define
// ModbusMaster (MasterExchangeTest, MasterWaitsTest, MasterPortTest,
// MasterRegisterServicesTest).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakePort.h"
#include "Frames.h"
#include "RecordingPump.h"
#include "TempJournal.h"
#include "modbus/ModbusMaster.h"

// The answer frame of a register read, CRC included.
inline Bytes ReadAnswer(uint8_t slave, const std::vector<uint16_t>& values) {
    Bytes frame{slave, 0x03, static_cast<uint8_t>(2 * values.size())};
    for (uint16_t v : values) {
        frame.push_back(static_cast<uint8_t>(v >> 8));
        frame.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return WithCrc(frame);
}

inline constexpr uint8_t kReadOneAt1000[] = {0x03, 0x03, 0xE8, 0x00, 0x01};

// The journal of ReadHoldingRegisters(1, 1000, 1) answered with the value 1,
// in the parts the tests put together: the read's opening and the
// exchange's, a try's request traced, and the answer traced to the read's
// end.
inline const std::string kReadOneAt1000Opening =
    "[DEBUG] ReadHoldingRegisters: ---------------------------------- \n"
    "[DEBUG] ReadHoldingRegisters: base = 1000 count = 1 base_rev = 59395 count_rev = 256 \n"
    "[DEBUG] ModbusDataTransmitting: ---------------------------------- \n"
    "[DEBUG] ModbusDataTransmitting: порт открыт успешно \n";
inline const std::string kReadOneAt1000Request =
    "[DEBUG] ModbusDataTransmitting: сформирован пакет запроса \n"
    "[DEBUG] ModbusDataTransmitting: [1][3][3][232][0][1][4][122]\n"
    "[DEBUG] ModbusDataTransmitting: попытка отправить пакет в порт \n"
    "[DEBUG] ModbusDataTransmitting: пакет отправлен в порт успешно \n"
    "[DEBUG] ModbusDataTransmitting: ожидаем ответа от устройства \n";
inline const std::string kReadOneAt1000Answer =
    "[DEBUG] ModbusDataTransmitting: получен пакет\n"
    "[DEBUG] ModbusDataTransmitting: [1][3][2][0][1][121][132]\n"
    "[DEBUG] ModbusDataTransmitting: CRC совпадают 33913 33913\n"
    "[DEBUG] ModbusDataTransmitting: ---------------------------------- \n"
    "[DEBUG] ReadHoldingRegisters: значения регистров : [1]\n"
    "[DEBUG] ReadHoldingRegisters: ---------------------------------- \n";

// One master on a scripted line, with the journal open (or unopenable).
class Exchange {
public:
    explicit Exchange(bool journalOpenable = true)
        : files(journalOpenable), master(settings, files.journal(), pump, line.Factory()) {
        settings.timeout = 200;
        settings.t35 = 5;  // the silence that ends every answer
    }

    LinkSettings settings;
    FakeLine line;
    RecordingPump pump;
    TempJournal files;
    ModbusMaster master;
};

class MasterTest : public ::testing::Test, public Exchange {};
