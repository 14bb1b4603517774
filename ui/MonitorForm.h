// MonitorForm: the window "Монитор линии", the passive line monitor live:
// its layout (MonitorFormSpec) and its presenter.
//
// A window of its own beside the main window: a table of the frames (time,
// gap, role, address, function, decoded content, CRC), "Начать" and
// "Остановить", and a text that says what is watched (the port first: the
// settings' port, or the monitor's own, operations/MonitorPort.h) and, at
// the end, the summary or why the port failed.
//
// Start shows the window and runs LineMonitor (operations/LineMonitor.h) on
// the window's thread, nested in the click or menu command that started it,
// exactly as the device operations run: the event pump is the main window's,
// so every other window stays alive, and each frame is added to the table
// as it ends. It holds the line while it listens (operations/LineOwner.h):
// it starts only when the line is free (the text says so otherwise), and no
// operation can start meanwhile. "Остановить", closing the window and the
// holder's stop (the main window's close) stop it. The table keeps the last
// kMonitorRows frames.
#pragma once

#include <functional>
#include <string>

#include "modbus/ModbusMaster.h"
#include "modbus/EventPump.h"
#include "operations/LineMonitor.h"
#include "operations/LineOwner.h"
#include "settings/LinkSettings.h"
#include "ui/Form.h"

enum MonitorControl : int {
    mcStartBtn,
    mcStopBtn,
    mcFrameTable,
    mcState,
};

// Rows the table keeps; older frames scroll out.
inline constexpr int kMonitorRows = 5000;

const FormSpec& MonitorFormSpec();

class MonitorPresenter : public FormPresenter {
public:
    // `pump` is the main window's event pump; `line` says who holds the
    // line. `settings` are read at every start; `settingsFile` may name the
    // monitor's own port and maps the port to its device; `portFactory`
    // makes the port.
    MonitorPresenter(FormWidgets& widgets, EventPump& pump, LineOwner& line,
                     const LinkSettings& settings, std::string settingsFile,
                     PortFactory portFactory);

    // Shows the window, then listens until Stop, the window's close or a
    // failure of the port, and returns. While it listens already, or while
    // anyone else holds the line, it only shows the window.
    void Start();
    // The run ends at its next pass, or does not begin when it is still
    // being prepared. Nothing while idle.
    void Stop();

    // FormPresenter
    void Clicked(int id) override;
    // The window may always close; a run stops and returns at its next pass.
    bool CloseRequested() override;

private:
    void AddFrame(const MonitorFrame& frame);

    FormWidgets& widgets_;
    EventPump& pump_;
    LineOwner& line_;
    const LinkSettings& settings_;
    std::string settingsFile_;
    LinkSettings link_;  // what the monitor listens with: the settings, its own port
    LineMonitor monitor_;
    uint64_t shownFrames_ = 0;
    bool stopAsked_ = false;  // Stop came since this start
    std::string watching_;  // what the text says while it listens
};
