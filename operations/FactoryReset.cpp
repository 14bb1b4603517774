// The factory reset: 0xFFFF into `register` and the register after it.
#include <cstdint>
#include <string>

#include "operations/DeviceOperations.h"
#include "operations/OperationSupport.h"
#include "settings/AddressRegister.h"

ServiceOutcome DeviceOperations::FactoryReset(uint8_t device, OperationEvents& events) {
    // "1000:1001" stays in both texts whatever `register` holds: service
    // logs of devices are compared against it.
    const std::string number = std::to_string(device);
    return RunServiceWrite(
        ServiceWrite{
            .tag = "ResetBtnClick",
            .device = device,
            .first = static_cast<uint16_t>(settings_.register_),
            .values = {kFactoryResetValue, kFactoryResetValue},
            .opening = {kHyphenLine, "Начинаем фабричный сброс устройства", kHyphenLine,
                        "Заменяем регистры 1000:1001 устройства # " + number + "  на 0xffff ",
                        kHyphenLine},
            .journalLine = "[DEBUG] ResetBtnClick : Пытаемся установить регистры 1000:1001 "
                           "устройства " + number + " в значение 0xffff\n",
            .successLine = "Получен результат. Регистр установлен\n",
            .whereToLook = {},
        },
        events);
}
