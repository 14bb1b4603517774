// The address change: a device's new number into its number register.
#include <cstdint>
#include <string>

#include "operations/DeviceOperations.h"
#include "operations/OperationSupport.h"

ServiceOutcome DeviceOperations::ChangeAddress(uint8_t current, uint8_t next,
                                               AddressChangeKind kind, OperationEvents& events) {
    const char* tag =
        kind == AddressChangeKind::acFoundDevice ? "ChangeValueBtnClick" : "SetValueBtnClick";
    const int32_t numberRegister = settings_.register_;
    return RunServiceWrite(
        ServiceWrite{
            .tag = tag,
            .device = current,
            .first = static_cast<uint16_t>(numberRegister),
            .values = {next},
            .opening = {kHyphenLine, "Начинаем изменение номера устройства", kHyphenLine,
                        "Заменяем устройство # " + std::to_string(current) + "  на # " +
                            std::to_string(next),
                        kHyphenLine},
            .journalLine = std::string("[DEBUG] ") + tag + " : Пытаемся установить регистр " +
                           std::to_string(numberRegister) + " в значение " +
                           std::to_string(next) + "\n",
            .successLine = "Получен результат. Регистр установлен\n",
            // A device that took the new number before its answer was lost
            // answers there from now on, and nowhere else.
            .whereToLook = "проверьте адрес " + std::to_string(next),
        },
        events);
}
