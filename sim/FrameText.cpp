/*
 * Builds the log text of a frame event: FormatFrameEvent puts the output of TimeStamp and HexBytes
 * on one line and adds the fate for received frames.
 */
#include "sim/FrameText.h"

#include <cstdio>
#include <ctime>

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Two digits and a blank for each byte, one character more than needed.
    text.reserve(bytes.size() * 3);
    for (uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        // High half first: 0xE8 gives 'E' from 0xE8 >> 4, then '8' from the mask.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string TimeStamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const time_t seconds = system_clock::to_time_t(time);
    // 1700000007513 ms since the epoch leaves 513.
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count() % 1000;
    tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms));
    return stamp;
}

std::string FormatFrameEvent(const FrameEvent& event) {
    std::string line = TimeStamp(event.time);
    line += event.direction == FrameEvent::feReceived ? " <- " : " -> ";
    line += HexBytes(event.bytes);
    if (event.direction == FrameEvent::feReceived) {
        line += " (";
        line += RequestFateName(event.fate);
        line += ')';
    }
    return line;
}
