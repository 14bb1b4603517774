// The procedure the service operations (the address changes, the correction,
// the factory reset) share: one write of registers, confirmed first, shown
// and journalled.
#include "operations/DeviceOperations.h"
#include "operations/OperationSupport.h"

void DeviceOperations::RunServiceWrite(
    bool keepOutcome, const std::function<std::optional<ServiceWrite>()>& prepare) {
    BusyScope busy(busy_);
    if (!busy.Claimed()) return;
    lastServiceStatus_.reset();

    master_.SetStopRequested(false);
    if (!keepOutcome) view_.SetLogText(kNothingDone);
    if (!view_.Confirm(kConfirmText, kConfirmCaption)) return;

    const std::optional<ServiceWrite> write = prepare();
    if (!write) return;

    ButtonsLock buttons(view_);
    OperationScope scope(journal_, master_, view_);
    journal_.Open();

    view_.ClearLogBox();
    for (const std::string& line : write->opening) view_.AddLogBox(line);
    scope.StartNotices();

    journal_.Write("%s", write->journalLine.c_str());
    const ModbusStatus status =
        master_.WriteHoldingRegisters(write->device, write->first,
                                      static_cast<uint16_t>(write->values.size()),
                                      write->values.data());
    lastServiceStatus_ = status;
    ReportWriteOutcome(view_, journal_, write->tag, write->successLine, status,
                       write->whereToLook);

    CloseServiceJournal(journal_);
    buttons.Release();
}

std::optional<uint8_t> DeviceOperations::SelectedDevice(Selector list) {
    const std::optional<uint8_t> device = AddressOf(view_.SelectedText(list));
    // Said out loud: a click that silently does nothing looks like a hung
    // program.
    if (!device) view_.SetLogText(kNoDeviceSelected);
    return device;
}
