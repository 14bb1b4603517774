// PortHints: why a request ended in "ошибка ввода-вывода", in the user's words.
//
// The window's status bar and the command line's error output both explain
// the last failure of the port with the same sentence, so a user who meets it
// in one front end recognises it in the other.
#pragma once

#include <string>

#include "modbus/ModbusMaster.h"

// A hint for `failure` on device `devicePath` (UTF-8, Russian): missing
// rights (AccessDeniedHint, in the terms of this system), a missing device, who holds a busy one, a
// line that refuses its settings, a request that could not go out, a read
// that failed. An empty path with ENOENT means no port is chosen. For a
// gateway ("tcp://...", IsGatewayAddress) the hint names the gateway: a
// malformed address and why, a gateway that refuses the connection, one that
// does not answer (time-out, no route), a connection it dropped, and any
// other failed connection. Returns an empty text when there was no failure,
// and for a device's open that failed for a reason without a hint of its own.
std::string PortFailureHint(const PortFailure& failure, const std::string& devicePath);

// The whole sentence for a failed port: "порт 3 (/dev/ttyUSB0): " and the
// hint ("ошибка открытия порта" where there is none), then the system's
// reason in brackets when there is one. Empty when there was no failure.
std::string PortFailureSentence(int32_t port, const std::string& devicePath,
                                const PortFailure& failure);

// Why a session's port did not open (`opened`): "операция прервана" for
// Stop; otherwise "ошибка ввода-вывода", `separator` and PortFailureSentence.
std::string OpenFailureText(TransmitResult opened, int32_t port, const std::string& devicePath,
                            const PortFailure& failure, const char* separator);
