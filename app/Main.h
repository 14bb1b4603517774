// TForm1: the main window "Тест Modbus устройств".
//
// A thin shell: CreateControls lays out every control at its fixed place,
// ConnectSignals wires the buttons and the menu to the slots, and each slot
// hands the click to DeviceOperations (which implement the scan and the
// service operations on the MainView interface this window provides), to
// the settings dialog, or to the dialog of the line-settings search. Every
// slot runs inside RunReportingErrors, so an error that escapes a handler is
// reported and the program goes on.
//
// The operations run on this thread and keep the window alive through
// ProcessMessages and WaitForActivity (see WindowEventPump.h), so clicks and
// menu commands run nested in a running operation. "Остановить" works then;
// "Выход" or the close box are remembered and close the window once the
// operation has returned. "Поиск настроек линии" opens only while no
// operation runs: it is disabled with the operation buttons, and the search
// it runs disables them in turn. Below the panel a status bar shows the
// progress of a scan, the notice of such a pending close, and, after an
// operation whose serial port failed, why; after any other operation it is
// empty.
//
// The title names the working folder after the program's name, since the
// program keeps settings.ini and the journals there and a start from the
// desktop menu works in a folder of the user's own (see Program.h); the menu
// command "Папка журналов" opens that folder in the file manager.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <string>

#include "operations/MainView.h"

class DeviceOperations;
class LineSearchDialog;
class ModbusMaster;
class TSettings01Frm;
class TMonitorFrm;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

// The title of the main window working in `folder`: the program's name, a
// dash and the folder.
QString MainWindowTitle(const QString& folder);

class TForm1 : public QMainWindow, public MainView {
    Q_OBJECT

public:
    // Shows a folder in the desktop's file manager; false when none took it.
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    // Builds the window and runs FormCreate on `settingsFile`. The title
    // names the working directory as it is now.
    explicit TForm1(std::string settingsFile = "settings.ini");

    // Connects the window to the objects made after it at start-up. Until
    // then the operation buttons, "Настройки" and "Поиск настроек линии" do
    // nothing.
    void Attach(DeviceOperations& operations, ModbusMaster& master, TSettings01Frm& settings,
                LineSearchDialog& lineSearch);
    // Connects the window "Монитор линии" (MonitorWindow.h) to its menu
    // command; a close asked for while it listens waits for its end.
    void AttachMonitor(TMonitorFrm& monitor);

    // Reads the scan range of settings.ini and preselects it in the lists.
    void FormCreate();

    // Replaces QDesktopServices::openUrl as what "Папка журналов" calls.
    void SetFolderOpener(FolderOpener opener) { folderOpener_ = std::move(opener); }

    int32_t ScanStart() const { return scanStart_; }
    int32_t ScanEnd() const { return scanEnd_; }

    // Asks where "Сохранить результаты…" saves; an empty name cancels. The
    // window's own asks with a file dialog; tests put in their own.
    using SaveNameChooser = std::function<QString()>;
    void SetSaveNameChooser(SaveNameChooser chooser) { saveNameChooser_ = std::move(chooser); }

    // MainView
    void ClearList(ResultList list) override;
    void AddLine(ResultList list, const std::string& line) override;
    std::optional<std::string> SelectedText(Selector selector) const override;
    void ClearSelector(Selector selector) override;
    void AddSelectorItem(Selector selector, const std::string& item) override;
    void SelectFirst(Selector selector) override;
    void SetLogText(const std::string& text) override;
    void ClearLogBox() override;
    void AddLogBox(const std::string& line) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool Confirm(const std::string& text, const std::string& caption) override;
    void SetOperationButtonsEnabled(bool enabled) override;
    void ScanProgress(int index, int total, int found) override;
    void ProcessMessages() override;
    void WaitForActivity(int inputFd, int maxWaitMs) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void StartScanBtnClick();
    void StopScanBtnClick();
    void ChangeValueBtnClick();
    void SetValueBtnClick();
    void CorrectionBtnClick();
    void ResetBtnClick();
    void N1Click();  // "Настройки": the settings dialog
    void N4Click();  // "Поиск настроек линии": the search dialog
    void N2Click();  // "Выход": closes the window
    // "Сохранить результаты…": the last scan as CSV or JSON, by the name's
    // extension.
    void SaveResultsClick();
    // "Монитор линии": the passive line monitor's window, listening.
    void LineMonitorClick();
    void N3Click();  // "Папка журналов": the working folder in the file manager

private:
    void CreateControls();
    void ConnectSignals();
    // Runs one operation's handler, then shows what the status bar has to say
    // about it and carries out a close that was asked for meanwhile.
    template <class Handler>
    void RunOperation(Handler handler);
    void ShowPortHint();
    // Saving needs a scan to save and no operation running.
    void UpdateSaveResults();

    std::string settingsFile_;
    QString workFolder_;  // absolute, fixed at construction
    FolderOpener folderOpener_;
    int32_t scanStart_ = 1;
    int32_t scanEnd_ = 240;
    bool closePending_ = false;
    QElapsedTimer scanClock_;
    SaveNameChooser saveNameChooser_;

    DeviceOperations* operations_ = nullptr;
    ModbusMaster* master_ = nullptr;
    TSettings01Frm* settingsForm_ = nullptr;
    TMonitorFrm* monitorForm_ = nullptr;
    LineSearchDialog* lineSearch_ = nullptr;

    QFrame* Panel1;
    QComboBox* SlaveAdrFrom;
    QComboBox* SlaveAdrTo;
    QPushButton* StartScanBtn;
    QPushButton* StopScanBtn;
    QListWidget* MainScanResult;
    QListWidget* StrangeScan;
    QListWidget* SuccessScan;
    QListWidget* Correction;
    QComboBox* SetSlaveIdNumber;
    QComboBox* SetSlaveIdValue;
    QPushButton* ChangeValueBtn;
    QComboBox* SelSlaveId;
    QComboBox* SelSlaveIdValue;
    QPushButton* SetValueBtn;
    QComboBox* SetCorrectionId;
    QPushButton* CorrectionBtn;
    QLabel* LogText;
    QComboBox* SetResetId;
    QPushButton* ResetBtn;
    QListWidget* LogBox;
    QAction* N1;
    QAction* N4;  // "Поиск настроек линии"
    QAction* SaveResults;
    QAction* LineMonitor;
    QAction* N2;
    QAction* N3;
    QLabel* StatusText;  // the status bar's message

    std::array<QListWidget*, 4> lists_{};    // by ResultList
    std::array<QComboBox*, 8> selectors_{};  // by Selector
};
