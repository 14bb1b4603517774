#include "serial/Rs232.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace {

// Bits on the wire per character at most: start, 8 data, parity, 2 stop.
constexpr DWORD kMaxBitsPerCharacter = 1 + 8 + 1 + 2;
// Slack on top of the time the frame takes on the wire, for the driver and
// the scheduler; a write that needs more than this is stuck (hardware flow
// control with CTS held down, a stalled adapter).
constexpr DWORD kWriteSlackMs = 1000;
// Queue sizes asked of the driver: a Modbus RTU frame is at most 256 bytes.
constexpr DWORD kQueueSize = 256;

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

int ErrnoOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return EBUSY;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return ENOTTY;
        default:
            return EIO;
    }
}

// Sets the read and write time-outs of `handle` for a line at `baudRate`.
// Returns 0, or the system's error code.
DWORD ApplyTimeouts(HANDLE handle, int32_t baudRate) {
    // ReadIntervalTimeout = MAXDWORD with both totals 0: ReadFile takes what
    // waits and returns at once. The driver's own interval time-out (end a
    // read at a silence of N ms) would be the natural fit for t3.5, but it
    // blocks the thread inside ReadFile, where neither the window nor Stop
    // can be served; Stop must end any wait within 100 ms, so the exchange
    // measures the silence itself between short sleeps.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    // A write may take each character's time at the lowest rate plus the
    // slack; never 0, which would mean "no time-out".
    const DWORD rate = baudRate > 0 ? static_cast<DWORD>(baudRate) : 1;
    timeouts.WriteTotalTimeoutMultiplier = (kMaxBitsPerCharacter * 1000 + rate - 1) / rate;
    timeouts.WriteTotalTimeoutConstant = kWriteSlackMs;
    return SetCommTimeouts(handle, &timeouts) ? 0 : GetLastError();
}

}  // namespace

RS232Sync::RS232Sync(DevicePathResolver resolver, std::shared_ptr<PortHolderWatch> holderWatch)
    : resolver_(std::move(resolver)), holderWatch_(std::move(holderWatch)) {}

RS232Sync::~RS232Sync() { Close(); }

std::string RS232Sync::DeviceName(int32_t port) {
    if (port < 1) return {};
    return "\\\\.\\COM" + std::to_string(port);
}

bool RS232Sync::Fail(int error, unsigned long code, std::string detail) {
    lastError_ = error != 0 ? error : ErrnoOf(code);
    systemError_ = code;
    lastErrorDetail_ = std::move(detail);
    return false;
}

int RS232Sync::WaitHandle() const { return -1; }

bool RS232Sync::Open(int32_t port) {
    if (IsOpen()) return Fail(EBUSY);
    return OpenPath(resolver_ ? resolver_(port) : DeviceName(port));
}

bool RS232Sync::OpenPath(const std::string& devicePath) {
    if (IsOpen()) return Fail(EBUSY);
    devicePath_ = devicePath;
    if (devicePath.empty()) return Fail(ENOENT);
    // Share mode 0: nobody else may open the port while we hold it, and we
    // cannot open it while anybody else does.
    const HANDLE handle = CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // On a COM port "access denied" is the answer to an open while
        // another program holds it: the user is to hear "busy".
        if (code == ERROR_ACCESS_DENIED) return Fail(EBUSY, code);
        return Fail(0, code);
    }
    // Asked before anything else, so that nothing below acts on a file or a
    // device that is no serial port.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) {
        const DWORD code = GetLastError();
        CloseHandle(handle);
        return Fail(ENOTTY, code);
    }
    handle_ = reinterpret_cast<intptr_t>(handle);
    // The driver's own queue sizes serve as well: the result does not matter.
    SetupComm(handle, kQueueSize, kQueueSize);
    if (const DWORD code = ApplyTimeouts(handle, baudRate_); code != 0) {
        CloseHandle(handle);
        handle_ = kClosed;
        return Fail(0, code);
    }
    lastError_ = 0;
    systemError_ = 0;
    lastErrorDetail_.clear();
    return true;
}

bool RS232Sync::Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) {
    if (!IsOpen()) return Fail(EBADF);
    // The same rules as on Linux, whatever a driver would let through.
    if (baudRate <= 0 || byteSize < 5 || byteSize > 8) return Fail(EINVAL);
    if (stopBits == 1 && byteSize != 5) return Fail(EINVAL);
    if (stopBits == 2 && byteSize == 5) return Fail(EINVAL);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(Handle(handle_), &dcb)) return Fail(0, GetLastError());
    dcb.BaudRate = static_cast<DWORD>(baudRate);
    dcb.ByteSize = byteSize;
    // The indexes of the settings are the system's own: NOPARITY, ODDPARITY,
    // EVENPARITY; ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS.
    dcb.Parity = (parity == ODDPARITY || parity == EVENPARITY) ? static_cast<BYTE>(parity)
                                                               : static_cast<BYTE>(NOPARITY);
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.StopBits = (stopBits == ONE5STOPBITS || stopBits == TWOSTOPBITS)
                       ? static_cast<BYTE>(stopBits)
                       : static_cast<BYTE>(ONESTOPBIT);
    // 8-bit clean, as the raw line on Linux: 0x00, 0x11 and 0x13 are bytes of
    // a frame like any other, never stripped nor taken for flow control.
    dcb.fBinary = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    if (!SetCommState(Handle(handle_), &dcb)) {
        const DWORD code = GetLastError();
        // A driver that refuses the line says "invalid parameter" or fails
        // in its own way; either way the settings do not fit.
        return Fail(EINVAL, code);
    }
    baudRate_ = baudRate;
    // The write time-out follows the rate.
    if (const DWORD code = ApplyTimeouts(Handle(handle_), baudRate_); code != 0) {
        return Fail(0, code);
    }
    return true;
}

bool RS232Sync::EnableRs485() {
    if (!IsOpen()) return Fail(EBADF);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(Handle(handle_), &dcb)) return Fail(0, GetLastError());
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    if (!SetCommState(Handle(handle_), &dcb)) return Fail(0, GetLastError());
    // A driver may take the DCB and drop what it cannot do.
    DCB taken{};
    taken.DCBlength = sizeof taken;
    if (GetCommState(Handle(handle_), &taken) && taken.fRtsControl != RTS_CONTROL_TOGGLE) {
        return Fail(ENOTTY);
    }
    return true;
}

bool RS232Sync::SetTimeouts(int32_t /*intervalMs*/) {
    if (!IsOpen()) return Fail(EBADF);
    if (const DWORD code = ApplyTimeouts(Handle(handle_), baudRate_); code != 0) {
        return Fail(0, code);
    }
    return true;
}

void RS232Sync::Purge() {
    if (!IsOpen()) {
        Fail(EBADF);
        return;
    }
    if (!PurgeComm(Handle(handle_), PURGE_RXCLEAR | PURGE_TXCLEAR)) Fail(0, GetLastError());
}

bool RS232Sync::WriteAll(const uint8_t* data, size_t size) {
    if (!IsOpen()) return Fail(EBADF);
    size_t written = 0;
    while (written < size) {
        const DWORD chunk =
            static_cast<DWORD>(size - written > MAXDWORD ? MAXDWORD : size - written);
        DWORD count = 0;
        if (!WriteFile(Handle(handle_), data + written, chunk, &count, nullptr)) {
            return Fail(0, GetLastError());
        }
        // Fewer bytes without an error: the write time-out has passed.
        if (count == 0) return Fail(ETIMEDOUT);
        written += count;
    }
    return true;
}

int RS232Sync::PendingOutput() {
    if (!IsOpen()) return Fail(EBADF), -1;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(Handle(handle_), &errors, &status)) return Fail(0, GetLastError()), -1;
    return status.cbOutQue > INT_MAX ? INT_MAX : static_cast<int>(status.cbOutQue);
}

int RS232Sync::BytesWaiting() {
    if (!IsOpen()) return Fail(EBADF), -1;
    // ClearCommError also clears a line error (framing, parity, overrun)
    // that would otherwise hold up further reads; the damaged bytes show as
    // a bad answer in the frame checks.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(Handle(handle_), &errors, &status)) return Fail(0, GetLastError()), -1;
    return status.cbInQue > INT_MAX ? INT_MAX : static_cast<int>(status.cbInQue);
}

int RS232Sync::ReadAvailable(uint8_t* buffer, size_t capacity) {
    if (!IsOpen()) return Fail(EBADF), -1;
    const DWORD want = static_cast<DWORD>(capacity > INT_MAX ? INT_MAX : capacity);
    DWORD got = 0;
    if (!ReadFile(Handle(handle_), buffer, want, &got, nullptr)) return Fail(0, GetLastError()), -1;
    return static_cast<int>(got);
}

void RS232Sync::Close() {
    if (!IsOpen()) return;
    // CloseHandle waits for unsent output to drain, for as long as flow
    // control holds the line. Only what the line has not sent is thrown away.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(Handle(handle_), &errors, &status) || status.cbOutQue > 0) {
        PurgeComm(Handle(handle_), PURGE_TXABORT | PURGE_TXCLEAR);
    }
    CloseHandle(Handle(handle_));
    handle_ = kClosed;
}
