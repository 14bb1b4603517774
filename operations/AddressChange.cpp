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
    BusyScope busy(busy_);
    if (!busy.Claimed()) return;
    lastServiceStatus_.reset();

    master_.SetStopRequested(false);
    view_.SetLogText(kNothingDone);
    if (!view_.Confirm(kConfirmText, kConfirmCaption)) return;

    const std::optional<uint8_t> current = AddressOf(view_.SelectedText(currentList));
    if (!current) {
        view_.SetLogText(kNoDeviceSelected);
        return;
    }
    // Address 0 is the broadcast address and above 255 there is none: a device
    // given such a number could never be reached again.
    const std::optional<uint8_t> next = AddressOf(view_.SelectedText(newList));
    if (!next) {
        view_.SetLogText("не выбран новый номер");
        return;
    }

    ButtonsLock buttons(view_);
    OperationScope scope(journal_, master_, view_);
    journal_.Open();
    const int32_t numberRegister = settings_.register_;

    view_.ClearLogBox();
    view_.AddLogBox(kHyphenLine);
    view_.AddLogBox("Начинаем изменение номера устройства");
    view_.AddLogBox(kHyphenLine);
    view_.AddLogBox("Заменяем устройство # " + std::to_string(*current) + "  на # " +
                    std::to_string(*next));
    view_.AddLogBox(kHyphenLine);
    scope.StartNotices();

    journal_.Write("[DEBUG] %s : Пытаемся установить регистр %d в значение %d\n", tag,
                   numberRegister, *next);
    const uint16_t value = *next;
    const ModbusStatus status =
        master_.WriteHoldingRegisters(*current, static_cast<uint16_t>(numberRegister), 1, &value);
    lastServiceStatus_ = status;
    // A device that took the new number before its answer was lost answers
    // there from now on, and nowhere else.
    ReportWriteOutcome(view_, journal_, tag, "Получен результат. Регистр установлен\n", status,
                       "проверьте адрес " + std::to_string(*next));

    CloseServiceJournal(journal_);
    buttons.Release();
}
