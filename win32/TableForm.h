// TableForm on Windows: any form of the presentation layer (ui/Form.h) as a
// window of native Win32 controls, as app/TableForm.h is in Qt.
//
// It makes every control of the FormSpec at its place (panels are drawn by
// the window itself), forwards the clicks, the toggles, the selections and
// Esc or the close box to the form's presenter, and does what the presenter
// says through FormWidgets. Execute runs it modally: the owner is disabled,
// the form's keyboard goes through IsDialogMessageW (Tab, Space, Enter for
// the default button or an edit's own one, Esc), and a loop of the thread's
// messages runs until the presenter closes the form; the operations a click
// starts run nested in it and keep it alive through the main window's event
// pump. Emphasised lines of a list box are drawn bold (owner-drawn list
// boxes). A table is a list view in report mode; a chart an owner-drawn
// static control. A form that is no modal one (FormSpec::modal) is a window
// of its own beside the owner: ShowForm shows it and gives it the keyboard,
// CloseForm hides it and gives the keyboard back. The window opens at the
// form's size and may grow, never shrink below it (WM_GETMINMAXINFO); on
// WM_SIZE its controls go where their anchors say (ui/Anchors.h). Every
// place, size and font is the layout's scaled to the resolution of the
// window's screen (win32/Dpi.h), anew when WM_DPICHANGED says it moved to
// another; the chart is drawn in the layout's units through a scaling
// transform. A text that scrolls is a list box of its lines.
#pragma once

#include <windows.h>

#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ui/Form.h"

class TableForm : public FormWidgets {
public:
    // Identifier of the control `id` of the table (GetDlgItem).
    static constexpr int kFirstId = 1000;

    TableForm(HWND owner, const FormSpec& form);
    ~TableForm() override;
    TableForm(const TableForm&) = delete;
    TableForm& operator=(const TableForm&) = delete;

    void SetPresenter(FormPresenter* presenter) { presenter_ = presenter; }

    // Shows the form modally until the presenter closes it.
    void Execute();
    HWND Handle() const { return window_; }

    // FormWidgets
    void ClearItems(int id) override;
    void AddItem(int id, const std::string& item, bool emphasised) override;
    int CurrentIndex(int id) const override;
    void SetCurrentIndex(int id, int index) override;
    void ScrollToEnd(int id) override;
    void AddRow(int id, const std::vector<std::string>& cells) override;
    void RemoveFirstRow(int id) override;
    int RowCount(int id) const override;
    void SetCell(int id, int row, int column, const std::string& text) override;
    std::string Text(int id) const override;
    void SetText(int id, const std::string& text) override;
    bool Checked(int id) const override;
    void SetChecked(int id, bool checked) override;
    void SetEnabled(int id, bool enabled) override;
    void PassFocus(int from, int to) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool Confirm(const std::string& text, const std::string& caption) override;
    std::string AskSaveName(const std::string& title, const std::string& name) override;
    void DrawChart(int id, const TrendSeries::Picture& picture) override;
    void ShowErrorReport(const std::string& text) override;
    void CloseForm() override;
    void ShowForm() override;

private:
    struct Made {
        HWND handle = nullptr;
        FormKind kind = FormKind::Label;
        std::vector<bool> emphasised;         // by row, for list boxes
        std::span<const FormColumn> columns;  // of a table
        TrendSeries::Picture picture;         // of a chart
        std::string text;                     // of a text that scrolls, as set
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    // Every control where its anchors put it in a client area of `client`.
    void PlaceControls(Size client);
    // Tells the presenter the size of chart `id`, `layout` in the layout's
    // pixels (those of the form's table).
    void ReportChartSize(int id, Size layout);
    Size ClientSize() const;
    void OnCommand(int controlId, int code);
    void DrawItem(const DRAWITEMSTRUCT& item);
    bool IsScrollText(HWND control) const;
    // Gives `control` the font, line and list heights and column widths of
    // the window's resolution.
    void FitToDpi(HWND control, const FormControlSpec& c);
    // The window moved to a screen of `dpi`: its controls are refitted and
    // it takes the `suggested` rectangle.
    void ChangeDpi(int dpi, const RECT& suggested);
    void RequestClose();
    const Made* Find(int id) const;

    const FormSpec& form_;
    HWND owner_;
    HWND window_ = nullptr;
    HWND focus_ = nullptr;
    int defaultId_ = -1;  // the table id of the default button
    bool running_ = false;
    int dpi_ = kLayoutDpi;  // the resolution of the screen the window is on
    FormPresenter* presenter_ = nullptr;
    int programmatic_ = 0;  // FormWidgets calls under way (ProgrammaticChange)
    std::map<int, Made> controls_;  // by table id
    // Every control made, with its entry, in the table's order.
    std::vector<std::pair<HWND, const FormControlSpec*>> placed_;
};
