/*
 * Turns a block of registers or bits into table rows and renders them as cells, trend points and
 * CSV. SetBlock and SetFormat change what the rows cover and call Rebuild, which walks the block
 * by address and carries over the values of rows that stayed the same. Fill then deals the words
 * of a read out to the rows in order, so the values must belong to the block set last. Cells,
 * TrendValue and Csv only read the result.
 */
#include "ui/RegisterRows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "operations/CsvText.h"
#include "ui/Numbers.h"

std::string HexWords(std::span<const uint16_t> words, bool bits) {
    // A bit row holds one word at most, so the first is the whole value; before the first read the
    // text is empty.
    if (bits) return words.empty() ? "" : std::to_string(words[0]);
    std::string text;
    for (const uint16_t word : words) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(word));
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}

std::string ClockText(std::chrono::system_clock::time_point at, bool date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    // One thread: the shared result of localtime is safe here.
    const std::tm* local = std::localtime(&t);
    // Starts empty so that a time localtime cannot convert gives "".
    char text[32] = "";
    if (local) std::strftime(text, sizeof text, date ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", local);
    return text;
}

// Works from the shown text, not the words, so byte order is already settled; an unread row's
// empty text gives NaN.
double NumberOf(ValueType type, const std::string& text) {
    if (text.empty()) return std::nan("");
    switch (type) {
        case ValueType::vtStr:
            return std::nan("");
        case ValueType::vtHex:
            return static_cast<double>(std::strtoul(text.c_str(), nullptr, 16));
        case ValueType::vtBin: {
            // Only the binary digits are kept, as strtoul would stop at a separator: "0000 0101"
            // gives 5, not 0.
            std::string digits;
            for (const char c : text)
                if (c == '0' || c == '1') digits += c;
            return static_cast<double>(std::strtoul(digits.c_str(), nullptr, 2));
        }
        default:
            return DecimalOf(text);
    }
}

void RegisterRows::SetBlock(const RegisterBlock& block) {
    if (block.slave != block_.slave || block.table != block_.table) {
        // Another device or table: nothing of the old one applies.
        formats_.clear();
        // Rebuild matches old rows by address and format alone, so rows left here would lend their
        // values to another device.
        rows_.clear();
    }
    block_ = block;
    Rebuild();
}

void RegisterRows::Rebuild() {
    std::vector<RegisterRow> rows;
    const bool bits = Bits();
    // Exclusive, and an int: a block ending at register 65535 has the end 65536, which uint16_t
    // cannot hold.
    const int end = block_.first + block_.count;
    for (int address = block_.first; address < end;) {
        RegisterRow row;
        row.address = static_cast<uint16_t>(address);
        if (!bits) {
            const auto format = formats_.find(row.address);
            if (format != formats_.end()) {
                row.type = format->second.first;
                row.order = format->second.second;
            }
            const int wanted = row.type == ValueType::vtStr ? end - address : RegistersOf(row.type);
            if (wanted > end - address) {
                // The value would run past the block: shown as u16 until the
                // block covers it.
                row.type = ValueType::vtU16;
                // Only the row falls back; the entry in formats_ stays, so the chosen type returns
                // when the block grows.
                row.order = WordOrder::woABCD;
            }
            row.registers = row.type == ValueType::vtStr ? end - address : RegistersOf(row.type);
        }
        // The last values of the words the row still covers are kept.
        for (const RegisterRow& old : rows_) {
            // The span is compared too: a text row whose block end moved starts empty instead of
            // keeping words of the old length.
            if (old.address == row.address && old.registers == row.registers &&
                old.type == row.type && old.order == row.order) {
                row.raw = old.raw;
                row.value = old.value;
                row.changed = old.changed;
            }
        }
        // The walk skips the covered registers. With a two-register type at 1, a block of 0..4
        // gives rows at 0, 1, 3 and 4.
        address += row.registers;
        rows.push_back(std::move(row));
    }
    rows_ = std::move(rows);
}

std::string RegisterRows::SetFormat(size_t index, ValueType type, WordOrder order) {
    if (index >= rows_.size() || Bits()) return {};
    const RegisterRow& row = rows_[index];
    if (type == row.type && order == row.order) return {};
    const uint16_t address = row.address;
    const int end = block_.first + block_.count;
    // A text needs just one register, as it takes whatever is left. In a block of 0..9 a
    // two-register type fits at 8, but at 9 it is refused (9 + 2 > 10), before any format is
    // touched.
    const int wanted = type == ValueType::vtStr ? 1 : RegistersOf(type);
    if (address + wanted > end) {
        return std::string(ValueTypeName(type)) + " по адресу " + std::to_string(address) +
               " выходит за конец блока";
    }
    formats_[address] = {type, order};
    // A value now spanning the registers after it takes their rows: their
    // own types are dropped.
    const int span = type == ValueType::vtStr ? end - address : wanted;
    for (int covered = address + 1; covered < address + span; ++covered)
        formats_.erase(static_cast<uint16_t>(covered));
    // The registers read last decode at once in the new type; a row changed
    // when the last of the words it now covers did.
    std::vector<uint16_t> words;
    std::map<uint16_t, std::chrono::system_clock::time_point> changed;
    for (const RegisterRow& r : rows_) {
        words.insert(words.end(), r.raw.begin(), r.raw.end());
        if (r.changed) changed[r.address] = *r.changed;
    }
    // Words are dealt out by position below, which works only if every row has been read.
    // Otherwise, say after the block grew, the changed rows stay empty until the next read.
    const bool whole = words.size() == block_.count;
    // Has to follow the gathering above, since it replaces rows_ and drops the words of rows whose
    // format changed.
    Rebuild();
    if (whole) {
        size_t at = 0;
        for (RegisterRow& r : rows_) {
            const auto from = words.begin() + static_cast<std::ptrdiff_t>(at);
            r.raw.assign(from, from + r.registers);
            r.value = DecodeValue(r.type, r.order, r.raw).value_or("");
            // Takes the latest time stored within the row's span: rows 4 and 5 changed at 13:45:01
            // and 13:45:07 merge into one changed at 13:45:07.
            for (auto c = changed.lower_bound(r.address);
                 c != changed.end() && c->first < r.address + r.registers; ++c)
                r.changed = r.changed ? std::max(*r.changed, c->second) : c->second;
            at += static_cast<size_t>(r.registers);
        }
    }
    return {};
}

// An empty raw counts as a change, so the first read stamps each row it reaches.
void RegisterRows::Fill(std::span<const uint16_t> values, std::chrono::system_clock::time_point at) {
    size_t next = 0;
    for (RegisterRow& row : rows_) {
        // A row the values cover only in part keeps its old contents, as do the rows after it.
        if (next + static_cast<size_t>(row.registers) > values.size()) break;
        const auto from = values.begin() + static_cast<std::ptrdiff_t>(next);
        std::vector<uint16_t> raw(from, from + row.registers);
        next += static_cast<size_t>(row.registers);
        std::string value = Bits() ? std::to_string(raw[0] ? 1 : 0)
                                   : DecodeValue(row.type, row.order, raw).value_or("");
        // The first read sets the values; only a later one changes them.
        if (row.raw.empty() || raw != row.raw) row.changed = at;
        row.raw = std::move(raw);
        row.value = std::move(value);
    }
}

// The index is not checked and must be below Rows().size(). The word order is shown only where
// several registers make up a number.
std::vector<std::string> RegisterRows::Cells(size_t index, int trendPlace) const {
    const RegisterRow& row = rows_[index];
    const bool bits = Bits();
    const std::string type =
        bits ? "бит"
             : std::string(ValueTypeName(row.type)) +
                   (row.registers > 1 && row.type != ValueType::vtStr
                        ? std::string(" ") + WordOrderName(row.order)
                        : "");
    return {std::to_string(row.address),
            HexWords(row.raw, bits),
            type,
            row.value,
            row.changed ? ClockText(*row.changed) : "",
            trendPlace > 0 ? std::to_string(trendPlace) : ""};
}

std::string RegisterRows::TrendLabel(const RegisterRow& row) const {
    return "адрес " + std::to_string(row.address) + " (" +
           (Bits() ? std::string("бит") : std::string(ValueTypeName(row.type))) + ")";
}

// A bit is plotted from its raw word, a register value from its text; unread rows and texts give
// NaN.
double RegisterRows::TrendValue(const RegisterRow& row) const {
    if (Bits()) return row.raw.empty() ? std::nan("") : row.raw[0];
    return NumberOf(row.type, row.value);
}

// Unread rows are written too, with empty words, value and time. Bit rows leave the order empty
// but keep its comma, so the columns stay aligned.
std::string RegisterRows::Csv() const {
    std::string text = "slave,table,address,words,type,order,value,changed\n";
    const bool bits = Bits();
    for (const RegisterRow& row : rows_) {
        std::string changed;
        if (row.changed) changed = ClockText(*row.changed, true);
        text += std::to_string(block_.slave) + "," + RegisterTableName(block_.table) + "," +
                std::to_string(row.address) + "," + CsvField(HexWords(row.raw, bits)) + "," +
                (bits ? "bit" : ValueTypeName(row.type)) + "," +
                (bits ? "" : WordOrderName(row.order)) + "," + CsvField(row.value) + "," +
                changed + "\n";
    }
    return text;
}
