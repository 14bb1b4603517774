// Register values as typed text and back: one known value of every type in
// every word order (both directions), the special values and texts decoding
// meets, what typing may look like, every refusal with its sentence, and
// round trips of the extremes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "modbus/RegisterValue.h"

namespace {

using Registers = std::vector<uint16_t>;

constexpr ValueType U16 = ValueType::vtU16, S16 = ValueType::vtS16, Hex = ValueType::vtHex,
                    Bin = ValueType::vtBin, U32 = ValueType::vtU32, S32 = ValueType::vtS32,
                    F32 = ValueType::vtF32, U64 = ValueType::vtU64, F64 = ValueType::vtF64,
                    Str = ValueType::vtStr;
// The letters are the bytes of a 32-bit value, A the most significant, in the order the registers
// carry them. For 0x12345678, A is 0x12 and D is 0x78, so CDAB gives 0x5678, 0x1234 and BADC gives
// 0x3412, 0x7856.
constexpr WordOrder ABCD = WordOrder::woABCD, CDAB = WordOrder::woCDAB, BADC = WordOrder::woBADC,
                    DCBA = WordOrder::woDCBA;
// The positions matter: EveryTypeInEveryOrder uses the same index here and in the four register
// columns of its table, so a change of order here needs the same change there. The other tests
// just walk through the array.
constexpr WordOrder kOrders[] = {ABCD, CDAB, BADC, DCBA};

// Labels a failure with its case, for example u16 CDAB "42". The text goes in as it is, so control
// characters of a case reach the test output unescaped.
std::string Trace(ValueType type, WordOrder order, const std::string& text) {
    return std::string(ValueTypeName(type)) + " " + WordOrderName(order) + " \"" + text + "\"";
}

// A type's register count is checked along with its name. Text has the count 0 because its length
// depends on the value, so code that sizes a buffer from RegistersOf must treat it separately.
TEST(RegisterValueNames, BothWaysInAnyCaseAndNothingElse) {
    const struct {
        ValueType type;
        const char* name;
        const char* otherCase;
        int registers;
    } types[] = {
        {U16, "u16", "U16", 1}, {S16, "s16", "S16", 1}, {Hex, "hex", "HeX", 1},
        {Bin, "bin", "BIN", 1}, {U32, "u32", "U32", 2}, {S32, "s32", "S32", 2},
        {F32, "f32", "F32", 2}, {U64, "u64", "U64", 4}, {F64, "f64", "F64", 4},
        {Str, "str", "Str", 0},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.name);
        EXPECT_STREQ(ValueTypeName(t.type), t.name);
        EXPECT_EQ(ParseValueType(t.name), t.type);
        EXPECT_EQ(ParseValueType(t.otherCase), t.type);
        EXPECT_EQ(RegistersOf(t.type), t.registers);
    }
    const struct {
        WordOrder order;
        const char* name;
        const char* otherCase;
    } orders[] = {{ABCD, "ABCD", "abcd"},
                  {CDAB, "CDAB", "cdAB"},
                  {BADC, "BADC", "badc"},
                  {DCBA, "DCBA", "Dcba"}};
    for (const auto& o : orders) {
        SCOPED_TRACE(o.name);
        EXPECT_STREQ(WordOrderName(o.order), o.name);
        EXPECT_EQ(ParseWordOrder(o.name), o.order);
        EXPECT_EQ(ParseWordOrder(o.otherCase), o.order);
    }
    // A name must match as a whole. Blanks around it are not trimmed here, although EncodeValue
    // does trim them around a number, and the name of a word order is not accepted as a type.
    for (const char* unknown : {"", "u8", "s64", " u16", "f32 ", "u 16", "string", "ABCD"}) {
        EXPECT_EQ(ParseValueType(unknown), std::nullopt) << unknown;
    }
    // ABDC has the right four letters but is not one of the four known orders, so checking the
    // letters alone would not be enough.
    for (const char* unknown : {"", "ABC", "ABCDE", "ABDC", " ABCD", "u16"}) {
        EXPECT_EQ(ParseWordOrder(unknown), std::nullopt) << unknown;
    }
}

// One value of each type whose bytes all differ, in the registers of each
// order (ABCD, CDAB, BADC, DCBA): encoding the text gives them and decoding
// them gives the text.
TEST(RegisterValue, EveryTypeInEveryOrder) {
    // For one register CDAB equals ABCD and DCBA equals BADC, since there are no registers to
    // exchange and only the byte swap shows. For four registers CDAB reverses the whole row,
    // 0x0102 … 0x0708 becoming 0x0708 … 0x0102; it does not swap neighbouring pairs. DCBA does
    // both, which reverses all eight bytes.
    const struct {
        ValueType type;
        const char* text;
        Registers registers[4];
    } cases[] = {
        {U16, "4660", {{0x1234}, {0x1234}, {0x3412}, {0x3412}}},
        {S16, "-292", {{0xFEDC}, {0xFEDC}, {0xDCFE}, {0xDCFE}}},
        {Hex, "0xA1B2", {{0xA1B2}, {0xA1B2}, {0xB2A1}, {0xB2A1}}},
        {Bin, "1100 0011 0101 1010", {{0xC35A}, {0xC35A}, {0x5AC3}, {0x5AC3}}},
        {U32,
         "305419896",  // 0x12345678
         {{0x1234, 0x5678}, {0x5678, 0x1234}, {0x3412, 0x7856}, {0x7856, 0x3412}}},
        {S32,
         "-19088744",  // 0xFEDCBA98
         {{0xFEDC, 0xBA98}, {0xBA98, 0xFEDC}, {0xDCFE, 0x98BA}, {0x98BA, 0xDCFE}}},
        {F32,
         "-123.456",  // 0xC2F6E979
         {{0xC2F6, 0xE979}, {0xE979, 0xC2F6}, {0xF6C2, 0x79E9}, {0x79E9, 0xF6C2}}},
        {U64,
         "72623859790382856",  // 0x0102030405060708
         {{0x0102, 0x0304, 0x0506, 0x0708},
          {0x0708, 0x0506, 0x0304, 0x0102},
          {0x0201, 0x0403, 0x0605, 0x0807},
          {0x0807, 0x0605, 0x0403, 0x0201}}},
        {F64,
         "-1.23456789e-05",  // 0xBEE9E409301B5A02
         {{0xBEE9, 0xE409, 0x301B, 0x5A02},
          {0x5A02, 0x301B, 0xE409, 0xBEE9},
          {0xE9BE, 0x09E4, 0x1B30, 0x025A},
          {0x025A, 0x1B30, 0x09E4, 0xE9BE}}},
        // Text keeps its registers in address order; only the bytes turn.
        {Str, "Hi!", {{0x4869, 0x2100}, {0x4869, 0x2100}, {0x6948, 0x0021}, {0x6948, 0x0021}}},
    };
    // The texts are written exactly as decoding words them, such as the groups of four binary
    // digits and the two-digit exponent in -1.23456789e-05. This lets one string be the input of
    // encoding and the expected result of decoding.
    for (const auto& c : cases) {
        for (int o = 0; o < 4; ++o) {
            SCOPED_TRACE(Trace(c.type, kOrders[o], c.text));
            const EncodedValue encoded = EncodeValue(c.type, kOrders[o], c.text);
            EXPECT_EQ(encoded.error, "");
            EXPECT_EQ(encoded.registers, c.registers[o]);
            EXPECT_EQ(DecodeValue(c.type, kOrders[o], c.registers[o]), c.text);
        }
    }
}

TEST(RegisterValue, DecodesExtremesSpecialValuesAndText) {
    // The word order is undone before the bits are read. BADC turns 0x0080 into 0x8000, which is
    // -32768 as s16. DCBA turns 0x0100, 0x807F into 0x7F80, 0x0001: an exponent of all ones with a
    // nonzero fraction, hence NaN. In the text cases a backslash byte comes out as a single
    // backslash, so decoded text can look the same for an escaped byte and for those characters
    // typed out.
    const struct {
        ValueType type;
        WordOrder order;
        Registers registers;
        const char* text;
    } cases[] = {
        {U16, ABCD, {0xFFFF}, "65535"},
        {S16, ABCD, {0xFFFF}, "-1"},
        {S16, ABCD, {0x8000}, "-32768"},
        {S16, BADC, {0x0080}, "-32768"},
        {Hex, ABCD, {0x000F}, "0x000F"},
        {Bin, ABCD, {0x0005}, "0000 0000 0000 0101"},
        {Bin, ABCD, {0xFFFF}, "1111 1111 1111 1111"},
        {U32, CDAB, {0xFFFF, 0xFFFF}, "4294967295"},
        {S32, ABCD, {0x8000, 0x0000}, "-2147483648"},
        {S32, CDAB, {0xFFFF, 0xFFFF}, "-1"},
        {U64, DCBA, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, "18446744073709551615"},
        // Registers after the ones a type spans are not read.
        {U16, ABCD, {0x0001, 0xFFFF}, "1"},
        {U32, CDAB, {0x0001, 0x0000, 0xFFFF}, "1"},
        // Floats: the shortest text that reads back, every NaN alike.
        {F32, ABCD, {0x3DCC, 0xCCCD}, "0.1"},
        {F32, ABCD, {0x8000, 0x0000}, "-0"},
        {F32, ABCD, {0x0000, 0x0001}, "1e-45"},
        {F32, ABCD, {0x7F80, 0x0000}, "inf"},
        {F32, CDAB, {0x0000, 0xFF80}, "-inf"},
        {F32, ABCD, {0x7FC0, 0x0000}, "nan"},
        {F32, ABCD, {0xFFC0, 0x0000}, "nan"},  // negative
        {F32, DCBA, {0x0100, 0x807F}, "nan"},  // signalling, a payload
        {F64, ABCD, {0x3FB9, 0x9999, 0x9999, 0x999A}, "0.1"},
        {F64, ABCD, {0x4415, 0xAF1D, 0x78B5, 0x8C40}, "1e+20"},
        {F64, ABCD, {0x7FF0, 0x0000, 0x0000, 0x0000}, "inf"},
        {F64, BADC, {0xF0FF, 0x0000, 0x0000, 0x0000}, "-inf"},
        {F64, ABCD, {0x7FF8, 0x0000, 0x0000, 0x0000}, "nan"},
        {F64, CDAB, {0x0001, 0x0000, 0x0000, 0xFFF0}, "nan"},
        // Text: a NUL ends it, wherever it is; other bytes outside
        // 0x20..0x7E are escaped.
        {Str, ABCD, {}, ""},
        {Str, ABCD, {0x0000, 0x4142}, ""},
        {Str, ABCD, {0x4142, 0x4300}, "ABC"},
        {Str, ABCD, {0x4142, 0x0000, 0x0000}, "AB"},
        {Str, ABCD, {0x4100, 0x4243}, "A"},
        {Str, BADC, {0x0041, 0x4342}, "A"},
        {Str, ABCD, {0x411B, 0x7F42, 0xD09F, 0x805C}, "A\\x1b\\x7fB\\xd0\\x9f\\x80\\"},
        {Str, DCBA, {0x0141, 0x7E20}, "A\\x01 ~"},
        // A right-to-left override (U+202E) and a line separator (U+2028)
        // in UTF-8 show as their bytes, not as what they do.
        {Str, ABCD, {0x41E2, 0x80AE, 0x42E2, 0x80A8}, "A\\xe2\\x80\\xaeB\\xe2\\x80\\xa8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Trace(c.type, c.order, c.text));
        // DecodeValue gives an optional, so a failed decode does not pass as empty text: the text
        // case without registers expects a value that is an empty string.
        EXPECT_EQ(DecodeValue(c.type, c.order, c.registers), c.text);
    }
}

TEST(RegisterValue, DecodingFewerRegistersThanTheTypeSpansFails) {
    const Registers three = {1, 2, 3};
    // Each multi-register type is tried one register short, and the one-register types with
    // nothing. Text is not in the table because it has no minimum: zero registers decode to an
    // empty string.
    const struct {
        ValueType type;
        size_t count;
    } cases[] = {{U16, 0}, {S16, 0}, {Hex, 0}, {Bin, 0}, {U32, 1},
                 {S32, 1}, {F32, 1}, {U64, 3}, {F64, 3}, {F64, 0}};
    for (const auto& c : cases) {
        for (WordOrder order : kOrders) {
            SCOPED_TRACE(Trace(c.type, order, std::to_string(c.count)));
            // The result must be no value at all, in whichever order the registers come, rather
            // than a number built from the registers that are there.
            EXPECT_EQ(DecodeValue(c.type, order, std::span(three).first(c.count)), std::nullopt);
        }
    }
}

// What an engineer may type besides the texts decoding gives: blanks, a
// plus sign, hex bits in every numeric type, decimal in hex, short binary,
// the float forms; text with its blanks, odd lengths and any bytes.
TEST(RegisterValue, EncodesTheFormsTypingTakes) {
    // Hex gives the bits of the value before the word order is applied. So 0x2a as u16 in BADC is
    // 0x002A with its bytes turned, 0x2A00; 0x3F800000 as f32 is 1.0 and not the integer of that
    // size. The text is a std::string because one case holds a NUL in the middle, which a C string
    // would cut off. A maxRegisters of 0 sets no limit, and a larger one is a ceiling and not a
    // length to fill: AB with 4 still gives one register.
    const struct {
        ValueType type;
        WordOrder order;
        std::string text;
        int maxRegisters;
        Registers registers;
    } cases[] = {
        {U16, ABCD, " \t42\r\n", 0, {42}},
        {U16, ABCD, "+42", 0, {42}},
        {U16, ABCD, "007", 0, {7}},
        {U16, ABCD, "-0", 0, {0}},
        {U16, BADC, "0x2a", 0, {0x2A00}},
        {U16, ABCD, "0XfFfF", 0, {0xFFFF}},
        {S16, ABCD, "-32768", 0, {0x8000}},
        {S16, ABCD, "0xFFFF", 0, {0xFFFF}},  // the bits: -1
        {Hex, ABCD, "65535", 0, {0xFFFF}},
        {Hex, ABCD, "0x00ff", 0, {0x00FF}},
        {Bin, ABCD, "101", 0, {0x0005}},
        {Bin, ABCD, "1111000010100101", 0, {0xF0A5}},
        {Bin, ABCD, "  1 1\t0  ", 0, {0x0006}},
        {Bin, ABCD, "0x8001", 0, {0x8001}},
        {U32, CDAB, "0x12345678", 0, {0x5678, 0x1234}},
        {S32, ABCD, "-2147483648", 0, {0x8000, 0x0000}},
        {S32, ABCD, "0xFFFFFFFE", 0, {0xFFFF, 0xFFFE}},
        {U64, ABCD, "18446744073709551615", 0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {U64, ABCD, "0x1", 0, {0, 0, 0, 1}},
        {F32, ABCD, "1", 0, {0x3F80, 0x0000}},
        {F32, ABCD, "+1.0e0", 0, {0x3F80, 0x0000}},
        {F32, ABCD, ".5", 0, {0x3F00, 0x0000}},
        {F32, ABCD, "1E3", 0, {0x447A, 0x0000}},
        {F32, ABCD, "0.1", 0, {0x3DCC, 0xCCCD}},  // rounded to the nearest float
        {F32, ABCD, "3.4028235e38", 0, {0x7F7F, 0xFFFF}},
        {F32, ABCD, "-1e-45", 0, {0x8000, 0x0001}},
        {F32, ABCD, "inf", 0, {0x7F80, 0x0000}},
        {F32, DCBA, "-INF", 0, {0x0000, 0x80FF}},
        {F32, ABCD, "+Infinity", 0, {0x7F80, 0x0000}},
        {F32, ABCD, "0x3F800000", 0, {0x3F80, 0x0000}},
        {F64, ABCD, "1", 0, {0x3FF0, 0, 0, 0}},
        {F64, ABCD, "-2.5E-1", 0, {0xBFD0, 0, 0, 0}},
        {F64, ABCD, "1e+20", 0, {0x4415, 0xAF1D, 0x78B5, 0x8C40}},
        {F64, ABCD, "1e39", 0, {0x4807, 0x8287, 0xF49C, 0x4A1D}},  // beyond f32, not f64
        {F64, ABCD, "-inf", 0, {0xFFF0, 0, 0, 0}},
        {F64, CDAB, "Inf", 0, {0, 0, 0, 0x7FF0}},
        // Text: its own blanks, a NUL byte after an odd count, bytes as
        // they are (no escapes read), at most the registers given.
        {Str, ABCD, " a ", 0, {0x2061, 0x2000}},
        {Str, BADC, "A", 0, {0x0041}},
        {Str, ABCD, std::string("A\0B\x1b", 4), 0, {0x4100, 0x421B}},
        {Str, ABCD, "\\x01", 0, {0x5C78, 0x3031}},
        {Str, ABCD, "\xD0\x9F", 0, {0xD09F}},
        {Str, ABCD, "ABCD", 2, {0x4142, 0x4344}},
        {Str, ABCD, "ABC", 2, {0x4142, 0x4300}},
        {Str, ABCD, "AB", 4, {0x4142}},
    };
    // 3.4028235e38 lies slightly above the largest float but rounds down to it, so it is accepted
    // as 0x7F7F, 0xFFFF. The refusal table has 3.4028236e38, which is past the halfway point and
    // no longer fits.
    for (const auto& c : cases) {
        SCOPED_TRACE(Trace(c.type, c.order, c.text));
        const EncodedValue encoded = EncodeValue(c.type, c.order, c.text, c.maxRegisters);
        EXPECT_TRUE(encoded.ok());
        EXPECT_EQ(encoded.error, "");
        EXPECT_EQ(encoded.registers, c.registers);
    }
}

// NaN has many encodings; whichever is written must read as NaN.
TEST(RegisterValue, EncodesNaN) {
    // The registers are not compared with fixed values; they are put back together and tested with
    // isnan. The hex form goes through the same check, as it can name a NaN with a payload.
    for (const char* text : {"nan", "NaN", "-nan", " NAN ", "0x7FC00001"}) {
        SCOPED_TRACE(text);
        const EncodedValue single = EncodeValue(F32, ABCD, text);
        // Stops the test before the indexing below, which would read past the end of an empty
        // result if the text had been refused.
        ASSERT_EQ(single.registers.size(), 2u) << single.error;
        // The order is ABCD, so the first register holds the upper 16 bits: 0x7FC0, 0x0001 gives
        // 0x7FC00001.
        const uint32_t bits = uint32_t{single.registers[0]} << 16 | single.registers[1];
        float f;
        // Copying the bytes reads the bit pattern as a float without breaking the aliasing rules;
        // a cast of the integer would convert its numeric value instead.
        std::memcpy(&f, &bits, sizeof f);
        EXPECT_TRUE(std::isnan(f));
    }
    for (const char* text : {"nan", "-NaN", "0x7FF0000000000001"}) {
        SCOPED_TRACE(text);
        const EncodedValue dbl = EncodeValue(F64, ABCD, text);
        ASSERT_EQ(dbl.registers.size(), 4u) << dbl.error;
        uint64_t bits = 0;
        // Each step moves the earlier registers up by 16 bits, so after four steps the first one
        // is at the top.
        for (uint16_t word : dbl.registers) bits = bits << 16 | word;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        EXPECT_TRUE(std::isnan(d));
    }
}

TEST(RegisterValue, RefusesWithAReason) {
    // A refusal quotes the text without its outer blanks and with control characters escaped, so "
    // -1 " is shown as -1. The range follows the form that was typed: s16 names -32768…32767 for a
    // decimal number but 0…0xFFFF for hex, where the bits count. A sign before hex makes it no
    // number at all. Float limits apply to the magnitude at both ends: 1e-50 is refused rather
    // than written as zero. Empty text is refused too, although decoding can produce it.
    const struct {
        ValueType type;
        std::string text;
        int maxRegisters;
        const char* error;
    } cases[] = {
        {U16, "", 0, "пустое значение"},
        {F64, " \t ", 0, "пустое значение"},
        // Ranges, decimal.
        {U16, "70000", 0, "«70000» не помещается в u16 (0…65535)"},
        {U16, " -1 ", 0, "«-1» не помещается в u16 (0…65535)"},
        {S16, "32768", 0, "«32768» не помещается в s16 (-32768…32767)"},
        {S16, "-32769", 0, "«-32769» не помещается в s16 (-32768…32767)"},
        {Hex, "65536", 0, "«65536» не помещается в hex (0…65535)"},
        {U32, "4294967296", 0, "«4294967296» не помещается в u32 (0…4294967295)"},
        {S32, "2147483648", 0, "«2147483648» не помещается в s32 (-2147483648…2147483647)"},
        {S32, "-2147483649", 0, "«-2147483649» не помещается в s32 (-2147483648…2147483647)"},
        {U64, "18446744073709551616", 0,
         "«18446744073709551616» не помещается в u64 (0…18446744073709551615)"},
        {U64, "-1", 0, "«-1» не помещается в u64 (0…18446744073709551615)"},
        {F32, "1e39", 0, "«1e39» не помещается в f32 (по модулю 1e-45…3.4028235e+38)"},
        {F32, "-3.4028236e38", 0,
         "«-3.4028236e38» не помещается в f32 (по модулю 1e-45…3.4028235e+38)"},
        {F32, "1e-50", 0, "«1e-50» не помещается в f32 (по модулю 1e-45…3.4028235e+38)"},
        {F64, "1e309", 0, "«1e309» не помещается в f64 (по модулю 5e-324…1.7976931348623157e+308)"},
        {F64, "-1e-400", 0,
         "«-1e-400» не помещается в f64 (по модулю 5e-324…1.7976931348623157e+308)"},
        {Bin, "1 0000 0000 0000 0000", 0,
         "«1 0000 0000 0000 0000» не помещается в bin (16 разрядов)"},
        // Ranges, hex bits.
        {Hex, "0x10000", 0, "«0x10000» не помещается в hex (0…0xFFFF)"},
        {S16, "0x1FFFF", 0, "«0x1FFFF» не помещается в s16 (0…0xFFFF)"},
        {Bin, "0x10000", 0, "«0x10000» не помещается в bin (0…0xFFFF)"},
        {F32, "0x100000000", 0, "«0x100000000» не помещается в f32 (0…0xFFFFFFFF)"},
        {U64, "0x10000000000000000", 0,
         "«0x10000000000000000» не помещается в u64 (0…0xFFFFFFFFFFFFFFFF)"},
        // Not numbers of the type.
        {U16, "abc", 0, "«abc» — не целое число"},
        {U16, "1.5", 0, "«1.5» — не целое число"},
        {U32, "1e3", 0, "«1e3» — не целое число"},
        {S16, "12a", 0, "«12a» — не целое число"},
        {S16, "+-1", 0, "«+-1» — не целое число"},
        {S32, "--1", 0, "«--1» — не целое число"},
        {S32, "-", 0, "«-» — не целое число"},
        {U16, "1 2", 0, "«1 2» — не целое число"},
        {U16, "0x", 0, "«0x» — не целое число"},
        {Hex, "0xG1", 0, "«0xG1» — не целое число"},
        {S16, "-0x1", 0, "«-0x1» — не целое число"},
        {U64, "0x-1", 0, "«0x-1» — не целое число"},
        {U16, "1\x1b", 0, "«1\\x1b» — не целое число"},
        {Bin, "102", 0, "«102» — не двоичное число"},
        {Bin, "0b101", 0, "«0b101» — не двоичное число"},
        {F32, "abc", 0, "«abc» — не число"},
        {F32, "1,5", 0, "«1,5» — не число"},
        {F32, "1.2.3", 0, "«1.2.3» — не число"},
        {F64, "1e", 0, "«1e» — не число"},
        {F64, "nanx", 0, "«nanx» — не число"},
        {F64, "+-1", 0, "«+-1» — не число"},
        {F64, "0x1p3", 0, "«0x1p3» — не число"},
        // Text.
        {Str, "", 0, "пустой текст"},
        {Str, "ABCDE", 2, "текст длиннее 4 байт (регистров: 2)"},
        {Str, "ABCDEFGHI", 4, "текст длиннее 8 байт (регистров: 4)"},
    };
    for (const auto& c : cases) {
        // The word order must have no influence on a refusal: the same sentence is expected in all
        // four.
        for (WordOrder order : kOrders) {
            SCOPED_TRACE(Trace(c.type, order, c.text));
            const EncodedValue encoded = EncodeValue(c.type, order, c.text, c.maxRegisters);
            EXPECT_FALSE(encoded.ok());
            EXPECT_EQ(encoded.error, c.error);
            // A caller that looked at the registers alone must find nothing to write, not the part
            // that was converted before the error.
            EXPECT_TRUE(encoded.registers.empty());
        }
    }
}

// The extremes and special values of every type come back as they went, in
// every order; and registers read as text are written back unchanged.
TEST(RegisterValue, RoundTripsEveryTypeInEveryOrder) {
    // These texts too must be in the form decoding gives, so 1e+100 keeps its plus sign. The float
    // rows hold the smallest subnormal, the smallest normal and the largest magnitude, and -0,
    // whose sign sits in a single bit that a comparison of numbers would miss. The text odd has
    // three bytes, so it is padded with a NUL that decoding must drop again; ~ and the blank are
    // the two ends of the range shown unescaped.
    const struct {
        ValueType type;
        std::vector<std::string> texts;
    } cases[] = {
        {U16, {"0", "1", "65535"}},
        {S16, {"-32768", "-1", "0", "32767"}},
        {Hex, {"0x0000", "0x8001", "0xFFFF"}},
        {Bin, {"0000 0000 0000 0000", "1000 0000 0000 0001", "1111 1111 1111 1111"}},
        {U32, {"0", "65536", "4294967295"}},
        {S32, {"-2147483648", "-65536", "-1", "2147483647"}},
        {F32, {"0", "-0", "0.1", "-1.5", "1e-45", "1.1754944e-38", "3.4028235e+38", "inf", "-inf"}},
        {U64, {"0", "4294967296", "18446744073709551615"}},
        {F64,
         {"0", "-0", "0.1", "1e+100", "5e-324", "2.2250738585072014e-308",
          "-1.7976931348623157e+308", "inf", "-inf"}},
        {Str, {"x", "Modbus RTU", "odd", "~ !"}},
    };
    for (const auto& c : cases) {
        for (WordOrder order : kOrders) {
            for (const std::string& text : c.texts) {
                SCOPED_TRACE(Trace(c.type, order, text));
                const EncodedValue encoded = EncodeValue(c.type, order, text);
                EXPECT_EQ(encoded.error, "");
                // Text is left out because RegistersOf gives 0 for it, while even the
                // one-character text here takes a register.
                if (c.type != Str) {
                    EXPECT_EQ(encoded.registers.size(), static_cast<size_t>(RegistersOf(c.type)));
                }
                EXPECT_EQ(DecodeValue(c.type, order, encoded.registers), text);
            }
        }
    }
    // The other direction starts from bits instead of text. None of these patterns forms a NaN in
    // any of the four orders; 0xFF00, 0x00FF comes close, as its f32 exponent is 254 and not 255.
    // A new pattern must keep to this, because every NaN decodes to the same text and its exact
    // bits would not come back.
    const Registers patterns[] = {{0x0000, 0x0000, 0x0000, 0x0000},
                                  {0x8000, 0x0001, 0x7F7F, 0x1234},
                                  {0x00FF, 0xFF00, 0x5A5A, 0xA5A5}};
    // Text is not in this list, as it does not return every pattern: decoding ends at a NUL and
    // writes the byte 0x80 as four characters, which encoding would store as four bytes.
    for (ValueType type : {U16, S16, Hex, Bin, U32, S32, F32, U64, F64}) {
        for (WordOrder order : kOrders) {
            for (const Registers& pattern : patterns) {
                // Takes as many registers from the front as the type spans, so that the comparison
                // below is between rows of equal length.
                const Registers spanned(pattern.begin(), pattern.begin() + RegistersOf(type));
                const std::optional<std::string> text = DecodeValue(type, order, spanned);
                // Must come before the trace and the encoding, since both dereference the
                // optional.
                ASSERT_TRUE(text.has_value());
                SCOPED_TRACE(Trace(type, order, *text));
                // For floats this shows that the shortest text still identifies the exact bits,
                // not merely a nearby number.
                EXPECT_EQ(EncodeValue(type, order, *text).registers, spanned);
            }
        }
    }
}

}  // namespace
