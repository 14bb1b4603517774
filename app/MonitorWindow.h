// TMonitorFrm: the window "Монитор линии", the passive line monitor live.
//
// A window of its own beside the main window (its child, so it goes with
// it): a table of the frames (time, gap, role, address, function, decoded
// content, CRC), "Начать" and "Остановить", and a line that says what is
// watched and, at the end, the summary or why the port failed.
//
// StartMonitor shows the window and runs LineMonitor on the window's
// thread, nested in the click or menu command that started it, exactly as
// the device operations run: the event pump is the main window's, so every
// other window stays alive, and each frame is added to the table as it ends.
// It starts only when no device operation runs, and while it runs the main
// window's operation buttons are disabled (MainView::
// SetOperationButtonsEnabled), so no operation can start either. "Остановить"
// and closing this window stop it. The table keeps the last kMaxRows frames.
// When a run ends, the function given to SetFinishedHandler is called (the
// main window carries out a close asked for meanwhile).
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "modbus/ModbusMaster.h"
#include "operations/LineMonitor.h"
#include "operations/MainView.h"
#include "settings/LinkSettings.h"

class QLabel;
class QPushButton;
class QTableWidget;

class TMonitorFrm : public QWidget {
    Q_OBJECT

public:
    // Rows the table keeps; older frames scroll out.
    static constexpr int kMaxRows = 5000;

    // `mainView` is the main window: the event pump and the operation
    // buttons. `settings` are read at every start; `settingsFile` maps the
    // port to its device; `portFactory` makes the port (an empty one: the
    // system's ports); `operationRunning` tells whether a device operation
    // runs.
    TMonitorFrm(QWidget* parent, MainView& mainView, const LinkSettings& settings,
                std::string settingsFile, PortFactory portFactory,
                std::function<bool()> operationRunning);

    // Shows and raises the window, then listens until Stop, the window's
    // close or a failure of the port, and returns. While it listens already,
    // or while an operation runs (the state line says so), it only shows the
    // window.
    void StartMonitor();
    // The Stop button: the run ends at its next pass. Nothing while idle.
    void StopMonitor();
    bool Running() const { return monitor_.Running(); }

    void SetFinishedHandler(std::function<void()> handler) { finished_ = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void StartBtnClick();
    void StopBtnClick();

private:
    void CreateControls();
    void ConnectSignals();
    void AddFrame(const MonitorFrame& frame);

    MainView& mainView_;
    const LinkSettings& settings_;
    std::string settingsFile_;
    std::function<bool()> operationRunning_;
    std::function<void()> finished_;
    LineMonitor monitor_;
    uint64_t shownFrames_ = 0;
    std::string watching_;  // what the state line says while it listens

    QTableWidget* FrameTable;
    QPushButton* StartBtn;
    QPushButton* StopBtn;
    QLabel* StateText;
};
