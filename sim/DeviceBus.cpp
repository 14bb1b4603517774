/*
 * Checks a line's configuration, builds its devices and carries each request frame through them.
 * Handle rejects damaged frames before it takes the lock, then either runs a broadcast write on
 * the devices that hear it or gathers the listeners at the address, executes the request on all of
 * them and shapes the first one's answer. HearingOf decides who acts and whose answer is spoilt.
 * The devices and the clock are shared state under one mutex, while the configuration stays as it
 * was at construction.
 */
#include "sim/DeviceBus.h"

#include <stdexcept>

#include "modbus/Modbusframe.h"
#include "sim/SimIdentity.h"
#include "sim/SimValues.h"

namespace {

// Noise keeps a device from acting at all; Garbled lets it act and spoils only the answer.
enum class Hearing { Clear, Garbled, Noise };

// Empty when `format` is one a line can carry.
std::string CheckFormat(const CharFormat& format) {
    if (format.dataBits < 5 || format.dataBits > 8) return "data bits must be 5 to 8";
    if (format.parity != 'N' && format.parity != 'E' && format.parity != 'O')
        return "parity must be N, E or O";
    if (format.stopBits != 1 && format.stopBits != 2) return "stop bits must be 1 or 2";
    return {};
}

// How a device listening at `device` hears a master at `master`.
Hearing HearingOf(const std::optional<DeviceLine>& device, const MasterLine& master) {
    // A device with no line of its own set hears every master.
    if (!device) return Hearing::Clear;
    if (master.baud && *master.baud != device->baud) return Hearing::Noise;
    const CharFormat& format = device->format;
    // A field the master leaves unset counts as a match. The parities are a string searched for
    // the device's letter, so a master may allow several: "NE" suits an E device but not an O one.
    const bool formatDiffers = (master.dataBits && *master.dataBits != format.dataBits) ||
                               master.parities.find(format.parity) == std::string::npos ||
                               (master.stopBits && *master.stopBits != format.stopBits);
    return formatDiffers ? Hearing::Garbled : Hearing::Clear;
}

// Empty when the map and live values of `device` fit together.
std::string CheckMap(const DeviceConfig& device, uint16_t addressRegister) {
    for (const auto* ranges : {&device.registers, &device.readOnlyRegisters, &device.inputRegisters,
                               &device.coils, &device.readOnlyCoils, &device.discreteInputs}) {
        for (const RegisterRange& range : *ranges) {
            if (range.first > range.last) return "a range runs backwards";
        }
    }
    for (const auto* values : {&device.coilValues, &device.discreteValues}) {
        for (const auto& entry : *values) {
            if (entry.second > 1) return "a bit holds 0 or 1";
        }
    }
    // Built from the same arguments as the device that will serve the line, so Has judges live
    // values by the map that device will have.
    const SimDevice probe(device, addressRegister);
    for (size_t i = 0; i < device.live.size(); ++i) {
        const LiveValue& value = device.live[i];
        if ((value.type == SimValueType::vtBit) != IsBitTable(value.table)) {
            return "a live value must be a bit in coils and discrete inputs, registers elsewhere";
        }
        if (value.periodMs <= 0) return "a live value needs a period above 0";
        // Kept in 32 bits so that the end cannot wrap: a value two registers wide at 65535 ends at
        // 65536, which the loop below refuses before it asks Has.
        const uint32_t last = uint32_t{value.first} + WidthOf(value.type) - 1;
        for (uint32_t address = value.first; address <= last; ++address) {
            const auto a = static_cast<uint16_t>(address);
            if (address > 0xFFFF || !probe.Has(value.table, a)) {
                return "live value at " + std::to_string(value.first) + " leaves the map";
            }
            if (value.table == SimTable::stHoldingRegisters &&
                (a == addressRegister || a == static_cast<uint16_t>(addressRegister + 1) ||
                 (a >= kStatusFirst && a <= kStatusLast))) {
                return "live value at " + std::to_string(value.first) +
                       " covers the address register or the status block";
            }
        }
        for (size_t j = 0; j < i; ++j) {
            const LiveValue& other = device.live[j];
            // Two spans overlap when each begins no later than the other ends: 10..11 and 11..12
            // do, 10..11 and 12..13 do not. Comparing with earlier values only meets each pair
            // once.
            if (other.table == value.table &&
                value.first <= uint32_t{other.first} + WidthOf(other.type) - 1 &&
                other.first <= last) {
                return "live values at " + std::to_string(other.first) + " and " +
                       std::to_string(value.first) + " overlap";
            }
        }
    }
    return {};
}

}  // namespace

// The switch has no default, so a compiler can warn of a fate added without a name; "?" is left
// for a value outside the enum.
const char* RequestFateName(RequestFate fate) {
    switch (fate) {
        case RequestFate::rfAnswered:
            return "answered";
        case RequestFate::rfBadCrc:
            return "bad CRC, ignored";
        case RequestFate::rfTooShort:
            return "too short, ignored";
        case RequestFate::rfNoDevice:
            return "no device answers";
        case RequestFate::rfBroadcast:
            return "broadcast, carried out";
        case RequestFate::rfBroadcastRead:
            return "broadcast, ignored";
        case RequestFate::rfUnheard:
            return "other line settings, not heard";
        case RequestFate::rfGarbled:
            return "answered garbled, other character format";
    }
    return "?";
}

std::string CheckBusConfig(const BusConfig& config) {
    if (config.baud <= 0) return "baud must be above 0";
    if (config.bitsPerChar < 7 || config.bitsPerChar > 12)
        return "a character must be 7 to 12 bits";
    if (config.frameGapMs && !(*config.frameGapMs >= 0)) return "frame gap must not be negative";
    if (std::string problem = CheckFormat(config.format); !problem.empty()) return problem;
    const uint32_t reg = config.addressRegister;
    // Must come before the device checks: CheckMap adds 1 to this register in 16 bits, which at
    // 65535 would wrap to 0.
    if (reg == 0xFFFF) return "register 65535 leaves no room for the reset register after it";
    // A register just below kStatusFirst is refused too, because the one after it would be the
    // block's first.
    if (reg + 1 >= kStatusFirst && reg <= kStatusLast) {
        return "register " + std::to_string(reg) +
               " and the one after it overlap the status block " + std::to_string(kStatusFirst) +
               ".." + std::to_string(kStatusLast);
    }
    for (const DeviceConfig& device : config.devices) {
        const std::string who = "device " + device.name + ": ";
        if (device.address == kBroadcastAddress) return who + "address must be 1..255";
        if (device.factoryAddress == kBroadcastAddress)
            return who + "factory address must be 1..255";
        if (std::string problem = CheckMap(device, config.addressRegister); !problem.empty())
            return who + problem;
        if (device.baud && *device.baud <= 0) return who + "baud must be above 0";
        if (device.format) {
            if (std::string problem = CheckFormat(*device.format); !problem.empty())
                return who + problem;
        }
        if (std::string problem = CheckIdentification(device); !problem.empty())
            return who + problem;
        if (device.faults.truncateTo && *device.faults.truncateTo == 0) {
            return who + "an answer truncated to 0 bytes is no answer; use silent";
        }
    }
    return {};
}

DeviceBus::DeviceBus(BusConfig config) : config_(std::move(config)) {
    clock_ = [start = std::chrono::steady_clock::now()] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    };
    // Reads config_, since the parameter has been moved from, and runs before devices_ is filled.
    if (std::string problem = CheckBusConfig(config_); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    for (const DeviceConfig& device : config_.devices) {
        devices_.emplace_back(device, config_.addressRegister);
        devices_.back().SetListensAt(ListeningLine(config_, device));
    }
}

BusReply DeviceBus::Handle(const uint8_t* frame, size_t size, const MasterLine& master) {
    BusReply reply;
    // The length test comes first because the code below reads the address and the function byte
    // without further checks.
    if (size < kAddressSize + 1 + kCrcSize) {
        reply.fate = RequestFate::rfTooShort;
        return reply;
    }
    if (!FrameCrcOk(frame, size)) {
        reply.fate = RequestFate::rfBadCrc;
        return reply;
    }
    const uint8_t address = frame[0];
    const uint8_t* pdu = frame + kAddressSize;
    const size_t pduSize = size - kFrameOverhead;

    std::lock_guard lock(mutex_);
    // Read under the lock, because SetClock may replace the clock from another thread. All devices
    // that carry out this request get the same time.
    const std::chrono::milliseconds now = clock_();
    if (address == kBroadcastAddress) {
        if (!IsWriteFunction(pdu[0])) {
            reply.fate = RequestFate::rfBroadcastRead;
            return reply;
        }
        for (SimDevice& device : devices_) {
            // A device that hears the write garbled still carries it out. Whatever Execute returns
            // is dropped, as nobody answers a broadcast.
            if (!device.Faults().silent && HearingOf(device.ListensAt(), master) != Hearing::Noise)
                device.Execute(pdu, pduSize, now);
        }
        reply.fate = RequestFate::rfBroadcast;
        return reply;
    }

    // Collect the listeners first: a write may move a device to another
    // address, and it must still answer this request.
    std::vector<SimDevice*> listeners;
    // Set when a device at this address was passed over for its speed. It matters only if no
    // listener is left, where it tells rfUnheard from rfNoDevice.
    bool unheard = false;
    bool firstGarbled = false;
    for (SimDevice& device : devices_) {
        // Silent devices drop out before their hearing is judged, so a silent device at another
        // speed gives rfNoDevice, not rfUnheard.
        if (device.Address() != address || device.Faults().silent) continue;
        const Hearing hearing = HearingOf(device.ListensAt(), master);
        if (hearing == Hearing::Noise) {
            unheard = true;
            continue;
        }
        // Only the first listener's hearing is kept, as only its answer goes back.
        if (listeners.empty()) firstGarbled = hearing == Hearing::Garbled;
        listeners.push_back(&device);
    }
    if (listeners.empty()) {
        reply.fate = unheard ? RequestFate::rfUnheard : RequestFate::rfNoDevice;
        return reply;
    }

    SimDevice& first = *listeners.front();
    const uint32_t kind = first.RequestKind(pdu, pduSize);
    // The frame carries the address of the request, not the device's present one, which this very
    // write may have changed.
    std::vector<uint8_t> answer = MakeFrame(address, first.Execute(pdu, pduSize, now));
    for (size_t i = 1; i < listeners.size(); ++i) listeners[i]->Execute(pdu, pduSize, now);

    // The request's kind is tested against a bit mask: mask 1 and kind 2 share no bit, so the
    // device's faults stay out of this answer. The faults are copied, so setting badCrc below does
    // not stick to the device.
    DeviceFaults faults = (first.Faults().answerFaultsOn & kind) ? first.Faults() : DeviceFaults{};
    // A collision, and an answer read in another character format, both
    // reach the master as a frame whose CRC does not check.
    if (listeners.size() > 1 || firstGarbled) faults.badCrc = true;
    // Two devices that collide but hear clearly still count as rfAnswered, although their CRC is
    // broken.
    reply.fate = firstGarbled ? RequestFate::rfGarbled : RequestFate::rfAnswered;
    reply.pieces = ShapeAnswer(std::move(answer), faults);
    return reply;
}

std::vector<SimDevice> DeviceBus::Snapshot() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

// The change must not call back into the bus, since the mutex is not recursive, nor keep the
// reference after it returns. With several devices at one address only the first in the list is
// changed.
bool DeviceBus::WithDevice(uint8_t address, const std::function<void(SimDevice&)>& change) {
    std::lock_guard lock(mutex_);
    for (SimDevice& device : devices_) {
        if (device.Address() == address) {
            change(device);
            return true;
        }
    }
    return false;
}

// The change gets the vector itself, so it may also add or remove devices; Config() does not
// follow.
void DeviceBus::WithDevices(const std::function<void(std::vector<SimDevice>&)>& change) {
    std::lock_guard lock(mutex_);
    change(devices_);
}

void DeviceBus::SetClock(SimClock clock) {
    std::lock_guard lock(mutex_);
    // Handle calls the clock with the mutex held, so a clock must not call the bus.
    clock_ = std::move(clock);
}
