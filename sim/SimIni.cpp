#include "sim/SimIni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "sim/DeviceBus.h"
#include "sim/SimIdentity.h"
#include "sim/SimValues.h"

namespace {

std::string Trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A comment runs from ';' or '#' at the start of a line or after a blank to
// the end of the line; only a text in double quotes may hold either.
std::string WithoutComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && (line[i] == ';' || line[i] == '#') &&
                   (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Items of a list separated by commas and/or blanks.
std::vector<std::string> Items(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

// What a file that is not a regular one is, for messages.
const char* FileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

// A parse error carries its message up to the line loop, which adds the
// file, line and key.
struct BadValue {
    std::string message;
};

// Decimal, or hexadecimal with 0x, within [low, high].
long long Number(const std::string& text, long long low, long long high) {
    const std::string t = Trim(text);
    if (t.empty()) throw BadValue{"a number is missing"};
    int base = 10;
    size_t start = 0;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        start = 2;
    }
    long long value = 0;
    for (size_t i = start; i < t.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) throw BadValue{"'" + t + "' is not a number"};
        value = value * base + digit;
        if (value > high) break;
    }
    if (value < low || value > high) {
        throw BadValue{"'" + t + "' is outside " + std::to_string(low) + ".." +
                       std::to_string(high)};
    }
    return value;
}

double Milliseconds(const std::string& text) {
    const std::string t = Trim(text);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0 ||
        value > 60000) {
        throw BadValue{"'" + t + "' is not a time in milliseconds (0..60000)"};
    }
    return value;
}

bool Flag(const std::string& text) {
    const std::string t = Lower(Trim(text));
    if (t == "yes" || t == "on" || t == "true" || t == "1") return true;
    if (t == "no" || t == "off" || t == "false" || t == "0") return false;
    throw BadValue{"'" + Trim(text) + "' is not yes/no"};
}

uint8_t Address(const std::string& text) { return static_cast<uint8_t>(Number(text, 1, 255)); }

uint8_t ExceptionCode(const std::string& text) {
    return static_cast<uint8_t>(Number(text, 1, 255));
}

// "8N1", "8E1", "7O2": data bits, parity, stop bits.
CharFormat Format(const std::string& text) {
    const std::string t = Lower(Trim(text));
    if (t.size() != 3 || t[0] < '5' || t[0] > '8' ||
        std::string("noe").find(t[1]) == std::string::npos || (t[2] != '1' && t[2] != '2')) {
        throw BadValue{"'" + Trim(text) + "' is not a character format such as 8N1 or 8E1"};
    }
    CharFormat format;
    format.dataBits = t[0] - '0';
    format.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(t[1])));
    format.stopBits = t[2] - '0';
    return format;
}

int32_t Baud(const std::string& text) { return static_cast<int32_t>(Number(text, 50, 4000000)); }

std::vector<RegisterRange> Ranges(const std::string& text, const char* noun) {
    std::vector<RegisterRange> ranges;
    for (const std::string& item : Items(text)) {
        const auto dash = item.find('-');
        RegisterRange range;
        range.first = static_cast<uint16_t>(Number(item.substr(0, dash), 0, 0xFFFF));
        range.last = dash == std::string::npos
                         ? range.first
                         : static_cast<uint16_t>(Number(item.substr(dash + 1), 0, 0xFFFF));
        if (range.first > range.last) throw BadValue{"range '" + item + "' runs backwards"};
        ranges.push_back(range);
    }
    if (ranges.empty()) throw BadValue{std::string("no ") + noun + " given"};
    return ranges;
}

std::array<uint16_t, kStatusCount> Status(const std::string& text) {
    const std::vector<std::string> items = Items(text);
    if (items.size() > kStatusCount) {
        throw BadValue{"the status block has only " + std::to_string(kStatusCount) + " registers"};
    }
    std::array<uint16_t, kStatusCount> status{};
    for (size_t i = 0; i < items.size(); ++i) {
        status[i] = static_cast<uint16_t>(Number(items[i], 0, 0xFFFF));
    }
    return status;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (const std::string& item : Items(text)) {
        if (item.size() > 2) throw BadValue{"'" + item + "' is not one hex byte"};
        bytes.push_back(static_cast<uint8_t>(Number("0x" + item, 0, 0xFF)));
    }
    if (bytes.empty()) throw BadValue{"no byte given"};
    return bytes;
}

// A text of printable ASCII: in double quotes (which may hold blanks at its
// ends, ';' and '#', or nothing), or bare, without the blanks around it.
std::string AsciiText(const std::string& text, size_t maxSize) {
    std::string t = Trim(text);
    if (!t.empty() && t.front() == '"') {
        if (t.size() < 2 || t.back() != '"') throw BadValue{"a text lacks its closing '\"'"};
        t = t.substr(1, t.size() - 2);
    } else if (t.empty()) {
        throw BadValue{"no text given (\"\" for an empty one)"};
    }
    for (char c : t) {
        if (c < 0x20 || c > 0x7E) throw BadValue{"a text holds printable ASCII characters only"};
    }
    if (t.size() > maxSize) {
        throw BadValue{"the text has " + std::to_string(t.size()) + " characters; at most " +
                       std::to_string(maxSize) + " fit into an answer"};
    }
    return t;
}

// The keys of the identification objects of function 43 / MEI type 14.
std::optional<uint8_t> IdObjectOf(const std::string& key) {
    static const std::map<std::string, uint8_t> kKeys = {
        {"vendor", ioVendorName},
        {"product_code", ioProductCode},
        {"revision", ioMajorMinorRevision},
        {"vendor_url", ioVendorUrl},
        {"product_name", ioProductName},
        {"model_name", ioModelName},
        {"application_name", ioUserApplicationName},
    };
    const auto it = kKeys.find(key);
    if (it == kKeys.end()) return std::nullopt;
    return it->second;
}

uint32_t RequestSet(const std::string& text) {
    uint32_t set = 0;
    for (const std::string& item : Items(Lower(text))) {
        if (item == "all") {
            set |= kAllRequests;
        } else if (item == "number") {
            set |= kNumberRequest;
        } else if (item == "status") {
            set |= kStatusRequest;
        } else if (item == "write") {
            set |= kWriteRequest;
        } else if (item == "other") {
            set |= kOtherRequest;
        } else {
            throw BadValue{"'" + item + "' is not one of all, number, status, write, other"};
        }
    }
    if (set == 0) throw BadValue{"no kind of request given"};
    return set;
}

// The functions of `text`, each one of `allowed`, as a set of FunctionBit.
uint32_t Functions(const std::string& text, uint32_t allowed, const char* which) {
    uint32_t set = 0;
    for (const std::string& item : Items(text)) {
        const auto code = static_cast<uint8_t>(Number(item, 0, 255));
        if ((FunctionBit(code) & allowed) == 0) {
            throw BadValue{"'" + item + "' is not " + which};
        }
        set |= FunctionBit(code);
    }
    if (set == 0) throw BadValue{"no function given"};
    return set;
}

// Items of a list of values: separated by commas and/or blanks, except
// within parentheses and double quotes.
std::vector<std::string> ValueItems(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    int depth = 0;
    bool quoted = false;
    for (char c : text + ",") {
        if (quoted) {
            quoted = c != '"';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth < 0) throw BadValue{"')' without '('"};
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t')) {
            if (!item.empty()) items.push_back(item);
            item.clear();
            continue;
        }
        item += c;
    }
    if (quoted) throw BadValue{"a text lacks its closing '\"'"};
    if (depth > 0) throw BadValue{"'(' lacks its ')'"};
    return items;
}

// The bounds of the integers a register value of `type` takes: negative
// ones down to the signed minimum, positive ones up to the unsigned maximum.
struct IntegerBounds {
    uint64_t negative;  // magnitude of the lowest
    uint64_t positive;  // the highest
    std::string Text() const {
        return (negative == 0 ? "" : "-") + std::to_string(negative) + ".." +
               std::to_string(positive);
    }
};

IntegerBounds BoundsOf(SimValueType type) {
    switch (type) {
        case SimValueType::vtBit:
            return {0, 1};
        case SimValueType::vtU32:
            return {uint64_t{1} << 31, 0xFFFFFFFFull};
        case SimValueType::vtU64:
            return {uint64_t{1} << 63, ~uint64_t{0}};
        default:
            return {uint64_t{1} << 15, 0xFFFF};
    }
}

// An integer as a register of `type` holds it: decimal or hexadecimal with
// 0x, a '-' in front for a negative one; two's complement bits, and the
// number as a double.
struct Integer {
    uint64_t bits = 0;
    double number = 0;
};

Integer IntegerOf(const std::string& text, SimValueType type) {
    const std::string t = Trim(text);
    const bool negative = !t.empty() && t[0] == '-';
    std::string digits = negative ? t.substr(1) : t;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    const IntegerBounds bounds = BoundsOf(type);
    if (digits.empty()) throw BadValue{"'" + t + "' is not an integer"};
    uint64_t magnitude = 0;
    bool tooLarge = false;
    for (char raw : digits) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) throw BadValue{"'" + t + "' is not an integer"};
        if (magnitude > (~uint64_t{0} - static_cast<uint64_t>(digit)) / base) tooLarge = true;
        magnitude = magnitude * base + static_cast<uint64_t>(digit);
    }
    if (tooLarge || magnitude > (negative ? bounds.negative : bounds.positive)) {
        throw BadValue{"'" + t + "' is outside " + bounds.Text()};
    }
    Integer value;
    value.bits = negative ? ~magnitude + 1 : magnitude;
    value.number = negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
    return value;
}

// Throws unless a register of `type` can hold `value` (`shown` in messages).
void CheckFits(double value, SimValueType type, const std::string& shown) {
    if (type == SimValueType::vtF32 && std::fabs(value) > std::numeric_limits<float>::max()) {
        throw BadValue{shown + " is outside the range of a 32-bit float"};
    }
    if (!IsFloat(type)) {
        const IntegerBounds bounds = BoundsOf(type);
        if (value < -static_cast<double>(bounds.negative) ||
            value > static_cast<double>(bounds.positive)) {
            throw BadValue{shown + " is outside " + bounds.Text()};
        }
    }
}

// A number with a fraction or exponent as well, that a register of `type`
// can hold.
double RealOf(const std::string& text, SimValueType type) {
    const std::string t = Trim(text);
    char* end = nullptr;
    const double value = std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0' || !std::isfinite(value)) {
        throw BadValue{"'" + t + "' is not a number"};
    }
    CheckFits(value, type, "'" + t + "'");
    return value;
}

// A period: a number and a unit, ms, s, min or h; 1 ms to 100 days.
int64_t PeriodMs(const std::string& text) {
    const std::string t = Lower(Trim(text));
    char* end = nullptr;
    const double number = std::strtod(t.c_str(), &end);
    const std::string unit = end;
    double ms = -1;
    if (end != t.c_str() && std::isfinite(number)) {
        if (unit == "ms") ms = number;
        if (unit == "s") ms = number * 1000;
        if (unit == "min") ms = number * 60000;
        if (unit == "h") ms = number * 3600000;
    }
    ms = std::round(ms);
    if (!(ms >= 1 && ms <= 100.0 * 24 * 3600000)) {
        throw BadValue{"'" + Trim(text) +
                       "' is not a period of 1ms to 100 days such as 500ms, 60s, 5min or 1h"};
    }
    return static_cast<int64_t>(ms);
}

// One value item: `first:constant`, `first:wave(a, b, period)` or, for
// text, `first:"TEXT"`.
struct ValueItem {
    uint16_t first = 0;
    std::vector<uint16_t> words;    // a constant
    std::optional<LiveValue> live;  // or a live value
    uint32_t Width(SimValueType type) const {
        return live ? WidthOf(type) : static_cast<uint32_t>(words.size());
    }
};

LiveValue WaveOf(const std::string& name, const std::string& inside, SimTable table,
                 SimValueType type) {
    LiveValue value;
    value.table = table;
    value.type = type;
    if (name == "counter") {
        value.wave = SimWave::wvCounter;
    } else if (name == "ramp") {
        value.wave = SimWave::wvRamp;
    } else if (name == "sine") {
        value.wave = SimWave::wvSine;
    } else if (name == "random") {
        value.wave = SimWave::wvRandom;
    } else {
        throw BadValue{"'" + name + "' is not one of counter, ramp, sine, random"};
    }
    const std::vector<std::string> args = Items(inside);
    if (args.size() != 3) {
        static const char* const kArguments[] = {"start, step, period", "from, to, period",
                                                 "mean, amplitude, period", "min, max, period"};
        throw BadValue{name + " takes " + kArguments[static_cast<int>(value.wave)]};
    }
    value.periodMs = PeriodMs(args[2]);
    if (type == SimValueType::vtBit &&
        (value.wave == SimWave::wvRamp || value.wave == SimWave::wvSine)) {
        throw BadValue{"a bit is 0 or 1: give it a number, a counter or random, not " + name};
    }
    if (value.wave == SimWave::wvCounter && !IsFloat(type)) {
        const Integer start = IntegerOf(args[0], type);
        // A step goes either way; a bit's counter counts in 16 bits.
        const Integer step =
            IntegerOf(args[1], type == SimValueType::vtBit ? SimValueType::vtU16 : type);
        value.start = start.bits;
        value.step = step.bits;
        value.a = start.number;
        value.b = step.number;
        return value;
    }
    if (value.wave == SimWave::wvRandom && !IsFloat(type)) {
        value.a = IntegerOf(args[0], type).number;
        value.b = IntegerOf(args[1], type).number;
    } else {
        value.a = RealOf(args[0], type);
        value.b = RealOf(args[1], type);
    }
    if (value.wave == SimWave::wvRandom && value.a > value.b) {
        throw BadValue{"random needs min <= max"};
    }
    if (value.wave == SimWave::wvSine) {
        // The whole swing must fit the register.
        CheckFits(value.a - std::fabs(value.b), type, "the sine's lowest value");
        CheckFits(value.a + std::fabs(value.b), type, "the sine's highest value");
    }
    return value;
}

// The items of a value key for `table`; `type` says how each is laid into
// it, `isText` that the key takes texts.
std::vector<ValueItem> ValueList(const std::string& text, SimTable table, SimValueType type,
                                 bool isText) {
    const char* what = IsBitTable(table) ? "address" : "register";
    std::vector<ValueItem> items;
    for (const std::string& item : ValueItems(text)) {
        const auto colon = item.find(':');
        if (colon == std::string::npos) {
            throw BadValue{"'" + item + "' is not " + what + ":value"};
        }
        ValueItem value;
        value.first = static_cast<uint16_t>(Number(item.substr(0, colon), 0, 0xFFFF));
        const std::string v = item.substr(colon + 1);
        const auto open = v.find('(');
        if (isText) {
            if (v.size() < 3 || v.front() != '"' || v.back() != '"') {
                throw BadValue{"'" + v + "' is not a text in double quotes"};
            }
            const std::string content = v.substr(1, v.size() - 2);
            for (char c : content) {
                if (c < 0x20 || c > 0x7E) {
                    throw BadValue{"'" + v + "': a text holds printable ASCII characters only"};
                }
            }
            value.words = TextWords(content);
        } else if (open != std::string::npos && v.back() == ')') {
            value.live = WaveOf(Lower(v.substr(0, open)), v.substr(open + 1, v.size() - open - 2),
                                table, type);
            value.live->first = value.first;
        } else if (IsFloat(type)) {
            value.words = FloatWords(RealOf(v, type), type);
        } else {
            value.words = IntegerWords(IntegerOf(v, type).bits, type);
        }
        items.push_back(std::move(value));
    }
    if (items.empty()) throw BadValue{"no value given"};
    return items;
}

// What a value key fills: its table, and how its values are laid out.
struct ValueKey {
    SimTable table;
    SimValueType type;
    bool text;
};

std::optional<ValueKey> ValueKeyOf(const std::string& key) {
    static const std::map<std::string, ValueKey> kKeys = {
        {"values", {SimTable::stHoldingRegisters, SimValueType::vtU16, false}},
        {"holding_values", {SimTable::stHoldingRegisters, SimValueType::vtU16, false}},
        {"holding_u32", {SimTable::stHoldingRegisters, SimValueType::vtU32, false}},
        {"holding_u64", {SimTable::stHoldingRegisters, SimValueType::vtU64, false}},
        {"holding_f32", {SimTable::stHoldingRegisters, SimValueType::vtF32, false}},
        {"holding_f64", {SimTable::stHoldingRegisters, SimValueType::vtF64, false}},
        {"holding_text", {SimTable::stHoldingRegisters, SimValueType::vtU16, true}},
        {"input_values", {SimTable::stInputRegisters, SimValueType::vtU16, false}},
        {"input_u32", {SimTable::stInputRegisters, SimValueType::vtU32, false}},
        {"input_u64", {SimTable::stInputRegisters, SimValueType::vtU64, false}},
        {"input_f32", {SimTable::stInputRegisters, SimValueType::vtF32, false}},
        {"input_f64", {SimTable::stInputRegisters, SimValueType::vtF64, false}},
        {"input_text", {SimTable::stInputRegisters, SimValueType::vtU16, true}},
        {"coil_values", {SimTable::stCoils, SimValueType::vtBit, false}},
        {"discrete_values", {SimTable::stDiscreteInputs, SimValueType::vtBit, false}},
    };
    const auto it = kKeys.find(key);
    if (it == kKeys.end()) return std::nullopt;
    return it->second;
}

// The initial values of `table` in `device`.
std::map<uint16_t, uint16_t>& ValuesOf(DeviceConfig& device, SimTable table) {
    switch (table) {
        case SimTable::stCoils:
            return device.coilValues;
        case SimTable::stDiscreteInputs:
            return device.discreteValues;
        case SimTable::stInputRegisters:
            return device.inputValues;
        case SimTable::stHoldingRegisters:
            break;
    }
    return device.values;
}

// A value item as the device section keeps it until the whole map is known.
struct ValueClaim {
    SimTable table;
    uint16_t first;
    uint32_t width;
    bool live;
    std::string key;
    int line;
};

void SetBusKey(BusConfig& bus, const std::string& key, const std::string& value) {
    // Either key makes the line's settings the ones its devices listen at.
    if (key == "baud") {
        bus.baud = Baud(value);
        bus.checkLine = true;
    } else if (key == "format") {
        bus.format = Format(value);
        bus.bitsPerChar = bus.format.Bits();
        bus.checkLine = true;
    } else if (key == "pacing") {
        bus.pacing = Flag(value);
    } else if (key == "echo") {
        bus.echo = Flag(value);
    } else if (key == "register") {
        const auto reg = static_cast<uint16_t>(Number(value, 0, 0xFFFE));
        if (reg + 1 >= kStatusFirst && reg <= kStatusLast) {
            throw BadValue{"register " + std::to_string(reg) +
                           " and the one after it would overlap the status block 1150..1160"};
        }
        bus.addressRegister = reg;
    } else if (key == "frame_gap_ms") {
        if (Lower(Trim(value)) == "auto") {
            bus.frameGapMs.reset();
        } else {
            bus.frameGapMs = Milliseconds(value);
        }
    } else {
        throw BadValue{"unknown key in [bus]"};
    }
}

// A device section as read so far.
struct DeviceSection {
    DeviceConfig config;
    int line = 0;
    bool hasAddress = false;
    bool hasFactory = false;
    uint32_t registerWrites = kRegisterWrites;
    uint32_t coilWrites = kCoilWrites;
    int readOnlyRegistersLine = 0;
    int readOnlyCoilsLine = 0;
    // Every value item, checked against the map once the section is whole.
    std::vector<ValueClaim> claims;
    // The first identification key, and the first key of function 17's
    // report other than server_id: checked once the section is whole.
    std::string identificationKey;
    int identificationLine = 0;
    std::string reportKey;
    int reportLine = 0;
    bool hasServerId = false;
    ServerIdReport report;
};

const char* NounOf(SimTable table) {
    switch (table) {
        case SimTable::stCoils:
            return "coil";
        case SimTable::stDiscreteInputs:
            return "discrete input";
        case SimTable::stInputRegisters:
        case SimTable::stHoldingRegisters:
            break;
    }
    return "register";
}

// The key that gives `table` its ranges, for messages.
const char* RangeKeyOf(SimTable table) {
    switch (table) {
        case SimTable::stCoils:
            return "coils";
        case SimTable::stDiscreteInputs:
            return "discrete";
        case SimTable::stInputRegisters:
            return "input";
        case SimTable::stHoldingRegisters:
            break;
    }
    return "holding";
}

// The values of one value key: constants go into the table's values, live
// values into the device's list; no register (or bit) may get two values.
void AddValues(DeviceSection& section, const ValueKey& valueKey, const std::string& key,
               const std::string& text, int line) {
    const SimTable table = valueKey.table;
    for (const ValueItem& item : ValueList(text, table, valueKey.type, valueKey.text)) {
        const uint32_t width = item.Width(valueKey.type);
        const uint32_t last = item.first + width - 1;
        if (last > 0xFFFF) {
            throw BadValue{"the value at " + std::to_string(item.first) + " runs past 65535"};
        }
        for (const ValueClaim& claim : section.claims) {
            if (claim.table == table && item.first <= claim.first + claim.width - 1 &&
                claim.first <= last) {
                const uint32_t both = std::max<uint32_t>(item.first, claim.first);
                throw BadValue{std::string(NounOf(table)) + " " + std::to_string(both) +
                               " already has a value (key '" + claim.key + "', line " +
                               std::to_string(claim.line) + ")"};
            }
        }
        section.claims.push_back({table, item.first, width, item.live.has_value(), key, line});
        if (item.live) {
            section.config.live.push_back(*item.live);
        } else {
            std::map<uint16_t, uint16_t>& values = ValuesOf(section.config, table);
            for (size_t i = 0; i < item.words.size(); ++i) {
                values[static_cast<uint16_t>(item.first + i)] = item.words[i];
            }
        }
    }
}

void Append(std::vector<RegisterRange>& to, const std::vector<RegisterRange>& ranges) {
    to.insert(to.end(), ranges.begin(), ranges.end());
}

void SetDeviceKey(DeviceSection& section, const std::string& key, const std::string& value,
                  int line) {
    DeviceConfig& device = section.config;
    DeviceFaults& faults = device.faults;
    if (key == "address") {
        device.address = Address(value);
        section.hasAddress = true;
    } else if (key == "factory_address") {
        device.factoryAddress = Address(value);
        section.hasFactory = true;
    } else if (key == "status") {
        device.status = Status(value);
    } else if (key == "registers" || key == "holding") {
        Append(device.registers, Ranges(value, "register"));
    } else if (key == "holding_ro") {
        device.readOnlyRegisters = Ranges(value, "register");
        section.readOnlyRegistersLine = line;
    } else if (key == "input") {
        device.inputRegisters = Ranges(value, "register");
    } else if (key == "coils") {
        device.coils = Ranges(value, "coil");
    } else if (key == "coils_ro") {
        device.readOnlyCoils = Ranges(value, "coil");
        section.readOnlyCoilsLine = line;
    } else if (key == "discrete") {
        device.discreteInputs = Ranges(value, "discrete input");
    } else if (const std::optional<ValueKey> valueKey = ValueKeyOf(key)) {
        AddValues(section, *valueKey, key, value, line);
    } else if (key == "functions") {
        device.functions =
            Functions(value, kAllFunctions, "one of the functions 1, 2, 3, 4, 5, 6, 15, 16");
    } else if (key == "register_writes") {
        section.registerWrites = Functions(value, kRegisterWrites, "6 or 16");
    } else if (key == "coil_writes") {
        section.coilWrites = Functions(value, kCoilWrites, "5 or 15");
    } else if (const std::optional<uint8_t> object = IdObjectOf(key)) {
        device.identification[*object] = AsciiText(value, kMaxIdObjectSize);
        if (section.identificationLine == 0) {
            section.identificationKey = key;
            section.identificationLine = line;
        }
    } else if (key == "server_id" || key == "run_indicator" || key == "server_id_text") {
        if (key == "server_id") {
            section.report.id = Bytes(value);
            section.hasServerId = true;
        } else {
            if (key == "run_indicator") {
                section.report.running = Flag(value);
            } else {
                section.report.text = AsciiText(value, kMaxServerIdBytes);
            }
            if (section.reportLine == 0) {
                section.reportKey = key;
                section.reportLine = line;
            }
        }
    } else if (key == "baud") {
        device.baud = Baud(value);
    } else if (key == "format") {
        device.format = Format(value);
    } else if (key == "silent") {
        faults.silent = Flag(value);
    } else if (key == "reports") {
        faults.reports = static_cast<uint16_t>(Number(value, 0, 0xFFFF));
    } else if (key == "number_exception") {
        faults.numberException = ExceptionCode(value);
    } else if (key == "status_exception") {
        faults.statusException = ExceptionCode(value);
    } else if (key == "write_exception") {
        faults.writeException = ExceptionCode(value);
    } else if (key == "faults_on") {
        faults.answerFaultsOn = RequestSet(value);
    } else if (key == "bad_crc") {
        faults.badCrc = Flag(value);
    } else if (key == "wrong_address") {
        faults.wrongAddress = static_cast<uint8_t>(Number(value, 0, 255));
    } else if (key == "truncate") {
        faults.truncateTo = static_cast<uint32_t>(Number(value, 1, 300));
    } else if (key == "delay_ms") {
        faults.delayMs = static_cast<uint32_t>(Number(value, 0, 60000));
    } else if (key == "split_gap_ms") {
        faults.splitGapMs = static_cast<uint32_t>(Number(value, 0, 60000));
    } else if (key == "noise") {
        faults.noise = Bytes(value);
    } else {
        throw BadValue{"unknown key in a device section"};
    }
}

// The first address in both `a` and `b`.
std::optional<uint16_t> FirstInBoth(const std::vector<RegisterRange>& a,
                                    const std::vector<RegisterRange>& b) {
    std::optional<uint16_t> first;
    for (const RegisterRange& x : a) {
        for (const RegisterRange& y : b) {
            if (x.first <= y.last && y.first <= x.last) {
                const uint16_t both = std::max(x.first, y.first);
                if (!first || both < *first) first = both;
            }
        }
    }
    return first;
}

// What is wrong with the map and values of a whole device section, as the
// key and line to blame and the message; nullopt when nothing is.
struct SectionProblem {
    std::string key;
    int line;
    std::string message;
};

std::optional<SectionProblem> CheckSection(const DeviceSection& section, uint16_t addressRegister) {
    const DeviceConfig& device = section.config;
    if (section.identificationLine != 0) {
        for (const char* basic : {"vendor", "product_code", "revision"}) {
            if (device.identification.count(*IdObjectOf(basic)) == 0) {
                return SectionProblem{section.identificationKey, section.identificationLine,
                                      std::string("function 43 needs vendor, product_code and "
                                                  "revision; '") +
                                          basic + "' is missing"};
            }
        }
    }
    if (section.reportLine != 0 && !section.hasServerId) {
        return SectionProblem{section.reportKey, section.reportLine,
                              "needs server_id, which function 17 reports first"};
    }
    if (std::string problem = CheckIdentification(device); !problem.empty()) {
        return SectionProblem{"", section.line, "device '" + device.name + "': " + problem};
    }
    const std::vector<RegisterRange> fixed = {
        {addressRegister, static_cast<uint16_t>(addressRegister + 1)}, {kStatusFirst, kStatusLast}};
    for (const auto* writable : {&device.registers, &fixed}) {
        if (const auto both = FirstInBoth(device.readOnlyRegisters, *writable)) {
            return SectionProblem{"holding_ro", section.readOnlyRegistersLine,
                                  "register " + std::to_string(*both) +
                                      " is writable too (the address register, the one after "
                                      "it and the status block always are)"};
        }
    }
    if (const auto both = FirstInBoth(device.readOnlyCoils, device.coils)) {
        return SectionProblem{"coils_ro", section.readOnlyCoilsLine,
                              "coil " + std::to_string(*both) + " is writable too"};
    }
    const SimDevice probe(device, addressRegister);
    for (const ValueClaim& claim : section.claims) {
        for (uint32_t address = claim.first; address < claim.first + claim.width; ++address) {
            const auto a = static_cast<uint16_t>(address);
            const std::string what = std::string(NounOf(claim.table)) + " " + std::to_string(a);
            if (!probe.Has(claim.table, a)) {
                return SectionProblem{
                    claim.key, claim.line,
                    what + " of device '" + device.name + "' is not in its map; add it to " +
                        (claim.key == "values" ? "registers" : RangeKeyOf(claim.table))};
            }
            if (claim.live && claim.table == SimTable::stHoldingRegisters &&
                FirstInBoth({{a, a}}, fixed)) {
                return SectionProblem{claim.key, claim.line,
                                      what +
                                          " is the address register, the one after it or in the "
                                          "status block: it cannot hold a live value"};
            }
        }
    }
    return std::nullopt;
}

}  // namespace

bool ParseSimConfig(const std::string& text, const std::string& name, BusConfig* config,
                    std::string* error) {
    BusConfig bus;
    std::vector<DeviceSection> devices;
    std::set<std::string> sectionsSeen;
    std::set<std::string> keysSeen;  // of the current section
    enum { kNone, kBus, kDevice } section = kNone;

    auto fail = [&](int line, const std::string& key, const std::string& message) {
        *error = name + ":" + std::to_string(line) + ": ";
        if (!key.empty()) *error += "key '" + key + "': ";
        *error += message;
        return false;
    };

    std::istringstream lines(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(lines, raw)) {
        ++lineNo;
        const std::string line = Trim(WithoutComment(raw));
        if (line.empty()) continue;

        if (line.front() == '[') {
            if (line.back() != ']') return fail(lineNo, "", "section header lacks ']'");
            const std::string header = Trim(line.substr(1, line.size() - 2));
            const std::string lowered = Lower(header);
            if (!sectionsSeen.insert(lowered).second) {
                return fail(lineNo, "", "section [" + header + "] appears twice");
            }
            keysSeen.clear();
            if (lowered == "bus") {
                section = kBus;
            } else if (lowered.rfind("device", 0) == 0 && lowered.size() > 6 &&
                       (lowered[6] == ' ' || lowered[6] == '\t')) {
                section = kDevice;
                DeviceSection device;
                device.config.name = Trim(header.substr(6));
                device.line = lineNo;
                devices.push_back(device);
            } else {
                return fail(lineNo, "",
                            "unknown section [" + header + "]; expected [bus] or [device NAME]");
            }
            continue;
        }

        const auto equals = line.find('=');
        if (equals == std::string::npos) return fail(lineNo, "", "expected key = value");
        const std::string key = Lower(Trim(line.substr(0, equals)));
        const std::string value = Trim(line.substr(equals + 1));
        if (section == kNone) return fail(lineNo, key, "comes before any section");
        if (!keysSeen.insert(key).second) return fail(lineNo, key, "given twice in this section");
        try {
            if (section == kBus) {
                SetBusKey(bus, key, value);
            } else {
                SetDeviceKey(devices.back(), key, value, lineNo);
            }
        } catch (const BadValue& bad) {
            return fail(lineNo, key, bad.message);
        }
    }

    for (DeviceSection& device : devices) {
        if (!device.hasAddress) {
            try {
                device.config.address = Address(device.config.name);
            } catch (const BadValue&) {
                return fail(device.line, "",
                            "device '" + device.config.name +
                                "' needs an address key (its name is not an address)");
            }
        }
        if (!device.hasFactory) device.config.factoryAddress = device.config.address;
        // A write function the device lacks for its table is one it lacks.
        device.config.functions &= ~(kRegisterWrites & ~device.registerWrites);
        device.config.functions &= ~(kCoilWrites & ~device.coilWrites);
        if (device.hasServerId) device.config.serverId = device.report;
        if (const auto problem = CheckSection(device, bus.addressRegister)) {
            return fail(problem->line, problem->key, problem->message);
        }
        bus.devices.push_back(device.config);
    }
    if (std::string problem = CheckBusConfig(bus); !problem.empty()) {
        *error = name + ": " + problem;
        return false;
    }
    *config = std::move(bus);
    return true;
}

bool LoadSimConfig(const std::string& path, BusConfig* config, std::string* error) {
    auto cannotRead = [&](int code) {
        *error = path + ": cannot read: " + std::strerror(code);
        return false;
    };
    // Only a regular file is a config: a folder would read as an empty line,
    // and a FIFO or a device could block or never end. Checked before the
    // open, so that no device is opened, and again on the descriptor.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return cannotRead(errno);
    if (!S_ISREG(info.st_mode)) {
        *error = path + ": not a regular file (" + FileKind(info.st_mode) + ")";
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return cannotRead(errno);
    std::string text;
    int failure = 0;
    if (fstat(fd, &info) != 0) {
        failure = errno;
    } else if (!S_ISREG(info.st_mode)) {
        close(fd);
        *error = path + ": not a regular file (" + FileKind(info.st_mode) + ")";
        return false;
    }
    char buffer[4096];
    while (failure == 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            failure = errno;
        }
    }
    close(fd);
    if (failure != 0) return cannotRead(failure);
    return ParseSimConfig(text, path, config, error);
}

BusConfig DemoConfig() {
    BusConfig config;
    std::string error;
    // The built-in text is checked by the tests; a failure here is a build defect.
    if (!ParseSimConfig(DemoConfigText(), "demo.ini", &config, &error))
        throw std::logic_error(error);
    return config;
}
