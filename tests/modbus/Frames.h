// Frame-building helpers shared by the Modbus master's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "modbus/Modbusframe.h"

using Bytes = std::vector<uint8_t>;

// `bytes` with its CRC appended, low byte first, as it goes on the wire.
inline Bytes WithCrc(Bytes bytes) {
    const uint16_t crc = Crc16(bytes.data(), static_cast<uint32_t>(bytes.size()));
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    return bytes;
}
