// TForm1: the main window "Тест Modbus устройств" in Qt.
//
// A thin shell over the toolkit-free MainPresenter (ui/MainPresenter.h),
// which decides everything the window does: CreateControls makes every
// control of the layout table (ui/MainLayout.h) at its place, ConnectSignals
// hands every click and menu command to the presenter, and the MainWidgets
// calls do what the presenter says. The presenter is the MainView the
// operation handlers talk to, and the event pump of every operation (View()).
//
// The operations run on this thread and keep the window alive through
// ProcessMessages and WaitForActivity (see WindowEventPump.h), so clicks and
// menu commands run nested in a running operation. Below the panel a status
// bar shows what the presenter has to say (a scan's progress, a pending
// close, why the port failed).
#pragma once

#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <string>

#include "ui/MainPresenter.h"
#include "ui/MainWidgets.h"

class MainOperations;
class LineOwner;
class LineSearchDialog;
class ModbusMaster;
class TSettings01Frm;
class TMonitorFrm;
class TRegistersFrm;
class QAction;
class QLabel;

// The title of the main window working in `folder`.
QString MainWindowTitle(const QString& folder);

class TForm1 : public QMainWindow, public MainWidgets {
    Q_OBJECT

public:
    // Shows a folder in the desktop's file manager; false when none took it.
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    // Builds the window and runs FormCreate on `settingsFile`. The title
    // names the working directory as it is now.
    explicit TForm1(std::string settingsFile = "settings.ini");

    // What the operation handlers talk to; the event pump of the operations.
    MainView& View() { return presenter_; }
    MainPresenter& Presenter() { return presenter_; }

    // Connects the window to the objects made after it at start-up. Until
    // then the operation buttons, "Настройки" and "Поиск настроек линии" do
    // nothing.
    void Attach(MainOperations& operations, ModbusMaster& master, TSettings01Frm& settings,
                LineSearchDialog& lineSearch, LineOwner& line);
    // Connects the window "Монитор линии" (MonitorWindow.h) to its menu
    // command.
    void AttachMonitor(TMonitorFrm& monitor);
    // Connects the window "Регистры устройства" (RegisterWindow.h) likewise.
    void AttachRegisters(TRegistersFrm& registers);

    // Reads the scan range of settings.ini and preselects it in the lists.
    void FormCreate() { presenter_.FormCreate(); }

    // Replaces QDesktopServices::openUrl as what "Папка журналов" calls.
    void SetFolderOpener(FolderOpener opener) { folderOpener_ = std::move(opener); }

    int32_t ScanStart() const { return presenter_.ScanStart(); }
    int32_t ScanEnd() const { return presenter_.ScanEnd(); }

    // Asks where "Сохранить результаты…" saves; an empty name cancels. The
    // window's own asks with a file dialog; tests put in their own.
    using SaveNameChooser = std::function<QString()>;
    void SetSaveNameChooser(SaveNameChooser chooser) { saveNameChooser_ = std::move(chooser); }

    // MainWidgets
    void ClearItems(MainControl control) override;
    void AddItem(MainControl control, const std::string& item) override;
    int CurrentIndex(MainControl control) const override;
    void SetCurrentIndex(MainControl control, int index) override;
    void ScrollToEnd(MainControl control) override;
    void SetText(MainControl control, const std::string& text) override;
    void SetEnabled(MainControl control, bool enabled) override;
    void SetCommandEnabled(MainCommand command, bool enabled) override;
    void SetStatusText(const std::string& text) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool Confirm(const std::string& text, const std::string& caption) override;
    void ShowErrorReport(const std::string& text) override;
    std::string AskSaveName() override;
    bool OpenFolder(const std::string& folder) override;
    void ShowSettingsDialog() override;
    void ShowLineSearchDialog() override;
    void ShowMonitorWindow() override;
    void ShowRegisterWindow() override;
    void CloseWindow() override;
    void ProcessMessages() override;
    void WaitForActivity(int inputFd, int maxWaitMs) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    // The handlers keep the names of the buttons' and commands' events.
    void StartScanBtnClick() { presenter_.Click(MainControl::StartScanBtn); }
    void StopScanBtnClick() { presenter_.Click(MainControl::StopScanBtn); }
    void ChangeValueBtnClick() { presenter_.Click(MainControl::ChangeValueBtn); }
    void SetValueBtnClick() { presenter_.Click(MainControl::SetValueBtn); }
    void CorrectionBtnClick() { presenter_.Click(MainControl::CorrectionBtn); }
    void ResetBtnClick() { presenter_.Click(MainControl::ResetBtn); }
    void N1Click() { presenter_.Command(MainCommand::N1); }
    void N4Click() { presenter_.Command(MainCommand::N4); }
    void SaveResultsClick() { presenter_.Command(MainCommand::SaveResults); }
    void LineMonitorClick() { presenter_.Command(MainCommand::LineMonitor); }
    void RegistersClick() { presenter_.Command(MainCommand::Registers); }
    void N3Click() { presenter_.Command(MainCommand::N3); }
    void N2Click() { presenter_.Command(MainCommand::N2); }

private:
    void CreateControls();
    void ConnectSignals();

    FolderOpener folderOpener_;
    SaveNameChooser saveNameChooser_;
    MainPresenter presenter_;
    bool closing_ = false;  // the presenter has decided: close() must not ask again

    TSettings01Frm* settingsForm_ = nullptr;
    TMonitorFrm* monitorForm_ = nullptr;
    TRegistersFrm* registersForm_ = nullptr;
    LineSearchDialog* lineSearch_ = nullptr;

    std::array<QWidget*, kMainControls> controls_{};  // by MainControl
    std::array<QAction*, kMainCommands> commands_{};  // by MainCommand
    QLabel* StatusText = nullptr;                     // the status bar's message
};
