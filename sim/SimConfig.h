// SimConfig: what a simulated Modbus RTU line is made of, as plain values.
//
// A BusConfig describes the line (baud rate, character format, pacing, the
// frame gap that ends a request, the number of the address register) and the
// devices on it. Each DeviceConfig gives a device its address, its factory
// address, the line settings it listens at when they differ from the bus's,
// the initial values of its status block, its map of the four Modbus tables
// (holding and input registers, coils, discrete inputs) with their values,
// the functions it serves, what it tells of itself (identification objects for
// function 43 / MEI type 14, the report of function 17), and the faults it
// shows on purpose. The config
// file reader (SimIni.h) fills these records; tests may also build them
// directly.
//
// A value may live: a LiveValue gives the registers (or the bit) it covers a
// value computed from the line's clock whenever a request reads them
// (SimValues.h).
//
// Line settings: a device hears the master clearly only at its own speed and
// character format. At another speed it hears noise and neither acts nor
// answers. At its speed but with other data bits, parity or stop bits it
// understands the request (it does not check those bits) and answers in its
// own format, which the master reads garbled: the answer arrives with a broken
// CRC. A device listens at settings of its own when its config gives `baud`
// or `format`, else at the bus's when the bus's config gives them
// (checkLine); otherwise it hears any master, as the simulator did before it
// knew line settings.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modbus/FrameSilence.h"
#include "modbus/StatusBlock.h"
#include "settings/AddressRegister.h"

// Modbus exception codes a device answers with.
inline constexpr uint8_t kIllegalFunction = 1;
inline constexpr uint8_t kIllegalDataAddress = 2;
inline constexpr uint8_t kIllegalDataValue = 3;
inline constexpr uint8_t kSlaveDeviceFailure = 4;

// Kinds of request, as a bit set, to say which answers a fault spoils.
inline constexpr uint32_t kNumberRequest = 1u << 0;  // function 3 covering the address register
inline constexpr uint32_t kStatusRequest = 1u << 1;  // other function 3 touching 1150..1160
inline constexpr uint32_t kWriteRequest = 1u << 2;   // functions 5, 6, 15 and 16
inline constexpr uint32_t kOtherRequest = 1u << 3;   // other reads, other functions
inline constexpr uint32_t kAllRequests =
    kNumberRequest | kStatusRequest | kWriteRequest | kOtherRequest;

// The Modbus function codes a simulated device serves.
enum SimFunction : uint8_t {
    sfReadCoils = 0x01,
    sfReadDiscreteInputs = 0x02,
    sfReadHoldingRegisters = 0x03,
    sfReadInputRegisters = 0x04,
    sfWriteSingleCoil = 0x05,
    sfWriteSingleRegister = 0x06,
    sfWriteMultipleCoils = 0x0F,
    sfWriteMultipleRegisters = 0x10
};

// Functions a device serves only when its config gives what they report;
// `functions` does not govern them.
inline constexpr uint8_t kReportServerId = 0x11;         // function 17
inline constexpr uint8_t kEncapsulatedInterface = 0x2B;  // function 43
// MEI type of function 43 that reads the device identification.
inline constexpr uint8_t kMeiReadDeviceId = 0x0E;

// Object ids of the device identification (function 43 / MEI type 14): the
// basic objects 0x00..0x02, which a device that serves the function must
// have, and the regular ones 0x03..0x06, which it may have.
enum IdObject : uint8_t {
    ioVendorName = 0x00,
    ioProductCode = 0x01,
    ioMajorMinorRevision = 0x02,
    ioVendorUrl = 0x03,
    ioProductName = 0x04,
    ioModelName = 0x05,
    ioUserApplicationName = 0x06
};
inline constexpr uint8_t kLastBasicObject = ioMajorMinorRevision;
inline constexpr uint8_t kLastRegularObject = 0x7F;  // ids above are extended ones

// What function 17 (Report Server ID) answers: the server id bytes, the run
// indicator (0xFF on, 0x00 off), then the additional data.
struct ServerIdReport {
    std::vector<uint8_t> id;
    bool running = true;
    std::string text;
    bool operator==(const ServerIdReport&) const = default;
};

// A set of function codes: one bit per code.
constexpr uint32_t FunctionBit(uint8_t function) { return function < 32 ? 1u << function : 0; }
inline constexpr uint32_t kRegisterWrites =
    FunctionBit(sfWriteSingleRegister) | FunctionBit(sfWriteMultipleRegisters);
inline constexpr uint32_t kCoilWrites =
    FunctionBit(sfWriteSingleCoil) | FunctionBit(sfWriteMultipleCoils);
inline constexpr uint32_t kAllFunctions =
    FunctionBit(sfReadCoils) | FunctionBit(sfReadDiscreteInputs) |
    FunctionBit(sfReadHoldingRegisters) | FunctionBit(sfReadInputRegisters) | kRegisterWrites |
    kCoilWrites;

// The four tables of a device's data model.
enum class SimTable : uint8_t { stCoils, stDiscreteInputs, stInputRegisters, stHoldingRegisters };

constexpr bool IsBitTable(SimTable table) {
    return table == SimTable::stCoils || table == SimTable::stDiscreteInputs;
}

// How a value lies in a table: a bit (coils, discrete inputs), or one, two or
// four registers holding an integer or an IEEE 754 float, big-endian: the
// first register holds the highest word (word order ABCD), each register its
// high byte first.
enum class SimValueType : uint8_t { vtBit, vtU16, vtU32, vtU64, vtF32, vtF64 };

// How a live value moves with the time t since the line started, period P:
//   counter  a + b * floor(t / P); integers wrap round at their width
//   ramp     from a towards b over P, then from a again
//   sine     a + b * sin(2 pi t / P)
//   random   a new value in a..b every P
// Integer types take the value rounded to the nearest integer, a negative
// one in two's complement. A bit takes the lowest bit of the integer, so a
// counter with step 1 toggles it.
enum class SimWave : uint8_t { wvCounter, wvRamp, wvSine, wvRandom };

struct LiveValue {
    SimTable table = SimTable::stHoldingRegisters;
    uint16_t first = 0;  // the register (or bit) it starts at
    SimValueType type = SimValueType::vtU16;
    SimWave wave = SimWave::wvCounter;
    double a = 0;  // counter: start; ramp: from; sine: mean; random: min
    double b = 0;  // counter: step; ramp: to; sine: amplitude; random: max
    // A counter of an integer type counts exactly in these (two's
    // complement); a and b are then the same numbers as doubles.
    uint64_t start = 0;
    uint64_t step = 0;
    int64_t periodMs = 1000;
    bool operator==(const LiveValue&) const = default;
};

// A character format as in "8N1": data bits, parity, stop bits.
struct CharFormat {
    int32_t dataBits = 8;
    char parity = 'N';  // 'N' none, 'E' even, 'O' odd
    int32_t stopBits = 1;

    // Bits on the line per character: start + data + parity + stop (8N1: 10).
    int32_t Bits() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }
    // "8N1", "8E2", ...
    std::string Text() const {
        return std::to_string(dataBits) + parity + std::to_string(stopBits);
    }
    bool operator==(const CharFormat&) const = default;
};

// The speed and character format at which a device hears the master.
struct DeviceLine {
    int32_t baud = 9600;
    CharFormat format;
    bool operator==(const DeviceLine&) const = default;
};

// What a transport can tell of the master's line settings when a request
// ends. An empty field is unknown and matches every device.
struct MasterLine {
    std::optional<int32_t> baud;
    std::optional<int32_t> dataBits;
    // The parities the master may be using: "N", "E", "O", or several where
    // the transport cannot tell them apart ("NE" on a pseudo-terminal).
    std::string parities = "NEO";
    std::optional<int32_t> stopBits;
};

// Misbehaviour of one device, all off by default.
struct DeviceFaults {
    // Hears nothing: no answer and no effect, as if switched off.
    bool silent = false;
    // The address register reads this value instead of the address.
    std::optional<uint16_t> reports;
    // Exception code (1..255) answered instead of the data; 0 means none.
    uint8_t numberException = 0;  // to a number request
    uint8_t statusException = 0;  // to a status request
    uint8_t writeException = 0;   // to every write, which is then not carried out

    // Answer faults, applied only to the answers of requests in this set.
    uint32_t answerFaultsOn = kAllRequests;
    bool badCrc = false;                  // the CRC bytes are inverted
    std::optional<uint8_t> wrongAddress;  // address byte of the answer (CRC kept valid)
    std::optional<uint32_t> truncateTo;   // only the first N bytes are sent
    uint32_t delayMs = 0;                 // silence before the answer
    uint32_t splitGapMs = 0;              // silence in the middle of the answer; 0: none
    std::vector<uint8_t> noise;           // bytes sent just before the answer

    bool operator==(const DeviceFaults&) const = default;
};

// Inclusive range of registers (or bits) of one table.
struct RegisterRange {
    uint16_t first = 0;
    uint16_t last = 0;
    bool operator==(const RegisterRange&) const = default;
};

struct DeviceConfig {
    std::string name;  // label for messages (the config section's name)
    uint8_t address = 1;
    uint8_t factoryAddress = 1;
    std::array<uint16_t, kStatusCount> status{};  // initial 1150..1160
    // The map of each table beyond the fixed holding registers (the address
    // register, the one after it, the status block; all writable) and the
    // initial values in it. What has no value starts at 0.
    std::vector<RegisterRange> registers;          // holding registers, writable
    std::vector<RegisterRange> readOnlyRegisters;  // holding registers, read-only
    std::vector<RegisterRange> inputRegisters;
    std::vector<RegisterRange> coils;  // writable
    std::vector<RegisterRange> readOnlyCoils;
    std::vector<RegisterRange> discreteInputs;
    std::map<uint16_t, uint16_t> values;  // of holding registers
    std::map<uint16_t, uint16_t> inputValues;
    std::map<uint16_t, uint16_t> coilValues;  // 0 or 1
    std::map<uint16_t, uint16_t> discreteValues;
    // Values that move with time, each on registers (or a bit) of the map.
    std::vector<LiveValue> live;
    // The functions it serves (FunctionBit of each code); any other request
    // is answered with exception 1.
    uint32_t functions = kAllFunctions;
    // The identification objects of function 43 / MEI type 14 by object id,
    // texts of printable ASCII; empty: the device lacks function 43.
    std::map<uint8_t, std::string> identification;
    // The report of function 17; nullopt: the device lacks function 17.
    std::optional<ServerIdReport> serverId;
    // Line settings of its own; what is not given comes from the bus.
    std::optional<int32_t> baud;
    std::optional<CharFormat> format;
    DeviceFaults faults;
    bool operator==(const DeviceConfig&) const = default;
};

struct BusConfig {
    int32_t baud = 9600;
    // Bits on the line per character: start + data + parity + stop (8N1: 10).
    // Timing uses it; the config reader sets it from `format`.
    int32_t bitsPerChar = 10;
    CharFormat format;
    // The line's `baud` or `format` was given: devices without settings of
    // their own hear only a master at baud and format. Off: they hear any
    // master (unless they have settings of their own).
    bool checkLine = false;
    // Send every answer byte at the pace of the baud rate instead of at once.
    bool pacing = false;
    // The master's adapter echoes: every byte the master sends comes back to
    // it at once, before any answer (a two-wire RS-485 adapter that hears
    // its own transmitter).
    bool echo = false;
    uint16_t addressRegister = kDefaultAddressRegister;
    // Silence that ends a request; empty: t3.5 at the baud rate.
    std::optional<double> frameGapMs;
    std::vector<DeviceConfig> devices;

    // Time one character takes on the line, in milliseconds.
    double CharMs() const { return CharacterMs(bitsPerChar, baud); }
    // The configured gap, else the line's t3.5 (FrameSilenceMs).
    double FrameGapMs() const {
        if (frameGapMs) return *frameGapMs;
        return FrameSilenceMs(bitsPerChar, baud);
    }
};

// The settings `device` listens at on `bus`: its own where it has any (the
// rest from the bus), else the bus's when the bus checks the line; nullopt
// when it hears any master.
inline std::optional<DeviceLine> ListeningLine(const BusConfig& bus, const DeviceConfig& device) {
    if (!device.baud && !device.format && !bus.checkLine) return std::nullopt;
    return DeviceLine{device.baud.value_or(bus.baud), device.format.value_or(bus.format)};
}
