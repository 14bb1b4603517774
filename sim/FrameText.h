// FrameText: frames as text for the simulator's -v log.
//
// One line per frame: local time with milliseconds, direction ("<-" for a
// request the line carried to the devices, "->" for an answer going back),
// the bytes in hex, and for a request what became of it, e.g.
// "14:02:07.513 <- 01 03 03 E8 00 01 04 7A (answered)". The Modbus TCP
// gateway's events carry the same time stamp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/PtyBus.h"

// "14:02:07.513": the local time of `time` with milliseconds.
std::string TimeStamp(std::chrono::system_clock::time_point time);

// "01 03 E8": upper-case hex bytes separated by single blanks.
std::string HexBytes(const std::vector<uint8_t>& bytes);

// The log line of one event, without the line feed.
std::string FormatFrameEvent(const FrameEvent& event);
