#include "operations/OperationSupport.h"

#include <cerrno>
#include <cstring>

#include "operations/PortHints.h"
#include "settings/PrintableText.h"

std::optional<uint8_t> ParseAddress(std::string_view text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 255) return std::nullopt;
    return static_cast<uint8_t>(value);
}

namespace {

// What comes after the status text when the write may have been carried
// out: "устройство могло выполнить запись: ...[; whereToLook]"; "" otherwise.
std::string UnconfirmedTail(ModbusStatus status, const std::string& whereToLook) {
    const char* unconfirmed = UnconfirmedWriteText(status);
    if (unconfirmed == nullptr) return {};
    std::string tail = unconfirmed;
    if (!whereToLook.empty()) tail += "; " + whereToLook;
    return tail;
}

}  // namespace

std::string WriteFailureText(ModbusStatus status, const std::string& whereToLook) {
    // The status text stays first, as it always read: only the news is added.
    std::string text = ModbusStatusText(status);
    if (const std::string tail = UnconfirmedTail(status, whereToLook); !tail.empty())
        text += "; " + tail;
    return text;
}

std::string ReportWriteOutcome(OperationJournal& journal, const char* tag, const char* successLine,
                               ModbusStatus status, const std::string& whereToLook) {
    if (status == msOk) {
        journal.Write("[DEBUG] %s : %s", tag, successLine);
        return kWriteDone;
    }
    // Prefix first and the status text after it: the prefix is in the file
    // even should the second write fail.
    journal.Write("[DEBUG] %s : ошибка modbus ", tag);
    journal.Write("%s \n", ModbusStatusText(status));
    // A line of its own: the failure line reads as service logs have always
    // had it.
    if (const std::string tail = UnconfirmedTail(status, whereToLook); !tail.empty())
        journal.Write("[DEBUG] %s : %s\n", tag, tail.c_str());
    return WriteFailureText(status, whereToLook);
}

void CloseServiceJournal(OperationJournal& journal) {
    journal.Write("%s\n", kHyphenLine);
    journal.Close();
}

std::string GatewayFailureText(const std::string& address, const PortFailure& failure) {
    // The address itself is wrong: no connection was tried.
    if (failure.error == EINVAL || failure.error == ENXIO) {
        if (std::string hint = PortFailureHint(failure, address); !hint.empty()) return hint;
    }
    std::string text = "шлюз не отвечает: " + PrintableText(address);
    if (failure.error != 0) text += std::string(" (") + std::strerror(failure.error) + ")";
    return text;
}
