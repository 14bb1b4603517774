// MonitorForm: the window "Монитор линии", the passive line monitor live:
// its layout (MonitorFormSpec) and its presenter.
//
// A window of its own beside the main window: a table of the frames (time,
// gap, role, address, function, decoded content, CRC), "Начать" and
// "Остановить", and a text that says what is watched and, at the end, the
// summary or why the port failed.
//
// Start shows the window and runs LineMonitor (operations/LineMonitor.h) on
// the window's thread, nested in the click or menu command that started it,
// exactly as the device operations run: the event pump is the main window's,
// so every other window stays alive, and each frame is added to the table
// as it ends. It starts only when no device operation runs (the text says
// so otherwise), and while it runs the main window's operation buttons are
// disabled (MainView::SetOperationButtonsEnabled), so no operation can start
// either. "Остановить" and closing the window stop it. The table keeps the
// last kMonitorRows frames. When a run ends, the finished handler is called
// (the main window carries out a close asked for meanwhile).
#pragma once

#include <functional>
#include <string>

#include "modbus/ModbusMaster.h"
#include "operations/LineMonitor.h"
#include "operations/MainView.h"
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
    // `mainView` is the main window: the event pump and the operation
    // buttons. `settings` are read at every start; `settingsFile` maps the
    // port to its device; `portFactory` makes the port; `operationRunning`
    // tells whether a device operation runs.
    MonitorPresenter(FormWidgets& widgets, MainView& mainView, const LinkSettings& settings,
                     std::string settingsFile, PortFactory portFactory,
                     std::function<bool()> operationRunning);

    // Shows the window, then listens until Stop, the window's close or a
    // failure of the port, and returns. While it listens already, or while
    // an operation runs, it only shows the window.
    void Start();
    // The run ends at its next pass. Nothing while idle.
    void Stop() { monitor_.Stop(); }
    bool Running() const { return monitor_.Running(); }
    void SetFinishedHandler(std::function<void()> handler) { finished_ = std::move(handler); }

    // FormPresenter
    void Clicked(int id) override;
    // The window may always close; a run stops and returns at its next pass.
    bool CloseRequested() override;

private:
    void AddFrame(const MonitorFrame& frame);

    FormWidgets& widgets_;
    MainView& mainView_;
    const LinkSettings& settings_;
    std::string settingsFile_;
    std::function<bool()> operationRunning_;
    std::function<void()> finished_;
    LineMonitor monitor_;
    uint64_t shownFrames_ = 0;
    std::string watching_;  // what the text says while it listens
};
