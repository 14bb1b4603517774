/*
 * Opens both ends of a pseudo-terminal pair, closes them, and pushes bytes into a non-blocking
 * terminal. The write loop relies on that mode: a full terminal shows up as EAGAIN, and the
 * waiting is done in poll(), where a stop descriptor can end it.
 */
#include "sim/RawPty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool OpenRawPty(int* masterFd, int* slaveFd, std::string* slavePath, std::string* error) {
    *masterFd = *slaveFd = -1;
    if (openpty(masterFd, slaveFd, nullptr, nullptr, nullptr) != 0) {
        *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        *masterFd = *slaveFd = -1;
        return false;
    }
    fcntl(*masterFd, F_SETFD, FD_CLOEXEC);
    fcntl(*slaveFd, F_SETFD, FD_CLOEXEC);
    // F_SETFL replaces the status flags, so the present ones are read first and kept.
    fcntl(*masterFd, F_SETFL, fcntl(*masterFd, F_GETFL) | O_NONBLOCK);
    std::array<char, 128> name{};
    if (ptsname_r(*masterFd, name.data(), name.size()) != 0) {
        *error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        CloseFd(*masterFd);
        CloseFd(*slaveFd);
        return false;
    }
    *slavePath = name.data();
    termios tio{};
    if (tcgetattr(*slaveFd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(*slaveFd, TCSANOW, &tio);
    }
    return true;
}

int OpenGatewaySide(const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) *error = "cannot open " + path + ": " + std::strerror(errno);
    return fd;
}

bool WriteToTerminal(int fd, const uint8_t* bytes, size_t size, int stopFd) {
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, bytes + written, size - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // The wait has no time limit, so `stopFd` is what ends it when no room comes. An
        // interrupted poll leaves both revents at the 0 set here, and the loop simply tries the
        // write again.
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLOUT, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
        if (fds[0].revents != 0) return false;
    }
    return true;
}
