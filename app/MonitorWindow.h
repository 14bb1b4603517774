// TMonitorFrm: the window "Монитор линии" in Qt: the form of
// ui/MonitorForm.h, driven by its presenter (what the window does is said
// there), a window of its own beside the main window (its child, so it goes
// with it).
#pragma once

#include <string>

#include "app/TableForm.h"
#include "modbus/ModbusMaster.h"
#include "ui/MonitorForm.h"

class TMonitorFrm : public TableForm {
    Q_OBJECT

public:
    // Rows the table keeps; older frames scroll out.
    static constexpr int kMaxRows = kMonitorRows;

    // `pump` is the main window's event pump; `line` says who holds the
    // line. `settings` are read at every start; `settingsFile` maps the
    // port; `portFactory` makes the port (an empty one: the system's ports).
    TMonitorFrm(QWidget* parent, EventPump& pump, LineOwner& line, const LinkSettings& settings,
                std::string settingsFile, PortFactory portFactory);

    void StartMonitor() { presenter_.Start(); }

private:
    MonitorPresenter presenter_;
};
