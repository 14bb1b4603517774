/*
 * Moves bytes through the master side of a pseudo-terminal and runs checks in a forked child. The
 * constructor opens both sides, Send and Receive use the master, and HangUp closes it while the
 * slave stays open until destruction.
 */
#include "PtyPair.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

PtyPair::PtyPair() {
    char name[64] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed, errno " << errno;
        return;
    }
    slavePath_ = name;
}

PtyPair::~PtyPair() {
    if (slave_ >= 0) close(slave_);
    HangUp();
}

void PtyPair::Send(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ADD_FAILURE() << "write to master failed, errno " << errno;
            return;
        }
        // One write may take only part of the bytes, so the loop resumes behind what was taken.
        done += static_cast<size_t>(n);
    }
}

std::vector<uint8_t> PtyPair::Receive(size_t count, std::chrono::milliseconds bound) {
    std::vector<uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Under a millisecond left rounds to 0 and ends the loop, so poll never gets a negative
        // timeout, which would wait forever.
        if (left.count() <= 0) break;
        pollfd entry{master_, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        uint8_t chunk[512];
        const ssize_t n = read(master_, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

void PtyPair::HangUp() {
    if (master_ >= 0) close(master_);
    // Resetting to -1 lets the destructor call HangUp again without closing a reused descriptor
    // number.
    master_ = -1;
}

int RunInChild(int (*body)(const std::string& path), const std::string& path) {
    const pid_t child = fork();
    // _exit skips the exit handlers and stdio flushing inherited from the test process, which
    // would otherwise run twice.
    if (child == 0) _exit(body(path));
    if (child < 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
