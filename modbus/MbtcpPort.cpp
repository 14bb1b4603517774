#include "modbus/MbtcpPort.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "modbus/ByteDump.h"
#include "modbus/Modbusframe.h"

namespace {

// The connection's address, "tcp://HOST:PORT"; empty for a malformed text,
// which Open refuses before the connection is asked for anything.
std::string LinkAddress(const std::string& address) {
    GatewayAddress parsed;
    if (!ParseGatewayAddress(address, &parsed).empty()) return {};
    return TcpAddressText(parsed);
}

uint16_t WordAt(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

void PutWord(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value & 0xFFu));
}

// Whether `frame` is an RTU frame the exchange may have built: address,
// function and a good CRC at least.
bool IsRtuFrame(const uint8_t* frame, size_t size) {
    return size >= kAddressSize + 1 + kCrcSize && size <= kMaxFrameSize &&
           Crc16(frame, static_cast<uint32_t>(size)) == 0;
}

std::vector<uint8_t> MbapFrame(uint16_t transaction, const uint8_t* frame, size_t size) {
    // The unit and the PDU travel; the CRC is the serial line's, not TCP's.
    const size_t carried = size - kCrcSize;
    std::vector<uint8_t> wire;
    wire.reserve(MbtcpPort::kHeaderSize - 1 + carried);
    PutWord(wire, transaction);
    PutWord(wire, 0);  // protocol id: Modbus
    PutWord(wire, static_cast<uint16_t>(carried));
    wire.insert(wire.end(), frame, frame + carried);
    return wire;
}

}  // namespace

MbtcpPort::MbtcpPort(std::string address)
    : address_(std::move(address)), link_(LinkAddress(address_)) {}

MbtcpPort::~MbtcpPort() { Close(); }

bool MbtcpPort::Open(int32_t port) {
    if (IsOpen()) {
        error_ = EBUSY;
        return false;
    }
    GatewayAddress parsed;
    if (std::string reason = ParseGatewayAddress(address_, &parsed); !reason.empty()) {
        error_ = EINVAL;
        detail_ = std::move(reason);
        return false;
    }
    if (parsed.kind != GatewayKind::gkModbusTcp) {
        error_ = EINVAL;
        detail_ = "адрес шлюза Modbus TCP должен начинаться с mbtcp://";
        return false;
    }
    error_ = 0;
    detail_.clear();
    ResetStream();
    return link_.Open(port);
}

bool MbtcpPort::OpenPending() { return link_.OpenPending(); }

bool MbtcpPort::Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) {
    return link_.Configure(baudRate, byteSize, parity, stopBits);
}

bool MbtcpPort::EnableRs485() { return link_.EnableRs485(); }

bool MbtcpPort::SetTimeouts(int32_t intervalMs) { return link_.SetTimeouts(intervalMs); }

void MbtcpPort::ResetStream() {
    awaiting_ = false;
    stream_.clear();
    answer_.clear();
    answerRead_ = 0;
    wireAnswer_.clear();
    failed_ = false;
    strays_ = 0;
}

void MbtcpPort::Purge() {
    if (!IsOpen()) return;
    // What has come is read off and looked at, so that a late answer is
    // journaled as dropped; a failure is left for BytesWaiting to report.
    Pump();
    if (answerRead_ < answer_.size()) {
        Trace("ответ шлюза не прочитан и отброшен: " +
              ByteDump(wireAnswer_.data(), wireAnswer_.size()));
    }
    answer_.clear();
    answerRead_ = 0;
    awaiting_ = false;
}

std::vector<uint8_t> MbtcpPort::WireRequest(const std::vector<uint8_t>& frame) const {
    if (!IsRtuFrame(frame.data(), frame.size())) return frame;
    return MbapFrame(static_cast<uint16_t>(transaction_ + 1), frame.data(), frame.size());
}

bool MbtcpPort::WriteAll(const uint8_t* data, size_t size) {
    if (!IsOpen()) {
        error_ = EBADF;
        return false;
    }
    if (failed_) return false;
    if (data == nullptr || !IsRtuFrame(data, size)) {
        error_ = EINVAL;
        detail_ = "запрос не кадр RTU с верной контрольной суммой";
        return false;
    }
    error_ = 0;
    const uint16_t transaction = static_cast<uint16_t>(transaction_ + 1);
    const std::vector<uint8_t> wire = MbapFrame(transaction, data, size);
    answer_.clear();
    answerRead_ = 0;
    wireAnswer_.clear();
    if (!link_.WriteAll(wire.data(), wire.size())) return false;
    transaction_ = transaction;
    unit_ = data[0];
    // A broadcast is answered by nobody: whatever comes for it is stray.
    awaiting_ = unit_ != 0;
    return true;
}

int MbtcpPort::PendingOutput() { return link_.PendingOutput(); }

bool MbtcpPort::Pump() {
    if (failed_) return false;
    // One pass takes at most kPassBytes off the connection: a gateway that
    // floods the connection must not keep the exchange from its time-out,
    // Stop and the front end's turn, nor grow the stream without end.
    uint8_t chunk[1024];
    for (size_t taken = 0; taken < kPassBytes;) {
        const int got =
            link_.ReadAvailable(chunk, std::min(sizeof chunk, kPassBytes - taken));
        if (got < 0) {
            // The frames that came before the end still count.
            failed_ = true;
            break;
        }
        if (got == 0) break;
        stream_.insert(stream_.end(), chunk, chunk + got);
        taken += static_cast<size_t>(got);
    }
    size_t at = 0;
    while (stream_.size() - at >= kHeaderSize) {
        const uint8_t* head = stream_.data() + at;
        const uint16_t transaction = WordAt(head);
        const uint16_t protocol = WordAt(head + 2);
        const uint16_t length = WordAt(head + 4);
        if (protocol != 0 || length < kMinLength || length > kMaxLength) {
            const size_t shown = std::min<size_t>(stream_.size() - at, kHeaderSize);
            Trace("неверный заголовок MBAP в ответе шлюза: " + ByteDump(head, shown));
            failed_ = true;
            error_ = EPROTO;
            detail_ = "неверный заголовок MBAP в ответе шлюза";
            stream_.clear();
            return false;
        }
        const size_t whole = kHeaderSize - 1 + length;
        if (stream_.size() - at < whole) break;
        const uint8_t unit = head[kHeaderSize - 1];
        if (awaiting_ && transaction == transaction_ && unit == unit_) {
            awaiting_ = false;
            wireAnswer_.assign(head, head + whole);
            answer_.assign(head + kHeaderSize - 1, head + whole);
            const uint16_t crc = Crc16(answer_.data(), static_cast<uint32_t>(answer_.size()));
            answer_.push_back(static_cast<uint8_t>(crc & 0xFFu));  // low byte first
            answer_.push_back(static_cast<uint8_t>(crc >> 8));
            answerRead_ = 0;
        } else {
            DropStray(head, whole);
        }
        at += whole;
    }
    stream_.erase(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(at));
    return !failed_;
}

void MbtcpPort::DropStray(const uint8_t* frame, size_t size) {
    // The first one of a connection is told whole; the rest are only
    // counted, and their number told when the connection ends: a gateway
    // that sends frames without end must not fill the journal.
    if (++strays_ > 1) return;
    const uint16_t transaction = WordAt(frame);
    const uint8_t unit = frame[kHeaderSize - 1];
    const std::string which =
        "транзакция " + std::to_string(transaction) + ", устройство " + std::to_string(unit);
    if (transaction == transaction_ && unit == unit_ && unit_ != 0) {
        Trace("отброшен повторный ответ шлюза на текущий запрос (" + which +
              "): " + ByteDump(frame, size));
        return;
    }
    Trace("отброшен ответ шлюза не на текущий запрос (" + which + "; ожидается транзакция " +
          std::to_string(transaction_) + ", устройство " + std::to_string(unit_) +
          "): " + ByteDump(frame, size));
}

void MbtcpPort::TellStrays() {
    if (strays_ > 1) {
        Trace("за соединение отброшено лишних ответов шлюза: " +
              std::to_string(strays_) + " (первый из них показан выше)");
    }
    strays_ = 0;
}

int MbtcpPort::BytesWaiting() {
    if (!IsOpen()) {
        error_ = EBADF;
        return -1;
    }
    Pump();
    if (answerRead_ < answer_.size()) return static_cast<int>(answer_.size() - answerRead_);
    return failed_ ? -1 : 0;
}

int MbtcpPort::ReadAvailable(uint8_t* buffer, size_t capacity) {
    if (!IsOpen()) {
        error_ = EBADF;
        return -1;
    }
    Pump();
    if (answerRead_ < answer_.size()) {
        const size_t count = std::min({capacity, answer_.size() - answerRead_, size_t{INT_MAX}});
        std::memcpy(buffer, answer_.data() + answerRead_, count);
        answerRead_ += count;
        return static_cast<int>(count);
    }
    return failed_ ? -1 : 0;
}

int MbtcpPort::WaitHandle() const { return link_.WaitHandle(); }

void MbtcpPort::Close() {
    if (IsOpen()) TellStrays();
    link_.Close();
    ResetStream();
}

int MbtcpPort::LastError() const { return error_ != 0 ? error_ : link_.LastError(); }

std::string MbtcpPort::LastErrorDetail() const {
    return error_ != 0 ? detail_ : link_.LastErrorDetail();
}
