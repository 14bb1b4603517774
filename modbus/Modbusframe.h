// Modbusframe: byte-level rules of Modbus RTU frames.
//
// A frame is the PDU (function code and data) with the slave address in front
// and the CRC-16/MODBUS behind, CRC low byte first. Every 16-bit field inside a
// PDU goes high byte first; CopyReversed with two units of one byte turns a
// host-order value into wire order and back. No state.
#pragma once

#include <cstddef>
#include <cstdint>

// Frame layout: address byte + PDU + two CRC bytes.
inline constexpr size_t kAddressSize = 1;
inline constexpr size_t kCrcSize = 2;
inline constexpr size_t kFrameOverhead = kAddressSize + kCrcSize;  // frame = PDU + 3
// Shortest answer that can be checked: address + function + one data byte + CRC.
inline constexpr size_t kMinAnswerSize = kAddressSize + 2 + kCrcSize;  // 5
// The longest RTU frame: the address, a PDU of at most 253 bytes, the CRC.
inline constexpr size_t kMaxPduSize = 253;
inline constexpr size_t kMaxFrameSize = kAddressSize + kMaxPduSize + kCrcSize;  // 256

// CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF, no final XOR)
// of `length` bytes, table-driven. Crc16 of no bytes is 0xFFFF; of the ASCII
// bytes "123456789" it is 0x4B37.
uint16_t Crc16(const uint8_t* data, uint32_t length);

// Copies unitCount * unitSize bytes from `source` to `destination`, then
// reverses the order of the units in `destination`; each unit keeps its own
// byte order. With a unit count of 0 or 1 nothing is reversed. Source and
// destination must not overlap.
void CopyReversed(void* destination, const void* source, unsigned unitCount, unsigned unitSize);

// Exchanges `size` bytes between the two places, byte i with byte i.
void SwapBlocks(uint8_t* a, uint8_t* b, unsigned size);

// Exchanges two bytes.
void SwapByte(uint8_t* a, uint8_t* b);
