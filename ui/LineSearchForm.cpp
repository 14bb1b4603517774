/*
 * Lays out the line search dialog as a constant table and runs the search behind it. Start turns
 * the controls into options, takes the line and calls SearchLineSettings, which reports back
 * through ShowSearchProgress and CombinationTried before it returns. Other clicks and close
 * requests can therefore arrive while Start is still on the stack, and searching_ and
 * closePending_ tell the handlers how to answer them. The results list and shown_ grow and are
 * cleared together, so that a selected row leads back to its combination. Prepare has to run
 * before the dialog shows, because it sets the range and the first enabled states.
 */
#include "ui/LineSearchForm.h"

#include <array>
#include <exception>
#include <utility>

#include "operations/DeviceOperations.h"
#include "operations/LineOwner.h"
#include "ui/AddressList.h"
#include "ui/Guarded.h"
#include "operations/PortHints.h"
#include "settings/PortMap.h"
#include "ui/Numbers.h"

namespace {

using K = FormKind;

constexpr int kWidth = 480;  // wide enough for the longest result line
constexpr int kRowHeight = 21;

// Four boxes to a row, 100 pixels apart, with rows 24 pixels apart: index 5 is column 1 of row 1,
// so its box starts at x = 24 + 100 = 124, y = 92 + 24 = 116.
constexpr Rect RateBox(size_t i) {
    return {24 + static_cast<int>(i % 4) * 100, 92 + static_cast<int>(i / 4) * 24, 95, kRowHeight};
}

// A check box of the search's choices: each starts checked, the search
// tries them all until the user narrows them.
constexpr FormControlSpec Choice(int id, const char* name, const char* text, Rect bounds) {
    FormControlSpec entry{K::CheckBox, id, name, text, bounds};
    entry.checked = true;
    return entry;
}

// The rate boxes must stand in the order of kSearchRates: ReadOptions takes box lsRate1200 + i for
// kSearchRates[i] and never looks at the caption, so a swapped entry would search another rate
// than the one shown.
constexpr FormControlSpec kControls[] = {
    Anchored(kAnchorAlongTop, {K::Panel, -1, "Panel1", "", {0, 0, kWidth, 62}}),
    {K::Label, -1, "", "Адреса и таймаут", {8, 6, 150, kRowHeight}},
    {K::Label, -1, "", "от", {24, 30, 20, kRowHeight}},
    {K::DropDownList, lsSearchFrom, "SearchFrom", "", {48, 30, 60, kRowHeight}},
    {K::Label, -1, "", "по", {124, 30, 20, kRowHeight}},
    {K::DropDownList, lsSearchTo, "SearchTo", "", {148, 30, 60, kRowHeight}},
    {K::Label, -1, "", "Таймаут, мс", {232, 30, 100, kRowHeight}},
    {K::Edit,
     lsSearchTimeout,
     "SearchTimeout",
     "100",
     {338, 30, 80, kRowHeight},
     "Сколько ждать ответа на каждый запрос"},

    Anchored(kAnchorAlongTop, {K::Panel, -1, "Panel2", "", {0, 62, kWidth, 80}}),
    {K::Label, -1, "", "Скорости", {8, 68, 100, kRowHeight}},
    Choice(lsRate1200 + 0, "Rate1200", "1200", RateBox(0)),
    Choice(lsRate1200 + 1, "Rate2400", "2400", RateBox(1)),
    Choice(lsRate1200 + 2, "Rate4800", "4800", RateBox(2)),
    Choice(lsRate1200 + 3, "Rate9600", "9600", RateBox(3)),
    Choice(lsRate1200 + 4, "Rate19200", "19200", RateBox(4)),
    Choice(lsRate1200 + 5, "Rate38400", "38400", RateBox(5)),
    Choice(lsRate1200 + 6, "Rate57600", "57600", RateBox(6)),
    Choice(lsRate1200 + 7, "Rate115200", "115200", RateBox(7)),

    Anchored(kAnchorAlongTop, {K::Panel, -1, "Panel3", "", {0, 142, kWidth, 80}}),
    {K::Label, -1, "", "Чётность и стоп-биты", {8, 148, 200, kRowHeight}},
    Choice(lsParityN, "ParityN", "нет (N)", {24, 172, 95, kRowHeight}),
    Choice(lsParityE, "ParityE", "чёт (E)", {124, 172, 95, kRowHeight}),
    Choice(lsParityO, "ParityO", "нечёт (O)", {224, 172, 95, kRowHeight}),
    Choice(lsStop1, "Stop1", "1 стоп-бит", {24, 196, 95, kRowHeight}),
    Choice(lsStop2, "Stop2", "2 стоп-бита", {124, 196, 120, kRowHeight}),

    {K::DefaultButton, lsStartBtn, "StartBtn", "Начать", {8, 232, 75, 25}},
    {K::Button, lsStopBtn, "StopBtn", "Остановить", {90, 232, 75, 25}},
    Anchored(kAnchorTopRight,
             {K::Button,
              lsApplyBtn,
              "ApplyBtn",
              "Применить",
              {kWidth - 165, 232, 75, 25},
              "Записать выбранные найденные настройки в настройки программы"}),
    Anchored(kAnchorTopRight,
             {K::Button, lsCloseBtn, "CloseBtn", "Закрыть", {kWidth - 83, 232, 75, 25}}),

    {K::Heading, -1, "", "Результаты", {8, 264, 200, 16}},
    // The results grow with the window.
    Anchored(kAnchorAll,
             {K::ListBox, lsSearchResults, "SearchResults", "", {8, 282, kWidth - 16, 168}}),
    Anchored(kAnchorAlongBottom,
             {K::StatusLine, lsSearchStatus, "SearchStatus", "", {0, 456, kWidth, 22}}),
};

constexpr int kTabOrder[] = {
    lsSearchFrom,   lsSearchTo,     lsSearchTimeout, lsRate1200 + 0, lsRate1200 + 1, lsRate1200 + 2,
    lsRate1200 + 3, lsRate1200 + 4, lsRate1200 + 5,  lsRate1200 + 6, lsRate1200 + 7, lsParityN,
    lsParityE,      lsParityO,      lsStop1,         lsStop2,        lsStartBtn,     lsStopBtn,
    lsApplyBtn,     lsCloseBtn,     lsSearchResults};

// The height 478 is the bottom of the status line, 456 + 22; moving or resizing that entry means
// changing this number too.
constexpr FormSpec kForm = {"LineSearchDialog", "Поиск настроек линии", kWidth, 478, kControls,
                            kTabOrder};

// The choices that stay disabled while a search runs.
constexpr int kChoices[] = {lsSearchFrom, lsSearchTo, lsSearchTimeout, lsParityN, lsParityE,
                            lsParityO,    lsStop1,    lsStop2,         lsStartBtn};

}  // namespace

const FormSpec& LineSearchFormSpec() { return kForm; }

LineSearchPresenter::LineSearchPresenter(FormWidgets& widgets, DeviceOperations& operations,
                                         LineOwner& line, OperationEvents& eventBox,
                                         const LinkSettings& settings, std::string settingsFile,
                                         Apply apply)
    : widgets_(widgets),
      operations_(operations),
      line_(line),
      eventBox_(eventBox),
      settings_(settings),
      settingsFile_(std::move(settingsFile)),
      apply_(std::move(apply)) {
    // The items are added once, here. Prepare only selects among them, so calling it again does
    // not double the lists.
    for (const int list : {lsSearchFrom, lsSearchTo}) {
        for (const std::string& item : AddressItems()) widgets_.AddItem(list, item, false);
    }
}

// EnableControls is needed here because the form's table cannot mark a button as disabled: without
// it "Остановить" and "Применить" would not start out greyed.
void LineSearchPresenter::Prepare() {
    const auto [first, last] = StoredSearchRange(settingsFile_);
    widgets_.SetCurrentIndex(lsSearchFrom, AddressIndex(first));
    widgets_.SetCurrentIndex(lsSearchTo, AddressIndex(last));
    EnableControls();
}

void LineSearchPresenter::Clicked(int id) {
    switch (id) {
        case lsStartBtn:
            // A click that gets past the disabled button while a search runs.
            if (searching_) return;
            Guarded(widgets_, [this] { Start(); });
            // A close asked for during the search is carried out here, once Start has returned and
            // no longer uses the form. Guarded keeps an error of the search from skipping this
            // step. The flag is cleared first, so it cannot close the dialog after a later search.
            if (closePending_) {
                closePending_ = false;
                widgets_.CloseForm();
            }
            break;
        case lsStopBtn:
            // This click arrives while Start waits in SearchLineSettings; the results are shown by
            // Start after that call returns, not here.
            Guarded(widgets_, [this] { operations_.Stop(); });
            break;
        case lsApplyBtn:
            Guarded(widgets_, [this] { ApplySelected(); });
            break;
        case lsCloseBtn:
            // During a search CloseRequested returns false and only notes the wish, so the form
            // stays until the lsStartBtn case closes it.
            if (CloseRequested()) widgets_.CloseForm();
            break;
        default:
            break;
    }
}

// Only the selected result affects which buttons are enabled; the other choices are read when the
// search starts.
void LineSearchPresenter::Changed(int id) {
    if (id == lsSearchResults) EnableControls();
}

// Returning true at once during a search would let the form go while Start still works with it,
// hence the pending flag and the stop.
bool LineSearchPresenter::CloseRequested() {
    if (!searching_) return true;
    closePending_ = true;
    operations_.Stop();
    return false;
}

void LineSearchPresenter::Start() {
    LineSearchOptions options;
    // Checked before the line is taken and the list is cleared, so refused choices leave the
    // previous results on show.
    if (!ReadOptions(&options)) return;
    // The menu command is disabled while the line is held; a start that
    // gets past it does nothing.
    LineHold hold = line_.Take(LineHolder::lhSearch, [this] { operations_.Stop(); });
    if (!hold) return;
    // The list and shown_ are emptied together, since SelectedFind uses the list's row as an index
    // into shown_.
    widgets_.ClearItems(lsSearchResults);
    shown_.clear();
    widgets_.SetText(lsSearchStatus, {});
    searching_ = true;
    EnableControls();
    // Resets the state when the search throws as well; otherwise the choices would stay disabled
    // and each close request would go on waiting for a search that is over. On the normal path it
    // merely repeats what is already set. Being declared after hold, it runs before hold is
    // destroyed.
    struct Done {
        LineSearchPresenter& self;
        ~Done() {
            self.searching_ = false;
            self.EnableControls();
        }
    } done{*this};
    report_ = operations_.SearchLineSettings(options, *this, eventBox_);
    // Free before any message box: the main window is itself again meanwhile.
    hold.Release();
    // Cleared before ShowOutcome, whose EnableControls call enables "Применить" only when no
    // search is running.
    searching_ = false;
    ShowOutcome();
    if (report_.end == LineSearchEnd::leGateway)
        widgets_.ShowMessage(kSearchBehindGateway, "Ошибка");
}

// Fills the options step by step and stops at the first unusable choice, so after false they may
// be half filled and the caller must drop them. The lambda returns false so that each check can
// show its message and leave in one statement.
bool LineSearchPresenter::ReadOptions(LineSearchOptions* options) {
    const auto refuse = [this](const std::string& text) {
        widgets_.ShowMessage(text, "Ошибка");
        return false;
    };
    options->first = AddressAt(widgets_.CurrentIndex(lsSearchFrom));
    options->last = AddressAt(widgets_.CurrentIndex(lsSearchTo));
    // Equal ends are accepted and mean a single address: 5 to 5 passes, 7 to 3 is refused.
    if (options->first < 1 || options->last < 1 || options->first > options->last)
        return refuse("Неправильно выбраны адреса");
    int32_t timeout = 0;
    // Text that does not convert becomes 0, which the range check below refuses with the same
    // message as a number out of range. Both limits, 1 and 10000, are accepted.
    try {
        timeout = StrToInt(widgets_.Text(lsSearchTimeout));
    } catch (const ConvertError&) {
        timeout = 0;
    }
    if (timeout < 1 || timeout > kSearchTimeoutLimit) {
        return refuse("Таймаут должен быть числом от 1 до " + std::to_string(kSearchTimeoutLimit) +
                      " мс");
    }
    options->timeoutMs = timeout;
    options->rates.clear();
    // Walks the boxes in the order of kSearchRates, so the chosen rates keep that order in the
    // options.
    for (size_t i = 0; i < kSearchRates.size(); ++i) {
        if (widgets_.Checked(lsRate1200 + static_cast<int>(i)))
            options->rates.push_back(kSearchRates[i]);
    }
    options->parities.clear();
    if (widgets_.Checked(lsParityN)) options->parities.push_back(kParityNone);
    if (widgets_.Checked(lsParityE)) options->parities.push_back(kParityEven);
    if (widgets_.Checked(lsParityO)) options->parities.push_back(kParityOdd);
    options->stopbits.clear();
    if (widgets_.Checked(lsStop1)) options->stopbits.push_back(kOneStopBit);
    if (widgets_.Checked(lsStop2)) options->stopbits.push_back(kTwoStopBits);
    // A combination needs one of each, so a single empty list would leave nothing to try.
    if (options->rates.empty() || options->parities.empty() || options->stopbits.empty())
        return refuse("Выберите хотя бы одну скорость, одну чётность и число стоп-битов");
    return true;
}

void LineSearchPresenter::ApplySelected() {
    const CombinationResult* found = SelectedFind();
    if (found == nullptr || searching_) return;
    // Built before apply_ runs, so the text uses the byte size that was in effect until then.
    const std::string name = CombinationText(found->combination, settings_.bytesize);
    // An empty apply_ counts as a failed save and gives the same message.
    if (!apply_ || !apply_(found->combination)) {
        widgets_.ShowMessage("Проблема при сохранении настроек", "Ошибка!!");
        return;
    }
    widgets_.SetText(lsSearchStatus, "Применены настройки: " + name);
}

void LineSearchPresenter::EnableControls() {
    for (const int choice : kChoices) widgets_.SetEnabled(choice, !searching_);
    // The rate boxes are missing from kChoices because their ids are consecutive and can be
    // counted from lsRate1200.
    for (size_t i = 0; i < kSearchRates.size(); ++i)
        widgets_.SetEnabled(lsRate1200 + static_cast<int>(i), !searching_);
    widgets_.SetEnabled(lsStopBtn, searching_);
    // With no row selected, or a row that found nothing, SelectedFind gives null and the button
    // stays disabled.
    widgets_.SetEnabled(lsApplyBtn, !searching_ && SelectedFind() != nullptr);
}

// The pointer leads into shown_, so it holds only until the next CombinationTried or Start changes
// that vector. A row of −1 (no selection) or one beyond shown_ gives null.
const CombinationResult* LineSearchPresenter::SelectedFind() const {
    const int row = widgets_.CurrentIndex(lsSearchResults);
    if (row < 0 || row >= static_cast<int>(shown_.size())) return nullptr;
    const CombinationResult& result = shown_[static_cast<size_t>(row)];
    return result.verdict == CombinationVerdict::cvFound ? &result : nullptr;
}

void LineSearchPresenter::ShowSearchProgress(const SearchProgress& progress) {
    widgets_.SetText(lsSearchStatus, SearchProgressText(progress));
}

// Adds one entry to shown_ and one line to the list per call, finds or not, which keeps row i
// equal to shown_[i]. Skipping a result in just one of them would make "Применить" use the wrong
// combination.
void LineSearchPresenter::CombinationTried(const CombinationResult& result) {
    shown_.push_back(result);
    widgets_.AddItem(lsSearchResults, CombinationResultText(result, settings_.bytesize),
                     result.verdict == CombinationVerdict::cvFound);
    widgets_.ScrollToEnd(lsSearchResults);
}

// The reason the search ended is looked at before its finds: a stopped search shows the abort text
// even when something was found earlier. For leNotRun without a find the text stays empty, which
// clears the status line.
void LineSearchPresenter::ShowOutcome() {
    const LineSearchReport& report = report_;
    std::string text;
    if (report.end == LineSearchEnd::leGateway) {
        text = kSearchBehindGateway;
    } else if (report.end == LineSearchEnd::leStopped) {
        text = ModbusStatusText(msAborted);
    } else if (report.end == LineSearchEnd::lePortFailed) {
        const std::string device = SerialDevicePath(settings_.port, settingsFile_);
        // An empty hint means there is no particular advice for this failure, and the general I/O
        // error text takes its place.
        text = PortFailureHint(report.portFailure, device);
        if (text.empty()) text = ModbusStatusText(msIoError);
    } else if (const CombinationResult* found = FirstFound(report)) {
        text = "Найдены настройки: " + CombinationText(found->combination, settings_.bytesize);
    } else if (report.end != LineSearchEnd::leNotRun) {
        text = "Настройки не найдены";
    }
    widgets_.SetText(lsSearchStatus, text);
    // The most likely find is selected, ready for "Применить".
    for (size_t row = 0; row < shown_.size(); ++row) {
        // This loop runs whatever the end was, so a find made before a stop can still be applied.
        // It takes the first one in the order tried.
        if (shown_[row].verdict == CombinationVerdict::cvFound) {
            widgets_.SetCurrentIndex(lsSearchResults, static_cast<int>(row));
            break;
        }
    }
    // Selecting a row through widgets_ is not reported as Changed, so "Применить" has to be
    // updated here, after the selection.
    EnableControls();
}
