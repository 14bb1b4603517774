/*
 * Turns the text of a value key into addressed constants or live waves, and throws BadValue on
 * what a register cannot hold. The fields of ValueKeyOf's result are the arguments ValueList
 * takes. ValueList cuts the text with ValueItems and reads each item by its form: constants become
 * words at once through the SimValues functions, while waves go through WaveOf and keep their
 * numbers for LiveWords to evaluate at a given time. Integer limits for both come from BoundsOf.
 */
#include "sim/SimIniValueKeys.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

#include "sim/SimIniFields.h"
#include "sim/SimValues.h"

namespace SimIni {

namespace {

// Items of a list of values: separated by commas and/or blanks, except
// within parentheses and double quotes.
std::vector<std::string> ValueItems(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    int depth = 0;
    bool quoted = false;
    // The added comma ends the last item, so nothing is left to flush after the loop. Empty items
    // are dropped: `1:5,, 2:6` gives two.
    for (char c : text + ",") {
        // Quotes are tested first, so parentheses, commas and blanks inside a text are plain
        // characters.
        if (quoted) {
            quoted = c != '"';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // Thrown at once, since a later '(' would bring the depth back to 0 and hide the wrong
            // order in `)(`.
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
    // A magnitude, because the lowest 64-bit value, -2^63, has no positive counterpart in int64_t.
    uint64_t negative;  // magnitude of the lowest
    uint64_t positive;  // the highest
    std::string Text() const {
        return (negative == 0 ? "" : "-") + std::to_string(negative) + ".." +
               std::to_string(positive);
    }
};

// A 16-bit register takes -32768..65535, so a value can be written as signed or unsigned. The
// float types would also land in the default, so callers ask IsFloat first.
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

// Takes the sign, then the prefix, then the digits, so -0x10 is -16. The magnitude is compared
// with the bound for its sign before it is negated. For a 16-bit register -5 gives bits ending in
// FFFB, and IntegerWords keeps just those 16.
Integer IntegerOf(const std::string& text, SimValueType type) {
    const std::string t = Trim(text);
    const bool negative = !t.empty() && t[0] == '-';
    std::string digits = negative ? t.substr(1) : t;
    int base = 10;
    // A bare 0x stays decimal and fails at its x.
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
        // Tested before multiplying, because the product would wrap to a small number that could
        // pass the bounds. The loop runs on, so a wrong character further on is still reported as
        // not an integer.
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
    // strtod stops at the first character it cannot use, so `12x` leaves end short of the
    // terminator. It also reads inf and nan and overflows to infinity, which isfinite turns away.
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
    // Stays -1 for a missing number or unknown unit, so the range test below refuses those too. A
    // blank before the unit ends up in `unit` and matches none.
    double ms = -1;
    if (end != t.c_str() && std::isfinite(number)) {
        if (unit == "ms") ms = number;
        if (unit == "s") ms = number * 1000;
        if (unit == "min") ms = number * 60000;
        if (unit == "h") ms = number * 3600000;
    }
    // Rounded before the test, so 0.4ms becomes 0 and is refused while 1.5s gives 1500. The upper
    // limit, 8640000000 ms, needs more than 32 bits.
    ms = std::round(ms);
    if (!(ms >= 1 && ms <= 100.0 * 24 * 3600000)) {
        throw BadValue{"'" + Trim(text) +
                       "' is not a period of 1ms to 100 days such as 500ms, 60s, 5min or 1h"};
    }
    return static_cast<int64_t>(ms);
}

// Builds a live value from a lower-case wave name and the text between its parentheses; ValueList
// sets `first` afterwards. Counter and random on an integer type take whole numbers only, the
// other combinations fractions too.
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
        // The wave's enum value is the index, so these texts must keep the order of SimWave's
        // enumerators.
        throw BadValue{name + " takes " + kArguments[static_cast<int>(value.wave)]};
    }
    value.periodMs = PeriodMs(args[2]);
    if (type == SimValueType::vtBit &&
        (value.wave == SimWave::wvRamp || value.wave == SimWave::wvSine)) {
        throw BadValue{"a bit is 0 or 1: give it a number, a counter or random, not " + name};
    }
    // An integer counter keeps exact 64-bit start and step, as a double loses low bits above 2^53.
    // A step of -1 is stored as all ones, and adding that modulo 2^64 counts down.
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
        // A ramp or sine may have fractions even on an integer register, since LiveWords rounds
        // each result.
        value.a = RealOf(args[0], type);
        value.b = RealOf(args[1], type);
    }
    // LiveWords takes max - min + 1 as the width of an integer range, which would wrap to a huge
    // number if min were above max.
    if (value.wave == SimWave::wvRandom && value.a > value.b) {
        throw BadValue{"random needs min <= max"};
    }
    // Mean and amplitude may each fit while their sum does not: 65000 and 1000 reach 66000, above
    // the 65535 of a 16-bit register. fabs covers a negative amplitude, which starts the sine
    // downwards.
    if (value.wave == SimWave::wvSine) {
        // The whole swing must fit the register.
        CheckFits(value.a - std::fabs(value.b), type, "the sine's lowest value");
        CheckFits(value.a + std::fabs(value.b), type, "the sine's highest value");
    }
    return value;
}

}  // namespace

// Returns the items in written order; the first bad one throws, so a caller gets the whole list or
// nothing.
std::vector<ValueItem> ValueList(const std::string& text, SimTable table, SimValueType type,
                                 bool isText) {
    const char* what = IsBitTable(table) ? "address" : "register";
    std::vector<ValueItem> items;
    for (const std::string& item : ValueItems(text)) {
        // The first colon splits, so a text may hold colons itself.
        const auto colon = item.find(':');
        if (colon == std::string::npos) {
            throw BadValue{"'" + item + "' is not " + what + ":value"};
        }
        ValueItem value;
        // The cast relies on Number keeping to the limits it is given.
        value.first = static_cast<uint16_t>(Number(item.substr(0, colon), 0, 0xFFFF));
        const std::string v = item.substr(colon + 1);
        const auto open = v.find('(');
        if (isText) {
            // Three characters at least: an empty text is refused.
            if (v.size() < 3 || v.front() != '"' || v.back() != '"') {
                throw BadValue{"'" + v + "' is not a text in double quotes"};
            }
            const std::string content = v.substr(1, v.size() - 2);
            for (char c : content) {
                // Where char is signed, bytes from 0x80 up are negative and fail the first test;
                // where it is unsigned, they fail the second.
                if (c < 0x20 || c > 0x7E) {
                    throw BadValue{"'" + v + "': a text holds printable ASCII characters only"};
                }
            }
            value.words = TextWords(content);
        } else if (open != std::string::npos && v.back() == ')') {
            // In `ramp(0,100,60s)`, 15 characters with '(' at index 4, the inside is the 9
            // characters from index 5.
            value.live = WaveOf(Lower(v.substr(0, open)), v.substr(open + 1, v.size() - open - 2),
                                table, type);
            // LiveWords mixes `first` into its random draw, so registers with the same random wave
            // draw separately.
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

std::optional<ValueKey> ValueKeyOf(const std::string& key) {
    // Built on the first call and kept. `values` and `holding_values` mean the same. Text keys
    // carry vtU16 because their characters are packed into 16-bit words.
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

}  // namespace SimIni
