// The procedure the service operations (the address changes, the correction,
// the factory reset) share: one write of registers, shown and journalled.
#include "operations/DeviceOperations.h"
#include "operations/OperationSupport.h"

ServiceOutcome DeviceOperations::RunServiceWrite(const ServiceWrite& write,
                                                 OperationEvents& events) {
    master_.SetStopRequested(false);
    events.ClearEvents();
    OperationScope scope(journal_, master_, events);
    journal_.Open();

    for (const std::string& line : write.opening) events.Event(line);
    scope.StartNotices();

    journal_.Write("%s", write.journalLine.c_str());
    ServiceOutcome outcome;
    outcome.status = master_.WriteHoldingRegisters(
        write.device, write.first, static_cast<uint16_t>(write.values.size()), write.values.data());
    outcome.text = ReportWriteOutcome(journal_, write.tag, write.successLine, outcome.status,
                                      write.whereToLook);
    CloseServiceJournal(journal_);
    return outcome;
}
