#include "modbus/ModbusMaster.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "modbus/ByteDump.h"
#include "modbus/Modbusframe.h"

// CopyReversed with two one-byte units is the wire/host swap only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little);

namespace {

// Longest sleep between two passes of the answer wait. Short enough that the
// time-out is seen within a few milliseconds of expiring, long enough that an
// idle wait costs next to no CPU.
constexpr uint32_t kWaitSliceMs = 5;

// Gap of 3.5 characters of 10 bits, in ms × baud: 3.5 × 10 × 1000.
constexpr int32_t kT35Numerator = 35000;
// From this rate on the gap is below 4 ms and a fixed 3 ms serves.
constexpr int32_t kFixedIntervalBaud = 9600;
constexpr int32_t kFixedIntervalMs = 3;

// Milliseconds of a monotonic clock as a counter that wraps at 2^32; only
// differences are used, so the wrap is harmless.
uint32_t TickMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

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

private:
    SerialPort* port_;
};

enum class WaitEnd { None, Answer, TimedOut, ReadFailed };

// The answer wait. Before every pass (the first included) the Stop flag is
// tested; a pass reads the answer when input waits, else checks the time-out,
// and always ends with one turn of the front end's events, also when it has
// just decided. Between passes it sleeps on the port's handle for at most
// kWaitSliceMs instead of spinning. Returns None only when Stop was set
// before anything else ended the wait.
WaitEnd WaitForAnswer(const ModbusMaster& master, SerialPort& port, EventPump& pump, uint32_t start,
                      int32_t timeout, uint8_t* received, uint32_t* count) {
    // Unsigned on purpose: a negative time-out becomes a very large one and
    // never expires; the wait then ends only by an answer, a failed read or
    // Stop.
    const uint32_t limit = static_cast<uint32_t>(timeout);
    WaitEnd end = WaitEnd::None;
    while (end == WaitEnd::None && !master.StopRequested()) {
        const uint32_t now = TickMs();
        const int waiting = port.BytesWaiting();
        bool idle = false;
        if (waiting < 0) {
            // The line itself has failed (adapter pulled): nothing can be read.
            end = WaitEnd::ReadFailed;
        } else if (waiting > 0) {
            const int got = port.ReadUntilSilence(received, kAnswerBufferSize);
            if (got > 0) {
                *count = static_cast<uint32_t>(got);
                end = WaitEnd::Answer;
            } else {
                end = WaitEnd::ReadFailed;
            }
        } else if (static_cast<uint32_t>(now - start) > limit) {
            end = WaitEnd::TimedOut;
        } else {
            idle = true;
        }
        pump.ProcessMessages();
        if (idle && !master.StopRequested()) {
            // Sleep no further than one past the time-out (64-bit: with a
            // limit of 2^32 - 1 the "one past" must not wrap to zero).
            const uint64_t untilExpiry =
                static_cast<uint64_t>(limit) - static_cast<uint32_t>(now - start) + 1;
            const auto slice = static_cast<int>(std::min<uint64_t>(untilExpiry, kWaitSliceMs));
            pump.WaitForActivity(port.WaitHandle(), slice);
        }
    }
    return end;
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

int32_t ModbusMaster::ReadInterval(int32_t t35, int32_t baudrate) {
    if (t35 > 0) return t35;
    // A rate of 0 or below cannot come from the settings dialog but can come
    // from a hand-edited settings.ini; it gets the fast-line gap instead of a
    // division by zero (the port will refuse the rate anyway).
    if (baudrate >= kFixedIntervalBaud || baudrate <= 0) return kFixedIntervalMs;
    // Largest whole number strictly below 35000 / baudrate: a rate that
    // divides 35000 exactly gets one less than the quotient.
    return (kT35Numerator - 1) / baudrate;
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

    std::vector<uint8_t> frame(static_cast<size_t>(pduLength) + kFrameOverhead);
    frame[0] = slave;
    std::copy(pdu, pdu + pduLength, frame.begin() + kAddressSize);
    const uint16_t crc = Crc16(frame.data(), static_cast<uint32_t>(frame.size() - kCrcSize));
    frame[frame.size() - 2] = static_cast<uint8_t>(crc & 0xFFu);  // CRC goes low byte first
    frame[frame.size() - 1] = static_cast<uint8_t>(crc >> 8);

    TransmitResult result = trOk;
    std::unique_ptr<SerialPort> port = portFactory_ ? portFactory_() : nullptr;
    PortCloser closer(port.get());

    if (!port || !port->Open(link.port)) {
        lastOpenError_ = port && port->LastError() != 0 ? port->LastError() : EIO;
        journal_.Write("[ERROR] ModbusDataTransmitting: ошибка открытия порта\n");
        journal_.Write("[DEBUG] ModbusDataTransmitting: ---------------------------------- \n");
        return trOpenFailed;
    }
    lastOpenError_ = 0;

    if (!port->Configure(link.baudrate, static_cast<uint8_t>(link.bytesize & 0xFF), link.parity,
                         link.stopbit)) {
        journal_.Write("[ERROR] ModbusDataTransmitting: ошибка конфигурирования порта\n");
        result = trConfigFailed;
    } else if (!port->SetTimeouts(ReadInterval(link.t35, link.baudrate))) {
        journal_.Write("[ERROR] ModbusDataTransmitting: ошибка конфигурирования порта\n");
        result = trTimeoutsFailed;
    } else {
        // Whatever arrived before the request (a late answer to an earlier
        // one, line noise) must not be taken for this answer.
        port->Purge();
        journal_.Write("[DEBUG] ModbusDataTransmitting: порт открыт успешно \n");
        journal_.Write("[DEBUG] ModbusDataTransmitting: сформирован пакет запроса \n");
        if (journal_.LogOpened()) {
            journal_.Write("[DEBUG] ModbusDataTransmitting: %s\n",
                           ByteDump(frame.data(), frame.size()).c_str());
        }
        journal_.Write("[DEBUG] ModbusDataTransmitting: попытка отправить пакет в порт \n");
        if (!port->WriteAll(frame.data(), frame.size())) {
            journal_.Write("[ERROR] ModbusDataTransmitting: не удалось отправить пакет \n");
            result = trWriteFailed;
        } else {
            // The time-out counts from the moment the write returned.
            const uint32_t start = TickMs();
            journal_.Write("[DEBUG] ModbusDataTransmitting: пакет отправлен в порт успешно \n");
            journal_.Write("[DEBUG] ModbusDataTransmitting: ожидаем ответа от устройства \n");
            uint8_t received[kAnswerBufferSize];
            uint32_t count = 0;
            const WaitEnd end =
                WaitForAnswer(*this, *port, pump_, start, link.timeout, received, &count);
            // Stop wins over whatever the last pass found.
            if (StopRequested()) {
                journal_.Write(
                    "[DEBUG] ModbusDataTransmitting: операция прервана пользователем \n");
                result = trAborted;
            } else if (end == WaitEnd::Answer) {
                result = CheckAnswerFrame(slave, received, count, answer, answerCapacity,
                                          answerLength, &journal_);
            } else if (end == WaitEnd::TimedOut) {
                journal_.Write(
                    "[ERROR] ModbusDataTransmitting: нет ответа (достигнут таймаут ожидания) \n");
                result = trNoAnswer;
            } else {
                journal_.Write("[ERROR] ModbusDataTransmitting: ошибка чтения из порта \n");
                result = trReadFailed;
            }
        }
    }

    closer.Close();
    journal_.Write("[DEBUG] ModbusDataTransmitting: ---------------------------------- \n");
    return result;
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
    const ModbusStatus status =
        result == trOk ? CheckReadAnswer(answer, answerLength, count, values, &journal_)
                       : StatusOfTransmitResult(result);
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
    const ModbusStatus status = result == trOk
                                    ? CheckWriteAnswer(answer, answerLength, first, count)
                                    : StatusOfTransmitResult(result);
    journal_.Write("[DEBUG] ---------------------------------- \n");
    return status;
}
