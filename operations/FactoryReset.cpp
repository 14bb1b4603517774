// The factory reset behind "Выполнить": 0xFFFF into `register` and the next.
#include <cstdint>
#include <string>

#include "operations/DeviceOperations.h"
#include "operations/OperationSupport.h"

void DeviceOperations::ResetBtnClick() {
    BusyScope busy(busy_);
    if (!busy.Claimed()) return;
    lastServiceStatus_.reset();

    master_.SetStopRequested(false);
    view_.SetLogText(kNothingDone);
    if (!view_.Confirm(kConfirmText, kConfirmCaption)) return;

    const std::optional<uint8_t> device = AddressOf(view_.SelectedText(Selector::SetResetId));
    if (!device) {
        view_.SetLogText(kNoDeviceSelected);
        return;
    }

    ButtonsLock buttons(view_);
    OperationScope scope(journal_, master_, view_);
    journal_.Open();

    // "1000:1001" stays in both texts whatever `register` holds: service logs
    // of devices are compared against it.
    view_.ClearLogBox();
    view_.AddLogBox(kHyphenLine);
    view_.AddLogBox("Начинаем фабричный сброс устройства");
    view_.AddLogBox(kHyphenLine);
    view_.AddLogBox("Заменяем регистры 1000:1001 устройства # " + std::to_string(*device) +
                    "  на 0xffff ");
    view_.AddLogBox(kHyphenLine);
    scope.StartNotices();

    const int32_t numberRegister = settings_.register_;
    journal_.Write(
        "[DEBUG] ResetBtnClick : Пытаемся установить регистры 1000:1001 устройства %d в значение "
        "0xffff\n",
        *device);
    const uint16_t resetValues[2] = {0xFFFF, 0xFFFF};
    const ModbusStatus status = master_.WriteHoldingRegisters(
        *device, static_cast<uint16_t>(numberRegister), 2, resetValues);
    lastServiceStatus_ = status;
    ReportWriteOutcome(view_, journal_, "ResetBtnClick", "Получен результат. Регистр установлен\n",
                       status);

    CloseServiceJournal(journal_);
    buttons.Release();
}
