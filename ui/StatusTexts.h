// Texts of the main window's status bar: that the program will close, and
// how far a running scan has got. Why the port failed is PortFailureHint
// (operations/PortHints.h), shared with the command line. UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// "Программа закроется после окончания операции": "Выход" or the close box
// during an operation.
std::string CloseNoticeText();

// "адрес 7 из 10, найдено 3, осталось ~12 с": `index` of `total`, `found`
// devices so far, and the time left; `secondsLeft` < 0 leaves the time out
// (no pace known yet).
std::string ScanProgressText(int index, int total, int found, int secondsLeft);

// Seconds left at the pace so far: `elapsedMs` spent on the `done` addresses
// before address `index` of `total`. Returns -1 when nothing is done yet.
int SecondsLeft(int64_t elapsedMs, int index, int total);

// The scan's progress line over a whole scan: the pace is measured from the
// moment of the first address.
class ScanProgressLine {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // ScanProgressText before address `index` of `total`, `now`.
    std::string Text(int index, int total, int found, TimePoint now);

private:
    std::optional<TimePoint> started_;
};
