#include "operations/DeviceOperations.h"

#include <utility>

DeviceOperations::DeviceOperations(MainView& view, const LinkSettings& settings,
                                   ModbusMaster& master, OperationJournal& journal,
                                   std::string settingsFile)
    : view_(view),
      settings_(settings),
      master_(master),
      journal_(journal),
      settingsFile_(std::move(settingsFile)) {}

// Deliberately nothing but the flag: Stop is also pressed while idle and while
// an operation waits inside a request, and must disturb neither.
void DeviceOperations::StopScanBtnClick() { master_.SetStopRequested(true); }
