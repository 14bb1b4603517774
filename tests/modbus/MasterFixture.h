// The master on a scripted line, shared by the tests of the files that define
// ModbusMaster (MasterExchangeTest, MasterWaitsTest, MasterPortTest,
// MasterRegisterServicesTest).
#pragma once

#include <cstdint>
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
