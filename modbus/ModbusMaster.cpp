#include "modbus/ModbusMaster.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "modbus/AnswerSize.h"
#include "modbus/ByteDump.h"
#include "modbus/DeviceIdentification.h"
#include "modbus/FrameDecoder.h"
#include "modbus/FrameSilence.h"
#include "modbus/Modbusframe.h"
#include "settings/PrintableText.h"

// CopyReversed with two one-byte units is the wire/host swap only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little);

namespace {

// Longest sleep between two passes of the answer wait. Short enough that the
// time-out is seen within a few milliseconds of expiring, long enough that an
// idle wait costs next to no CPU.
constexpr uint32_t kWaitSliceMs = 5;

// The read interval counts characters of 10 bits whatever the line's format,
// and never goes below 3 ms: from 9600 bit/s on, where t3.5 is under 4 ms,
// and on the fast lines with their fixed silence, 3 ms serves.
constexpr double kIntervalCharBits = 10;
constexpr int32_t kMinIntervalMs = 3;

// Closes the exchange's port however the call is left, an exception of a
// nested event handler included.
class PortCloser {
public:
    explicit PortCloser(SerialPort* port) : port_(port) {}
    ~PortCloser() { Close(); }
    PortCloser(const PortCloser&) = delete;
    PortCloser& operator=(const PortCloser&) = delete;
    void Close() {
        if (port_ && port_->IsOpen()) port_->Close();
    }
    // The port is kept open for the next exchange.
    void Release() { port_ = nullptr; }

private:
    SerialPort* port_;
};

using Clock = std::chrono::steady_clock;

// Bits on the wire per character at most: start, 8 data, parity, 2 stop.
constexpr int64_t kMaxBitsPerCharacter = 1 + 8 + 1 + 2;
// How long the line may take beyond the frame's own time on the wire before
// the frame counts as stuck (hardware flow control holding CTS down, a
// stalled adapter).
constexpr std::chrono::milliseconds kSendSlack{1000};

// Whole milliseconds, rounded up, that a sleep until `left` has passed takes,
// between 1 and kWaitSliceMs.
int SliceFor(Clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 1, kWaitSliceMs));
}

// Waits until the line has sent the whole frame, so that the answer time-out
// starts when the request has left, and neither a short time-out nor Stop
// can cut a request mid-frame on a slow line. The front end keeps its turns;
// Stop is seen by the answer wait right after. False when the line fails or
// still holds bytes after the frame's time on the wire and the slack.
bool AwaitFrameSent(SerialPort& port, EventPump& pump, size_t frameSize, int32_t baudRate) {
    const int64_t rate = baudRate > 0 ? baudRate : 1;
    const auto onWire = std::chrono::milliseconds(static_cast<int64_t>(frameSize) *
                                                  kMaxBitsPerCharacter * 1000 / rate);
    const auto deadline = Clock::now() + onWire + kSendSlack;
    for (;;) {
        const int pending = port.PendingOutput();
        if (pending == 0) return true;
        if (pending < 0) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        pump.ProcessMessages();
        // The bytes still queued need about this long; never past the deadline.
        const auto needed =
            std::chrono::microseconds(pending * kMaxBitsPerCharacter * 1000000 / rate);
        pump.WaitForActivity(-1, SliceFor(std::min<Clock::duration>(needed, deadline - now)));
    }
}

enum class OpenEnd { Ready, Failed, TimedOut, Stopped };

// Waits until a port whose open is still under way (a connection to a
// gateway) is ready, as the answer wait does: a turn of the front end's
// events on every pass and a sleep on the port of at most kWaitSliceMs in
// between, so that an unreachable gateway never freezes the front end and
// Stop ends the wait at once. Bounded by `timeout`, unsigned as in the
// answer wait. A port that is ready at once returns Ready without a pass,
// whatever the Stop flag says, as a serial device always does.
OpenEnd AwaitOpen(const ModbusMaster& master, SerialPort& port, EventPump& pump, int32_t timeout) {
    const std::chrono::milliseconds limit{static_cast<uint32_t>(timeout)};
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (!port.OpenPending()) return port.IsOpen() ? OpenEnd::Ready : OpenEnd::Failed;
        if (master.StopRequested()) return OpenEnd::Stopped;
        const Clock::time_point now = Clock::now();
        if (now - start >= limit) return OpenEnd::TimedOut;
        pump.ProcessMessages();
        if (master.StopRequested()) continue;
        pump.WaitForActivity(port.WaitHandle(), SliceFor(start + limit - now));
    }
}

// Whether `count` bytes are one whole frame: its CRC, taken over the frame
// with the CRC bytes, checks to zero.
bool IsWholeFrame(const uint8_t* bytes, uint32_t count) {
    return count >= kMinAnswerSize && Crc16(bytes, count) == 0;
}

enum class WaitEnd {
    None,
    Answer,
    TimedOut,
    ReadFailed,
    EchoMissing,        // nothing came while the echo was awaited
    EchoDamaged,        // what came is neither the echo nor a whole frame
    AnswerWithoutEcho,  // a whole frame other than the request came instead of the echo
    Overlong,           // the answer went on past its bound (AnswerBound)
};

// The longest answer `pdu` can have, in bytes on the wire: a read of holding
// registers (function 3) answers with address, function, byte count, two
// bytes a register and CRC; a write of registers (16) with address,
// function, first register, count and CRC; anything else may take the
// longest frame.
size_t LongestAnswer(const uint8_t* pdu, size_t pduLength) {
    if (pduLength >= 5 && pdu[0] == 0x03) {
        const size_t count = (static_cast<size_t>(pdu[3]) << 8) | pdu[4];
        return std::min(RegisterReadAnswerSize(count), kMaxFrameSize);
    }
    if (pduLength >= 1 && pdu[0] == 0x10) return kWriteAnswerSize;
    return kMaxFrameSize;
}

// How long an answer may take from its first byte to its last: the time-out
// plus the time its longest frame takes on the wire (`frameBytes` at
// `baudRate`, the widest characters). The silence rule ends an answer that
// stops; this bound ends one that trickles in and never falls silent long
// enough (a byte every 90 ms with a t3.5 of 100 ms).
std::chrono::microseconds AnswerBound(int32_t timeout, size_t frameBytes, int32_t baudRate) {
    const int64_t rate = baudRate > 0 ? baudRate : 1;
    const auto onWire = std::chrono::microseconds(static_cast<int64_t>(frameBytes) *
                                                  kMaxBitsPerCharacter * 1000000 / rate);
    return std::chrono::milliseconds(static_cast<uint32_t>(timeout)) + onWire;
}

// The length a whole answer to `function` has once its first bytes are in
// (WholeAnswerSize); 0 for a frame of another function and while it cannot
// be told yet.
uint32_t WholeAnswerTo(uint8_t function, const uint8_t* received, uint32_t count) {
    if (count < 2) return 0;
    if (received[1] != function && received[1] != (function | 0x80u)) return 0;
    return static_cast<uint32_t>(WholeAnswerSize(received, count));
}

// The answer wait and the read. Before every pass (the first included) the
// Stop flag is tested, so Stop ends the wait at any moment, also while an
// answer trickles in. Until the first byte the pass checks the time-out;
// from then on it takes what has come and ends once the line has been silent
// for longer than `interval`, the buffer is full, or a byte still comes when
// `bound` has passed since the first one (Overlong: an answer that trickles
// in without end).
// Every pass ends with one turn of the
// front end's events, also when it has just decided; between passes the wait
// sleeps on the port's handle for at most kWaitSliceMs instead of spinning.
//
// With an adapter that echoes, `echo` is the request it sends back first: it
// must come whole and unchanged, within the time-out, before the answer; it
// is taken off, and the time-out of the answer starts anew at its end.
// `*echoTaken` tells whether it was. When nothing comes at all the adapter
// sent no echo (EchoMissing); when what comes differs from the request it
// is read to its end like an answer: a whole frame is the device's answer
// with the echo missing (AnswerWithoutEcho), anything else a damaged echo.
// With `function` other than 0 an answer ends as soon as it is whole for that
// function (WholeAnswerTo, with a good CRC), without the silence after it;
// what is damaged or longer still ends by the silence.
// Returns None only when Stop was set before anything else ended the wait;
// with EchoDamaged and Overlong, `received` holds what came. `*quietSince`
// is when the line fell quiet: the last byte read, or the end of the wait
// when it ended by the time-out or brought nothing.
WaitEnd WaitForAnswer(const ModbusMaster& master, SerialPort& port, EventPump& pump,
                      int32_t timeout, std::chrono::milliseconds interval,
                      std::chrono::microseconds bound, const std::vector<uint8_t>& echo,
                      uint8_t function, uint8_t* received, uint32_t* count, bool* echoTaken,
                      Clock::time_point* quietSince) {
    // Unsigned on purpose: a negative time-out becomes a very large one
    // (about 50 days) and never expires; the wait then ends only by an
    // answer, a failed read or Stop. The clock's own resolution, not whole
    // milliseconds: the wait ends when the time-out has passed, not up to a
    // millisecond later, which a search over hundreds of silent requests
    // would pay for every one.
    const std::chrono::milliseconds limit{static_cast<uint32_t>(timeout)};
    Clock::time_point start = Clock::now();
    bool awaitingEcho = !echo.empty();
    bool notTheEcho = false;  // what came while the echo was awaited differs from it
    bool reading = false;
    Clock::time_point firstByte{};
    Clock::time_point lastByte{};
    WaitEnd end = WaitEnd::None;
    // What came in place of the echo, once it has ended.
    const auto insteadOfEcho = [&] {
        return notTheEcho && IsWholeFrame(received, *count) ? WaitEnd::AnswerWithoutEcho
                                                            : WaitEnd::EchoDamaged;
    };
    while (end == WaitEnd::None && !master.StopRequested()) {
        const Clock::time_point now = Clock::now();
        int sleepMs = 0;
        if (!reading) {
            const int waiting = port.BytesWaiting();
            if (waiting < 0) {
                // The line itself has failed (adapter pulled): nothing can be read.
                end = WaitEnd::ReadFailed;
            } else if (waiting > 0) {
                reading = true;
                firstByte = now;
            } else if (now - start >= limit) {
                end = awaitingEcho ? WaitEnd::EchoMissing : WaitEnd::TimedOut;
            } else {
                sleepMs = SliceFor(start + limit - now);
            }
        }
        if (reading) {
            const int got = port.ReadAvailable(received + *count, kAnswerBufferSize - *count);
            const Clock::time_point readAt = Clock::now();
            if (got > 0) {
                const uint32_t before = *count;
                *count += static_cast<uint32_t>(got);
                lastByte = readAt;
                if (awaitingEcho && !notTheEcho) {
                    const uint32_t compared = std::min<uint32_t>(*count, echo.size());
                    notTheEcho =
                        before < compared &&
                        !std::equal(received + before, received + compared, echo.begin() + before);
                }
                if (awaitingEcho && !notTheEcho && *count >= echo.size()) {
                    // What follows the echo in the same read is the
                    // answer's beginning.
                    *count -= static_cast<uint32_t>(echo.size());
                    std::memmove(received, received + echo.size(), *count);
                    awaitingEcho = false;
                    *echoTaken = true;
                    start = Clock::now();
                    reading = *count > 0;
                    firstByte = start;
                } else if (*count == kAnswerBufferSize) {
                    end = awaitingEcho ? WaitEnd::EchoDamaged : WaitEnd::Answer;
                } else if (!awaitingEcho && function != 0 &&
                           WholeAnswerTo(function, received, *count) == *count &&
                           IsWholeFrame(received, *count)) {
                    end = WaitEnd::Answer;
                } else if (readAt - firstByte >= bound) {
                    end = WaitEnd::Overlong;
                }
            } else if (*count == 0) {
                // Input was signalled, but the read failed or brought nothing.
                end = WaitEnd::ReadFailed;
            } else if (got < 0) {
                // The line failed after some bytes (a gateway that closed the
                // connection, an adapter pulled): a whole frame before it is
                // the answer, anything less a failed read, not a damaged answer.
                if (awaitingEcho) {
                    end = WaitEnd::EchoDamaged;
                } else {
                    end = IsWholeFrame(received, *count) ? WaitEnd::Answer : WaitEnd::ReadFailed;
                }
            } else if (readAt - lastByte >= interval) {
                // Silent since the last byte (a read just found nothing): what
                // came is the answer, or what came instead of the echo.
                end = awaitingEcho ? insteadOfEcho() : WaitEnd::Answer;
            } else {
                // The silence rule alone ends an answer that has stopped, also
                // past the bound: only a byte that still comes after it makes
                // the answer too long.
                sleepMs = SliceFor(lastByte + interval - readAt);
            }
        }
        pump.ProcessMessages();
        if (sleepMs > 0 && !master.StopRequested())
            pump.WaitForActivity(port.WaitHandle(), sleepMs);
    }
    // A device that missed its time-out may still answer: the line counts as
    // quiet only from the time-out's end.
    const bool timedOut = end == WaitEnd::TimedOut || end == WaitEnd::EchoMissing;
    *quietSince = lastByte != Clock::time_point{} && !timedOut ? lastByte : Clock::now();
    return end;
}

// Whether the same request may fare better when sent again: nothing came, or
// what came was spoilt on its way. A whole frame from the addressed slave
// (an exception answer included) is what the device says, and a failure of
// the port is no line noise.
bool WorthRepeating(TransmitResult result) {
    switch (result) {
        case trNoAnswer:
        case trTooShort:
        case trCrcMismatch:
        case trSlaveMismatch:
        case trEchoFailed:
            return true;
        default:
            return false;
    }
}

// Whether a request of `function` writes into the device: single and
// multiple coils and registers (5, 6, 15, 16), the masked write (22) and the
// read with a write (23).
bool ChangesDevice(uint8_t function) {
    switch (function) {
        case 0x05:
        case 0x06:
        case 0x0F:
        case 0x10:
        case 0x16:
        case 0x17:
            return true;
        default:
            return false;
    }
}

uint16_t Swapped(uint16_t value) {
    uint16_t swapped = 0;
    CopyReversed(&swapped, &value, 2, 1);
    return swapped;
}

}  // namespace

ModbusMaster::ModbusMaster(const LinkSettings& settings, OperationJournal& journal, EventPump& pump,
                           PortFactory portFactory)
    : settings_(settings), journal_(journal), pump_(pump), portFactory_(std::move(portFactory)) {}

void ModbusMaster::NotePortFailure(TransmitResult result, const SerialPort* port) {
    lastPortFailure_.result = result;
    lastPortFailure_.error = port ? port->LastError() : 0;
    // The port's words may quote what it was given (a device path, a
    // gateway's address) or what other programs call themselves.
    lastPortFailure_.detail = port ? PrintableText(port->LastErrorDetail()) : std::string();
    lastPortFailure_.gateway = port && !port->ConfiguresLine();
    // No port object at all, or one that gave no reason: an I/O error all the same.
    if (lastPortFailure_.error == 0 && result == trOpenFailed) lastPortFailure_.error = EIO;
}

int32_t ModbusMaster::ReadInterval(int32_t t35, int32_t baudrate) {
    if (t35 > 0) return t35;
    // The largest whole number of ms strictly below t3.5: a rate whose t3.5
    // is a whole number of ms gets one less. A rate of 0 or below cannot come
    // from the settings dialog but can come from a hand-edited settings.ini;
    // it gets the fixed silence and so the 3 ms (the port will refuse the
    // rate anyway).
    const double silence = FrameSilenceMs(kIntervalCharBits, baudrate);
    const int32_t below = static_cast<int32_t>(std::ceil(silence)) - 1;
    return std::max(below, kMinIntervalMs);
}

std::vector<uint8_t> ModbusMaster::MakeFrame(uint8_t slave, const uint8_t* pdu, size_t pduLength) {
    std::vector<uint8_t> frame(pduLength + kFrameOverhead);
    frame[0] = slave;
    std::copy(pdu, pdu + pduLength, frame.begin() + kAddressSize);
    const uint16_t crc = Crc16(frame.data(), static_cast<uint32_t>(frame.size() - kCrcSize));
    frame[frame.size() - 2] = static_cast<uint8_t>(crc & 0xFFu);  // CRC goes low byte first
    frame[frame.size() - 1] = static_cast<uint8_t>(crc >> 8);
    return frame;
}

TransmitResult ModbusMaster::ModbusDataTransmitting(uint8_t slave, const uint8_t* pdu,
                                                    int32_t pduLength, uint8_t* answer,
                                                    uint32_t answerCapacity,
                                                    uint32_t* answerLength) {
    const LinkSettings link = settings_;  // one reading per exchange

    journal_.Write("[DEBUG] ModbusDataTransmitting: ---------------------------------- \n");

    // A negative length cannot make a frame; it is refused as a frame that was
    // not sent, before any port is touched.
    if (pduLength < 0 || (pduLength > 0 && pdu == nullptr)) {
        journal_.Write("[ERROR] ModbusDataTransmitting: не удалось отправить пакет \n");
        journal_.Write("[DEBUG] ModbusDataTransmitting: ---------------------------------- \n");
        return trWriteFailed;
    }

    const std::vector<uint8_t> frame = MakeFrame(slave, pdu, static_cast<size_t>(pduLength));
    std::unique_ptr<SerialPort> port = TakeKeptPort(link.port);
    TransmitResult result = trOk;
    if (!port) {
        port = portFactory_ ? portFactory_(link.port) : nullptr;
        result = PreparePort(link, port.get());
    }
    PortCloser closer(port.get());
    const bool prepared = result == trOk;
    if (prepared) {
        result = Transfer(link, *port, slave, frame, pdu, static_cast<size_t>(pduLength), answer,
                          answerCapacity, answerLength, ExchangeWay{});
    }
    // A port that failed under the exchange is not worth keeping: the next
    // exchange opens it again.
    if (keepConnections_ && prepared && port->KeepsConnection() && port->IsOpen() &&
        result != trReadFailed && result != trWriteFailed) {
        closer.Release();
        KeepPort(std::move(port), link.port);
    }
    closer.Close();
    journal_.Write("[DEBUG] ModbusDataTransmitting: ---------------------------------- \n");
    return result;
}

void ModbusMaster::KeepConnections(bool keep) {
    keepConnections_ = keep;
    if (!keep && keptPort_) {
        keptPort_->Close();
        keptPort_.reset();
    }
}

void ModbusMaster::KeepPort(std::unique_ptr<SerialPort> port, int32_t number) {
    if (keptPort_) keptPort_->Close();
    keptPort_ = std::move(port);
    keptPortNumber_ = number;
}

std::unique_ptr<SerialPort> ModbusMaster::TakeKeptPort(int32_t port) {
    std::unique_ptr<SerialPort> kept = std::move(keptPort_);
    if (!kept) return nullptr;
    if (keepConnections_ && keptPortNumber_ == port && kept->IsOpen()) {
        // Bytes waiting are late answers, which the exchange purges; only a
        // line that failed (a connection the gateway closed while the port
        // was kept) needs a new connection.
        if (kept->BytesWaiting() >= 0) return kept;
        journal_.Write(
            "[DEBUG] ModbusDataTransmitting: шлюз закрыл соединение, соединяемся заново \n");
    }
    kept->Close();
    return nullptr;
}

TransmitResult ModbusMaster::PreparePort(const LinkSettings& link, SerialPort* port) {
    if (port) {
        port->SetTraceHandler([this](const std::string& line) {
            journal_.Write("[DEBUG] ModbusDataTransmitting: %s\n", line.c_str());
        });
    }
    OpenEnd opened = port && port->Open(link.port) ? OpenEnd::Ready : OpenEnd::Failed;
    if (opened == OpenEnd::Ready) opened = AwaitOpen(*this, *port, pump_, link.timeout);
    if (opened == OpenEnd::Stopped) {
        journal_.Write("[DEBUG] ModbusDataTransmitting: операция прервана пользователем \n");
        return trAborted;
    }
    if (opened != OpenEnd::Ready) {
        NotePortFailure(trOpenFailed, port);
        // The port only knows that it is still waiting; the time-out is the
        // exchange's.
        if (opened == OpenEnd::TimedOut) lastPortFailure_.error = ETIMEDOUT;
        journal_.Write("[ERROR] ModbusDataTransmitting: ошибка открытия порта\n");
        if (lastPortFailure_.error == EBUSY && !lastPortFailure_.detail.empty()) {
            journal_.Write("[ERROR] ModbusDataTransmitting: порт занят другой программой: %s\n",
                           lastPortFailure_.detail.c_str());
        }
        return trOpenFailed;
    }

    // A gateway's serial side keeps its own rate, format and driver mode.
    const bool configuresLine = port->ConfiguresLine();
    if (configuresLine &&
        !port->Configure(link.baudrate, static_cast<uint8_t>(link.bytesize & 0xFF), link.parity,
                         link.stopbit)) {
        NotePortFailure(trConfigFailed, port);
        journal_.Write("[ERROR] ModbusDataTransmitting: ошибка конфигурирования порта\n");
        return trConfigFailed;
    }
    if (configuresLine && link.rs485 != 0 && !port->EnableRs485()) {
        // Asked for and refused is no line to send on: the transceiver would
        // never be switched to transmit, or never back.
        NotePortFailure(trConfigFailed, port);
        lastPortFailure_.detail = kRs485RefusedNotice;
        journal_.Write("[ERROR] ModbusDataTransmitting: драйвер не включает режим RS-485\n");
        journal_.Write("[ERROR] ModbusDataTransmitting: ошибка конфигурирования порта\n");
        Notice(kRs485RefusedNotice);
        return trConfigFailed;
    }
    if (!port->SetTimeouts(ReadInterval(link.t35, link.baudrate))) {
        NotePortFailure(trTimeoutsFailed, port);
        journal_.Write("[ERROR] ModbusDataTransmitting: ошибка конфигурирования порта\n");
        return trTimeoutsFailed;
    }
    return trOk;
}

bool ModbusMaster::AwaitQuietLine(int32_t gapMs) {
    if (gapMs <= 0 || !lineQuietSince_) return true;
    const Clock::time_point until = *lineQuietSince_ + std::chrono::milliseconds(gapMs);
    for (;;) {
        // Checked first: a pause that has passed never holds a request back,
        // Stop or not, as with no pause at all.
        const Clock::time_point now = Clock::now();
        if (now >= until) return true;
        if (StopRequested()) return false;
        pump_.ProcessMessages();
        if (StopRequested()) return false;
        // No port handle: input that arrives meanwhile (a late answer) would
        // keep it readable and turn the sleep into a spin; the purge before
        // the request takes it away.
        pump_.WaitForActivity(-1, SliceFor(until - now));
    }
}

TransmitResult ModbusMaster::Transfer(const LinkSettings& link, SerialPort& port, uint8_t slave,
                                      const std::vector<uint8_t>& frame, const uint8_t* pdu,
                                      size_t pduLength, uint8_t* answer, uint32_t answerCapacity,
                                      uint32_t* answerLength, ExchangeWay way,
                                      const TryHandler& tried) {
    // A hand-edited record may hold anything; the load keeps both in range,
    // this keeps a record made otherwise from sending without end. A write
    // goes once: its answer lost or damaged on the way back says nothing of
    // whether the device carried it out, and a repeat would carry it out
    // again (a command register acting twice, a reset done twice, an address
    // change sent on to the address the device has just left).
    way.attempts = pduLength > 0 && ChangesDevice(pdu[0])
                       ? 1
                       : 1 + std::clamp(link.retries, kMinRetries, kMaxRetries);
    const bool quiet = !way.traceSteps;
    for (way.attempt = 1;; ++way.attempt) {
        if (!AwaitQuietLine(std::min(link.gap, kMaxGapMs))) {
            journal_.Write("[DEBUG] ModbusDataTransmitting: операция прервана пользователем \n");
            return trAborted;
        }
        // A quiet exchange traces a repeat in full: the journal shows what
        // the failed try was followed by, success included.
        way.traceSteps = !quiet || way.attempt > 1;
        const Clock::time_point start = Clock::now();
        const TransmitResult result = TransferOnce(link, port, slave, frame, pdu, pduLength, answer,
                                                   answerCapacity, answerLength, way);
        if (tried) {
            tried(result, start,
                  std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
        }
        if (!WorthRepeating(result) || way.attempt >= way.attempts) return result;
        if (StopRequested()) {
            journal_.Write("[DEBUG] ModbusDataTransmitting: операция прервана пользователем \n");
            return trAborted;
        }
    }
}

TransmitResult ModbusMaster::TransferOnce(const LinkSettings& link, SerialPort& port, uint8_t slave,
                                          const std::vector<uint8_t>& frame, const uint8_t* pdu,
                                          size_t pduLength, uint8_t* answer,
                                          uint32_t answerCapacity, uint32_t* answerLength,
                                          ExchangeWay way) {
    // Whatever arrived before the request (a late answer to an earlier
    // one, line noise) must not be taken for this answer.
    port.Purge();
    // The request as it goes on the wire: the frame itself on a line, the
    // port's own form of it behind a Modbus TCP gateway.
    const std::vector<uint8_t> wire = port.WireRequest(frame);
    // A quiet exchange traces its request only when it fails, just before
    // the failure's own lines.
    bool requestTraced = way.traceSteps;
    const auto traceRequest = [&] {
        if (requestTraced || !journal_.LogOpened()) return;
        requestTraced = true;
        journal_.Write("[DEBUG] ModbusDataTransmitting: сформирован пакет запроса \n");
        journal_.Write("[DEBUG] ModbusDataTransmitting: %s\n",
                       ByteDump(wire.data(), wire.size()).c_str());
    };
    if (way.traceSteps && way.attempt > 1) {
        journal_.Write("[DEBUG] ModbusDataTransmitting: повтор запроса, попытка %d из %d \n",
                       way.attempt, way.attempts);
    } else if (way.traceSteps) {
        journal_.Write("[DEBUG] ModbusDataTransmitting: порт открыт успешно \n");
        if (!port.ConfiguresLine()) {
            journal_.Write(
                "[DEBUG] ModbusDataTransmitting: параметры линии (скорость, чётность, стоп-биты, "
                "RS-485) задаёт шлюз \n");
        }
    }
    if (way.traceSteps) {
        journal_.Write("[DEBUG] ModbusDataTransmitting: сформирован пакет запроса \n");
        if (journal_.LogOpened()) {
            journal_.Write("[DEBUG] ModbusDataTransmitting: %s\n",
                           ByteDump(wire.data(), wire.size()).c_str());
        }
        journal_.Write("[DEBUG] ModbusDataTransmitting: попытка отправить пакет в порт \n");
    }
    if (!port.WriteAll(frame.data(), frame.size()) ||
        !AwaitFrameSent(port, pump_, frame.size(), link.baudrate)) {
        // Part of the frame may have gone out.
        lineQuietSince_ = Clock::now();
        NotePortFailure(trWriteFailed, &port);
        traceRequest();
        journal_.Write("[ERROR] ModbusDataTransmitting: не удалось отправить пакет \n");
        // What the line could not send must not go out later, cut.
        port.Purge();
        return trWriteFailed;
    }
    // The time-out counts from the moment the whole frame has left (and its
    // echo has come back, where the adapter sends one).
    if (way.traceSteps) {
        journal_.Write("[DEBUG] ModbusDataTransmitting: пакет отправлен в порт успешно \n");
        journal_.Write("[DEBUG] ModbusDataTransmitting: ожидаем ответа от устройства \n");
    }
    uint8_t received[kAnswerBufferSize];
    uint32_t count = 0;
    bool echoTaken = false;
    Clock::time_point quietSince{};
    const std::vector<uint8_t> echo = link.echo != 0 ? frame : std::vector<uint8_t>{};
    // An adapter that echoes while the settings say it does not puts the
    // request before the answer: it must not make a whole answer too long
    // (the notice below names the echo).
    const size_t longest =
        std::max(LongestAnswer(pdu, pduLength), echo.size()) + (echo.empty() ? frame.size() : 0);
    const WaitEnd end = WaitForAnswer(
        *this, port, pump_, link.timeout,
        std::chrono::milliseconds(ReadInterval(link.t35, link.baudrate)),
        AnswerBound(link.timeout, longest, link.baudrate), echo,
        way.endWhenWhole && pduLength > 0 ? pdu[0] : 0, received, &count, &echoTaken, &quietSince);
    lineQuietSince_ = quietSince;
    if (echoTaken && way.traceSteps)
        journal_.Write("[DEBUG] ModbusDataTransmitting: получено эхо запроса \n");
    // No echo from an adapter the settings say echoes: the option is wrong,
    // and the address is judged by what the device did.
    if (end == WaitEnd::EchoMissing || end == WaitEnd::AnswerWithoutEcho) {
        traceRequest();
        journal_.Write("[ERROR] ModbusDataTransmitting: нет эха запроса \n");
        Notice(kEchoMissingNotice);
    }
    // Stop wins over whatever the last pass found.
    if (StopRequested()) {
        journal_.Write("[DEBUG] ModbusDataTransmitting: операция прервана пользователем \n");
        return trAborted;
    }
    switch (end) {
        case WaitEnd::EchoMissing:
        case WaitEnd::TimedOut:
            traceRequest();
            journal_.Write(
                "[ERROR] ModbusDataTransmitting: нет ответа (достигнут таймаут ожидания) \n");
            return trNoAnswer;
        case WaitEnd::Overlong:
            traceRequest();
            if (journal_.LogOpened()) {
                journal_.Write(
                    "[ERROR] ModbusDataTransmitting: ответ не закончился за отведённое время, "
                    "получено %s\n",
                    ByteDump(received, count).c_str());
            }
            return trCrcMismatch;
        case WaitEnd::EchoDamaged:
            traceRequest();
            if (journal_.LogOpened()) {
                journal_.Write("[ERROR] ModbusDataTransmitting: эхо не совпадает с запросом %s\n",
                               ByteDump(received, count).c_str());
            }
            return trEchoFailed;
        case WaitEnd::Answer:
        case WaitEnd::AnswerWithoutEcho: {
            // An adapter that echoes, on a line set up for one that does not:
            // the answer begins with the request itself. Functions 5 and 6
            // answer with their request: for them only more than the request
            // is an echo.
            const bool answerRepeatsRequest = pduLength > 0 && (pdu[0] == 0x05 || pdu[0] == 0x06);
            const size_t echoed = frame.size() + (answerRepeatsRequest ? 1 : 0);
            if (link.echo == 0 && count >= echoed &&
                std::equal(frame.begin(), frame.end(), received)) {
                Notice(kEchoSuspectedNotice);
            }
            const std::vector<uint8_t> wireAnswer = port.WireAnswer();
            const TransmitResult checked =
                CheckAnswerFrame(slave, received, count, answer, answerCapacity, answerLength,
                                 way.traceSteps ? &journal_ : nullptr, wireAnswer);
            if (checked != trOk && checked != trDataTooLong && !way.traceSteps) {
                // The checks again, this time with their lines: a quiet
                // exchange traces what failed.
                traceRequest();
                uint32_t ignored = 0;
                CheckAnswerFrame(slave, received, count, nullptr, 0, &ignored, &journal_,
                                 wireAnswer);
            }
            return checked;
        }
        default:
            NotePortFailure(trReadFailed, &port);
            traceRequest();
            journal_.Write("[ERROR] ModbusDataTransmitting: ошибка чтения из порта \n");
            return trReadFailed;
    }
}

ModbusStatus ModbusMaster::ReadHoldingRegisters(uint8_t slave, uint16_t first, uint16_t count,
                                                uint16_t* values) {
    journal_.Write("[DEBUG] ReadHoldingRegisters: ---------------------------------- \n");
    // Function 3: function code, first register, register count.
    uint8_t pdu[1 + 2 + 2];
    pdu[0] = 0x03;
    CopyReversed(pdu + 1, &first, 2, 1);
    CopyReversed(pdu + 3, &count, 2, 1);
    journal_.Write(
        "[DEBUG] ReadHoldingRegisters: base = %d count = %d base_rev = %d count_rev = %d \n", first,
        count, Swapped(first), Swapped(count));

    uint8_t answer[kAnswerBufferSize];
    uint32_t answerLength = 0;
    const TransmitResult result = ModbusDataTransmitting(
        slave, pdu, static_cast<int32_t>(sizeof pdu), answer, kAnswerBufferSize, &answerLength);
    ModbusStatus status = StatusOfTransmitResult(result);
    if (result == trOk) {
        const uint8_t gateway = GatewayExceptionOf(pdu[0], answer, answerLength);
        if (gateway != 0) {
            journal_.Write("[ERROR] ReadHoldingRegisters: исключение %d: %s \n", gateway,
                           ExceptionText(gateway).c_str());
            status = msNoAnswer;
        } else {
            status = CheckReadAnswer(answer, answerLength, count, values, &journal_);
        }
    }
    journal_.Write("[DEBUG] ReadHoldingRegisters: ---------------------------------- \n");
    return status;
}

ModbusStatus ModbusMaster::WriteHoldingRegisters(uint8_t slave, uint16_t first, uint16_t count,
                                                 const uint16_t* values) {
    journal_.Write("[DEBUG] ---------------------------------- \n");
    journal_.Write("[DEBUG] -- === WriteHoldingRegisters === -- \n");
    journal_.Write("[DEBUG] ---------------------------------- \n");
    // Function 16: function code, first register, register count, byte count
    // (one byte, so only its low 8 bits go out), then the values.
    std::vector<uint8_t> pdu(1 + 2 + 2 + 1 + 2 * static_cast<size_t>(count));
    pdu[0] = 0x10;
    CopyReversed(&pdu[1], &first, 2, 1);
    CopyReversed(&pdu[3], &count, 2, 1);
    pdu[5] = static_cast<uint8_t>((2u * count) & 0xFFu);
    for (size_t i = 0; i < count; ++i) CopyReversed(&pdu[6 + 2 * i], &values[i], 2, 1);

    uint8_t answer[kAnswerBufferSize];
    uint32_t answerLength = 0;
    const TransmitResult result =
        ModbusDataTransmitting(slave, pdu.data(), static_cast<int32_t>(pdu.size()), answer,
                               kAnswerBufferSize, &answerLength);
    ModbusStatus status = StatusOfTransmitResult(result);
    if (result == trOk) {
        const uint8_t gateway = GatewayExceptionOf(pdu[0], answer, answerLength);
        if (gateway != 0) {
            journal_.Write("[ERROR] WriteHoldingRegisters: исключение %d: %s \n", gateway,
                           ExceptionText(gateway).c_str());
            status = msNoAnswer;
        } else {
            status = CheckWriteAnswer(answer, answerLength, first, count);
        }
    }
    journal_.Write("[DEBUG] ---------------------------------- \n");
    return status;
}
