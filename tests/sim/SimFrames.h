// Request PDUs and frames for the simulator's tests, built by hand so that
// the device model is checked against bytes, not against itself.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/SimAnswer.h"

inline std::vector<uint8_t> ReadPdu(uint16_t first, uint16_t count) {
    return {0x03, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first),
            static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
}

// Function 16 with a byte count of 2 x values, unless `byteCount` says otherwise.
inline std::vector<uint8_t> WritePdu(uint16_t first, const std::vector<uint16_t>& values,
                                     int byteCount = -1, int quantity = -1) {
    const auto count = static_cast<uint16_t>(quantity < 0 ? values.size() : quantity);
    std::vector<uint8_t> pdu{0x10,
                             static_cast<uint8_t>(first >> 8),
                             static_cast<uint8_t>(first),
                             static_cast<uint8_t>(count >> 8),
                             static_cast<uint8_t>(count),
                             static_cast<uint8_t>(byteCount < 0 ? 2 * values.size() : byteCount)};
    for (uint16_t v : values) {
        pdu.push_back(static_cast<uint8_t>(v >> 8));
        pdu.push_back(static_cast<uint8_t>(v));
    }
    return pdu;
}

// Answer PDU of a read: 03, byte count, the values high byte first.
inline std::vector<uint8_t> ReadAnswer(const std::vector<uint16_t>& values) {
    std::vector<uint8_t> pdu{0x03, static_cast<uint8_t>(2 * values.size())};
    for (uint16_t v : values) {
        pdu.push_back(static_cast<uint8_t>(v >> 8));
        pdu.push_back(static_cast<uint8_t>(v));
    }
    return pdu;
}

inline std::vector<uint8_t> WriteEcho(uint16_t first, uint16_t count) {
    return {0x10, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first),
            static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
}

// Any request of two 16-bit fields: reads (01..04: first, quantity) and
// single writes (05, 06: address, value); also the answer of a single write.
inline std::vector<uint8_t> Pdu(uint8_t function, uint16_t a, uint16_t b) {
    return {function, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a),
            static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b)};
}

// Function 15 with the given bytes of coil states, and a byte count of their
// number unless `byteCount` says otherwise.
inline std::vector<uint8_t> WriteCoilsPdu(uint16_t first, uint16_t count,
                                          const std::vector<uint8_t>& bits, int byteCount = -1) {
    std::vector<uint8_t> pdu = Pdu(0x0F, first, count);
    pdu.push_back(static_cast<uint8_t>(byteCount < 0 ? bits.size() : byteCount));
    pdu.insert(pdu.end(), bits.begin(), bits.end());
    return pdu;
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
