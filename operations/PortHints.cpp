#include "operations/PortHints.h"

#include <cerrno>

std::string PortFailureHint(const PortFailure& failure, const std::string& devicePath) {
    switch (failure.result) {
        case trOpenFailed:
            break;
        case trConfigFailed:
        case trTimeoutsFailed:
            if (!failure.detail.empty()) return devicePath + ": " + failure.detail;
            return devicePath +
                   " не принимает настройки линии: проверьте скорость, биты данных и стоп-биты";
        case trWriteFailed:
            return "Не удалось отправить запрос в " + devicePath;
        case trReadFailed:
            return "Ошибка чтения из " + devicePath + ": устройство отключено?";
        default:
            return {};
    }
    // Port 0 (no port chosen in the dialog) maps to no device at all.
    if (failure.error == ENOENT && devicePath.empty()) {
        return "Порт не выбран: выберите Com порт в настройках";
    }
    switch (failure.error) {
        case EACCES:
            return "Нет доступа к " + devicePath + ": добавьте пользователя в группу dialout";
        case ENOENT:
            return "Нет устройства " + devicePath + ": выберите порт в настройках";
        case EBUSY:
            return devicePath + " занят другой программой" +
                   (failure.detail.empty() ? "" : ": " + failure.detail);
        default:
            return {};
    }
}
