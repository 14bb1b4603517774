// The journal file on a POSIX system: open without waiting, regular files
// only, the last byte read back with pread, writes straight to the descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "journal/JournalFile.h"

// Opens `path` for appending, creating it, or returns -1 with errno set.
// O_NONBLOCK: the open of a FIFO without a reader would otherwise wait for
// ever. Read access is asked for only to look at the last byte; a file the
// user may write but not read is still taken, as fopen("a") took it.
int JournalFileOpen(const std::string& path) {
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
bool JournalFileEndsWithLineFeed(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size == 0) return true;
    char last = '\n';
    if (pread(fd, &last, 1, st.st_size - 1) != 1) return true;
    return last == '\n';
}

long JournalFileWrite(int fd, const char* data, size_t size) {
    for (;;) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

void JournalFileClose(int fd) { close(fd); }

std::tm JournalLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}
