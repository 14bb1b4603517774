// ModbusSession: the exchanges of one register session (reading, watching
// and writing a device's registers) on a port opened once.
//
// The operations open a port for every exchange; a session polling a device
// every 100 ms must not pay for an open, a configuration and a close each
// time, nor wait for the silence after an answer it can already tell is
// whole. A session therefore opens the port of the settings in effect at its
// start (the COM number, the line, the options: all as ModbusMaster prepares
// a port) and keeps it until Close. Each exchange ends its answer as soon as
// it is whole for its function (its length and a good CRC); what is damaged
// or too long still ends by the silence, as in any exchange. A port that
// fails in a session (an adapter pulled, a gateway that dropped the
// connection) is closed, and the next exchange opens it again; so is a
// gateway's connection found closed before a request (KeepsConnection).
//
// The session traces only what fails into the operation journal (while it
// is open): the request, what came back and why it failed, an exception
// answer included; successful exchanges are counted in Statistics, not
// traced one by one. A read repeated after no answer or a damaged one
// (`retries`, as ModbusMaster repeats; a write goes once) is traced in full
// from its second try on, whatever that try brings, so that the journal
// shows how a failure ended; the pause `gap` holds before every request as in the operations.
// Stop (ModbusMaster::StopRequested) ends any wait at once, as it does in
// the operations.
//
// The register functions: read coils (1), discrete inputs (2), holding
// registers (3) and input registers (4); write a single coil (5) or
// register (6), several coils (15) or registers (16). Counts beyond what one
// request carries are refused before anything is sent.
//
// Who the device is: one request of Read Device Identification (function 43
// / MEI type 14) or of Report Server ID (function 17), each answer decoded
// as DeviceIdentification.h says; an answer that does not decode is traced
// as any bad answer, with what is wrong. Following "more follows" over
// several requests is the caller's (operations/Identification.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modbus/DeviceIdentification.h"
#include "modbus/ModbusMaster.h"
#include "modbus/ModbusStatus.h"
#include "serial/SerialPort.h"
#include "settings/LinkSettings.h"

// The four tables of a device, by the function that reads them.
enum RegisterTable : uint8_t {
    rtCoils = 1,     // read with function 1, written with 5 or 15
    rtDiscrete = 2,  // read-only bits, function 2
    rtHolding = 3,   // read with function 3, written with 6 or 16
    rtInput = 4,     // read-only registers, function 4
};

// What one request carries at most (the Modbus application protocol): bits
// and registers read, coils and registers written.
inline constexpr uint16_t kMaxReadBits = 2000;
inline constexpr uint16_t kMaxReadRegisters = 125;
inline constexpr uint16_t kMaxWriteCoils = 1968;
inline constexpr uint16_t kMaxWriteRegisters = 123;

// The outcome of a register request: msOk, or why not; an exception answer
// is msLogicalError with its code.
struct RegisterReply {
    ModbusStatus status = msOk;
    uint8_t exception = 0;  // the exception code of an exception answer, else 0
};

// What a session has met so far.
struct SessionStatistics {
    // Requests sent, every try of a repeated one, and one that Stop broke off
    // while it waited for its answer (a Stop during the pause before a
    // request sends nothing and is not counted).
    uint64_t requests = 0;
    uint64_t answers = 0;        // well-formed answers, exception answers included
    uint64_t timeouts = 0;       // nothing came within the time-out
    uint64_t damaged = 0;        // a bad CRC, too short, or an answer that would not end
    uint64_t otherFailures = 0;  // the port, another slave's answer, the adapter's echo
    std::map<uint8_t, uint64_t> exceptions;  // exception answers by code
    // Request sent to answer read, over the well-formed answers.
    std::chrono::microseconds shortest{0};
    std::chrono::microseconds longest{0};
    std::chrono::microseconds total{0};

    std::chrono::microseconds Mean() const {
        return answers == 0 ? std::chrono::microseconds{0} : total / static_cast<int64_t>(answers);
    }
};

// When a request went out: on the steady clock (for spans and the trend) and
// on the wall clock (for the time shown), both taken at the same moment.
struct RequestMoment {
    std::chrono::steady_clock::time_point steady;
    std::chrono::system_clock::time_point wall;
};

class ModbusSession {
public:
    // A session of `master`'s line (its settings, journal, event pump, port
    // factory and Stop flag); the port opens on Open or the first request.
    explicit ModbusSession(ModbusMaster& master);
    ~ModbusSession();
    ModbusSession(const ModbusSession&) = delete;
    ModbusSession& operator=(const ModbusSession&) = delete;

    // Opens and prepares the port of the settings in effect now; they stay
    // the session's until Close. trOk, or the failure (the master's
    // LastPortFailure says why), the port then closed; trAborted for Stop
    // while a gateway's connection was under way. Within an operation that
    // keeps connections (ModbusMaster::KeepConnections) the session takes
    // the connection the operation holds instead of opening another: a
    // gateway that serves one connection serves both.
    TransmitResult Open();
    bool IsOpen() const;
    // Closes the port, or hands a kept connection back to the operation
    // that lent it; the statistics stay.
    void Close();

    // Reads `count` items of `table` from `first` (protocol addresses,
    // 0-based): register values, or bits as 0 and 1. `values` is written only
    // on msOk. A count of 0 or above what one request carries is refused
    // (msUnknownError) without a request.
    RegisterReply Read(uint8_t slave, RegisterTable table, uint16_t first, uint16_t count,
                       std::vector<uint16_t>* values);
    // Writes `values` from `first` with `function`: 5 (one coil), 6 (one
    // register), 15 (coils), 16 (registers); a coil is on for any value
    // other than 0. msOk only when the device echoes what the function
    // answers with (the value for 5 and 6, first and count for 15 and 16).
    // A function other than these, or a count it cannot carry, is refused
    // (msUnknownError) without a request.
    RegisterReply Write(uint8_t slave, uint8_t function, uint16_t first,
                        std::span<const uint16_t> values);

    // Function 43 / MEI type 14: reads device id `code` (DeviceIdCode) from
    // object id `object`. On msOk *reply holds the decoded answer. An
    // exception answer is msLogicalError with its code, an answer of another
    // function msLogicalError with 0; an answer that does not decode is
    // msBadAnswer and *why says what is wrong (*why is left alone otherwise).
    RegisterReply ReadDeviceId(uint8_t slave, uint8_t code, uint8_t object, DeviceIdReply* reply,
                               std::string* why);
    // Function 17: the server id, the run indicator and what follows, as
    // ReadDeviceId reports.
    RegisterReply ReportServerId(uint8_t slave, ServerIdReply* reply, std::string* why);

    const SessionStatistics& Statistics() const { return statistics_; }
    // When the last exchange's request went out, after the line's pause
    // (`gap`) and after a port that had to be opened was ready: its last
    // try's, where it was repeated. None when that exchange sent nothing (the
    // port did not open, Stop during the pause); a call refused before any
    // exchange leaves it as it was.
    const std::optional<RequestMoment>& LastRequestSent() const { return lastSent_; }
    // The settings of the session's line (those of the last Open).
    const LinkSettings& Line() const { return line_; }

private:
    // One request on the session's port; on trOk `answer` holds the PDU.
    TransmitResult Exchange(uint8_t slave, const std::vector<uint8_t>& pdu,
                            std::vector<uint8_t>* answer);
    // The exception of an answer PDU to `function`, or 0 when it is none;
    // counts it and traces it with the request.
    // One request and the answer of its own function: nullopt with the
    // answer's PDU in `answer`; else the reply to return (the port's failure,
    // the exception, an answer of another function, traced).
    std::optional<RegisterReply> ExchangeForAnswer(uint8_t slave, const std::vector<uint8_t>& pdu,
                                                   std::vector<uint8_t>* answer);
    uint8_t ExceptionOf(uint8_t slave, const std::vector<uint8_t>& request,
                        const std::vector<uint8_t>& answer);
    void TraceBadAnswer(uint8_t slave, const std::vector<uint8_t>& request,
                        const std::vector<uint8_t>& answer, const char* why);

    ModbusMaster& master_;
    LinkSettings line_;
    std::unique_ptr<SerialPort> port_;
    // The last exchange's frames as the port put them on the wire; empty
    // where it sends frames as they are (SerialPort::WireAnswer).
    std::vector<uint8_t> wireRequest_;
    std::vector<uint8_t> wireAnswer_;
    SessionStatistics statistics_;
    std::optional<RequestMoment> lastSent_;
};
