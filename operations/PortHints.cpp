#include "operations/PortHints.h"

#include <cerrno>
#include <cstring>

#include "operations/PlatformTexts.h"
#include "settings/PortMap.h"
#include "settings/PrintableText.h"

namespace {

// A gateway's failures are those of the network and of the gateway itself,
// not of a device on this machine: the hint names the gateway. Empty for the
// failures a gateway shares with any line.
std::string GatewayHint(const PortFailure& failure, const std::string& gateway) {
    switch (failure.result) {
        case trOpenFailed:
            break;
        case trWriteFailed:
            if (failure.error == EPIPE || failure.error == ECONNRESET ||
                failure.error == ENOTCONN) {
                return "Шлюз " + gateway + " разорвал соединение";
            }
            return "Не удалось отправить запрос в шлюз " + gateway;
        case trReadFailed:
            // A Modbus TCP gateway's answer that cannot be framed.
            if (failure.error == EPROTO) {
                return "Шлюз " + gateway + " прислал ответ с неверным заголовком Modbus TCP";
            }
            return "Шлюз " + gateway + " разорвал соединение";
        default:
            return {};
    }
    switch (failure.error) {
        case EINVAL:
            return "Неверный адрес шлюза " + gateway +
                   (failure.detail.empty() ? "" : ": " + failure.detail);
        case ECONNREFUSED:
            return "Шлюз " + gateway + " отказывает в соединении: проверьте адрес и порт шлюза";
        case ENXIO:
            return "Шлюз " + gateway + ": имя узла не найдено";
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return "Шлюз " + gateway + " не отвечает";
        default:
            return "Нет соединения со шлюзом " + gateway;
    }
}

}  // namespace

std::string PortFailureHint(const PortFailure& failure, const std::string& storedPath) {
    // settings.ini may give a path with control characters in it.
    const std::string devicePath = PrintableText(storedPath);
    if (IsGatewayAddress(devicePath)) {
        if (std::string hint = GatewayHint(failure, devicePath); !hint.empty()) return hint;
    }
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
            return AccessDeniedHint(devicePath);
        case ENOENT:
            return "Нет устройства " + devicePath + ": выберите порт в настройках";
        case EBUSY:
            return devicePath + " занят другой программой" +
                   (failure.detail.empty() ? "" : ": " + failure.detail);
        default:
            return {};
    }
}

std::string PortFailureSentence(int32_t port, const std::string& devicePath,
                                const PortFailure& failure) {
    if (failure.result == trOk) return "";
    std::string hint = PortFailureHint(failure, devicePath);
    // Every failure but an open for an unusual reason has a hint of its own.
    if (hint.empty()) hint = "ошибка открытия порта";
    std::string text =
        "порт " + std::to_string(port) + " (" + PrintableText(devicePath) + "): " + hint;
    if (failure.error != 0) text += std::string(" (") + std::strerror(failure.error) + ")";
    return text;
}

std::string OpenFailureText(TransmitResult opened, int32_t port, const std::string& devicePath,
                            const PortFailure& failure, const char* separator) {
    if (opened == trAborted) return ModbusStatusText(msAborted);
    return std::string(ModbusStatusText(msIoError)) + separator +
           PortFailureSentence(port, devicePath, failure);
}
