// RegisterValue: holding registers as the typed values an engineer reads and
// types, and back.
//
// A value is a type (how many registers it spans and how their bits read)
// and a word order (how the value's bytes lie in those registers). Decoding
// takes the registers as the master returns them (host-order uint16_t, one
// per register, in address order) and gives the text to show; encoding
// takes the text the engineer typed and gives the registers to write, or a
// short Russian sentence the program can show as it is. Pure: no state, no
// locale (the decimal point is always '.').
//
// Word orders. The bytes of a value are named A, B, C, D, ... from the most
// significant. Modbus itself puts the most significant register first and
// each register's high byte first (ABCD); devices differ:
//
//   ABCD  the registers hold the value's words most significant first, each
//         register high byte first: as on the wire
//   CDAB  words in reverse order (least significant word first), bytes of
//         each word kept
//   BADC  words most significant first, the two bytes of each word swapped
//   DCBA  words in reverse order and bytes swapped: fully little-endian
//
// The same rules hold for 64-bit values (four words) and for one-register
// values, where ABCD and CDAB read alike and so do BADC and DCBA:
//
//   f32 1.0 = 0x3F800000            u64 0x0102030405060708
//   ABCD  3F80 0000                 0102 0304 0506 0708
//   CDAB  0000 3F80                 0708 0506 0304 0102
//   BADC  803F 0000                 0201 0403 0605 0807
//   DCBA  0000 803F                 0807 0605 0403 0201
//
//   u16 0x1234: ABCD, CDAB 1234; BADC, DCBA 3412
//
// Text (str) is a sequence of bytes, not a number: its registers follow one
// another in address order whatever the order, and only the byte order in a
// register applies: ABCD and CDAB put the first character in the high byte,
// BADC and DCBA in the low byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class ValueType : uint8_t {
    vtU16,  // unsigned 16-bit, decimal: "65535"
    vtS16,  // signed 16-bit (two's complement), decimal: "-1"
    vtHex,  // 16 bits in hex, "0x" and 4 upper-case digits: "0x00FF"
    vtBin,  // 16 bits in binary, groups of 4 from the high bit: "0000 0000 1111 1111"
    vtU32,  // unsigned 32-bit, decimal, 2 registers
    vtS32,  // signed 32-bit, decimal, 2 registers
    vtF32,  // IEEE 754 single precision, 2 registers
    vtU64,  // unsigned 64-bit, decimal, 4 registers
    vtF64,  // IEEE 754 double precision, 4 registers
    vtStr,  // text, two bytes per register
};

enum class WordOrder : uint8_t { woABCD, woCDAB, woBADC, woDCBA };

// Every type and every order in the order above: for lists to choose from.
inline constexpr ValueType kValueTypes[] = {
    ValueType::vtU16, ValueType::vtS16, ValueType::vtHex, ValueType::vtBin, ValueType::vtU32,
    ValueType::vtS32, ValueType::vtF32, ValueType::vtU64, ValueType::vtF64, ValueType::vtStr};
inline constexpr WordOrder kWordOrders[] = {WordOrder::woABCD, WordOrder::woCDAB, WordOrder::woBADC,
                                            WordOrder::woDCBA};

// The type's name: "u16", "s16", "hex", "bin", "u32", "s32", "f32", "u64",
// "f64", "str".
const char* ValueTypeName(ValueType type);
// The type a name names, in any case ("F32" too); std::nullopt for any other
// text (blanks around a name included).
std::optional<ValueType> ParseValueType(std::string_view name);

// The order's name: "ABCD", "CDAB", "BADC", "DCBA".
const char* WordOrderName(WordOrder order);
// The order a name names, in any case; std::nullopt for any other text.
std::optional<WordOrder> ParseWordOrder(std::string_view name);

// The registers a value of the type spans: 1 for u16, s16, hex and bin, 2
// for u32, s32 and f32, 4 for u64 and f64; 0 for str, whose length is the
// text's (encoding) or the registers given (decoding).
int RegistersOf(ValueType type);

// The text of the value in `registers` (see ValueType for the forms):
//   integers  decimal, a '-' before negative ones;
//   hex, bin  as above;
//   f32, f64  the shortest decimal text that reads back as the same value
//             ("0.1", "1e+20", "-0"); "nan" for every NaN (sign and
//             payload are not shown), "inf", "-inf";
//   str       the bytes of all the registers, up to the first NUL byte (so
//             trailing NULs are dropped and an inner one ends the text);
//             bytes 0x20..0x7E as they are, every other byte as "\xNN"
//             (two lower-case hex digits, as settings/PrintableText.h
//             escapes controls). A backslash passes as it is, so "\x01"
//             may be the escape or the four characters.
// A fixed-size type reads the first RegistersOf(type) registers and ignores
// any after them. std::nullopt when there are fewer (str takes any number,
// none included: "").
std::optional<std::string> DecodeValue(ValueType type, WordOrder order,
                                       std::span<const uint16_t> registers);

// What EncodeValue made of a text: the registers to write, or why there are
// none.
struct EncodedValue {
    std::vector<uint16_t> registers;  // empty on a failure
    std::string error;                // "" on success; a Russian sentence otherwise
    bool ok() const { return error.empty(); }
};

// The registers that hold the value `text` means, in `order`:
//   integers  (u16, s16, u32, s32, u64) decimal with an optional sign
//             ("+" or "-"), in the type's range; hex and bin take the range
//             of u16;
//   hex       decimal 0..65535 as well;
//   bin       binary digits 0 and 1, at most 16, blanks anywhere between
//             them ("1111 0000", "101" = 5);
//   f32, f64  decimal with optional fraction and exponent ("-1.5", ".5",
//             "1e-3", "2E+10"), "nan", "inf", "infinity", each with an
//             optional sign, in any case; the value is rounded to the
//             nearest of the type. A value whose magnitude exceeds the
//             type's largest, or is too small to round to anything but 0
//             (f32 "1e-50"), is an error, not an infinity or a 0;
//   "0x..."   in every type but str: the value's bits in hex, at most as
//             many as the type has, no sign ("0xFFFF" is -1 for s16,
//             "0x3F800000" is 1.0 for f32);
//   str       the text's bytes as they are (no escapes are read), a NUL
//             byte added when their count is odd; at most `maxRegisters`
//             registers when that is above 0 (shorter text gives fewer
//             registers, not padding); an empty text is an error.
// ASCII white space around a number is dropped (TrimWhiteSpace, Blanks.h);
// around a text (str) it is part of it. On a failure `registers` is empty and `error`
// says why, quoting the text: "пустое значение", "«abc» — не целое число",
// "«x» — не число", "«102» — не двоичное число", "«70000» не помещается в
// u16 (0…65535)", "«0x10000» не помещается в u16 (0…0xFFFF)", "«1e39» не
// помещается в f32 (по модулю 1e-45…3.4028235e+38)", "пустой текст",
// "текст длиннее 8 байт (регистров: 4)".
EncodedValue EncodeValue(ValueType type, WordOrder order, std::string_view text,
                         int maxRegisters = 0);
