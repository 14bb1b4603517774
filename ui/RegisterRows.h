// RegisterRows: the rows of the register window's table, a value per row.
//
// The rows cover the block last asked for: a row per bit, or per value of
// the type chosen for its first register (u16 unless chosen otherwise); a
// multi-register type spans the registers after it, a text all up to the
// block's end. The chosen types and orders are kept by address, so the rows
// are rebuilt from the block and the formats alike, and a row that stays
// keeps its last value. A read fills the rows' words and values; a row
// changed when a word it covers did.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modbus/RegisterValue.h"
#include "operations/RegisterSession.h"

// One row of the table: a value of `type` at `address`.
struct RegisterRow {
    uint16_t address = 0;
    int registers = 1;  // registers (or bits) it spans
    ValueType type = ValueType::vtU16;
    WordOrder order = WordOrder::woABCD;
    std::vector<uint16_t> raw;  // the words (bits) last read; empty before
    std::string value;          // their text
    std::optional<std::chrono::system_clock::time_point> changed;
};

// The words in hex, "00FF 1234"; a bit as "0" or "1".
std::string HexWords(std::span<const uint16_t> words, bool bits);
// The local time of `at`: "13:45:01", or with `date` "2026-12-17 13:45:01".
std::string ClockText(std::chrono::system_clock::time_point at, bool date = false);
// The number a value's text stands for, for the trend; NaN for none.
double NumberOf(ValueType type, const std::string& text);

class RegisterRows {
public:
    const RegisterBlock& Block() const { return block_; }
    bool Bits() const { return IsBitTable(block_.table); }
    const std::vector<RegisterRow>& Rows() const { return rows_; }

    // Rows for `block`; another device or table forgets the formats and the
    // values of the old one.
    void SetBlock(const RegisterBlock& block);
    // Chooses `type` and `order` for the row at `index`, which then spans
    // the registers after it (their own formats are dropped); the words read
    // last decode at once. The sentence why not, when the value would run
    // past the block's end; "" when done or nothing changed.
    std::string SetFormat(size_t index, ValueType type, WordOrder order);
    // The block's values read at `at`: the rows whose words changed get that
    // time (the first read sets every row's).
    void Fill(std::span<const uint16_t> values, std::chrono::system_clock::time_point at);

    // A row's cells, in the table's column order; `trendPlace` is its place
    // on the trend, 0 for none.
    std::vector<std::string> Cells(size_t index, int trendPlace) const;
    // How the trend names a row: "адрес 12 (f32)".
    std::string TrendLabel(const RegisterRow& row) const;
    // The value of a row for the trend.
    double TrendValue(const RegisterRow& row) const;
    // The table as CSV, a line per row under the heading.
    std::string Csv() const;

private:
    void Rebuild();

    RegisterBlock block_{1, rtHolding, 0, 10};
    std::map<uint16_t, std::pair<ValueType, WordOrder>> formats_;  // by address
    std::vector<RegisterRow> rows_;
};
