/*
 * Builds the status bar's texts; ScanProgressLine adds the one piece of state, the scan's starting
 * moment.
 */
#include "ui/StatusTexts.h"

#include <cstdio>

std::string CloseNoticeText() { return "Программа закроется после окончания операции"; }

namespace {

std::string Duration(int seconds) {
    if (seconds < 60) return std::to_string(seconds) + " с";
    char text[32];
    std::snprintf(text, sizeof text, "%d мин %02d с", seconds / 60, seconds % 60);
    return text;
}

}  // namespace

std::string ScanProgressText(int index, int total, int found, int secondsLeft) {
    std::string text = "адрес " + std::to_string(index) + " из " + std::to_string(total) +
                       ", найдено " + std::to_string(found);
    if (secondsLeft >= 0) text += ", осталось ~" + Duration(secondsLeft);
    return text;
}

// Address `index` itself still counts as remaining. Before address 4 of 10, after 6100 ms, 3 are
// done and 7 remain: 14233 ms, shown as 15 s.
int SecondsLeft(int64_t elapsedMs, int index, int total) {
    const int done = index - 1;
    if (done <= 0) return -1;
    const int remaining = total - done;
    // Rounded up, so the estimate reaches 0 only when nothing is left.
    const int64_t msLeft = elapsedMs * remaining / done;
    return static_cast<int>((msLeft + 999) / 1000);
}

std::string ScanProgressLine::Text(int index, int total, int found, TimePoint now) {
    // Address 1 restarts the clock, so one object serves scan after scan. Until a first address
    // has been seen, the time is left out.
    if (index <= 1) started_ = now;
    const int left =
        started_ ? SecondsLeft(
                       std::chrono::duration_cast<std::chrono::milliseconds>(now - *started_).count(),
                       index, total)
                 : -1;
    return ScanProgressText(index, total, found, left);
}
