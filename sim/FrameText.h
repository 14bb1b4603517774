// FrameText: frames as text for the simulator's -v log.
//
// One line per frame: local time with milliseconds, direction ("<-" for a
// request the line carried to the devices, "->" for an answer going back),
// the bytes in hex, and for a request what became of it, e.g.
// "14:02:07.513 <- 01 03 03 E8 00 01 04 7A (answered)".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/PtyBus.h"

// "01 03 E8": upper-case hex bytes separated by single blanks.
std::string HexBytes(const std::vector<uint8_t>& bytes);

// The log line of one event, without the line feed.
std::string FormatFrameEvent(const FrameEvent& event);
