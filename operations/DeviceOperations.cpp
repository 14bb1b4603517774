/*
 * Keeps references to the caller's settings, master, journal and pump, which must therefore
 * outlive this object.
 */
#include "operations/DeviceOperations.h"

#include <utility>

DeviceOperations::DeviceOperations(const LinkSettings& settings, ModbusMaster& master,
                                   OperationJournal& journal, std::string settingsFile,
                                   PortFactory portFactory, EventPump& pump)
    : settings_(settings),
      master_(master),
      journal_(journal),
      settingsFile_(std::move(settingsFile)),
      portFactory_(std::move(portFactory)),
      pump_(pump) {}

void DeviceOperations::Stop() {
    master_.SetStopRequested(true);
    // Starts as null, so a Stop before any search touches only master_.
    if (searchMaster_ != nullptr) searchMaster_->SetStopRequested(true);
}
