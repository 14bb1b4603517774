/*
 * Turns a reply into Russian text by its status. A bad answer and a logical error are split
 * further, by the damaged counters and by the exception code. Other statuses share the common
 * status texts.
 */
#include "modbus/RegisterReplyText.h"

#include "modbus/FrameDecoder.h"
#include "modbus/ModbusStatus.h"

std::string RegisterReplyText(const RegisterReply& reply, const SessionStatistics& before,
                              const SessionStatistics& after) {
    switch (reply.status) {
        case msOk:
            return "";
        case msNoAnswer:
            return "нет ответа";
        case msBadAnswer:
            if (after.damaged > before.damaged)
                return "повреждённый ответ (ошибка CRC или обрывок кадра)";
            return ModbusStatusText(msBadAnswer);
        case msLogicalError:
            // Code 0 means that no exception came, so it is settled before a name is looked up.
            if (reply.exception == 0) return "ответ на другую функцию";
            if (const char* name = ExceptionName(reply.exception))
                return std::string(name) + " (исключение " + std::to_string(reply.exception) + ")";
            return ExceptionText(reply.exception);
        default:
            return ModbusStatusText(reply.status);
    }
}
