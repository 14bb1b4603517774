/*
 * Words the scan's status texts and estimates its remaining time from the average so far.
 */
#include "app/StatusTexts.h"

QString CloseNoticeText() { return QStringLiteral("Программа закроется после окончания операции"); }

namespace {

// 125 seconds give "2 мин 05 с".
QString Duration(int seconds) {
    if (seconds < 60) return QStringLiteral("%1 с").arg(seconds);
    return QStringLiteral("%1 мин %2 с").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

}  // namespace

QString ScanProgressText(int index, int total, int found, int secondsLeft) {
    QString text = QStringLiteral("адрес %1 из %2, найдено %3").arg(index).arg(total).arg(found);
    // A negative estimate means unknown and is left out.
    if (secondsLeft >= 0) text += QStringLiteral(", осталось ~") + Duration(secondsLeft);
    return text;
}

int SecondsLeft(qint64 elapsedMs, int index, int total) {
    // The address in progress is not done yet: 4100 ms at index 5 of 10 is 4 done, 6 remaining,
    // 6150 ms, shown as 7 s.
    const int done = index - 1;
    if (done <= 0) return -1;
    const int remaining = total - done;
    // Rounded up, so the estimate reaches 0 only when nothing is left.
    const qint64 msLeft = elapsedMs * remaining / done;
    return static_cast<int>((msLeft + 999) / 1000);
}
