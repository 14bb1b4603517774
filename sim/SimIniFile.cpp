// LoadSimConfig: the config file read from disk, a regular file only, then
// parsed as ParseSimConfig parses a text.
#include "sim/SimIni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// What a file that is not a regular one is, for messages.
const char* FileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

}  // namespace

bool LoadSimConfig(const std::string& path, BusConfig* config, std::string* error) {
    auto cannotRead = [&](int code) {
        *error = path + ": cannot read: " + std::strerror(code);
        return false;
    };
    // Only a regular file is a config: a folder would read as an empty line,
    // and a FIFO or a device could block or never end. Checked before the
    // open, so that no device is opened, and again on the descriptor.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return cannotRead(errno);
    if (!S_ISREG(info.st_mode)) {
        *error = path + ": not a regular file (" + FileKind(info.st_mode) + ")";
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return cannotRead(errno);
    std::string text;
    int failure = 0;
    if (fstat(fd, &info) != 0) {
        failure = errno;
    } else if (!S_ISREG(info.st_mode)) {
        close(fd);
        *error = path + ": not a regular file (" + FileKind(info.st_mode) + ")";
        return false;
    }
    char buffer[4096];
    while (failure == 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            failure = errno;
        }
    }
    close(fd);
    if (failure != 0) return cannotRead(failure);
    return ParseSimConfig(text, path, config, error);
}
