// SimDevice: one simulated Modbus RTU slave, as a register map and the two
// functions it serves.
//
// The map holds the address register (its value is the device's address, or
// the number a "reports" fault makes it show), the register after it, the
// status block 1150..1160 and the extra ranges of the config; every other
// register number is outside the map. Execute carries out one request PDU the
// way a conforming slave does: function 3 reads 1..125 registers, function 16
// writes 1..123 registers whose byte count is twice the quantity; a bad
// quantity, byte count or PDU length gives exception 3, a range leaving the
// map exception 2, any other function exception 1. A write is checked whole
// before any register changes.
//
// Writing V (1..255) into the address register makes the device take address
// V; writing 0xFFFF into the address register and the one after it in one
// request resets it to its factory address and clears its status block (and
// the command register reads 0 again). Any other value written into the
// address register is refused with exception 3.
//
// Framing, CRC, addressing and answer faults are the business of DeviceBus;
// a SimDevice is not thread-safe on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/SimConfig.h"

// Function codes served.
inline constexpr uint8_t kReadHoldingRegisters = 0x03;
inline constexpr uint8_t kWriteMultipleRegisters = 0x10;
// An exception answer is the function code with this bit set, then the code.
inline constexpr uint8_t kExceptionFlag = 0x80;

// Quantity limits from the Modbus application protocol: a read answer of 125
// registers is 2 + 250 PDU bytes; a write of 123 registers is 6 + 246.
inline constexpr uint16_t kMaxReadQuantity = 125;   // 0x7D
inline constexpr uint16_t kMaxWriteQuantity = 123;  // 0x7B

class SimDevice {
public:
    SimDevice(const DeviceConfig& config, uint16_t addressRegister);

    const std::string& Name() const { return name_; }
    uint8_t Address() const { return address_; }
    void SetAddress(uint8_t address) { address_ = address; }
    uint8_t FactoryAddress() const { return factoryAddress_; }
    uint16_t AddressRegister() const { return addressRegister_; }

    DeviceFaults& Faults() { return faults_; }
    const DeviceFaults& Faults() const { return faults_; }

    // The line settings the device listens at; nullopt: it hears any master.
    // Set by the bus (ListeningLine), changeable by tests.
    const std::optional<DeviceLine>& ListensAt() const { return listensAt_; }
    void SetListensAt(std::optional<DeviceLine> line) { listensAt_ = std::move(line); }

    bool HasRegister(uint16_t reg) const;
    // The value a read of `reg` returns; nullopt when `reg` is outside the map.
    std::optional<uint16_t> ReadRegister(uint16_t reg) const;
    // Stores `value` as a test fixture would, without the checks of a write.
    // For the address register it sets the address. Returns false, changing
    // nothing, when `reg` is outside the map or the address is not 1..255.
    bool SetRegister(uint16_t reg, uint16_t value);
    std::array<uint16_t, kStatusCount> StatusBlock() const;

    // Back to the factory address, status block cleared.
    void FactoryReset();

    // Which kind of request the PDU is (one of the k...Request bits), for
    // choosing the faults that apply to its answer.
    uint32_t RequestKind(const uint8_t* pdu, size_t size) const;

    // Carries out one request PDU and returns the answer PDU: the normal
    // answer or an exception answer (function | 0x80, code). Never empty
    // for a PDU of at least one byte; an empty PDU gives an empty answer.
    std::vector<uint8_t> Execute(const uint8_t* pdu, size_t size);

private:
    std::vector<uint8_t> Read(const uint8_t* pdu, size_t size);
    std::vector<uint8_t> Write(const uint8_t* pdu, size_t size);
    bool RangeInMap(uint16_t first, uint16_t count) const;

    std::string name_;
    uint8_t address_;
    uint8_t factoryAddress_;
    uint16_t addressRegister_;
    std::vector<RegisterRange> extra_;
    // Values of every register but the address register; absent means 0.
    std::map<uint16_t, uint16_t> values_;
    DeviceFaults faults_;
    std::optional<DeviceLine> listensAt_;
};
