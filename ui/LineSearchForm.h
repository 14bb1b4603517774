// LineSearchForm: the dialog "Поиск настроек линии" of the main window's
// menu: its layout (LineSearchFormSpec) and its presenter.
//
// The presenter is a thin shell over DeviceOperations::SearchLineSettings
// (operations/LineSearch.h). Prepare, before the dialog shows, preselects
// the range from settings.ini as the search would take it when none is
// given; the other choices stay as the user left them. "Начать" checks the
// choices (a message box says what is wrong, and nothing runs) and runs the
// search on the window's thread: the main window keeps it alive and has its
// operation buttons disabled meanwhile, each combination tried goes into the
// list as it is tried (those that found devices in bold), the status line
// shows where the search is and the time left, then what it found (or why
// the port failed, or that a gateway sets the line: then also a message
// box). "Остановить" ends it at once. "Применить" puts the selected
// combination, one that found devices, into effect and into settings.ini
// (the `apply` function); a failed save is reported in a message box.
// Closing the dialog (Esc, the close box, "Закрыть") during a search stops
// it, and the dialog closes once the search has returned. Every handler runs
// guarded: an error that escapes it is reported, and the dialog goes on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "operations/LineSearch.h"
#include "settings/LinkSettings.h"
#include "ui/Form.h"

class DeviceOperations;
class LineOwner;
class OperationEvents;

// The controls the presenter talks to.
enum LineSearchControl : int {
    lsSearchFrom,
    lsSearchTo,
    lsSearchTimeout,
    lsRate1200,  // then one per rate of kSearchRates, in its order
    lsParityN = lsRate1200 + static_cast<int>(kSearchRates.size()),
    lsParityE,
    lsParityO,
    lsStop1,
    lsStop2,
    lsStartBtn,
    lsStopBtn,
    lsApplyBtn,
    lsCloseBtn,
    lsSearchResults,
    lsSearchStatus,
};

// The longest time-out the dialog takes for one request, ms.
inline constexpr int kSearchTimeoutLimit = 10000;

const FormSpec& LineSearchFormSpec();

class LineSearchPresenter : public FormPresenter, public LineSearchView {
public:
    // Puts a find into effect and into settings.ini; false when the save failed.
    using Apply = std::function<bool(const LineCombination& combination)>;

    // `settings` is the record in effect (its byte size names the
    // combinations, its port the device of a failure). The search holds
    // `line` while it runs and tells its notices to `eventBox` (the main
    // window's).
    LineSearchPresenter(FormWidgets& widgets, DeviceOperations& operations, LineOwner& line,
                        OperationEvents& eventBox, const LinkSettings& settings,
                        std::string settingsFile, Apply apply);

    // Before the dialog shows: the stored range, the buttons' states.
    void Prepare();
    bool Searching() const { return searching_; }

    // FormPresenter
    void Clicked(int id) override;
    void Changed(int id) override;
    bool CloseRequested() override;

    // LineSearchView
    void ShowSearchProgress(const SearchProgress& progress) override;
    void CombinationTried(const CombinationResult& result) override;

private:
    void Start();
    void ApplySelected();
    // The choices as search options; false (with a message box) when unusable.
    bool ReadOptions(LineSearchOptions* options);
    void EnableControls();
    void ShowOutcome();
    const CombinationResult* SelectedFind() const;

    FormWidgets& widgets_;
    DeviceOperations& operations_;
    LineOwner& line_;
    OperationEvents& eventBox_;
    const LinkSettings& settings_;
    std::string settingsFile_;
    Apply apply_;
    bool searching_ = false;
    bool closePending_ = false;
    std::vector<CombinationResult> shown_;  // by row of the results list
    LineSearchReport report_;               // of the last search
};
