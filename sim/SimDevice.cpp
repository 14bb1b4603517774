#include "sim/SimDevice.h"

namespace {

uint16_t Wire16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

std::vector<uint8_t> Exception(uint8_t function, uint8_t code) {
    return {static_cast<uint8_t>(function | kExceptionFlag), code};
}

bool Overlaps(uint32_t first, uint32_t last, uint32_t otherFirst, uint32_t otherLast) {
    return first <= otherLast && otherFirst <= last;
}

}  // namespace

SimDevice::SimDevice(const DeviceConfig& config, uint16_t addressRegister)
    : name_(config.name),
      address_(config.address),
      factoryAddress_(config.factoryAddress),
      addressRegister_(addressRegister),
      extra_(config.registers),
      faults_(config.faults) {
    for (const auto& [reg, value] : config.values) values_[reg] = value;
    for (uint16_t i = 0; i < kStatusCount; ++i) values_[kStatusFirst + i] = config.status[i];
}

bool SimDevice::HasRegister(uint16_t reg) const {
    if (reg == addressRegister_ || reg == static_cast<uint16_t>(addressRegister_ + 1)) return true;
    if (reg >= kStatusFirst && reg <= kStatusLast) return true;
    for (const RegisterRange& range : extra_) {
        if (reg >= range.first && reg <= range.last) return true;
    }
    return false;
}

std::optional<uint16_t> SimDevice::ReadRegister(uint16_t reg) const {
    if (!HasRegister(reg)) return std::nullopt;
    if (reg == addressRegister_) return faults_.reports.value_or(address_);
    auto it = values_.find(reg);
    return it == values_.end() ? 0 : it->second;
}

bool SimDevice::SetRegister(uint16_t reg, uint16_t value) {
    if (!HasRegister(reg)) return false;
    if (reg == addressRegister_) {
        if (value < 1 || value > 255) return false;
        address_ = static_cast<uint8_t>(value);
        return true;
    }
    values_[reg] = value;
    return true;
}

std::array<uint16_t, kStatusCount> SimDevice::StatusBlock() const {
    std::array<uint16_t, kStatusCount> block{};
    for (uint16_t i = 0; i < kStatusCount; ++i) block[i] = *ReadRegister(kStatusFirst + i);
    return block;
}

void SimDevice::FactoryReset() {
    address_ = factoryAddress_;
    for (uint16_t i = 0; i < kStatusCount; ++i) values_[kStatusFirst + i] = 0;
    values_[static_cast<uint16_t>(addressRegister_ + 1)] = 0;
}

bool SimDevice::RangeInMap(uint16_t first, uint16_t count) const {
    if (uint32_t{first} + count - 1 > 0xFFFF) return false;
    for (uint32_t reg = first; reg < uint32_t{first} + count; ++reg) {
        if (!HasRegister(static_cast<uint16_t>(reg))) return false;
    }
    return true;
}

uint32_t SimDevice::RequestKind(const uint8_t* pdu, size_t size) const {
    if (size >= 5 && pdu[0] == kReadHoldingRegisters) {
        const uint32_t first = Wire16(pdu + 1);
        const uint32_t count = Wire16(pdu + 3);
        if (count == 0) return kOtherRequest;
        const uint32_t last = first + count - 1;
        if (Overlaps(first, last, addressRegister_, addressRegister_)) return kNumberRequest;
        if (Overlaps(first, last, kStatusFirst, kStatusLast)) return kStatusRequest;
        return kOtherRequest;
    }
    if (size >= 1 && pdu[0] == kWriteMultipleRegisters) return kWriteRequest;
    return kOtherRequest;
}

std::vector<uint8_t> SimDevice::Execute(const uint8_t* pdu, size_t size) {
    if (size == 0) return {};
    switch (pdu[0]) {
        case kReadHoldingRegisters:
            return Read(pdu, size);
        case kWriteMultipleRegisters:
            return Write(pdu, size);
        default:
            return Exception(pdu[0], kIllegalFunction);
    }
}

// Checks run in the order of the Modbus application protocol's state
// diagrams: quantity (code 3), then address range (code 2), then the device's
// own refusal (the configured fault).
std::vector<uint8_t> SimDevice::Read(const uint8_t* pdu, size_t size) {
    if (size != 5) return Exception(kReadHoldingRegisters, kIllegalDataValue);
    const uint16_t first = Wire16(pdu + 1);
    const uint16_t count = Wire16(pdu + 3);
    if (count < 1 || count > kMaxReadQuantity) {
        return Exception(kReadHoldingRegisters, kIllegalDataValue);
    }
    if (!RangeInMap(first, count)) return Exception(kReadHoldingRegisters, kIllegalDataAddress);

    const uint32_t kind = RequestKind(pdu, size);
    if (kind == kNumberRequest && faults_.numberException != 0) {
        return Exception(kReadHoldingRegisters, faults_.numberException);
    }
    if (kind == kStatusRequest && faults_.statusException != 0) {
        return Exception(kReadHoldingRegisters, faults_.statusException);
    }

    std::vector<uint8_t> answer{kReadHoldingRegisters, static_cast<uint8_t>(2 * count)};
    for (uint32_t reg = first; reg < uint32_t{first} + count; ++reg) {
        Put16(answer, *ReadRegister(static_cast<uint16_t>(reg)));
    }
    return answer;
}

std::vector<uint8_t> SimDevice::Write(const uint8_t* pdu, size_t size) {
    if (size < 6) return Exception(kWriteMultipleRegisters, kIllegalDataValue);
    const uint16_t first = Wire16(pdu + 1);
    const uint16_t count = Wire16(pdu + 3);
    const uint8_t byteCount = pdu[5];
    if (count < 1 || count > kMaxWriteQuantity || byteCount != 2 * count ||
        size != 6u + byteCount) {
        return Exception(kWriteMultipleRegisters, kIllegalDataValue);
    }
    if (!RangeInMap(first, count)) return Exception(kWriteMultipleRegisters, kIllegalDataAddress);
    if (faults_.writeException != 0) {
        return Exception(kWriteMultipleRegisters, faults_.writeException);
    }

    const uint8_t* data = pdu + 6;
    auto valueOf = [&](uint16_t reg) -> std::optional<uint16_t> {
        const uint32_t offset = uint32_t{reg} - first;
        if (reg < first || offset >= count) return std::nullopt;
        return Wire16(data + 2 * offset);
    };

    // The address register decides first whether the write is acceptable.
    const std::optional<uint16_t> newAddress = valueOf(addressRegister_);
    const std::optional<uint16_t> command = valueOf(static_cast<uint16_t>(addressRegister_ + 1));
    const bool reset = newAddress == kFactoryResetValue && command == kFactoryResetValue;
    if (newAddress && !reset && (*newAddress < 1 || *newAddress > 255)) {
        return Exception(kWriteMultipleRegisters, kIllegalDataValue);
    }

    for (uint32_t reg = first; reg < uint32_t{first} + count; ++reg) {
        if (reg != addressRegister_) values_[static_cast<uint16_t>(reg)] = *valueOf(reg);
    }
    if (reset) {
        FactoryReset();
    } else if (newAddress) {
        address_ = static_cast<uint8_t>(*newAddress);
    }

    std::vector<uint8_t> answer{kWriteMultipleRegisters};
    Put16(answer, first);
    Put16(answer, count);
    return answer;
}
