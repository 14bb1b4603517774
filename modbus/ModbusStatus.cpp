#include "modbus/ModbusStatus.h"

const char* ModbusStatusText(ModbusStatus status) {
    switch (status) {
        case msOk:
            return "";
        case msIoError:
            return "ошибка ввода-вывода";
        case msLogicalError:
            return "логическая ошибка";
        case msNoAnswer:
            return "нет ответа";
        case msBadAnswer:
            return "некорректный ответ";
        case msAborted:
            return "операция прервана";
        case msUnknownError:
            break;
    }
    // Every value above msAborted reads the same: the operations treat any
    // status they do not know as the last one.
    return "неизвестная ошибка";
}

const char* UnconfirmedWriteText(ModbusStatus status) {
    switch (status) {
        case msNoAnswer:
            return "устройство могло выполнить запись: ответ не получен";
        case msBadAnswer:
            return "устройство могло выполнить запись: ответ повреждён";
        default:
            return nullptr;
    }
}

ModbusStatus StatusOfTransmitResult(TransmitResult result) {
    switch (result) {
        case trOpenFailed:
        case trConfigFailed:
        case trTimeoutsFailed:
        case trWriteFailed:
        case trReadFailed:
            return msIoError;
        case trAborted:
            return msAborted;
        case trNoAnswer:
            return msNoAnswer;
        case trTooShort:
        case trCrcMismatch:
        case trSlaveMismatch:
        case trDataTooLong:
        case trEchoFailed:
            return msBadAnswer;
        case trOk:
            break;
    }
    // trOk is decided by the answer checks; anything else is unknown here.
    return msUnknownError;
}
