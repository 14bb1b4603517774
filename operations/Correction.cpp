// The correction behind "Обработать": zeros into the status block.
#include <cstdint>

#include "modbus/StatusBlock.h"
#include "operations/DeviceOperations.h"
#include "operations/OperationSupport.h"

void DeviceOperations::CorrectionBtnClick() {
    BusyScope busy(busy_);
    if (!busy.Claimed()) return;
    lastServiceStatus_.reset();

    // LogText keeps the previous outcome until this correction has one.
    master_.SetStopRequested(false);
    if (!view_.Confirm(kConfirmText, kConfirmCaption)) return;

    const std::optional<uint8_t> device = AddressOf(view_.SelectedText(Selector::SetCorrectionId));
    if (!device) {
        // Said out loud, as the other service operations do: a click that
        // silently does nothing looks like a hung program.
        view_.SetLogText(kNoDeviceSelected);
        return;
    }

    ButtonsLock buttons(view_);
    OperationScope scope(journal_, master_, view_);
    journal_.Open();
    // The journal has always named 1132 and 1133 here although the request
    // writes 1150..1160; service logs are compared against this text.
    journal_.Write("[DEBUG] CorrectionProcess : Пытаемся установить регистры 1132 и 1133 в 0 \n");
    view_.ClearLogBox();
    scope.StartNotices();

    const uint16_t zeros[kStatusCount] = {};
    const ModbusStatus status =
        master_.WriteHoldingRegisters(*device, kStatusFirst, kStatusCount, zeros);
    lastServiceStatus_ = status;
    ReportWriteOutcome(view_, journal_, "CorrectionProcess",
                       "Получен результат. Регистры установлены в 0 \n", status);

    CloseServiceJournal(journal_);
    buttons.Release();
}
