// RegisterReplyText: a register session's reply in the words the user reads,
// the same whichever operation asked (the device's identification, the
// register window).
//
// The words depend on the reply and on what the session's statistics
// counted while the request ran: a damaged answer counted is named as one.
// Texts only; nothing is journaled or changed.
#pragma once

#include <string>

#include "modbus/ModbusSession.h"

// The words for `reply`, the session's statistics being `before` and `after`
// the request: "" for msOk; "нет ответа" for msNoAnswer; for msBadAnswer
// "повреждённый ответ (ошибка CRC или обрывок кадра)" when `after` counts a
// damaged answer more than `before`, else ModbusStatusText; for
// msLogicalError "ответ на другую функцию" when no exception came, else the
// exception's name and code ("... (исключение N)") or ExceptionText for a
// code without a name; ModbusStatusText for any other status.
std::string RegisterReplyText(const RegisterReply& reply, const SessionStatistics& before,
                              const SessionStatistics& after);
