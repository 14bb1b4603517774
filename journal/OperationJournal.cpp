#include "journal/OperationJournal.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "journal/JournalFile.h"

namespace {

constexpr const char* kHyphenLine = "-----------------------------------------------\n";  // 47

}  // namespace

OperationJournal::OperationJournal(std::string folder, Clock clock)
    : folder_(folder.empty() ? std::string(".") : std::move(folder)),
      clock_(clock ? std::move(clock) : Clock(JournalLocalTime)) {}

OperationJournal::~OperationJournal() { Close(); }

std::string OperationJournal::FileName(const std::tm& date) {
    char name[64];
    std::snprintf(name, sizeof name, "Log_%04d-%02d-%02d.txt", date.tm_year + 1900, date.tm_mon + 1,
                  date.tm_mday);
    return name;
}

bool OperationJournal::Open() {
    // A second Open must not leak the descriptor of the first.
    Close();
    writeFailed_ = false;
    failureReported_ = false;
    // One reading names the file and dates the banner, so a block that starts
    // just before midnight stays in the file of its starting day.
    const std::tm now = clock_();
    openedAt_ = now;
    path_ = folder_ + "/" + FileName(now);
    LogFile = JournalFileOpen(path_);
    if (LogFile < 0) return false;
    // The file's own last byte, not a flag kept here, says whether a block was
    // cut: the cut may have happened in another process or an earlier run.
    if (!JournalFileEndsWithLineFeed(LogFile)) Append("\n");
    Write("%s", kHyphenLine);
    Write("--------- %04d-%02d-%02d %02d:%02d:%02d -----------------\n", now.tm_year + 1900,
          now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    Write("%s", kHyphenLine);
    return true;
}

void OperationJournal::Write(const char* format, ...) {
    if (LogFile < 0 || writeFailed_) return;
    char small[256];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        text.assign(small, static_cast<size_t>(length));
    } else if (length >= 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    Append(Utf8ToCp1251(text));
}

void OperationJournal::Append(const std::string& bytes) {
    // No buffer of our own: what write() has taken survives a crash of the
    // program, and another program can follow the file while it grows.
    size_t done = 0;
    while (done < bytes.size()) {
        const long n = JournalFileWrite(LogFile, bytes.data() + done, bytes.size() - done);
        // A write that takes nothing would be retried for ever; it counts as
        // a failure like a full disk.
        if (n <= 0) {
            writeFailed_ = true;
            ReportWriteFailure();
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void OperationJournal::ReportWriteFailure() {
    if (!writeFailed_ || failureReported_ || !onWriteFailure_) return;
    failureReported_ = true;
    // A copy: the handler may replace itself.
    const WriteFailureHandler handler = onWriteFailure_;
    handler();
}

void OperationJournal::SetWriteFailureHandler(WriteFailureHandler handler) {
    onWriteFailure_ = std::move(handler);
    ReportWriteFailure();
}

void OperationJournal::Close() {
    if (LogFile < 0) return;
    JournalFileClose(LogFile);
    LogFile = -1;
}
