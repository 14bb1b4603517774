#include "cli/StopSignal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

volatile sig_atomic_t signalled = 0;
int pipeFds[2] = {-1, -1};

void OnSignal(int) {
    const int savedErrno = errno;
    signalled = 1;
    const char byte = 1;
    // The pipe is non-blocking: when it is full a wake-up is already pending.
    [[maybe_unused]] ssize_t written = write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

namespace StopSignal {

bool Install() {
    if (pipeFds[0] >= 0) return true;
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: interrupted reads return EINTR
    // A dropped SSH session sends SIGHUP: like Ctrl-C it must leave a whole
    // journal block, not a process killed in the middle of one.
    const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};
    for (const int signal : stopSignals) {
        if (sigaction(signal, &action, nullptr) != 0) return false;
    }
    // Output into a closed pipe (`mbtester-cli scan 1 255 | head`) must fail
    // that write, not kill the process with a journal block half written.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

void Wait(int inputFd, int maxWaitMs) {
    pollfd fds[2];
    nfds_t count = 0;
    if (inputFd >= 0) fds[count++] = pollfd{inputFd, POLLIN, 0};
    if (pipeFds[0] >= 0) fds[count++] = pollfd{pipeFds[0], POLLIN, 0};
    // EINTR just ends this slice early; the caller's next pass looks again.
    poll(fds, count, maxWaitMs < 0 ? 0 : maxWaitMs);
}

bool Consume() {
    if (pipeFds[0] < 0) return false;
    // Empty the pipe before taking the flag: a signal in between then leaves
    // both set for the next call instead of a flag without a wake-up.
    char buffer[64];
    while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    if (!signalled) return false;
    signalled = 0;
    return true;
}

const char* StopKeysText() { return "Ctrl-C (или SIGTERM, или SIGHUP при обрыве сеанса SSH)"; }

}  // namespace StopSignal
