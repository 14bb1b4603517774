// TMonitorFrm: the window "Монитор линии" in Qt: the form of
// ui/MonitorForm.h, driven by its presenter (what the window does is said
// there), a window of its own beside the main window (its child, so it goes
// with it).
#pragma once

#include <functional>
#include <string>

#include "app/TableForm.h"
#include "modbus/ModbusMaster.h"
#include "ui/MonitorForm.h"

class TMonitorFrm : public TableForm {
    Q_OBJECT

public:
    // Rows the table keeps; older frames scroll out.
    static constexpr int kMaxRows = kMonitorRows;

    // `mainView` is the main window: the event pump and the operation
    // buttons. `settings` are read at every start; `settingsFile` maps the
    // port to its device; `portFactory` makes the port (an empty one: the
    // system's ports); `operationRunning` tells whether a device operation
    // runs.
    TMonitorFrm(QWidget* parent, MainView& mainView, const LinkSettings& settings,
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
