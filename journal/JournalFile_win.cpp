// The journal file on Windows, through the C runtime's descriptors: text
// mode, so that every line feed reaches the file as CR LF, as the journal's
// readers on this platform expect. There are no FIFOs to wait on; a device
// name (NUL, COM1) is refused as no regular file.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "journal/JournalFile.h"

int JournalFileOpen(const std::string& path) {
    constexpr int kFlags = _O_APPEND | _O_CREAT | _O_TEXT | _O_NOINHERIT;
    int fd = _open(path.c_str(), _O_RDWR | kFlags, _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno == EACCES)
        fd = _open(path.c_str(), _O_WRONLY | kFlags, _S_IREAD | _S_IWRITE);
    if (fd < 0) return -1;
    struct _stat64 st {};
    const bool statted = _fstat64(fd, &st) == 0;
    if (!statted || (st.st_mode & _S_IFMT) != _S_IFREG) {
        const int error = !statted ? errno : EINVAL;
        _close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool JournalFileEndsWithLineFeed(int fd) {
    const __int64 size = _lseeki64(fd, 0, SEEK_END);
    if (size <= 0) return true;
    // Binary for this one look: in text mode the CR LF pair would read as
    // one byte less.
    const int mode = _setmode(fd, _O_BINARY);
    char last = '\n';
    const bool read = _lseeki64(fd, size - 1, SEEK_SET) == size - 1 && _read(fd, &last, 1) == 1;
    if (mode != -1) _setmode(fd, mode);
    return !read || last == '\n';
}

long JournalFileWrite(int fd, const char* data, size_t size) {
    // In text mode _write counts the bytes taken from `data`, line feeds
    // before their CR is added.
    const unsigned int chunk = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<unsigned int>(size);
    return _write(fd, data, chunk);
}

void JournalFileClose(int fd) { _close(fd); }

std::tm JournalLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return local;
}
