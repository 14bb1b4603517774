// The port of ModbusMaster's exchange: opening it and setting it up for the
// line, keeping it across the exchanges of an operation, and what the master
// remembers of its failures.
#include "modbus/ModbusMaster.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include "modbus/FrameSilence.h"
#include "modbus/MasterWaits.h"
#include "settings/PrintableText.h"

using MasterWaits::AwaitOpen;
using MasterWaits::OpenEnd;

namespace {

// The read interval counts characters of 10 bits whatever the line's format,
// and never goes below 3 ms: from 9600 bit/s on, where t3.5 is under 4 ms,
// and on the fast lines with their fixed silence, 3 ms serves.
constexpr double kIntervalCharBits = 10;
constexpr int32_t kMinIntervalMs = 3;

}  // namespace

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
