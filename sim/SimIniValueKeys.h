// SimIniValueKeys: the value keys of a device section of the simulator's
// config file (holding_values, input_f32, coil_values, holding_text, ...),
// read into the items they give; for the files that read the file.
//
// An item is `first:constant`, `first:wave(a, b, period)` (a live value:
// counter, ramp, sine or random, with a period such as 500ms, 60s, 5min or
// 1h) or, for a text key, `first:"TEXT"`. Items are separated by commas
// and/or blanks, except within parentheses and double quotes. A value must
// fit the register (or registers, or bit) of its type: integers within the
// type's signed minimum and unsigned maximum, floats within their range, a
// sine's whole swing included. What is wrong throws BadValue
// (SimIniFields.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimConfig.h"
#include "sim/SimValues.h"

namespace SimIni {

// One value item: a constant as the words it lays into the table from
// `first`, or a live value.
struct ValueItem {
    uint16_t first = 0;
    std::vector<uint16_t> words;    // a constant
    std::optional<LiveValue> live;  // or a live value
    uint32_t Width(SimValueType type) const {
        return live ? WidthOf(type) : static_cast<uint32_t>(words.size());
    }
};

// What a value key fills: its table, and how its values are laid out.
struct ValueKey {
    SimTable table;
    SimValueType type;
    bool text;
};

// The value key `key` (lower case); nullopt for any other key.
std::optional<ValueKey> ValueKeyOf(const std::string& key);

// The items of a value key for `table`, at least one; `type` says how each
// is laid into it, `isText` that the key takes texts.
std::vector<ValueItem> ValueList(const std::string& text, SimTable table, SimValueType type,
                                 bool isText);

}  // namespace SimIni
