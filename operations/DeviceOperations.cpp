#include "operations/DeviceOperations.h"

#include <utility>

DeviceOperations::DeviceOperations(MainView& view, const LinkSettings& settings,
                                   ModbusMaster& master, OperationJournal& journal,
                                   std::string settingsFile, PortFactory portFactory)
    : view_(view),
      settings_(settings),
      master_(master),
      journal_(journal),
      settingsFile_(std::move(settingsFile)),
      portFactory_(std::move(portFactory)) {}

// Deliberately nothing but the flags: Stop is also pressed while idle and
// while an operation waits inside a request, and must disturb neither.
void DeviceOperations::StopScanBtnClick() {
    master_.SetStopRequested(true);
    if (searchMaster_ != nullptr) searchMaster_->SetStopRequested(true);
}
