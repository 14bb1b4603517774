/*
 * Answers Modbus PDUs from the tables of one simulated device. Execute checks that the function is
 * served and hands the PDU to a handler, which returns the answer or a two-byte exception. The
 * handlers finish their checks before they store anything, so a refused write changes nothing.
 * Read and Store both work out live values at the time in now_, which the Execute overload with a
 * time sets first. The device's address is kept in address_, not in the holding table, so reads
 * and writes of the address register take a path of their own.
 */
#include "sim/SimDevice.h"

#include "sim/SimIdentity.h"
#include "sim/SimValues.h"

namespace {

// High byte first, as Modbus sends it: 0x04 0x7E gives 1150. The caller must know that both bytes
// are there.
uint16_t Wire16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

// The flag marks the function code as refused: function 3 with code 2 becomes 0x83 0x02.
std::vector<uint8_t> Exception(uint8_t function, uint8_t code) {
    return {static_cast<uint8_t>(function | kExceptionFlag), code};
}

// The answer to a write of several items: function, first, quantity.
std::vector<uint8_t> WriteEcho(uint8_t function, uint16_t first, uint16_t count) {
    std::vector<uint8_t> answer{function};
    Put16(answer, first);
    Put16(answer, count);
    return answer;
}

// Both ranges include their ends: 1148..1152 and 1150..1160 overlap. The parameters are 32 bits
// wide so that a range running past 65535 keeps its true end.
bool Overlaps(uint32_t first, uint32_t last, uint32_t otherFirst, uint32_t otherLast) {
    return first <= otherLast && otherFirst <= last;
}

bool InRanges(const std::vector<RegisterRange>& ranges, uint16_t address) {
    for (const RegisterRange& range : ranges) {
        if (address >= range.first && address <= range.last) return true;
    }
    return false;
}

// FNV-1a: the same seed for the same name on every machine.
uint64_t SeedOf(const std::string& name) {
    uint64_t hash = 0xCBF29CE484222325ull;
    // Going through unsigned char keeps bytes above 127 from being sign-extended, which would make
    // the hash depend on the platform's char.
    for (unsigned char c : name) hash = (hash ^ c) * 0x100000001B3ull;
    return hash;
}

}  // namespace

// FunctionBit gives 0 for codes of 32 and above, so those never count as writes.
bool IsWriteFunction(uint8_t function) {
    return (FunctionBit(function) & (kRegisterWrites | kCoilWrites)) != 0;
}

SimDevice::SimDevice(const DeviceConfig& config, uint16_t addressRegister)
    : name_(config.name),
      address_(config.address),
      factoryAddress_(config.factoryAddress),
      addressRegister_(addressRegister),
      functions_(config.functions),
      identification_(config.identification),
      serverId_(config.serverId),
      seed_(SeedOf(config.name)),
      faults_(config.faults) {
    Table& holding = TableOf(SimTable::stHoldingRegisters);
    holding.writable = config.registers;
    holding.readOnly = config.readOnlyRegisters;
    holding.values = config.values;
    // Runs after the configured values are copied, so the status block wins where both name a
    // register.
    for (uint16_t i = 0; i < kStatusCount; ++i) holding.values[kStatusFirst + i] = config.status[i];

    Table& input = TableOf(SimTable::stInputRegisters);
    // Input registers and discrete inputs get read-only ranges alone; no request can write them.
    input.readOnly = config.inputRegisters;
    input.values = config.inputValues;

    Table& coils = TableOf(SimTable::stCoils);
    coils.writable = config.coils;
    coils.readOnly = config.readOnlyCoils;
    coils.values = config.coilValues;

    Table& discrete = TableOf(SimTable::stDiscreteInputs);
    discrete.readOnly = config.discreteInputs;
    discrete.values = config.discreteValues;

    for (const LiveValue& value : config.live) TableOf(value.table).live.push_back(value);
}

bool SimDevice::Serves(uint8_t function) const {
    if (function == kEncapsulatedInterface) return !identification_.empty();
    if (function == kReportServerId) return serverId_.has_value();
    // Masking with kAllFunctions drops configured bits for codes that have no handler, which then
    // get exception 1 like any other function the device lacks.
    return (functions_ & kAllFunctions & FunctionBit(function)) != 0;
}

// The cast lets the register after the address register wrap round: after 65535 comes 0.
bool SimDevice::IsFixedRegister(uint16_t reg) const {
    return reg == addressRegister_ || reg == static_cast<uint16_t>(addressRegister_ + 1) ||
           (reg >= kStatusFirst && reg <= kStatusLast);
}

// The fixed holding registers exist without any configured range.
bool SimDevice::Has(SimTable table, uint16_t address) const {
    if (table == SimTable::stHoldingRegisters && IsFixedRegister(address)) return true;
    const Table& t = TableOf(table);
    return InRanges(t.writable, address) || InRanges(t.readOnly, address);
}

bool SimDevice::Writable(SimTable table, uint16_t address) const {
    if (table != SimTable::stHoldingRegisters && table != SimTable::stCoils) return false;
    const Table& t = TableOf(table);
    // A read-only range wins over a writable one and the fixed registers.
    if (InRanges(t.readOnly, address)) return false;
    if (table == SimTable::stHoldingRegisters && IsFixedRegister(address)) return true;
    return InRanges(t.writable, address);
}

// Looks in a fixed order: the map, the address register, live values, then stored ones. An address
// outside the map gives nullopt, while one inside it without a value gives 0.
std::optional<uint16_t> SimDevice::Read(SimTable table, uint16_t address) const {
    if (!Has(table, address)) return std::nullopt;
    if (table == SimTable::stHoldingRegisters && address == addressRegister_) {
        // A false report changes only what is read; address_ stays as it is.
        return faults_.reports.value_or(address_);
    }
    const Table& t = TableOf(table);
    for (const LiveValue& value : t.live) {
        // The offset picks the word within a value: for a 32-bit float at 100, register 101 has
        // offset 1, the low word. It wraps to a huge number for an address before the value, hence
        // the comparison with `value.first` below.
        const uint32_t offset = uint32_t{address} - value.first;
        if (address >= value.first && offset < WidthOf(value.type)) {
            return LiveWords(value, now_, seed_)[offset];
        }
    }
    auto it = t.values.find(address);
    return it == t.values.end() ? 0 : it->second;
}

// Stores without checking the map or write permission; callers do that. A write to any part of a
// live value stops the whole value from moving.
void SimDevice::Store(SimTable table, uint16_t address, uint16_t value) {
    Table& t = TableOf(table);
    for (auto it = t.live.begin(); it != t.live.end(); ++it) {
        const uint32_t offset = uint32_t{address} - it->first;
        if (address >= it->first && offset < WidthOf(it->type)) {
            // The live value ends where it stands now.
            const std::vector<uint16_t> words = LiveWords(*it, now_, seed_);
            // Every word is kept, not just the one being written. After a write to register 101 of
            // a two-register value at 100, register 100 still reads the word it had at now_.
            for (size_t i = 0; i < words.size(); ++i) {
                t.values[static_cast<uint16_t>(it->first + i)] = words[i];
            }
            // Erasing invalidates the iterator, so the loop has to end here.
            t.live.erase(it);
            break;
        }
    }
    // Must follow the freezing above, which would otherwise overwrite the new value with the live
    // one.
    t.values[address] = value;
}

// Changes a value without a request. It asks Has rather than Writable, so read-only registers and
// inputs can be set too, and the write fault plays no part. A false result means nothing changed.
bool SimDevice::Set(SimTable table, uint16_t address, uint16_t value) {
    if (!Has(table, address)) return false;
    if (IsBitTable(table) && value > 1) return false;
    if (table == SimTable::stHoldingRegisters && address == addressRegister_) {
        // The address is held in one byte, so larger values are refused rather than cut off.
        if (value < 1 || value > 255) return false;
        address_ = static_cast<uint8_t>(value);
        return true;
    }
    Store(table, address, value);
    return true;
}

std::array<uint16_t, kStatusCount> SimDevice::StatusBlock() const {
    std::array<uint16_t, kStatusCount> block{};
    // Dereferenced without a test, because status registers are fixed ones and belong to every
    // device's map.
    for (uint16_t i = 0; i < kStatusCount; ++i) block[i] = *ReadRegister(kStatusFirst + i);
    return block;
}

// Restores the address and clears the status block and the register after the address register;
// other values stay. Going through Store also ends live values there, so the zeros do not start
// moving again.
void SimDevice::FactoryReset() {
    address_ = factoryAddress_;
    for (uint16_t i = 0; i < kStatusCount; ++i)
        Store(SimTable::stHoldingRegisters, kStatusFirst + i, 0);
    Store(SimTable::stHoldingRegisters, static_cast<uint16_t>(addressRegister_ + 1), 0);
}

bool SimDevice::RangeInMap(SimTable table, uint16_t first, uint16_t count, bool write) const {
    // Computed in 32 bits: first 65535 with count 2 ends at 65536 and is refused instead of
    // wrapping to register 0. Callers pass a count of at least 1.
    if (uint32_t{first} + count - 1 > 0xFFFF) return false;
    // A 16-bit counter could never reach the bound 65536 of a range ending at 65535, and the loop
    // would not end.
    for (uint32_t address = first; address < uint32_t{first} + count; ++address) {
        const auto a = static_cast<uint16_t>(address);
        if (write ? !Writable(table, a) : !Has(table, a)) return false;
    }
    return true;
}

// Sorts a request by the faults that may apply to it. Only function 3 can be a number or status
// request; reading the same register numbers with function 4 is an other request.
uint32_t SimDevice::RequestKind(const uint8_t* pdu, size_t size) const {
    if (size >= 5 && pdu[0] == sfReadHoldingRegisters) {
        const uint32_t first = Wire16(pdu + 1);
        const uint32_t count = Wire16(pdu + 3);
        // With count 0 and first 0, `last` would wrap to the highest 32-bit number and seem to
        // overlap everything.
        if (count == 0) return kOtherRequest;
        const uint32_t last = first + count - 1;
        // Tested before the status block, so a read that touches both counts as a number request.
        if (Overlaps(first, last, addressRegister_, addressRegister_)) return kNumberRequest;
        if (Overlaps(first, last, kStatusFirst, kStatusLast)) return kStatusRequest;
        return kOtherRequest;
    }
    if (size >= 1 && IsWriteFunction(pdu[0])) return kWriteRequest;
    return kOtherRequest;
}

std::vector<uint8_t> SimDevice::Execute(const uint8_t* pdu, size_t size,
                                        std::chrono::milliseconds now) {
    // One time serves the whole request, so the words of a value spread over several registers
    // belong together.
    now_ = now;
    return Execute(pdu, size);
}

std::vector<uint8_t> SimDevice::Execute(const uint8_t* pdu, size_t size) {
    // Without a function code there is nothing to refuse, so the answer is empty.
    if (size == 0) return {};
    const uint8_t function = pdu[0];
    if (!Serves(function)) return Exception(function, kIllegalFunction);
    switch (function) {
        case sfReadCoils:
            return ReadBits(SimTable::stCoils, pdu, size);
        case sfReadDiscreteInputs:
            return ReadBits(SimTable::stDiscreteInputs, pdu, size);
        case sfReadHoldingRegisters:
            return ReadRegisters(SimTable::stHoldingRegisters, pdu, size);
        case sfReadInputRegisters:
            return ReadRegisters(SimTable::stInputRegisters, pdu, size);
        case sfWriteSingleCoil:
            return WriteSingleCoil(pdu, size);
        case sfWriteSingleRegister:
            return WriteSingleRegister(pdu, size);
        case sfWriteMultipleCoils:
            return WriteMultipleCoils(pdu, size);
        case sfWriteMultipleRegisters:
            return WriteMultipleRegisters(pdu, size);
        case kEncapsulatedInterface:
            return ReadDeviceIdAnswer(identification_, pdu, size);
        case kReportServerId:
            // Serves has already made sure that serverId_ holds a report.
            return ReportServerIdAnswer(*serverId_, size);
        default:
            return Exception(function, kIllegalFunction);
    }
}

// Checks run in the order of the Modbus application protocol's state
// diagrams: quantity (code 3), then address range (code 2), then the device's
// own refusal (the configured fault).
std::vector<uint8_t> SimDevice::ReadRegisters(SimTable table, const uint8_t* pdu, size_t size) {
    const uint8_t function = pdu[0];
    // Function, first register and quantity make exactly 5 bytes; longer requests are refused as
    // well.
    if (size != 5) return Exception(function, kIllegalDataValue);
    const uint16_t first = Wire16(pdu + 1);
    const uint16_t count = Wire16(pdu + 3);
    if (count < 1 || count > kMaxReadQuantity) return Exception(function, kIllegalDataValue);
    // Also guarantees that Read finds each address in the loop below, where its result is used
    // without a test.
    if (!RangeInMap(table, first, count, false)) return Exception(function, kIllegalDataAddress);

    const uint32_t kind = RequestKind(pdu, size);
    if (kind == kNumberRequest && faults_.numberException != 0) {
        return Exception(function, faults_.numberException);
    }
    if (kind == kStatusRequest && faults_.statusException != 0) {
        return Exception(function, faults_.statusException);
    }

    std::vector<uint8_t> answer{function, static_cast<uint8_t>(2 * count)};
    for (uint32_t address = first; address < uint32_t{first} + count; ++address) {
        Put16(answer, *Read(table, static_cast<uint16_t>(address)));
    }
    return answer;
}

// Bits go out eight to a byte, the first bit in the lowest place; the rest
// of the last byte is 0.
std::vector<uint8_t> SimDevice::ReadBits(SimTable table, const uint8_t* pdu, size_t size) {
    const uint8_t function = pdu[0];
    if (size != 5) return Exception(function, kIllegalDataValue);
    const uint16_t first = Wire16(pdu + 1);
    const uint16_t count = Wire16(pdu + 3);
    if (count < 1 || count > kMaxReadBitQuantity) return Exception(function, kIllegalDataValue);
    if (!RangeInMap(table, first, count, false)) return Exception(function, kIllegalDataAddress);

    // Rounded up to whole bytes: 10 bits take (10 + 7) / 8 = 2.
    const auto bytes = static_cast<uint8_t>((count + 7) / 8);
    std::vector<uint8_t> answer{function, bytes};
    // The added bytes are 0, so only set bits need work below.
    answer.resize(2u + bytes);
    for (uint16_t i = 0; i < count; ++i) {
        if (*Read(table, static_cast<uint16_t>(first + i)) != 0) {
            // Bit 10 of the request, counted from 0, lands in the second data byte at place 2.
            answer[2 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        }
    }
    return answer;
}

// Carries out a write whose range the caller has already checked against the map. Returns 0, or
// the exception code with nothing stored.
uint8_t SimDevice::PutRegisters(uint16_t first, const std::vector<uint16_t>& values) {
    // Tells what this write puts into a register, or nullopt when the register is not part of it.
    auto valueOf = [&](uint16_t reg) -> std::optional<uint16_t> {
        const uint32_t offset = uint32_t{reg} - first;
        if (reg < first || offset >= values.size()) return std::nullopt;
        return values[offset];
    };

    // The address register decides first whether the write is acceptable.
    const std::optional<uint16_t> newAddress = valueOf(addressRegister_);
    const std::optional<uint16_t> command = valueOf(static_cast<uint16_t>(addressRegister_ + 1));
    // Both registers must carry the reset value in the same write. A single-register write covers
    // only one of them and so cannot reset the device.
    const bool reset = newAddress == kFactoryResetValue && command == kFactoryResetValue;
    if (newAddress && !reset && (*newAddress < 1 || *newAddress > 255)) return kIllegalDataValue;

    for (size_t i = 0; i < values.size(); ++i) {
        const auto reg = static_cast<uint16_t>(first + i);
        // The address register is left out because its value goes into address_ below.
        if (reg != addressRegister_) Store(SimTable::stHoldingRegisters, reg, values[i]);
    }
    if (reset) {
        // Comes after the stores, so that it clears the command just written and any status values
        // sent along with it.
        FactoryReset();
    } else if (newAddress) {
        address_ = static_cast<uint8_t>(*newAddress);
    }
    return 0;
}

std::vector<uint8_t> SimDevice::WriteSingleRegister(const uint8_t* pdu, size_t size) {
    if (size != 5) return Exception(sfWriteSingleRegister, kIllegalDataValue);
    const uint16_t reg = Wire16(pdu + 1);
    if (!RangeInMap(SimTable::stHoldingRegisters, reg, 1, true)) {
        return Exception(sfWriteSingleRegister, kIllegalDataAddress);
    }
    // The configured refusal comes after the checks: a register outside the map still gets code 2.
    // It comes before PutRegisters, so the refused write has no effect.
    if (faults_.writeException != 0) {
        return Exception(sfWriteSingleRegister, faults_.writeException);
    }
    if (const uint8_t refusal = PutRegisters(reg, {Wire16(pdu + 3)}); refusal != 0) {
        return Exception(sfWriteSingleRegister, refusal);
    }
    // A successful single write is answered with the request itself.
    return std::vector<uint8_t>(pdu, pdu + size);
}

std::vector<uint8_t> SimDevice::WriteMultipleRegisters(const uint8_t* pdu, size_t size) {
    // The byte count sits at offset 5, so it may be read only from 6 bytes on.
    if (size < 6) return Exception(sfWriteMultipleRegisters, kIllegalDataValue);
    const uint16_t first = Wire16(pdu + 1);
    const uint16_t count = Wire16(pdu + 3);
    const uint8_t byteCount = pdu[5];
    // Quantity, byte count and actual length must all agree: 3 registers need a byte count of 6
    // and a PDU of 12 bytes. This keeps the reads below inside the PDU.
    if (count < 1 || count > kMaxWriteQuantity || byteCount != 2 * count ||
        size != 6u + byteCount) {
        return Exception(sfWriteMultipleRegisters, kIllegalDataValue);
    }
    // The whole range is checked at once, so one read-only register refuses the write before any
    // other is changed.
    if (!RangeInMap(SimTable::stHoldingRegisters, first, count, true)) {
        return Exception(sfWriteMultipleRegisters, kIllegalDataAddress);
    }
    if (faults_.writeException != 0) {
        return Exception(sfWriteMultipleRegisters, faults_.writeException);
    }
    std::vector<uint16_t> values(count);
    // Values start at offset 6, two bytes each; the third is at offset 10.
    for (uint16_t i = 0; i < count; ++i) values[i] = Wire16(pdu + 6 + 2 * i);
    if (const uint8_t refusal = PutRegisters(first, values); refusal != 0) {
        return Exception(sfWriteMultipleRegisters, refusal);
    }
    return WriteEcho(sfWriteMultipleRegisters, first, count);
}

// Function 5 checks its value before the address, as the protocol's state
// diagram does.
std::vector<uint8_t> SimDevice::WriteSingleCoil(const uint8_t* pdu, size_t size) {
    if (size != 5) return Exception(sfWriteSingleCoil, kIllegalDataValue);
    const uint16_t coil = Wire16(pdu + 1);
    const uint16_t value = Wire16(pdu + 3);
    // The request carries one of two fixed codes for on and off, not 1 and 0.
    if (value != kCoilOn && value != kCoilOff) {
        return Exception(sfWriteSingleCoil, kIllegalDataValue);
    }
    if (!RangeInMap(SimTable::stCoils, coil, 1, true)) {
        return Exception(sfWriteSingleCoil, kIllegalDataAddress);
    }
    if (faults_.writeException != 0) return Exception(sfWriteSingleCoil, faults_.writeException);
    // The table holds 1 or 0, the form that ReadBits and Set work with.
    Store(SimTable::stCoils, coil, value == kCoilOn ? 1 : 0);
    return std::vector<uint8_t>(pdu, pdu + size);
}

std::vector<uint8_t> SimDevice::WriteMultipleCoils(const uint8_t* pdu, size_t size) {
    if (size < 6) return Exception(sfWriteMultipleCoils, kIllegalDataValue);
    const uint16_t first = Wire16(pdu + 1);
    const uint16_t count = Wire16(pdu + 3);
    const uint8_t byteCount = pdu[5];
    // 10 coils need 2 data bytes and so a PDU of 8 bytes.
    if (count < 1 || count > kMaxWriteBitQuantity || byteCount != (count + 7) / 8 ||
        size != 6u + byteCount) {
        return Exception(sfWriteMultipleCoils, kIllegalDataValue);
    }
    if (!RangeInMap(SimTable::stCoils, first, count, true)) {
        return Exception(sfWriteMultipleCoils, kIllegalDataAddress);
    }
    if (faults_.writeException != 0) {
        return Exception(sfWriteMultipleCoils, faults_.writeException);
    }
    for (uint16_t i = 0; i < count; ++i) {
        // Unpacks in the order ReadBits packs: the tenth coil (i = 9) is bit 1 of the byte at
        // offset 7. Spare bits in the last byte are ignored.
        Store(SimTable::stCoils, static_cast<uint16_t>(first + i), (pdu[6 + i / 8] >> (i % 8)) & 1);
    }
    return WriteEcho(sfWriteMultipleCoils, first, count);
}
