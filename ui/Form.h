// Form: a dialog or window of the program as data and as events, so that
// adding one costs a presenter here and no toolkit code but a thin class.
//
// A FormSpec lists the form's controls (kind, the presenter's number for
// it, object name, text, place) in the order they are made, and the order
// Tab visits them. Each toolkit has one class that builds any FormSpec
// (app/TableForm.h for Qt, win32/TableForm.h) and implements FormWidgets;
// it forwards every click of a button, every change of a check box, a
// list's selection or an edit, and every request to close (Esc, the close
// box) to the form's FormPresenter, and does what the presenter tells it.
// A dialog's own toolkit class only ties its presenter to the form.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "ui/Layout.h"
#include "ui/TrendSeries.h"

// What a form's table entry is.
enum class FormKind : uint8_t {
    Panel,          // a sunken panel behind a group of controls
    Label,          // plain text in the panel font, vertically centred
    Heading,        // bold text
    DropDownList,   // a list-only drop-down list of the presenter's items (for
                    // addresses, ui/AddressList.h)
    EditableList,   // a drop-down list with a field the user may type into
    Edit,           // a one-line edit
    CheckBox,       // a check box in the panel font, checked as its entry says
    Button,         // a push button
    DefaultButton,  // the push button Enter presses
    ListBox,        // a list of lines; an item may be emphasised (bold)
    StatusLine,     // a status bar along the form's bottom edge
    Table,  // rows of cells under column headings (the entry's columns), whole rows selected
    Text,   // word-wrapped text the user can select, top-left aligned
    ScrollText,  // the same in a box that scrolls when the text has more lines than room
    Chart,  // the lines of a TrendSeries::Picture on white, with their labels
};

// The font a kind of form control is drawn in (the chart's texts and the
// lines of lists and tables in the window font).
constexpr FontRole FontRoleOf(FormKind kind) {
    switch (kind) {
        case FormKind::Label:
        case FormKind::CheckBox:
            return FontRole::PanelLabel;
        case FormKind::Heading:
            return FontRole::Heading;
        default:
            return FontRole::Window;
    }
}

// A Chart's lines, in the order of the picture's lines, as 0xRRGGBB, and
// the texts under its left and right edges.
inline constexpr uint32_t kChartLineColors[] = {0x1F5FBF, 0xD03020, 0x208030, 0xC08000};
inline constexpr char kChartStartText[] = "−10 мин";
inline constexpr char kChartEndText[] = "сейчас";

// The height of a Table's rows and of a ListBox's lines, in pixels. Each is
// set where a toolkit sets such a height at all: the Qt table's rows
// (kTableRowHeight) and the Win32 list box's lines, which the form draws
// itself (kListLineHeight). The Win32 list view's rows and the Qt list's
// lines keep the height the system gives them for the window font: a list
// view takes a height of its own only through a stand-in image list, and
// the two windows have always shown those rows so.
inline constexpr int kTableRowHeight = 20;
inline constexpr int kListLineHeight = 15;

// A column of a Table: its heading, its width in pixels (0: it takes the
// width left over) and whether its cells are right-aligned (numbers).
struct FormColumn {
    const char* title;
    int width;
    bool alignRight;
};

struct FormControlSpec {
    FormKind kind;
    int id;            // the presenter's number; -1 for what it never touches
    const char* name;  // object name; "" for none
    const char* text;  // caption or first text
    Rect bounds;       // in the form's client area
    const char* tip = "";
    std::span<const FormColumn> columns = {};  // of a Table
    // Of an Edit: the id of the button Enter presses while the edit has the
    // focus, in place of the default button; nothing happens while that
    // button is disabled. -1: the default button, as everywhere else.
    int enterPresses = -1;
    // Of a CheckBox: checked when the form is made.
    bool checked = false;
    // The window's edges the control follows when the form is larger than
    // drawn (ui/Anchors.h).
    Anchors anchors = kAnchorTopLeft;
};

// `entry`, following the window's edges `anchors`.
constexpr FormControlSpec Anchored(Anchors anchors, FormControlSpec entry) {
    entry.anchors = anchors;
    return entry;
}

struct FormSpec {
    const char* name;   // the window's object name
    const char* title;  // its caption
    // Of the client area as drawn: the window opens at this size and may
    // grow, never shrink below it (its controls follow their anchors).
    int width;
    int height;
    std::span<const FormControlSpec> controls;
    std::span<const int> tabOrder;  // ids, in the order Tab visits them
    // Modal (Execute: the owner waits) or a window of its own beside the
    // main window (ShowForm).
    bool modal = true;
};

// What a form's presenter needs of the toolkit. Texts are UTF-8; `id` is a
// number of the form's table.
class FormWidgets {
public:
    virtual ~FormWidgets() = default;

    // List boxes and drop-down lists: the items and the selected one (-1:
    // none). SetCurrentIndex on a list box selects the row and brings it
    // into view.
    virtual void ClearItems(int id) = 0;
    virtual void AddItem(int id, const std::string& item, bool emphasised) = 0;
    virtual int CurrentIndex(int id) const = 0;
    virtual void SetCurrentIndex(int id, int index) = 0;
    virtual void ScrollToEnd(int id) = 0;
    // Tables: a row at the end, the first row taken away, how many there are
    // (ClearItems empties a table too).
    virtual void AddRow(int id, const std::vector<std::string>& cells) = 0;
    virtual void RemoveFirstRow(int id) = 0;
    virtual int RowCount(int id) const = 0;
    // A cell of a row the table has.
    virtual void SetCell(int id, int row, int column, const std::string& text) = 0;
    // Edits, labels, the status line and the field of an editable list.
    virtual std::string Text(int id) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    // Check boxes.
    virtual bool Checked(int id) const = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual void SetEnabled(int id, bool enabled) = 0;
    // The keyboard focus goes from control `from` to control `to` when
    // `from` has it (or has it again once its window is active); nothing
    // otherwise. (A control disabled with the focus hands it to the next
    // enabled one of the tab order, in both toolkits.)
    virtual void PassFocus(int from, int to) = 0;

    // A modal message box owned by the form, one OK button, no icon.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // A modal message box with Yes (the default) and No; true only for Yes.
    virtual bool Confirm(const std::string& text, const std::string& caption) = 0;
    // The system's chooser of a CSV file to write, titled `title`, offering
    // `name`; empty when the user cancelled.
    virtual std::string AskSaveName(const std::string& title, const std::string& name) = 0;
    // A chart shows `picture` as it is: its points are in the chart's own
    // pixels, those of the layout (the presenter plots at the size the form
    // last reported through FormPresenter::ChartResized).
    virtual void DrawChart(int id, const TrendSeries::Picture& picture) = 0;
    // The application's error report (an error that escaped a handler).
    virtual void ShowErrorReport(const std::string& text) = 0;
    // Closes the form for good: the presenter has decided it may close. A
    // form that is no modal one is hidden.
    virtual void CloseForm() = 0;
    // Shows a form that is no modal one and brings it to the front.
    virtual void ShowForm() = 0;
};

// Held by a toolkit's form for the length of each FormWidgets call that
// changes a control: while `depth` is above 0, what the controls report is
// the presenter's own change, which is no Changed.
class ProgrammaticChange {
public:
    explicit ProgrammaticChange(int& depth) : depth_(depth) { ++depth_; }
    ~ProgrammaticChange() { --depth_; }
    ProgrammaticChange(const ProgrammaticChange&) = delete;
    ProgrammaticChange& operator=(const ProgrammaticChange&) = delete;

private:
    int& depth_;
};

// The events of a form, as its toolkit class forwards them.
class FormPresenter {
public:
    virtual ~FormPresenter() = default;
    virtual void Clicked(int id) = 0;
    // The user changed a control: toggled a check box, chose an item of a
    // drop-down list, selected another line of a list box or another row of
    // a table, or edited an edit's text. What the presenter itself does
    // through FormWidgets (filling, selecting, setting a text or a check) is
    // never reported, so a presenter needs no guard against its own
    // changes; nor is typing into an editable list's field (its text is
    // read when it counts).
    virtual void Changed(int id) { (void)id; }
    // Esc or the close box: true when the form may close now.
    virtual bool CloseRequested() { return true; }
    // The chart `id` is now `size` large, in the layout's pixels (those of
    // the form's table), whenever that changes: a presenter that draws on it
    // plots its picture anew at that size, so that a grown window shows a
    // finer picture, not the drawn one stretched.
    virtual void ChartResized(int id, Size size) {
        (void)id;
        (void)size;
    }
};
