// TcpPort on Winsock. The same connection, the same waits and the same
// errno values as the POSIX file; what differs is the system's vocabulary:
// a non-blocking socket (FIONBIO) instead of MSG_DONTWAIT, select instead of
// poll, WSAGetLastError instead of errno. Windows raises no signal for a
// write to a dropped connection. The exchange's pumps on Windows sleep in
// slices and wait on no handle, so no connect watch is made here.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>

#include "serial/TcpPort.h"
#include "settings/WideText.h"

struct TcpPort::Candidate {
    sockaddr_storage address{};
    int length = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// A frame is small and a fresh connection's send buffer large: a socket that
// takes no byte for this long belongs to a gateway that has stopped reading.
constexpr std::chrono::milliseconds kWriteLimit{1000};

SOCKET Native(intptr_t socket) { return static_cast<SOCKET>(socket); }

// Winsock is started once for the process, on the first open, and left
// running until the process ends. Returns 0 or the system's error code.
int StartWinsock() {
    static const int status = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return status;
}

// The errno value a POSIX system gives for Winsock's error `code`.
int ErrnoOf(int code) {
    switch (code) {
        case WSAECONNREFUSED:
            return ECONNREFUSED;
        case WSAENETUNREACH:
        case WSAENETDOWN:
            return ENETUNREACH;
        case WSAEHOSTUNREACH:
        case WSAEHOSTDOWN:
            return EHOSTUNREACH;
        case WSAETIMEDOUT:
            return ETIMEDOUT;
        // A connection the far end or the network ended; Windows says
        // "aborted" where Linux says "reset".
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAENETRESET:
            return ECONNRESET;
        case WSAESHUTDOWN:
            return EPIPE;
        case WSAENOTCONN:
            return ENOTCONN;
        case WSAEADDRNOTAVAIL:
            return EADDRNOTAVAIL;
        case WSAEAFNOSUPPORT:
            return EAFNOSUPPORT;
        case WSAEACCES:
            return EACCES;
        case WSAEMFILE:
            return EMFILE;
        case WSAENOBUFS:
            return ENOBUFS;
        case WSAEINVAL:
            return EINVAL;
        case WSAENOTSOCK:
            return EBADF;
        default:
            return EIO;
    }
}

int LastSocketErrno() { return ErrnoOf(WSAGetLastError()); }

bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }

// Which of `events` (kReadable, kWritable, kFailed) `socket` shows within
// `timeoutMs`; 0 when none, -1 when select failed.
constexpr int kReadable = 1;
constexpr int kWritable = 2;
constexpr int kFailed = 4;
int Select(SOCKET socket, int events, int timeoutMs) {
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (events & kReadable) FD_SET(socket, &readable);
    if (events & kWritable) FD_SET(socket, &writable);
    if (events & kFailed) FD_SET(socket, &failed);
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (select(0, &readable, &writable, &failed, &timeout) == SOCKET_ERROR) return -1;
    return (FD_ISSET(socket, &readable) ? kReadable : 0) |
           (FD_ISSET(socket, &writable) ? kWritable : 0) |
           (FD_ISSET(socket, &failed) ? kFailed : 0);
}

void DrainSocket(SOCKET socket) {
    char sink[4096];
    size_t drained = 0;
    while (drained < TcpPort::kDrainBudget) {
        const int got = ::recv(socket, sink, sizeof sink, 0);
        if (got <= 0) break;
        drained += static_cast<size_t>(got);
    }
}

// The system's words for Winsock's error `code`, in UTF-8.
std::string SystemWords(int code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words;
    if (length > 0 && text != nullptr) words = Utf8(std::wstring(text, length));
    if (text != nullptr) LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.')) {
        words.pop_back();
    }
    return words;
}

}  // namespace

TcpPort::TcpPort(std::string address) : address_(std::move(address)) {}

TcpPort::~TcpPort() { Close(); }

void TcpPort::DrainInput() { DrainSocket(Native(socket_)); }

bool TcpPort::Open(int32_t /*port*/) {
    if (IsOpen()) return Fail(EBUSY);
    lastErrorDetail_.clear();
    GatewayAddress gateway;
    if (std::string reason = ParseGatewayAddress(address_, &gateway); !reason.empty()) {
        return Fail(EINVAL, std::move(reason));
    }
    if (const int status = StartWinsock(); status != 0) return Fail(ErrnoOf(status));

    // A numeric address needs no name service, so it never waits; only a
    // name goes to the resolver.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    const std::string service = std::to_string(gateway.port);
    addrinfo* found = nullptr;
    int status = getaddrinfo(gateway.host.c_str(), service.c_str(), &hints, &found);
    if (status == EAI_NONAME) {
        hints.ai_flags = AI_NUMERICSERV;
        status = getaddrinfo(gateway.host.c_str(), service.c_str(), &hints, &found);
    }
    if (status != 0) return Fail(ENXIO, SystemWords(status));
    candidates_.clear();
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Candidate candidate;
        std::memcpy(&candidate.address, entry->ai_addr, entry->ai_addrlen);
        candidate.length = static_cast<int>(entry->ai_addrlen);
        candidates_.push_back(candidate);
    }
    freeaddrinfo(found);
    if (candidates_.empty()) return Fail(ENXIO);

    next_ = 0;
    lastError_ = 0;
    return ConnectNext();
}

bool TcpPort::ConnectNext() {
    while (next_ < candidates_.size()) {
        const Candidate& candidate = candidates_[next_++];
        const SOCKET socket = ::socket(candidate.address.ss_family, SOCK_STREAM, IPPROTO_TCP);
        if (socket == INVALID_SOCKET) {
            lastError_ = LastSocketErrno();
            continue;
        }
        // Not handed down to programs this one starts, as SOCK_CLOEXEC.
        SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
        u_long nonBlocking = 1;
        if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
            lastError_ = LastSocketErrno();
            closesocket(socket);
            continue;
        }
        // A request must leave at once, not wait for the acknowledgement of
        // the one before.
        const BOOL one = TRUE;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                   sizeof one);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&candidate.address),
                      candidate.length) == 0) {
            socket_ = static_cast<intptr_t>(socket);
            connecting_ = false;
            return true;
        }
        // Windows says "would block" where POSIX says "in progress".
        const int code = WSAGetLastError();
        if (code == WSAEWOULDBLOCK || code == WSAEINPROGRESS) {
            socket_ = static_cast<intptr_t>(socket);
            connecting_ = true;
            return true;
        }
        lastError_ = ErrnoOf(code);
        closesocket(socket);
    }
    return false;
}

bool TcpPort::OpenPending() {
    while (connecting_) {
        // A connect that ended shows as writable (made) or in the exception
        // set (failed).
        const int shown = Select(Native(socket_), kWritable | kFailed, 0);
        if (shown == 0) return true;
        int error = 0;
        int length = sizeof error;
        if (shown < 0) {
            error = LastSocketErrno();
        } else if (getsockopt(Native(socket_), SOL_SOCKET, SO_ERROR,
                              reinterpret_cast<char*>(&error), &length) != 0) {
            error = LastSocketErrno();
        } else if (error != 0) {
            error = ErrnoOf(error);
        } else if (!(shown & kWritable)) {
            // Failed, though the socket has forgotten why.
            error = ECONNREFUSED;
        }
        if (error == 0) {
            connecting_ = false;
            break;
        }
        CloseSocket();
        lastError_ = error;
        if (!ConnectNext()) {
            Close();
            return false;
        }
    }
    return false;
}

bool TcpPort::WriteAll(const uint8_t* data, size_t size) {
    if (!Connected()) return false;
    const auto deadline = Clock::now() + kWriteLimit;
    size_t written = 0;
    while (written < size) {
        const int chunk = static_cast<int>(std::min<size_t>(size - written, INT_MAX));
        const int count =
            ::send(Native(socket_), reinterpret_cast<const char*>(data + written), chunk, 0);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count == SOCKET_ERROR && !WouldBlock()) return Fail(LastSocketErrno());
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Fail(ETIMEDOUT);
        if (Select(Native(socket_), kWritable, static_cast<int>(left.count())) < 0) {
            return Fail(LastSocketErrno());
        }
    }
    return true;
}

int TcpPort::BytesWaiting() {
    if (!Connected()) return -1;
    char first = 0;
    // A peek tells "nothing yet" from "closed by the gateway", which the byte
    // count alone cannot.
    const int got = ::recv(Native(socket_), &first, 1, MSG_PEEK);
    if (got > 0) {
        u_long waiting = 0;
        if (ioctlsocket(Native(socket_), FIONREAD, &waiting) != 0) {
            return FailedLine(LastSocketErrno());
        }
        return static_cast<int>(std::clamp<u_long>(waiting, 1, INT_MAX));
    }
    if (got == 0) return FailedLine(ECONNRESET);
    if (WouldBlock()) return 0;
    return FailedLine(LastSocketErrno());
}

int TcpPort::ReadAvailable(uint8_t* buffer, size_t capacity) {
    if (!Connected()) return -1;
    if (capacity > INT_MAX) capacity = INT_MAX;
    size_t count = 0;
    while (count < capacity) {
        const int got = ::recv(Native(socket_), reinterpret_cast<char*>(buffer + count),
                               static_cast<int>(capacity - count), 0);
        if (got > 0) {
            count += static_cast<size_t>(got);
            continue;
        }
        if (got == SOCKET_ERROR && WouldBlock()) break;
        // Closed or reset: the bytes before it count, the next read fails.
        if (count > 0) break;
        return FailedLine(got == 0 ? ECONNRESET : LastSocketErrno());
    }
    return static_cast<int>(count);
}

int TcpPort::WaitHandle() const {
    // A socket handle is a small number; WSAPoll and select take it back.
    return socket_ >= 0 ? static_cast<int>(socket_) : -1;
}

void TcpPort::CloseSocket() {
    if (socket_ >= 0) closesocket(Native(socket_));
    socket_ = -1;
    connecting_ = false;
}

void TcpPort::Close() {
    if (socket_ >= 0 && !connecting_) {
        // Input left unread would make the close a reset; the gateway gets an
        // orderly end instead.
        DrainInput();
    }
    CloseSocket();
}
