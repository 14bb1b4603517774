#include "journal/OperationJournal.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kHyphenLine = "-----------------------------------------------\n";  // 47

// Opens `path` for appending, creating it, or returns -1 with errno set.
// O_NONBLOCK: the open of a FIFO without a reader would otherwise wait for
// ever. Read access is asked for only to look at the last byte; a file the
// user may write but not read is still taken, as fopen("a") took it.
int OpenForAppend(const std::string& path) {
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = open(path.c_str(), O_RDWR | kFlags, 0666);
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_WRONLY | kFlags, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    const bool statted = fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        // A FIFO or a device would swallow the text or hand it to whoever
        // reads there; the journal must stay a file to read back.
        const int error = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = error;
        return -1;
    }
    // Writes are to wait for the file rather than fail with EAGAIN (as they
    // may under a mandatory lock), so the flag goes once the open is done.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// False only when the last byte could be read and is no line feed: an
// unreadable file gets no extra line rather than a blank one.
bool EndsWithLineFeed(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size == 0) return true;
    char last = '\n';
    if (pread(fd, &last, 1, st.st_size - 1) != 1) return true;
    return last == '\n';
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

bool IsAscii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Length of the character at `at`: the whole sequence when a well-formed
// UTF-8 one starts there, else 1. A malformed sequence thus costs one byte
// only, and whatever follows it (a line feed, the next character) survives.
size_t CharacterLength(const std::string& text, size_t at, bool sourceIsUtf8) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (!sourceIsUtf8 || lead < 0x80) return 1;
    size_t length = 0;
    // The second byte's range also rules out overlong forms, surrogates and
    // code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    if (length > text.size() - at) return 1;
    if (byte(at + 1) < low || byte(at + 1) > high) return 1;
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 1;
    }
    return length;
}

// Without a converter the file would get the source bytes in the wrong code
// page; ASCII is the same in both, everything else becomes '?'.
std::string AsciiOnly(const std::string& text, bool sourceIsUtf8) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); at += CharacterLength(text, at, sourceIsUtf8)) {
        const char c = text[at];
        out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    }
    return out;
}

// Runs glibc's iconv over the whole text. A sequence the target cannot take
// (or that is malformed) becomes one '?', and conversion goes on after it:
// a journal line must never be lost over one odd character.
std::string Convert(const char* to, const char* from, const std::string& text, bool sourceIsUtf8) {
    if (IsAscii(text)) return text;  // both code pages agree on ASCII
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return AsciiOnly(text, sourceIsUtf8);

    std::string out;
    out.reserve(text.size() * 2);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[512];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        out.push_back('?');
        if (errno == EINVAL) break;  // truncated sequence at the end of the text
        // A well-formed character the target lacks goes as a whole; a
        // malformed byte goes alone, and conversion picks up right after it.
        const size_t skip =
            CharacterLength(text, static_cast<size_t>(in - text.data()), sourceIsUtf8);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Utf8ToCp1251(const std::string& utf8) { return Convert("CP1251", "UTF-8", utf8, true); }

std::string Cp1251ToUtf8(const std::string& cp1251) {
    return Convert("UTF-8", "CP1251", cp1251, false);
}

OperationJournal::OperationJournal(std::string folder, Clock clock)
    : folder_(folder.empty() ? std::string(".") : std::move(folder)),
      clock_(clock ? std::move(clock) : Clock(LocalNow)) {}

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
    path_ = folder_ + "/" + FileName(now);
    LogFile = OpenForAppend(path_);
    if (LogFile < 0) return false;
    // The file's own last byte, not a flag kept here, says whether a block was
    // cut: the cut may have happened in another process or an earlier run.
    if (!EndsWithLineFeed(LogFile)) Append("\n");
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
        const ssize_t n = write(LogFile, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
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
    close(LogFile);
    LogFile = -1;
}
