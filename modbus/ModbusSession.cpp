/*
 * Carries out register reads and writes and two identification requests over one port that stays
 * open between requests. Each service builds a request PDU, sends it through Exchange, then judges
 * the answer PDU and reduces it to a status with an exception code. Exchange opens the port when
 * needed, lets the master transfer the frame, and keeps the statistics and the wire forms of the
 * last exchange, which TraceBadAnswer journals when an answer proves wrong afterwards. The port
 * comes from the master and may go back to it on Close, so the master must outlive the session.
 */
#include "modbus/ModbusSession.h"

#include <algorithm>
#include <optional>

#include "modbus/ByteDump.h"

namespace {

// Words go high byte first: 0x1234 is appended as 0x12, 0x34. Only the frame's CRC is low byte
// first, and MakeFrame adds that.
void PutWord(std::vector<uint8_t>& pdu, uint16_t value) {
    pdu.push_back(static_cast<uint8_t>(value >> 8));
    pdu.push_back(static_cast<uint8_t>(value & 0xFFu));
}

// Reads without a bounds check, so the caller must have checked the answer's length so that at + 1
// lies inside it.
uint16_t WordAt(const std::vector<uint8_t>& pdu, size_t at) {
    return static_cast<uint16_t>(pdu[at] << 8 | pdu[at + 1]);
}

// Bytes that carry `bits` bits, eight to a byte.
size_t BitBytes(size_t bits) { return (bits + 7) / 8; }

}  // namespace

ModbusSession::ModbusSession(ModbusMaster& master) : master_(master) {}

ModbusSession::~ModbusSession() { Close(); }

// Close comes first because it files the old port under the old line_.port, which the next line
// overwrites. A port it hands to the master can be taken straight back when the number is
// unchanged. The settings are copied, so a change made later applies only after the next Open.
TransmitResult ModbusSession::Open() {
    Close();
    line_ = master_.settings_;
    port_ = master_.TakeKeptPort(line_.port);
    if (port_) return trOk;  // prepared by the exchange that kept it
    // PreparePort accepts a null port and reports it as a failure, so a missing factory needs no
    // branch of its own.
    port_ = master_.portFactory_ ? master_.portFactory_(line_.port) : nullptr;
    const TransmitResult result = master_.PreparePort(line_, port_.get());
    if (result != trOk) Close();
    return result;
}

bool ModbusSession::IsOpen() const { return port_ && port_->IsOpen(); }

// Does nothing when there is no port, so Open and the destructor may call it at any time. After
// the hand-over to KeepPort the moved-from port_ is null, and IsOpen is false as after a real
// close.
void ModbusSession::Close() {
    if (port_ && port_->IsOpen() && master_.keepConnections_ && port_->KeepsConnection()) {
        master_.KeepPort(std::move(port_), line_.port);
        return;
    }
    if (port_ && port_->IsOpen()) port_->Close();
    port_.reset();
}

TransmitResult ModbusSession::Exchange(uint8_t slave, const std::vector<uint8_t>& pdu,
                                       std::vector<uint8_t>* answer) {
    // Reset before anything can fail: after a failed open, or a Stop during the pause, no moment
    // of an earlier request is left to be taken for this one's. With repeats the last try's moment
    // remains.
    lastSent_.reset();
    // A connection the gateway closed while the session was idle is made
    // again once, before the request rather than after its failure.
    if (IsOpen() && port_->KeepsConnection() && port_->BytesWaiting() < 0) {
        master_.journal_.Write(
            "[DEBUG] ModbusSession: шлюз закрыл соединение, соединяемся заново \n");
        Close();
    }
    if (!IsOpen()) {
        const TransmitResult opened = Open();
        if (opened != trOk) {
            // Nothing was sent, so this failure is counted without a request, and otherFailures
            // can exceed what the requests alone account for. A Stop during the connection is not
            // counted at all.
            if (opened != trAborted) ++statistics_.otherFailures;
            return opened;
        }
    }
    const std::vector<uint8_t> frame = ModbusMaster::MakeFrame(slave, pdu.data(), pdu.size());
    answer->assign(kAnswerBufferSize, 0);
    uint32_t length = 0;
    // Every try is a request on the line and counts as one, a try that Stop
    // broke off too: it went out, and a device may have taken it.
    const auto count = [this](TransmitResult result, std::chrono::steady_clock::time_point sent,
                              std::chrono::microseconds took) {
        // The wall clock has no moment of its own for `sent`: taken as long
        // before now as the steady one.
        const std::chrono::steady_clock::duration ago = std::chrono::steady_clock::now() - sent;
        lastSent_ = RequestMoment{
            sent, std::chrono::system_clock::now() -
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(ago)};
        // Counted per try, not per call: with `retries` at 2 and a silent device, one Exchange
        // adds 3 to requests and 3 to timeouts.
        ++statistics_.requests;
        switch (result) {
            case trOk:
                // The test for no answers yet lets the first time in whatever `shortest` held
                // before, so `answers` must be raised only after it. Answers of 40 ms and then 25
                // ms give shortest 25, longest 40 and total 65.
                if (statistics_.answers == 0 || took < statistics_.shortest)
                    statistics_.shortest = took;
                statistics_.longest = std::max(statistics_.longest, took);
                statistics_.total += took;
                ++statistics_.answers;
                break;
            case trAborted:
                break;
            case trNoAnswer:
                ++statistics_.timeouts;
                break;
            case trCrcMismatch:
            case trTooShort:
                ++statistics_.damaged;
                break;
            // An answer from another slave, one too long for the buffer and a failed echo end up
            // here, not under damaged, together with the port's own failures.
            default:
                ++statistics_.otherFailures;
                break;
        }
    };
    wireRequest_ = port_->WireRequest(frame);
    // Steps are not traced, so a good exchange leaves no journal lines of its own, and the answer
    // ends as soon as it is whole for its function instead of after the silence.
    const TransmitResult result = master_.Transfer(
        line_, *port_, slave, frame, pdu.data(), pdu.size(), answer->data(), kAnswerBufferSize,
        &length, {.traceSteps = false, .endWhenWhole = true}, count);
    // Must be read before the Close below, which may give up port_.
    wireAnswer_ = port_->WireAnswer();
    // Cuts the full-size buffer down to the PDU; after any failure the answer is empty, so no
    // caller sees stale bytes.
    answer->resize(result == trOk ? length : 0);
    // A line that failed under the session is opened anew by the next request.
    if (result == trReadFailed || result == trWriteFailed) Close();
    return result;
}

// Supplies afterwards the frames that the untraced exchange left out. Call it only for the latest
// exchange, before another one replaces the wire forms. Rebuilding a frame from its PDU is enough
// otherwise, as address and CRC follow from the slave and the PDU.
void ModbusSession::TraceBadAnswer(uint8_t slave, const std::vector<uint8_t>& request,
                                   const std::vector<uint8_t>& answer, const char* why) {
    OperationJournal& journal = master_.journal_;
    if (!journal.LogOpened()) return;
    // The frames as they went on the wire, where the port has a form of its
    // own for them (wireRequest_ and wireAnswer_ are the last exchange's,
    // the one traced here).
    const std::vector<uint8_t> sent =
        wireRequest_.empty() ? ModbusMaster::MakeFrame(slave, request.data(), request.size())
                             : wireRequest_;
    const std::vector<uint8_t> got =
        wireAnswer_.empty() ? ModbusMaster::MakeFrame(slave, answer.data(), answer.size())
                            : wireAnswer_;
    journal.Write("[DEBUG] ModbusDataTransmitting: сформирован пакет запроса \n");
    journal.Write("[DEBUG] ModbusDataTransmitting: %s\n",
                  ByteDump(sent.data(), sent.size()).c_str());
    journal.Write("[DEBUG] ModbusDataTransmitting: получен пакет\n");
    journal.Write("[DEBUG] ModbusDataTransmitting: %s\n", ByteDump(got.data(), got.size()).c_str());
    journal.Write("[ERROR] ModbusSession: %s\n", why);
}

uint8_t ModbusSession::ExceptionOf(uint8_t slave, const std::vector<uint8_t>& request,
                                   const std::vector<uint8_t>& answer) {
    // The size test comes first, so an empty answer is never indexed. A request of function 0x03
    // answered by 0x83 0x02 gives 2. The frame itself was good, so it is already among the answers
    // and the exception is counted on top.
    if (answer.size() != 2 || answer[0] != (request[0] | 0x80u)) return 0;
    const uint8_t code = answer[1];
    ++statistics_.exceptions[code];
    const std::string why = "ответ-исключение " + std::to_string(code);
    TraceBadAnswer(slave, request, answer, why.c_str());
    return code;
}

RegisterReply ModbusSession::Read(uint8_t slave, RegisterTable table, uint16_t first,
                                  uint16_t count, std::vector<uint16_t>* values) {
    const bool bits = table == rtCoils || table == rtDiscrete;
    const bool known = bits || table == rtHolding || table == rtInput;
    // Refused before anything is sent. The limit depends on the table, since bits are packed eight
    // to a byte and registers take two bytes each.
    if (!known || count == 0 || count > (bits ? kMaxReadBits : kMaxReadRegisters))
        return {msUnknownError, 0};
    std::vector<uint8_t> pdu{static_cast<uint8_t>(table)};
    PutWord(pdu, first);
    PutWord(pdu, count);
    std::vector<uint8_t> answer;
    if (const std::optional<RegisterReply> failed = ExchangeForAnswer(slave, pdu, &answer))
        return *failed;
    // Both the real length and the byte count the device states must match: 10 coils need 2 data
    // bytes and a PDU of 4, 3 registers need 6 and a PDU of 8.
    const size_t dataBytes = bits ? BitBytes(count) : 2u * count;
    if (answer.size() != 2 + dataBytes || answer[1] != dataBytes) {
        TraceBadAnswer(slave, pdu, answer, "длина данных не совпадает с запросом");
        return {msBadAnswer, 0};
    }
    values->resize(count);
    // Bits are taken lowest first: for 10 coils, data bytes 0x05 0x02 set values 0, 2 and 9.
    // Unused high bits of the last byte are ignored.
    for (size_t i = 0; i < count; ++i) {
        (*values)[i] = bits ? static_cast<uint16_t>(answer[2 + i / 8] >> (i % 8) & 1u)
                            : WordAt(answer, 2 + 2 * i);
    }
    return {msOk, 0};
}

// Arguments are checked while the PDU is built, so a refused call sends nothing. For 5 and 15 any
// non-zero value means on.
RegisterReply ModbusSession::Write(uint8_t slave, uint8_t function, uint16_t first,
                                   std::span<const uint16_t> values) {
    std::vector<uint8_t> pdu{function};
    PutWord(pdu, first);
    switch (function) {
        case 0x05:
            if (values.size() != 1) return {msUnknownError, 0};
            // A coil is switched on by 0xFF00 and off by 0x0000, nothing else.
            PutWord(pdu, values[0] != 0 ? 0xFF00 : 0x0000);
            break;
        case 0x06:
            if (values.size() != 1) return {msUnknownError, 0};
            PutWord(pdu, values[0]);
            break;
        case 0x0F: {
            if (values.empty() || values.size() > kMaxWriteCoils) return {msUnknownError, 0};
            PutWord(pdu, static_cast<uint16_t>(values.size()));
            pdu.push_back(static_cast<uint8_t>(BitBytes(values.size())));
            const size_t at = pdu.size();
            // Zero-filled, so the loop sets only the bits that are on and the padding stays 0.
            pdu.resize(at + BitBytes(values.size()), 0);
            for (size_t i = 0; i < values.size(); ++i) {
                if (values[i] != 0) pdu[at + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
            }
            break;
        }
        case 0x10:
            if (values.empty() || values.size() > kMaxWriteRegisters) return {msUnknownError, 0};
            PutWord(pdu, static_cast<uint16_t>(values.size()));
            // The byte count has a single byte, so kMaxWriteRegisters must not exceed 127.
            pdu.push_back(static_cast<uint8_t>(2 * values.size()));
            for (const uint16_t value : values) PutWord(pdu, value);
            break;
        default:
            return {msUnknownError, 0};
    }
    std::vector<uint8_t> answer;
    const TransmitResult result = Exchange(slave, pdu, &answer);
    if (result != trOk) return {StatusOfTransmitResult(result), 0};
    if (const uint8_t code = ExceptionOf(slave, pdu, answer)) return {msLogicalError, code};
    // 5 and 6 echo the whole request; 15 and 16 its function, first address
    // and count.
    if (answer.size() != 5 || !std::equal(answer.begin(), answer.end(), pdu.begin())) {
        TraceBadAnswer(slave, pdu, answer, "ответ не подтверждает запись");
        return {answer.empty() || answer[0] != function ? msLogicalError : msUnknownError, 0};
    }
    return {msOk, 0};
}

// Returns nothing when the answer is fit for decoding, otherwise the reply the caller passes on.
std::optional<RegisterReply> ModbusSession::ExchangeForAnswer(uint8_t slave,
                                                              const std::vector<uint8_t>& pdu,
                                                              std::vector<uint8_t>* answer) {
    const TransmitResult result = Exchange(slave, pdu, answer);
    if (result != trOk) return RegisterReply{StatusOfTransmitResult(result), 0};
    // Must precede the function check, which would take the raised high bit of an exception for
    // another function.
    if (const uint8_t code = ExceptionOf(slave, pdu, *answer))
        return RegisterReply{msLogicalError, code};
    if ((*answer)[0] != pdu[0]) {
        TraceBadAnswer(slave, pdu, *answer, "ответ на другую функцию");
        return RegisterReply{msLogicalError, 0};
    }
    return std::nullopt;
}

RegisterReply ModbusSession::ReadDeviceId(uint8_t slave, uint8_t code, uint8_t object,
                                          DeviceIdReply* reply, std::string* why) {
    const std::vector<uint8_t> pdu{kDeviceIdFunction, kDeviceIdMeiType, code, object};
    std::vector<uint8_t> answer;
    if (const std::optional<RegisterReply> failed = ExchangeForAnswer(slave, pdu, &answer))
        return *failed;
    // Decoded into a local, so *reply changes only on msOk; *why is set only when decoding fails,
    // not when the exchange does.
    DeviceIdReply decoded;
    const std::string wrong = DecodeDeviceIdReply(answer.data(), answer.size(), &decoded);
    if (!wrong.empty()) {
        TraceBadAnswer(slave, pdu, answer, ("идентификация (функция 43/14): " + wrong).c_str());
        *why = wrong;
        return {msBadAnswer, 0};
    }
    *reply = std::move(decoded);
    return {msOk, 0};
}

RegisterReply ModbusSession::ReportServerId(uint8_t slave, ServerIdReply* reply, std::string* why) {
    const std::vector<uint8_t> pdu{kServerIdFunction};
    std::vector<uint8_t> answer;
    if (const std::optional<RegisterReply> failed = ExchangeForAnswer(slave, pdu, &answer))
        return *failed;
    ServerIdReply decoded;
    const std::string wrong = DecodeServerIdReply(answer.data(), answer.size(), &decoded);
    if (!wrong.empty()) {
        TraceBadAnswer(slave, pdu, answer, ("идентификация (функция 17): " + wrong).c_str());
        *why = wrong;
        return {msBadAnswer, 0};
    }
    *reply = std::move(decoded);
    return {msOk, 0};
}
