// LineSearchDialog: the dialog "Поиск настроек линии" of the main window's
// menu.
//
// A thin shell over DeviceOperations::SearchLineSettings (operations/
// LineSearch.h), in the style of the settings dialog: CreateControls lays out
// the address range, the time-out, the rates, parities and stop bits to try,
// the buttons "Начать", "Остановить", "Применить" and "Закрыть", the list of
// results and a status bar; ConnectSignals wires them. Execute shows it
// modally, the range preselected from settings.ini as the search would take
// it when none is given; the other choices stay as the user left them.
//
// "Начать" checks the choices (a message box says what is wrong, and nothing
// runs) and runs the search on the window's thread: the main window keeps it
// alive and has its operation buttons disabled meanwhile, each combination
// tried goes into the list as it is tried, the status bar shows where the
// search is and the time left, then what it found (or why the port failed).
// "Остановить" ends it at once. "Применить" puts the selected combination,
// one that found devices, into effect and into settings.ini through the
// settings dialog; a failed save is reported in a message box. Closing the
// dialog (Esc, the close box, "Закрыть") during a search stops it, and the
// dialog closes once the search has returned.
#pragma once

#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "operations/LineSearch.h"

class DeviceOperations;
class TSettings01Frm;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class LineSearchDialog : public QDialog, public LineSearchView {
    Q_OBJECT

public:
    LineSearchDialog(QWidget* parent, DeviceOperations& operations, TSettings01Frm& settings,
                     std::string settingsFile = "settings.ini");

    // Shows the dialog modally until it is closed.
    void Execute();

    // True while its search runs.
    bool Searching() const { return searching_; }

    // LineSearchView
    void ShowSearchProgress(const SearchProgress& progress) override;
    void CombinationTried(const CombinationResult& result) override;

public slots:
    // Esc and the close box: during a search, Stop and close once it has returned.
    void reject() override;

private slots:
    void StartBtnClick();
    void StopBtnClick();
    void ApplyBtnClick();
    void ResultSelected();

private:
    void CreateControls();
    void ConnectSignals();
    // The choices as search options; false (with a message box) when unusable.
    bool ReadOptions(LineSearchOptions* options);
    void EnableControls();
    void ShowOutcome();
    // The combination of the selected item, when it found devices.
    const CombinationResult* SelectedFind() const;

    DeviceOperations& operations_;
    TSettings01Frm& settingsForm_;
    std::string settingsFile_;
    bool searching_ = false;
    bool closePending_ = false;
    std::vector<CombinationResult> shown_;  // by row of the results list

    QComboBox* SearchFrom;
    QComboBox* SearchTo;
    QLineEdit* SearchTimeout;
    std::array<QCheckBox*, kSearchRates.size()> rateBoxes_{};
    QCheckBox* ParityN;
    QCheckBox* ParityE;
    QCheckBox* ParityO;
    QCheckBox* Stop1;
    QCheckBox* Stop2;
    QPushButton* StartBtn;
    QPushButton* StopBtn;
    QPushButton* ApplyBtn;
    QPushButton* CloseBtn;
    QListWidget* SearchResults;
    QLabel* SearchStatus;
};
