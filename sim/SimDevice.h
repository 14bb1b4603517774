// SimDevice: one simulated Modbus RTU slave, as the four tables of its data
// model and the eight functions that read and write them.
//
// The holding registers are the address register (its value is the device's
// address, or the number a "reports" fault makes it show), the register after
// it, the status block 1150..1160 and the ranges of the config, writable or
// read-only; the input registers, coils and discrete inputs are the ranges of
// the config. Every other number is outside the map of its table. Values come
// from the config; live ones are computed from the time of the request being
// answered (SimValues.h).
//
// It also tells of itself where its config says so: function 43 / MEI type
// 14 reads its identification objects, function 17 reports its server id
// (SimIdentity.h); a device whose config gives neither lacks the function.
//
// Execute carries out one request PDU the way a conforming slave does, with
// the checks in the order of the Modbus application protocol:
//   - a function the device does not serve: exception 1;
//   - a PDU of the wrong length, a quantity outside the limits (01/02: 1..2000
//     bits, 03/04: 1..125 registers, 15: 1..1968 bits, 16: 1..123 registers),
//     a byte count that does not fit the quantity, a function 5 value other
//     than 0xFF00 and 0x0000: exception 3;
//   - an address range leaving the map of its table, or a write touching a
//     read-only register or coil: exception 2;
//   - the device's own refusals (configured faults, an impossible address):
//     the configured code, or exception 3.
// A write is checked whole before anything changes. Writing into a live value
// ends it: its registers keep what they held at that moment, but for those
// written.
//
// Writing V (1..255) into the address register (function 6 or 16) makes the
// device take address V; writing 0xFFFF into the address register and the one
// after it in one request (function 16) resets it to its factory address and
// clears its status block (and the command register reads 0 again). Any other
// value written into the address register is refused with exception 3.
//
// Framing, CRC, addressing and answer faults are the business of DeviceBus;
// a SimDevice is not thread-safe on its own.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/SimConfig.h"

// An exception answer is the function code with this bit set, then the code.
inline constexpr uint8_t kExceptionFlag = 0x80;

// Quantity limits from the Modbus application protocol: a read answer of 125
// registers is 2 + 250 PDU bytes; a write of 123 registers is 6 + 246; 2000
// bits read are 250 bytes, 1968 bits written 246.
inline constexpr uint16_t kMaxReadQuantity = 125;       // 0x7D
inline constexpr uint16_t kMaxWriteQuantity = 123;      // 0x7B
inline constexpr uint16_t kMaxReadBitQuantity = 2000;   // 0x7D0
inline constexpr uint16_t kMaxWriteBitQuantity = 1968;  // 0x7B0

// Function 5's two values: the coil on, the coil off.
inline constexpr uint16_t kCoilOn = 0xFF00;
inline constexpr uint16_t kCoilOff = 0x0000;

// True for the functions that write: 5, 6, 15 and 16.
bool IsWriteFunction(uint8_t function);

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

    // Whether it serves function `function` (exception 1 otherwise): one of
    // the eight its config lets it serve, 43 when it has identification
    // objects, 17 when it has a server id.
    bool Serves(uint8_t function) const;

    // The time since the line started at which the device computes its live
    // values: that of the last request Execute was given, or of SetNow.
    std::chrono::milliseconds Now() const { return now_; }
    void SetNow(std::chrono::milliseconds now) { now_ = now; }

    // Whether `address` is in the map of `table`, and whether a master may
    // write it there.
    bool Has(SimTable table, uint16_t address) const;
    bool Writable(SimTable table, uint16_t address) const;
    // The value a read of `address` in `table` returns now (a bit: 0 or 1);
    // nullopt when it is outside the map.
    std::optional<uint16_t> Read(SimTable table, uint16_t address) const;
    // Stores `value` as a test fixture would, without the checks of a write,
    // read-only or not; a live value there ends. For the address register it
    // sets the address. Returns false, changing nothing, when `address` is
    // outside the map, the address is not 1..255, or a bit is not 0 or 1.
    bool Set(SimTable table, uint16_t address, uint16_t value);

    // The same for holding registers.
    bool HasRegister(uint16_t reg) const { return Has(SimTable::stHoldingRegisters, reg); }
    std::optional<uint16_t> ReadRegister(uint16_t reg) const {
        return Read(SimTable::stHoldingRegisters, reg);
    }
    bool SetRegister(uint16_t reg, uint16_t value) {
        return Set(SimTable::stHoldingRegisters, reg, value);
    }
    std::array<uint16_t, kStatusCount> StatusBlock() const;

    // Back to the factory address, status block cleared.
    void FactoryReset();

    // Which kind of request the PDU is (one of the k...Request bits), for
    // choosing the faults that apply to its answer.
    uint32_t RequestKind(const uint8_t* pdu, size_t size) const;

    // Carries out one request PDU and returns the answer PDU: the normal
    // answer or an exception answer (function | 0x80, code). Never empty
    // for a PDU of at least one byte; an empty PDU gives an empty answer.
    // The first form computes live values at `now` (and keeps it as Now()),
    // the second at Now().
    std::vector<uint8_t> Execute(const uint8_t* pdu, size_t size, std::chrono::milliseconds now);
    std::vector<uint8_t> Execute(const uint8_t* pdu, size_t size);

private:
    // One table: its ranges, its stored values (absent means 0), its live
    // values.
    struct Table {
        std::vector<RegisterRange> writable;
        std::vector<RegisterRange> readOnly;
        std::map<uint16_t, uint16_t> values;
        std::vector<LiveValue> live;
    };

    Table& TableOf(SimTable table) { return tables_[static_cast<size_t>(table)]; }
    const Table& TableOf(SimTable table) const { return tables_[static_cast<size_t>(table)]; }
    bool IsFixedRegister(uint16_t reg) const;
    // Whether every address of first..first+count-1 is in the map of `table`
    // (and writable, when `write`).
    bool RangeInMap(SimTable table, uint16_t first, uint16_t count, bool write) const;
    // Stores `value` at `address` of `table`, ending a live value there.
    void Store(SimTable table, uint16_t address, uint16_t value);

    std::vector<uint8_t> ReadRegisters(SimTable table, const uint8_t* pdu, size_t size);
    std::vector<uint8_t> ReadBits(SimTable table, const uint8_t* pdu, size_t size);
    std::vector<uint8_t> WriteSingleRegister(const uint8_t* pdu, size_t size);
    std::vector<uint8_t> WriteMultipleRegisters(const uint8_t* pdu, size_t size);
    std::vector<uint8_t> WriteSingleCoil(const uint8_t* pdu, size_t size);
    std::vector<uint8_t> WriteMultipleCoils(const uint8_t* pdu, size_t size);
    // Carries out a write of holding registers from `first` whose range has
    // passed the checks; the address register decides whether it may. Returns
    // 0, or the exception code when it may not (nothing is then written).
    uint8_t PutRegisters(uint16_t first, const std::vector<uint16_t>& values);

    std::string name_;
    uint8_t address_;
    uint8_t factoryAddress_;
    uint16_t addressRegister_;
    uint32_t functions_;
    std::map<uint8_t, std::string> identification_;
    std::optional<ServerIdReport> serverId_;
    // Indexed by SimTable. The holding registers' values hold every register
    // but the address register.
    std::array<Table, 4> tables_;
    uint64_t seed_;  // for random values, from the name
    std::chrono::milliseconds now_{0};
    DeviceFaults faults_;
    std::optional<DeviceLine> listensAt_;
};
