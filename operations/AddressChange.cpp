// The two address changes behind the "Заменить" buttons.
#include <cstdint>
#include <string>

#include "operations/DeviceOperations.h"
#include "operations/OperationSupport.h"

void DeviceOperations::ChangeValueBtnClick() {
    ChangeNumber("ChangeValueBtnClick", Selector::SetSlaveIdNumber, Selector::SetSlaveIdValue);
}

void DeviceOperations::SetValueBtnClick() {
    ChangeNumber("SetValueBtnClick", Selector::SelSlaveId, Selector::SelSlaveIdValue);
}

void DeviceOperations::ChangeNumber(const char* tag, Selector currentList, Selector newList) {
    RunServiceWrite(false, [&]() -> std::optional<ServiceWrite> {
        const std::optional<uint8_t> current = SelectedDevice(currentList);
        if (!current) return std::nullopt;
        // Address 0 is the broadcast address and above 255 there is none: a
        // device given such a number could never be reached again.
        const std::optional<uint8_t> next = AddressOf(view_.SelectedText(newList));
        if (!next) {
            view_.SetLogText("не выбран новый номер");
            return std::nullopt;
        }
        const int32_t numberRegister = settings_.register_;
        return ServiceWrite{
            .tag = tag,
            .device = *current,
            .first = static_cast<uint16_t>(numberRegister),
            .values = {*next},
            .opening = {kHyphenLine, "Начинаем изменение номера устройства", kHyphenLine,
                        "Заменяем устройство # " + std::to_string(*current) + "  на # " +
                            std::to_string(*next),
                        kHyphenLine},
            .journalLine = std::string("[DEBUG] ") + tag + " : Пытаемся установить регистр " +
                           std::to_string(numberRegister) + " в значение " +
                           std::to_string(*next) + "\n",
            .successLine = "Получен результат. Регистр установлен\n",
            // A device that took the new number before its answer was lost
            // answers there from now on, and nowhere else.
            .whereToLook = "проверьте адрес " + std::to_string(*next),
        };
    });
}
