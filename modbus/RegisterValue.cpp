/*
 * Converts between the registers of a device and the text a user reads or types. Numbers pass
 * through one uint64_t in both directions: DecodeValue gathers the registers into it with BitsOf
 * and prints it by type, while EncodeValue trims and parses the text into it and RegistersOfBits
 * spreads it out again. Strings take their own path, TextOf and EncodeText, byte by byte. The type
 * table gives the register count, from which the bit widths and most of the integer limits follow.
 * Nothing here keeps state, and a text that cannot be encoded comes back as an error message.
 */
#include "modbus/RegisterValue.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "settings/Blanks.h"
#include "settings/PrintableText.h"

namespace {

struct TypeRow {
    ValueType type;
    const char* name;
    int registers;
};

// The first row doubles as the fallback of RowOf for an unlisted type. The 0 of "str" means that
// its length comes from the data, so the numeric code must not be given that type.
constexpr TypeRow kTypeRows[] = {
    {ValueType::vtU16, "u16", 1}, {ValueType::vtS16, "s16", 1}, {ValueType::vtHex, "hex", 1},
    {ValueType::vtBin, "bin", 1}, {ValueType::vtU32, "u32", 2}, {ValueType::vtS32, "s32", 2},
    {ValueType::vtF32, "f32", 2}, {ValueType::vtU64, "u64", 4}, {ValueType::vtF64, "f64", 4},
    {ValueType::vtStr, "str", 0},
};

// Indexed by the numeric value of WordOrder, so the order here has to follow the enum.
constexpr const char* kOrderNames[] = {"ABCD", "CDAB", "BADC", "DCBA"};

const TypeRow& RowOf(ValueType type) {
    for (const TypeRow& row : kTypeRows) {
        if (row.type == type) return row;
    }
    return kTypeRows[0];
}

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Word order in the registers: reversed for CDAB and DCBA; bytes within a
// register: swapped for BADC and DCBA.
bool WordsReversed(WordOrder order) {
    return order == WordOrder::woCDAB || order == WordOrder::woDCBA;
}
bool BytesSwapped(WordOrder order) {
    return order == WordOrder::woBADC || order == WordOrder::woDCBA;
}
uint16_t SwapBytes(uint16_t word) { return static_cast<uint16_t>(word << 8 | word >> 8); }

// The value's bits from `count` registers (count <= registers.size()).
uint64_t BitsOf(std::span<const uint16_t> registers, int count, WordOrder order) {
    uint64_t bits = 0;
    for (int i = 0; i < count; ++i) {  // i-th word from the most significant
        uint16_t word = registers[WordsReversed(order) ? count - 1 - i : i];
        if (BytesSwapped(order)) word = SwapBytes(word);
        bits = bits << 16 | word;
    }
    return bits;
}

// The inverse of BitsOf: word i is cut from the most significant end, swapped if needed, and
// stored at the same index from which BitsOf would take it.
std::vector<uint16_t> RegistersOfBits(uint64_t bits, int count, WordOrder order) {
    std::vector<uint16_t> registers(count);
    for (int i = 0; i < count; ++i) {
        auto word = static_cast<uint16_t>(bits >> (16 * (count - 1 - i)));
        if (BytesSwapped(order)) word = SwapBytes(word);
        registers[WordsReversed(order) ? count - 1 - i : i] = word;
    }
    return registers;
}

template <typename Float>
std::string FloatText(Float value) {
    // Handled apart because to_chars may add a sign or a payload to a NaN. Otherwise to_chars
    // gives the shortest text that reads back as the same value, which is far below 64 characters.
    if (std::isnan(value)) return "nan";
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string HexText(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

std::string BinText(uint16_t value) {
    std::string text;
    for (int bit = 15; bit >= 0; --bit) {
        text += (value >> bit & 1) ? '1' : '0';
        // A blank follows each group of four digits but the last: 0x00A5 gives "0000 0000 1010
        // 0101". ParseBinary skips these blanks, so the text can be entered again.
        if (bit % 4 == 0 && bit > 0) text += ' ';
    }
    return text;
}

// Only the byte half of the order applies to text: registers are taken in sequence even for CDAB
// and DCBA, just as EncodeText writes them.
std::string TextOf(std::span<const uint16_t> registers, WordOrder order) {
    std::string text;
    for (uint16_t word : registers) {
        if (BytesSwapped(order)) word = SwapBytes(word);
        for (const auto byte : {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)}) {
            // A zero byte ends the text, and whatever follows it is dropped: 0x4142, 0x4300 reads
            // "ABC".
            if (byte == 0) return text;
            if (byte >= 0x20 && byte <= 0x7E) {
                text += static_cast<char>(byte);
            } else {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(byte));
                text += escape;
            }
        }
    }
    return text;
}

// --- Encoding ---

EncodedValue Failure(std::string error) { return EncodedValue{{}, std::move(error)}; }

std::string Quoted(std::string_view text) { return "«" + PrintableText(text) + "»"; }

// Gives 0 for vtStr, which would make the shifts by `64 - bits` undefined. EncodeValue sends
// strings to EncodeText before any parser can ask.
int BitsOfType(ValueType type) { return 16 * RowOf(type).registers; }

bool IsFloat(ValueType type) { return type == ValueType::vtF32 || type == ValueType::vtF64; }
bool IsSigned(ValueType type) { return type == ValueType::vtS16 || type == ValueType::vtS32; }

std::string NotANumber(ValueType type, std::string_view text) {
    const char* what = IsFloat(type)              ? "не число"
                       : type == ValueType::vtBin ? "не двоичное число"
                                                  : "не целое число";
    return Quoted(text) + " — " + what;
}

template <typename Float>
std::string FloatRange() {
    // The lower bound is the smallest subnormal rather than zero, because a non-zero text too
    // small for the type is refused as well.
    return "по модулю " + FloatText(std::numeric_limits<Float>::denorm_min()) + "…" +
           FloatText(std::numeric_limits<Float>::max());
}

// The range a decimal text of the type must be in.
std::string DecimalRange(ValueType type) {
    switch (type) {
        case ValueType::vtS16:
            return "-32768…32767";
        case ValueType::vtS32:
            return "-2147483648…2147483647";
        case ValueType::vtF32:
            return FloatRange<float>();
        case ValueType::vtF64:
            return FloatRange<double>();
        case ValueType::vtBin:
            return "16 разрядов";
        default:
            // For the unsigned types and hex the largest value is all ones in the type's width: 16
            // bits shift by 48 and leave 65535.
            return "0…" + std::to_string(~uint64_t{0} >> (64 - BitsOfType(type)));
    }
}

std::string HexRange(ValueType type) { return "0…0x" + std::string(BitsOfType(type) / 4, 'F'); }

std::string OutOfRange(ValueType type, std::string_view text, const std::string& range) {
    return Quoted(text) + " не помещается в " + ValueTypeName(type) + " (" + range + ")";
}

// Each parser below takes a trimmed, non-empty text and gives the value's
// bits (in the low bits of a uint64_t) or the error.
struct Parsed {
    // Meaningful only while `error` is empty; an empty error is the sole sign of success.
    uint64_t bits = 0;
    std::string error;
};

// The digits are the raw bits of the value, not its magnitude, whatever the type: "0xFFFF" as s16
// is -1, and "0x3F800000" as f32 is 1.0.
Parsed ParseHexBits(ValueType type, std::string_view text) {
    const std::string_view digits = text.substr(2);
    uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // On overflow from_chars still consumes every digit, so a long number with a stray letter is
    // reported as not a number rather than as out of range.
    if (digits.empty() || end != digits.data() + digits.size() ||
        error == std::errc::invalid_argument)
        return {0, NotANumber(type, text)};
    const int bits = BitsOfType(type);
    // The width test comes first because shifting a 64-bit value by 64 is undefined.
    if (error == std::errc::result_out_of_range || (bits < 64 && value >> bits != 0))
        return {0, OutOfRange(type, text, HexRange(type))};
    return {value, ""};
}

Parsed ParseBinary(std::string_view text) {
    uint64_t value = 0;
    int digits = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t') continue;
        if (c != '0' && c != '1') return {0, NotANumber(ValueType::vtBin, text)};
        value = value << 1 | static_cast<uint64_t>(c - '0');
        ++digits;
    }
    // Digits are counted, not significant bits, so seventeen zeros are refused too. The count also
    // catches input long enough to push bits out of `value`.
    if (digits > 16) return {0, OutOfRange(ValueType::vtBin, text, DecimalRange(ValueType::vtBin))};
    return {value, ""};
}

template <typename Float, typename Bits>
Parsed ParseFloat(ValueType type, std::string_view text) {
    std::string_view number = text;
    // from_chars takes '-' but not '+'.
    if (number.front() == '+') {
        // After the plus is removed, a second sign must be refused here, or from_chars would
        // accept "+-5" as -5. A lone "+" leaves nothing and fails the check for an empty number
        // below.
        number.remove_prefix(1);
        if (!number.empty() && (number.front() == '-' || number.front() == '+'))
            return {0, NotANumber(type, text)};
    }
    Float value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || end != number.data() + number.size() ||
        error == std::errc::invalid_argument)
        return {0, NotANumber(type, text)};
    // A magnitude above the largest or below the smallest non-zero value.
    if (error == std::errc::result_out_of_range)
        return {0, OutOfRange(type, text, DecimalRange(type))};
    // `Bits` must be as wide as `Float` for bit_cast to compile; the result then widens with zeros
    // above it.
    return {std::bit_cast<Bits>(value), ""};
}

// Parses the sign and the magnitude separately, so that one unsigned parse serves both signed and
// unsigned types. A second sign fails, since from_chars takes none for an unsigned value.
Parsed ParseInteger(ValueType type, std::string_view text) {
    std::string_view digits = text;
    const bool negative = digits.front() == '-';
    if (negative || digits.front() == '+') digits.remove_prefix(1);
    uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (digits.empty() || end != digits.data() + digits.size() ||
        error == std::errc::invalid_argument)
        return {0, NotANumber(type, text)};
    const int bits = BitsOfType(type);
    const uint64_t mask = ~uint64_t{0} >> (64 - bits);
    // A negative value may reach one further than a positive one: for s16 the mask 0xFFFF gives
    // 32767, or 32768 after a minus. An unsigned type allows only 0 after a minus, so "-0" passes
    // and "-1" does not.
    const uint64_t limit =
        !IsSigned(type) ? (negative ? 0 : mask) : (mask >> 1) + (negative ? 1 : 0);
    if (error == std::errc::result_out_of_range || magnitude > limit)
        return {0, OutOfRange(type, text, DecimalRange(type))};
    // Unsigned negation gives two's complement, and the mask cuts it to the type's width: "-2" as
    // s16 becomes 0xFFFE.
    return {(negative ? 0 - magnitude : magnitude) & mask, ""};
}

Parsed ParseNumber(ValueType type, std::string_view text) {
    // Tested before the type, so the prefix works for floats and bin too.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseHexBits(type, text);
    switch (type) {
        case ValueType::vtBin:
            return ParseBinary(text);
        case ValueType::vtF32:
            return ParseFloat<float, uint32_t>(type, text);
        case ValueType::vtF64:
            return ParseFloat<double, uint64_t>(type, text);
        // Hex without the prefix also lands here and is read as decimal: "10" becomes 0x000A.
        default:
            return ParseInteger(type, text);
    }
}

EncodedValue EncodeText(WordOrder order, std::string_view text, int maxRegisters) {
    if (text.empty()) return Failure("пустой текст");
    // A limit of 0 or less means no limit. The length is counted in bytes, two to a register, so a
    // character of several bytes uses up more of it.
    if (maxRegisters > 0 && text.size() > 2 * static_cast<size_t>(maxRegisters)) {
        return Failure("текст длиннее " + std::to_string(2 * maxRegisters) +
                       " байт (регистров: " + std::to_string(maxRegisters) + ")");
    }
    EncodedValue encoded;
    for (size_t at = 0; at < text.size(); at += 2) {
        const auto first = static_cast<uint8_t>(text[at]);
        // An odd length is filled up with a zero byte: "ABC" gives 0x4142, 0x4300 before any swap.
        // TextOf stops at that byte, so the filling does not show when read back.
        const auto second = at + 1 < text.size() ? static_cast<uint8_t>(text[at + 1]) : uint8_t{0};
        const auto word = static_cast<uint16_t>(first << 8 | second);
        encoded.registers.push_back(BytesSwapped(order) ? SwapBytes(word) : word);
    }
    return encoded;
}

}  // namespace

const char* ValueTypeName(ValueType type) { return RowOf(type).name; }

std::optional<ValueType> ParseValueType(std::string_view name) {
    for (const TypeRow& row : kTypeRows) {
        if (SameLetters(name, row.name)) return row.type;
    }
    return std::nullopt;
}

const char* WordOrderName(WordOrder order) {
    const auto index = static_cast<size_t>(order);
    // A value outside the enum reads as ABCD instead of indexing past the array.
    return index < std::size(kOrderNames) ? kOrderNames[index] : kOrderNames[0];
}

std::optional<WordOrder> ParseWordOrder(std::string_view name) {
    for (WordOrder order : kWordOrders) {
        if (SameLetters(name, WordOrderName(order))) return order;
    }
    return std::nullopt;
}

int RegistersOf(ValueType type) { return RowOf(type).registers; }

std::optional<std::string> DecodeValue(ValueType type, WordOrder order,
                                       std::span<const uint16_t> registers) {
    // Strings use the whole span, so they leave before the register count, which is 0 for them, is
    // used.
    if (type == ValueType::vtStr) return TextOf(registers, order);
    const int count = RegistersOf(type);
    // Too few registers give no value; surplus ones are ignored.
    if (registers.size() < static_cast<size_t>(count)) return std::nullopt;
    const uint64_t bits = BitsOf(registers, count, order);
    switch (type) {
        case ValueType::vtS16:
            // The cast to the type's own width restores the sign: 0xFFFE becomes -2.
            return std::to_string(static_cast<int16_t>(bits));
        case ValueType::vtS32:
            return std::to_string(static_cast<int32_t>(bits));
        case ValueType::vtHex:
            return HexText(static_cast<uint16_t>(bits));
        case ValueType::vtBin:
            return BinText(static_cast<uint16_t>(bits));
        case ValueType::vtF32:
            return FloatText(std::bit_cast<float>(static_cast<uint32_t>(bits)));
        case ValueType::vtF64:
            return FloatText(std::bit_cast<double>(bits));
        default:  // u16, u32, u64
            return std::to_string(bits);
    }
}

EncodedValue EncodeValue(ValueType type, WordOrder order, std::string_view text, int maxRegisters) {
    // Strings go untrimmed, since blanks at the ends are part of the text. `maxRegisters` matters
    // only here; a number takes the count of its type.
    if (type == ValueType::vtStr) return EncodeText(order, text, maxRegisters);
    const std::string_view number = TrimWhiteSpace(text);
    if (number.empty()) return Failure("пустое значение");
    Parsed parsed = ParseNumber(type, number);
    if (!parsed.error.empty()) return Failure(std::move(parsed.error));
    return EncodedValue{RegistersOfBits(parsed.bits, RegistersOf(type), order), ""};
}
