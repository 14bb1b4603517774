// FramePairing: the roles of the frames a listener sees on a line, and the
// counts of the monitor's summary.
//
// Frames come in the order the line carried them. Each gets its number, is
// decoded (FrameDecoder.h) and given a role. A frame the shape of a request
// (a read of 8 bytes, a longer write) is a request; from then on, unless it
// went to address 0 (a broadcast, which nobody answers), it waits for its
// answer. A frame the shape of an answer (a read answer, a write answer, an
// exception) is the answer to the waiting request when it comes from the
// request's address, carries its function (or that with the exception bit)
// and has the length that answer must have (5 for an exception); otherwise
// it is an answer without a request. A request that is followed by another
// request, or by the end, went without an answer; a frame between them that
// is no answer to it (garbage, another device's answer) does not end its
// wait. A frame of another function is the answer when it comes from the
// waiting request's address with its function, else a request. A fragment
// (fewer than 4 bytes) and a frame with a bad CRC whose lengths do not agree
// (noise, two frames run together) have no role. The CRC does not decide the
// role: an answer with a bad CRC and the right length still answers.
//
// The summary counts frames, bad CRCs, requests, answers, requests without
// an answer, answers without a request, frames without a role, and per slave
// address the frames that have a role. Pure: no clock, no port, no failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "modbus/FrameDecoder.h"
#include "modbus/FrameSplitter.h"

enum MonitorRole : uint8_t {
    mrRequest,
    mrAnswer,
    mrUnknown,  // a fragment, or a damaged frame of no recognisable shape
};

// One frame as the monitor reports it.
struct MonitorFrame {
    uint64_t number = 0;                           // 1, 2, ... in the order the line carried them
    std::chrono::microseconds time{0};             // its first byte, from the monitor's start
    std::optional<std::chrono::microseconds> gap;  // silence before it; none for the first
    MonitorRole role = mrUnknown;
    DecodedFrame decoded;
    std::vector<uint8_t> bytes;
    // The longest pause inside a frame joined from pieces; zero for a frame
    // that came whole.
    std::chrono::microseconds pause{0};
    // For an answer: the number of the request it answers; 0 when there was
    // none (an answer without a request) and for every other frame.
    uint64_t answers = 0;
};

// Per slave address, over the frames that have a role.
struct AddressCounts {
    uint64_t requests = 0;
    uint64_t answers = 0;      // answers to a request, exceptions included
    uint64_t exceptions = 0;   // of those answers
    uint64_t unanswered = 0;   // requests without an answer
    uint64_t unsolicited = 0;  // answers without a request
    uint64_t crcErrors = 0;

    bool operator==(const AddressCounts&) const = default;
};

struct MonitorSummary {
    uint64_t frames = 0;
    uint64_t crcErrors = 0;  // every frame of 4 bytes or more whose CRC is bad
    uint64_t requests = 0;
    uint64_t answers = 0;      // answers to a request
    uint64_t unanswered = 0;   // requests without an answer
    uint64_t unsolicited = 0;  // answers without a request
    uint64_t unknown = 0;      // frames without a role
    std::map<uint8_t, AddressCounts> addresses;
};

class FramePairing {
public:
    // Gives the next frame its number, decoding and role, and counts it.
    MonitorFrame Add(LineFrame frame);

    // The end of the listening: a request still waiting went without an
    // answer. Add after Finish starts counting anew from there.
    void Finish();

    const MonitorSummary& Summary() const { return summary_; }

private:
    struct Waiting {
        uint64_t number;
        DecodedFrame request;
    };
    MonitorRole RoleOf(const DecodedFrame& frame, const std::vector<uint8_t>& bytes) const;
    void Unanswered();

    MonitorSummary summary_;
    std::optional<Waiting> waiting_;
    uint64_t next_ = 1;
};
