// TMonitorFrm on Windows: the window "Монитор линии" of native controls:
// the form of ui/MonitorForm.h, driven by its presenter (what the window does
// is said there), a window of its own beside the main window (owned by it,
// so it goes with it), as app/MonitorWindow.h is in Qt.
#pragma once

#include <functional>
#include <string>

#include "modbus/ModbusMaster.h"
#include "ui/MonitorForm.h"
#include "win32/TableForm.h"

class TMonitorFrm : public TableForm {
public:
    // `mainView` is the main window: the event pump and the operation
    // buttons. `settings` are read at every start; `settingsFile` maps the
    // port; `portFactory` makes the port (an empty one: the system's ports);
    // `operationRunning` tells whether a device operation runs.
    TMonitorFrm(HWND owner, MainView& mainView, const LinkSettings& settings,
                std::string settingsFile, PortFactory portFactory,
                std::function<bool()> operationRunning);

    void StartMonitor() { presenter_.Start(); }
    void StopMonitor() { presenter_.Stop(); }
    bool Running() const { return presenter_.Running(); }
    void SetFinishedHandler(std::function<void()> handler) {
        presenter_.SetFinishedHandler(std::move(handler));
    }

private:
    MonitorPresenter presenter_;
};
