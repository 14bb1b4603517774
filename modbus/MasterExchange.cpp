// The exchange of ModbusMaster: the frame, the request and its repeats,
// the adapter's echo and the checks of the answer. The waits it relies on
// are in MasterWaits.cpp, the port's set-up in MasterPort.cpp.
#include "modbus/ModbusMaster.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "modbus/ByteDump.h"
#include "modbus/MasterWaits.h"
#include "modbus/Modbusframe.h"

using MasterWaits::AnswerBound;
using MasterWaits::AwaitFrameSent;
using MasterWaits::Clock;
using MasterWaits::LongestAnswer;
using MasterWaits::WaitEnd;
using MasterWaits::WaitForAnswer;

namespace {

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

}  // namespace

ModbusMaster::ModbusMaster(const LinkSettings& settings, OperationJournal& journal, EventPump& pump,
                           PortFactory portFactory)
    : settings_(settings), journal_(journal), pump_(pump), portFactory_(std::move(portFactory)) {}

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
