#include "serial/TcpPort.h"

#include <cerrno>
#include <utility>

// What both systems' sockets do alike; the sockets themselves, and the
// construction and destruction (the candidates' type is each system's own),
// are in TcpPort_posix.cpp and TcpPort_win.cpp.

bool TcpPort::Fail(int error, std::string detail) {
    lastError_ = error;
    lastErrorDetail_ = std::move(detail);
    return false;
}

int TcpPort::FailedLine(int error) {
    Fail(error);
    return -1;
}

bool TcpPort::Connected() {
    if (socket_ < 0) return Fail(EBADF);
    if (connecting_) return Fail(ENOTCONN);
    return true;
}

bool TcpPort::Configure(int32_t /*baudRate*/, uint8_t /*byteSize*/, int32_t /*parity*/,
                        int32_t /*stopBits*/) {
    return Connected();
}

bool TcpPort::EnableRs485() {
    if (!Connected()) return false;
    return Fail(ENOTTY);
}

bool TcpPort::SetTimeouts(int32_t /*intervalMs*/) { return Connected(); }

void TcpPort::Purge() {
    if (!Connected()) return;
    // A connection closed meanwhile is left for BytesWaiting to report.
    DrainInput();
}

int TcpPort::PendingOutput() { return Connected() ? 0 : -1; }
