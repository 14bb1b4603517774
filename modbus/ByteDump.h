// ByteDump: the journal's form of raw frame bytes, "[1][3][2][0][1]...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Every byte as "[%d]" in unsigned decimal, no separators.
inline std::string ByteDump(const uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(count * 5);
    char item[8];
    for (size_t i = 0; i < count; ++i) {
        const int n = std::snprintf(item, sizeof item, "[%u]", static_cast<unsigned>(bytes[i]));
        text.append(item, static_cast<size_t>(n));
    }
    return text;
}
