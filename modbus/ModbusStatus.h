// Outcome codes of the Modbus master and their texts, each in one place.
#pragma once

#include <cstdint>

// Result of one exchange (ModbusDataTransmitting).
enum TransmitResult : int32_t {
    trOk = 0,              // a well-formed answer from the addressed slave
    trOpenFailed = 1,      // the port cannot be opened
    trConfigFailed = 2,    // the line parameters cannot be set
    trTimeoutsFailed = 3,  // the read interval cannot be set
    trWriteFailed = 4,     // the frame was not written in full
    trAborted = 5,         // Stop was requested when the wait ended
    trReadFailed = 6,      // input was signalled but the read failed or gave nothing
    trNoAnswer = 7,        // nothing arrived within the answer time-out
    trTooShort = 8,        // fewer than 5 bytes arrived
    trCrcMismatch = 9,     // the answer's CRC is wrong
    trSlaveMismatch = 10,  // the answer came from another address
    trDataTooLong = 11,    // the answer's PDU does not fit the caller's buffer
    trEchoFailed = 12,     // the adapter's echo of the request was missing or damaged
};

// Outcome of one register read or write, as the operations see it.
enum ModbusStatus : uint8_t {
    msOk = 0,
    msIoError = 1,       // port cannot be opened, configured, written or read
    msLogicalError = 2,  // another function code came back, e.g. an exception answer
    msNoAnswer = 3,
    msBadAnswer = 4,     // too short, bad CRC, other slave, too long, wrong byte count
    msAborted = 5,       // Stop during the exchange
    msUnknownError = 6,  // anything else, e.g. a wrong length or a write echo that differs
};

// Text the operations show for a status: "ошибка ввода-вывода", ...;
// every value above msAborted reads "неизвестная ошибка". msOk has no text of
// its own (each operation says success in its own words) and gives "".
const char* ModbusStatusText(ModbusStatus status);

// What is left unknown after a write that went out: with no answer
// (msNoAnswer) or a damaged one (msBadAnswer) the device may have carried it
// out all the same, and a write is never sent again to find out (see
// ModbusMaster). The words for it, said in place of the status text where a
// write's outcome is shown: "устройство могло выполнить запись: ответ не
// получен" and "устройство могло выполнить запись: ответ повреждён";
// nullptr for every other status (a write done, refused by the device, not
// sent at all, or stopped).
const char* UnconfirmedWriteText(ModbusStatus status);

// The register services' reduction of a failed exchange (trOk is decided by
// the answer checks, not here).
ModbusStatus StatusOfTransmitResult(TransmitResult result);
