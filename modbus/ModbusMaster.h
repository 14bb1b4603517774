// ModbusMaster: one Modbus RTU exchange on a freshly opened port, and the two
// holding-register services built on it.
//
// ModbusDataTransmitting frames a request PDU, opens and configures a new port
// from the settings as they are at that moment (where the port connects to a
// gateway, it waits for the connection as it waits for an answer, bounded by
// the time-out, and leaves the line's settings to the gateway), purges it,
// sends the frame
// and waits until the line has sent it whole, then waits for the answer and
// reads it until the line falls silent for the read interval (t3.5), handing
// the front end a turn on every pass and sleeping on the port in between,
// never spinning, so that Stop ends any wait at once. It checks length, CRC
// and slave address, and closes the port again. ReadHoldingRegisters (function 3) and
// WriteHoldingRegisters (function 16) build their PDUs, check the answer PDU and reduce everything
// to a ModbusStatus. All three trace their work in the operation journal,
// which writes only while an operation has it open, the frames as the port
// puts them on the wire (SerialPort::WireRequest).
//
// Two settings of the line shape the requests. With `retries` above 0 a
// read that got no answer or a damaged one (too short, a bad CRC, another
// slave's address, an answer that would not end, a damaged echo) is sent
// again on the same port, up to `retries` more times; a good answer, an
// exception answer (a good frame: the device has spoken) and a failure of the
// port itself end the exchange at once, and so does Stop. A write (functions
// 5, 6, 15, 16, 22, 23) is sent once whatever `retries` says: a lost or
// damaged answer does not tell whether the device carried it out, and a
// repeat could carry it out twice (UnconfirmedWriteText words the outcome).
// Every try is traced as a first one is, a line naming the try opening each
// repeat. With `gap` above 0 the line stays quiet for at least that long
// between the end of an exchange (the last byte of its answer, or the end of
// its time-out) and the next request of this master, a repeat included: the
// wait gives the front end its turns and sleeps in between, as the answer
// wait does, and Stop during it sends nothing. With both at 0 an exchange is
// one request, sent at once.
//
// A port that KeepsConnection (a Modbus TCP gateway's) serves every exchange
// of an operation while the operation keeps connections (KeepConnections):
// one connection for a whole scan instead of one per request. A kept port
// whose connection the gateway has closed meanwhile is opened again once, by
// the next exchange, as any port is.
//
// The class is defined across files of one job each: MasterExchange.cpp
// (the frame, the request and its repeats, the echo, the checks of the
// answer), MasterWaits.cpp (the waits on the line: the frame leaving, a
// connection under way, the answer, the pause between requests),
// MasterPort.cpp (the port's set-up, the kept port, the port's failures) and
// MasterRegisterServices.cpp (functions 3 and 16). The checks of an answer
// declared below (CheckAnswerFrame, GatewayExceptionOf, CheckReadAnswer,
// CheckWriteAnswer) are in AnswerChecks.cpp, SystemPortFactory in
// SystemPortFactory_posix.cpp and SystemPortFactory_win.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/OperationJournal.h"
#include "modbus/EventPump.h"
#include "modbus/ModbusStatus.h"
#include "serial/SerialPort.h"
#include "settings/LinkSettings.h"

// Size of the answer buffer every service passes, and the most one read takes.
inline constexpr uint32_t kAnswerBufferSize = 1024;

// Makes the port object for one exchange on COM number `port` (the exchange
// then opens it with the same number).
using PortFactory = std::function<std::unique_ptr<SerialPort>(int32_t port)>;

// The port factory of the real program. It maps the COM number through the
// "ports" section of `settingsFile`, read afresh for every exchange, and
// makes an MbtcpPort for a Modbus TCP gateway's "mbtcp://HOST[:PORT]"
// (IsModbusTcpAddress), a TcpPort for a gateway's "tcp://HOST:PORT"
// (IsGatewayAddress), an
// RS232Sync for a device otherwise: on POSIX systems the mapped device, its
// RS232Sync ports sharing one PortHolderWatch; on Windows the system's COM
// port of the number.
PortFactory SystemPortFactory(std::string settingsFile);

// Checks an answer frame of `count` bytes from `slave` (steps after the read):
// trTooShort, trCrcMismatch, trSlaveMismatch, trDataTooLong or trOk; on trOk
// and trDataTooLong *answerLength is count - 3, and on trOk the PDU is copied
// to `answer`. Writes the journal lines of these checks when `journal` is open.
// Pure apart from the journal, so it can be fed arbitrary bytes.
// `wire`, when not empty, is what came on the wire for the frame (a Modbus
// TCP gateway's MBAP frame): the journal shows it instead of the frame.
TransmitResult CheckAnswerFrame(uint8_t slave, const uint8_t* frame, uint32_t count,
                                uint8_t* answer, uint32_t answerCapacity, uint32_t* answerLength,
                                OperationJournal* journal, const std::vector<uint8_t>& wire = {});

// The code of a gateway's exception in an answer PDU to `function`: 0x0A (no
// path to the device) or 0x0B (the device did not answer); 0 for any other
// answer. Such an answer speaks for a device that was silent, not for one
// that refused.
uint8_t GatewayExceptionOf(uint8_t function, const uint8_t* pdu, uint32_t length);
inline constexpr uint8_t kGatewayNoPath = 0x0A;
inline constexpr uint8_t kGatewayTargetSilent = 0x0B;

// Checks the answer PDU of a read of `count` registers; on msOk stores the
// values in host order. Journals as ReadHoldingRegisters does.
ModbusStatus CheckReadAnswer(const uint8_t* pdu, uint32_t length, uint16_t count, uint16_t* values,
                             OperationJournal* journal);

// Checks the answer PDU of a write of `count` registers from `first`.
ModbusStatus CheckWriteAnswer(const uint8_t* pdu, uint32_t length, uint16_t first, uint16_t count);

// Why the port failed in an exchange: the step, the errno and what the port
// said in words (e.g. the programs holding a busy device).
struct PortFailure {
    // trOpenFailed, trConfigFailed, trTimeoutsFailed, trWriteFailed or
    // trReadFailed; trOk when there was none.
    TransmitResult result = trOk;
    int error = 0;       // errno, 0 when the port gave none
    std::string detail;  // SerialPort::LastErrorDetail
    // The port leaves the line's settings to a gateway (tcp://): a failed
    // open is a connection that could not be made.
    bool gateway = false;
};

// What the master has to tell the user in the event box while an operation
// runs (passed to the notice handler).
inline constexpr const char* kEchoSuspectedNotice =
    "адаптер возвращает эхо запроса — включите «Эхо адаптера»";
inline constexpr const char* kEchoMissingNotice =
    "адаптер не возвращает эхо запроса — выключите «Эхо адаптера»";
inline constexpr const char* kRs485RefusedNotice = "Драйвер порта не включает режим RS-485";

class ModbusMaster {
public:
    using NoticeHandler = std::function<void(const char* text)>;

    // `settings` is read at the start of every exchange, so changes made
    // between two requests apply from the next one.
    ModbusMaster(const LinkSettings& settings, OperationJournal& journal, EventPump& pump,
                 PortFactory portFactory);

    // One exchange with `slave`. On trOk `answer` holds the answer's PDU and
    // *answerLength its length (received bytes - 3); on trDataTooLong only
    // *answerLength is set; on any other result neither is written. The port
    // is closed on return whatever the result. A negative `pduLength` is
    // refused as trWriteFailed before any port is made. A connection that
    // takes longer than the time-out fails as trOpenFailed with ETIMEDOUT;
    // Stop during it ends the exchange as trAborted before anything is sent.
    // A line that fails in the middle of an answer (a gateway that drops the
    // connection) is trReadFailed; what came before a failure is the answer
    // only when it is a whole frame. An answer whose bytes still come when the
    // time-out plus the time its longest frame takes on the wire has passed
    // since its first byte (it trickles in and never falls silent) ends as a
    // damaged answer, trCrcMismatch, journaled with what came; one that has
    // stopped by then ends by the silence as any other. With the
    // adapter's echo expected, a line that stays silent is trNoAnswer and a
    // whole frame other than the request in the echo's place is the answer;
    // both journal the missing echo and notice kEchoMissingNotice.
    // Anything else in the echo's place is trEchoFailed. With repeats
    // (`retries`; a read's only) the result is that of the last try, and the
    // answer that of the try that brought it.
    TransmitResult ModbusDataTransmitting(uint8_t slave, const uint8_t* pdu, int32_t pduLength,
                                          uint8_t* answer, uint32_t answerCapacity,
                                          uint32_t* answerLength);

    // Reads `count` registers from `first`; `values` is written only on msOk.
    // A gateway's exception 0x0A or 0x0B (GatewayExceptionOf) is msNoAnswer,
    // journaled by its name: no device answered. Likewise for the write.
    ModbusStatus ReadHoldingRegisters(uint8_t slave, uint16_t first, uint16_t count,
                                      uint16_t* values);
    // Writes `count` values to the registers from `first`; msOk only when the
    // slave echoes the same first register and count.
    ModbusStatus WriteHoldingRegisters(uint8_t slave, uint16_t first, uint16_t count,
                                       const uint16_t* values);

    // The Stop button's flag: read by every wait, cleared by every operation
    // when it starts. Never written by the master itself.
    bool StopRequested() const { return stopRequested_; }
    void SetStopRequested(bool stop) { stopRequested_ = stop; }

    // The last failure of the port itself since ClearLastPortFailure (result
    // trOk when none), so that a front end can explain "ошибка ввода-вывода":
    // EACCES, ENOENT, EBUSY and who holds the device, a rate the line refuses.
    const PortFailure& LastPortFailure() const { return lastPortFailure_; }
    // Forgets it, so that afterwards it speaks only of the exchanges that
    // follow (a front end calls it when an operation starts).
    void ClearLastPortFailure() { lastPortFailure_ = {}; }

    // From KeepConnections(true) on, an exchange leaves its port open for the
    // next one when the port KeepsConnection and the exchange did not fail on
    // the port; KeepConnections(false) closes the port kept and goes back to
    // a port per exchange. An operation keeps connections for its whole run.
    void KeepConnections(bool keep);

    // Sets the function told what the user should know (kEchoSuspectedNotice,
    // kRs485RefusedNotice), at every exchange that finds it; an empty
    // function removes it.
    void SetNoticeHandler(NoticeHandler handler) { noticeHandler_ = std::move(handler); }

    // When the line fell quiet after this master's last exchange (the last
    // byte of its answer, or the end of its time-out); none before the
    // first. The next request waits until `gap` has passed since then.
    std::optional<std::chrono::steady_clock::time_point> LineQuietSince() const {
        return lineQuietSince_;
    }
    // Takes over that moment from another master of the same line, so that
    // the pause holds across the two (the line-settings search hands it on
    // from one combination's master to the next).
    void SetLineQuietSince(std::optional<std::chrono::steady_clock::time_point> since) {
        lineQuietSince_ = since;
    }

    // The read interval for a t35 setting and a baud rate: t35 when above 0,
    // else the largest whole number of ms strictly below FrameSilenceMs for
    // characters of 10 bits, 3 ms at least (so 3 ms from 9600 bit/s up).
    static int32_t ReadInterval(int32_t t35, int32_t baudrate);

private:
    friend class ModbusSession;

    // How an exchange goes: an operation's traces every step; a register
    // session's traces only what fails (and every repeat in full), and ends
    // an answer as soon as it is whole for its function.
    struct ExchangeWay {
        bool traceSteps = true;
        bool endWhenWhole = false;
        int attempt = 1;   // which try this is, from 1
        int attempts = 1;  // how many tries the exchange may take
    };
    // Told the end of every try of an exchange: when its request went out
    // (after the line's pause) and how long it took from then to its end.
    using TryHandler =
        std::function<void(TransmitResult result, std::chrono::steady_clock::time_point sent,
                           std::chrono::microseconds took)>;

    // The frame of `pdu` to `slave`: address, PDU, CRC (low byte first).
    static std::vector<uint8_t> MakeFrame(uint8_t slave, const uint8_t* pdu, size_t pduLength);
    // Opens `port` (nullptr: none could be made) for the line of `link` and
    // sets it up: waits for a connection under way, configures the line and
    // the driver's RS-485 mode where the port does, sets the read interval.
    // trOk, or the failure (journaled, noted as LastPortFailure), or
    // trAborted for Stop during a connection; the caller closes the port.
    TransmitResult PreparePort(const LinkSettings& link, SerialPort* port);
    // The kept port of COM number `port` when there is one still fit for an
    // exchange; a kept port whose line failed meanwhile (a connection the
    // gateway closed) is closed and journaled, and nullptr returned, so that
    // a new one is opened. Kept ports of other numbers are closed.
    std::unique_ptr<SerialPort> TakeKeptPort(int32_t port);
    // Keeps `port`, open for COM number `number`, for the next exchange
    // (closing one kept before).
    void KeepPort(std::unique_ptr<SerialPort> port, int32_t number);
    // One request and its answer on a prepared port, as ModbusDataTransmitting
    // describes, repeated up to `link.retries` times while a try ends without
    // an answer or with a damaged one (a write never), each try after the
    // line's pause of `link.gap`; `tried`, when set, is told every try. Returns the result of
    // the last try, or trAborted for Stop during a pause or between tries
    // (nothing more is sent then). The port stays open.
    TransmitResult Transfer(const LinkSettings& link, SerialPort& port, uint8_t slave,
                            const std::vector<uint8_t>& frame, const uint8_t* pdu, size_t pduLength,
                            uint8_t* answer, uint32_t answerCapacity, uint32_t* answerLength,
                            ExchangeWay way, const TryHandler& tried = {});
    // One try of Transfer, without the pause before it.
    TransmitResult TransferOnce(const LinkSettings& link, SerialPort& port, uint8_t slave,
                                const std::vector<uint8_t>& frame, const uint8_t* pdu,
                                size_t pduLength, uint8_t* answer, uint32_t answerCapacity,
                                uint32_t* answerLength, ExchangeWay way);
    // Waits, giving the front end its turns, until `gapMs` have passed since
    // the line fell quiet; at once when they have. False for Stop during the
    // wait.
    bool AwaitQuietLine(int32_t gapMs);

    const LinkSettings& settings_;
    OperationJournal& journal_;
    EventPump& pump_;
    PortFactory portFactory_;
    void NotePortFailure(TransmitResult result, const SerialPort* port);
    void Notice(const char* text) {
        if (noticeHandler_) noticeHandler_(text);
    }

    bool stopRequested_ = false;
    std::optional<std::chrono::steady_clock::time_point> lineQuietSince_;
    bool keepConnections_ = false;
    std::unique_ptr<SerialPort> keptPort_;
    int32_t keptPortNumber_ = 0;
    PortFailure lastPortFailure_;
    NoticeHandler noticeHandler_;
};
