// TMonitorFrm on Windows: the window "Монитор линии" of native controls:
// the form of ui/MonitorForm.h, driven by its presenter (what the window does
// is said there), a window of its own beside the main window (owned by it,
// so it goes with it), as app/MonitorWindow.h is in Qt.
#pragma once

#include <string>

#include "modbus/ModbusMaster.h"
#include "ui/MonitorForm.h"
#include "win32/TableForm.h"

class TMonitorFrm : public TableForm {
public:
    // `pump` is the main window's event pump; `line` says who holds the
    // line. `settings` are read at every start; `settingsFile` maps the
    // port; `portFactory` makes the port (an empty one: the system's ports).
    TMonitorFrm(HWND owner, EventPump& pump, LineOwner& line, const LinkSettings& settings,
                std::string settingsFile, PortFactory portFactory);

    void StartMonitor() { presenter_.Start(); }

private:
    MonitorPresenter presenter_;
};
