// LineTap: a second pseudo-terminal that carries a copy of everything on the
// simulated line, for a listener (a line monitor) that hears the line as a
// second receiver on the cable would.
//
// Start opens the terminal pair, makes the link if asked (rules in
// DeviceLink.h) and starts a small thread that watches the terminal for
// opens and closes (inotify), so that the tap always knows whether anyone
// listens. The line calls Copy at the moment bytes are on it (PtyBus: each
// request byte as it is read, each answer byte just before the master's
// terminal gets it); Copy writes them to the terminal at once, without ever
// waiting. While nobody has the tap open nothing is written: bytes left in
// the terminal would greet the next listener as traffic that never happened
// while it listened. For the same reason, what the last listener left unread is
// discarded when it closes. A listener that does not keep up loses bytes
// (BytesDropped) instead of holding up the line. Bytes a program writes into
// the tap are read and dropped: the tap only carries the line.
//
// The tap keeps a slave descriptor of its own, so that the terminal keeps
// the settings a listener gave it and never hangs up, and it clears the
// exclusive flag (TIOCEXCL) when the last listener has closed, as a real
// line loses it with its last close; so a listener killed while it held the
// tap exclusively does not lock it for the next one.
//
// Stop wakes the thread through an eventfd, joins it, closes the terminal and
// removes the link; Copy after Stop does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class LineTap {
public:
    LineTap() = default;
    ~LineTap();  // Stop()
    LineTap(const LineTap&) = delete;
    LineTap& operator=(const LineTap&) = delete;

    // Opens the terminal, makes the link at `linkPath` unless it is empty,
    // and starts watching. Returns true on success. On failure returns false
    // with `*error` set; nothing is left open and no link is made. Fails when
    // already started.
    bool Start(const std::string& linkPath, std::string* error);

    // Stops watching, closes the terminal, removes the link. Safe to call
    // more than once and without Start.
    void Stop();

    // What a listener opens, e.g. "/dev/pts/5"; empty before Start.
    const std::string& SlavePath() const { return slavePath_; }

    // Hands `size` bytes that are on the line now to the listeners, if any.
    // Thread-safe; never waits.
    void Copy(const uint8_t* bytes, size_t size);

    // Open descriptions of the terminal besides the tap's own.
    int Listeners() const;
    // Bytes handed on to listeners, and bytes lost because a listener did
    // not read them in time.
    uint64_t BytesCopied() const;
    uint64_t BytesDropped() const;

private:
    void Watch();
    // With mutex_ held: the count of listeners changed to `listeners`.
    void SetListeners(int listeners);

    int masterFd_ = -1;
    int slaveFd_ = -1;
    int stopFd_ = -1;   // eventfd
    int watchFd_ = -1;  // inotify: opens and closes of the slave device
    std::string slavePath_;
    std::string linkPath_;
    std::thread thread_;
    mutable std::mutex mutex_;
    int listeners_ = 0;
    uint64_t bytesCopied_ = 0;
    uint64_t bytesDropped_ = 0;
};
