/*
 * Turns a FormSpec into a native window with child controls and carries events between them and a
 * presenter. The constructor creates the window and its controls; once SetPresenter has run,
 * messages pass through WindowProc and HandleMessage and become Clicked, Changed, ChartResized or
 * CloseRequested calls. The presenter answers through the FormWidgets methods, which find a
 * control by its form id in controls_ and mark their changes in programmatic_, so that these do
 * not come back as the user's. A modal form runs its own message loop in Execute; any other is
 * shown by ShowForm and relies on the program's loop.
 */
#include "win32/TableForm.h"

#include <commctrl.h>

#include <algorithm>
#include <span>
#include <stdexcept>

#include "ui/Anchors.h"
#include "ui/DpiScale.h"
#include "win32/Controls.h"
#include "win32/Dpi.h"
#include "win32/ErrorReport.h"
#include "win32/Fonts.h"
#include "win32/MessageBoxes.h"
#include "win32/TrendChart.h"
#include "settings/WideText.h"
#include "win32/WindowEventPump.h"

namespace {

constexpr wchar_t kWindowClass[] = L"mbtesterTableForm";
constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
constexpr DWORD kOwnWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;

// Both kinds are combo boxes. Their window height takes in the dropped list, so they need a height
// other than the one drawn in the form wherever a control is sized.
bool IsDropDown(FormKind kind) {
    return kind == FormKind::DropDownList || kind == FormKind::EditableList;
}

// The width of a table's column of width 0: what the others leave of the
// table's width (less a vertical scroll bar), at least 100 pixels; all at
// `dpi`.
int LeftoverColumnWidth(std::span<const FormColumn> columns, int tableWidth, int dpi) {
    // The column widths are in layout pixels and are scaled here, while tableWidth is already in
    // screen pixels. Unscaled, columns of 60, 0 and 100 in a table 400 wide leave 400 - (160 + 24)
    // = 216; in a table 250 wide only 66 would be left, so the column gets 100 and the table
    // scrolls sideways.
    int used = 0;
    for (const FormColumn& column : columns) used += column.width;
    return std::max(ScaledPixels(100, dpi), tableWidth - ScaledPixels(used + 24, dpi));
}

// The width of a table's column at `dpi` in a table `tableWidth` wide.
int ColumnWidth(std::span<const FormColumn> columns, size_t i, int tableWidth, int dpi) {
    return columns[i].width > 0 ? ScaledPixels(columns[i].width, dpi)
                                : LeftoverColumnWidth(columns, tableWidth, dpi);
}

}  // namespace

// Leaves the window hidden and without a presenter; messages that arrive before SetPresenter reach
// no presenter. Throws std::runtime_error when the window cannot be created.
TableForm::TableForm(HWND owner, const FormSpec& form) : form_(form), owner_(owner) {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TableForm::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class brush may be given as a system colour number plus one instead of a brush handle.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly once registered

    const DWORD style = form.modal ? kWindowStyle : kOwnWindowStyle;
    const DWORD exStyle = (form.modal ? WS_EX_DLGMODALFRAME : 0) | WS_EX_CONTROLPARENT;
    // A first size at the layout's own resolution, since the screen the window lands on is not
    // known yet. It is measured again below with the real dpi_.
    const Size drawn = OuterSize(MinimumClientSize(form), style, exStyle, false, kLayoutDpi);
    // The last argument brings `this` to WM_NCCREATE, where WindowProc ties the object to the
    // window. Messages are therefore handled by this object before CreateWindowExW has returned.
    window_ = CreateWindowExW(exStyle, kWindowClass, Wide(form.title).c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, drawn.width, drawn.height, owner, nullptr, instance,
                              this);
    if (window_ == nullptr)
        throw std::runtime_error("CreateWindowExW failed: " + std::to_string(GetLastError()));
    // Its screen's resolution is known once the window is there.
    dpi_ = DpiOf(window_);
    // At this client size the drawn bounds apply as they are, so CreateControls can use them
    // scaled but otherwise unchanged. It runs after the resizing: a WM_SIZE sent from here finds
    // placed_ still empty.
    const Size outer = OuterSize(MinimumClientSize(form, dpi_), style, exStyle, false, dpi_);
    SetWindowPos(window_, nullptr, 0, 0, outer.width, outer.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CreateControls();
}

// The pointer in the window is cleared first, so that the messages DestroyWindow sends go to
// DefWindowProcW and not to an object half destroyed. IsWindow covers a window the system has
// already destroyed together with its owner.
TableForm::~TableForm() {
    if (window_ != nullptr && IsWindow(window_)) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

// Goes through the form's controls in order, chooses class and styles by kind, and enters the
// result in two places: controls_ for those with an id, placed_ for all that have a window. A
// panel has none and is in neither. placed_ keeps the address of each entry of form_.controls, so
// these entries must stay where they are while the window lives.
void TableForm::CreateControls() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const FormControlSpec& c : form_.controls) {
        const wchar_t* windowClass = WC_STATICW;
        DWORD style = 0;
        DWORD exStyle = 0;
        RECT bounds = Box(ScaledRect(c.bounds, dpi_));
        switch (c.kind) {
            case FormKind::Panel:
                continue;  // drawn in WM_PAINT
            case FormKind::Label:
            case FormKind::Heading:
                // SS_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
                // SS_CENTERIMAGE centres the text vertically, at the price of a single line.
                style = SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;
                break;
            case FormKind::DropDownList:
            case FormKind::EditableList:
                windowClass = WC_COMBOBOXW;
                style = (c.kind == FormKind::EditableList ? CBS_DROPDOWN | CBS_AUTOHSCROLL
                                                          : CBS_DROPDOWNLIST) |
                        WS_VSCROLL | WS_TABSTOP;
                // The drawn height is that of the closed field; the window must be taller, or the
                // list would have no room to drop down. FitToDpi sets the field's own height.
                bounds.bottom = bounds.top + DropDownWindowHeight(dpi_);
                break;
            case FormKind::Edit:
                windowClass = WC_EDITW;
                style = ES_AUTOHSCROLL | WS_TABSTOP;
                exStyle = WS_EX_CLIENTEDGE;
                break;
            case FormKind::CheckBox:
                windowClass = WC_BUTTONW;
                style = BS_AUTOCHECKBOX | WS_TABSTOP;
                break;
            case FormKind::Button:
            case FormKind::DefaultButton:
                windowClass = WC_BUTTONW;
                style = (c.kind == FormKind::DefaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) |
                        WS_TABSTOP;
                // Remembered for DM_GETDEFID and for IDOK in OnCommand. Should a form have several
                // default buttons, the last one counts.
                if (c.kind == FormKind::DefaultButton) defaultId_ = c.id;
                break;
            case FormKind::ListBox:
                windowClass = WC_LISTBOXW;
                // Owner drawing lets DrawItem choose a font for each line, while LBS_HASSTRINGS
                // leaves the strings in the control's keeping. Without LBS_NOTIFY no LBN_SELCHANGE
                // would reach OnCommand. There is no LBS_SORT, so lines keep the order in which
                // they were added, as the emphasised flags require.
                style = LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
                        WS_VSCROLL | WS_TABSTOP;
                exStyle = WS_EX_CLIENTEDGE;
                break;
            case FormKind::StatusLine:
                windowClass = STATUSCLASSNAMEW;
                break;
            case FormKind::Table:
                windowClass = WC_LISTVIEWW;
                // LVS_SINGLESEL lets CurrentIndex answer with one row, and LVS_SHOWSELALWAYS keeps
                // that row marked while the focus is on another control.
                style = LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | WS_TABSTOP;
                exStyle = WS_EX_CLIENTEDGE;
                break;
            case FormKind::Text:
                // Without SS_CENTERIMAGE, so that a longer text wraps within its bounds.
                style = SS_LEFT | SS_NOPREFIX;
                break;
            case FormKind::ScrollText:
                // A list box of the text's lines that takes no selection,
                // drawn on the window's colour (WM_CTLCOLORLISTBOX): it
                // scrolls as a text box would. (A read-only multi-line edit
                // faulted inside gdi32 under Wine when the monitor set its
                // text frame after frame.)
                windowClass = WC_LISTBOXW;
                style = LBS_NOSEL | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL;
                break;
            case FormKind::Chart:
                // The static control draws nothing itself: it sends WM_DRAWITEM, and DrawItem
                // paints the last picture DrawChart stored.
                style = SS_OWNERDRAW;
                break;
        }
        // OnCommand, DrawItem and the WM_NOTIFY case subtract kFirstId again to get the form's id.
        // Controls without an id share 0 and cannot be addressed by the presenter.
        const int controlId = c.id >= 0 ? kFirstId + c.id : 0;
        const HWND control = CreateWindowExW(
            exStyle, windowClass, Wide(c.text).c_str(), WS_CHILD | WS_VISIBLE | style, bounds.left,
            bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, window_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), instance, nullptr);
        // In simple mode the bar shows one text without parts, the one SetText writes under
        // SB_SIMPLEID.
        if (c.kind == FormKind::StatusLine) SendMessageW(control, SB_SIMPLE, TRUE, 0);
        if (c.kind == FormKind::CheckBox && c.checked)
            SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
        if (c.kind == FormKind::Table) {
            SendMessageW(control, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                         LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
            for (size_t i = 0; i < c.columns.size(); ++i) {
                std::wstring title = Wide(c.columns[i].title);
                LVCOLUMNW entry{};
                entry.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
                entry.fmt = c.columns[i].alignRight ? LVCFMT_RIGHT : LVCFMT_LEFT;
                // A column of width 0 takes what the others leave.
                entry.cx = ColumnWidth(c.columns, i, bounds.right - bounds.left, dpi_);
                entry.pszText = title.data();
                SendMessageW(control, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&entry));
            }
        }
        // Entered after creation, so a message the control sends while it is being created does
        // not find it here.
        if (c.id >= 0) controls_[c.id] = Made{control, c.kind, {}, c.columns, {}, {}};
        placed_.emplace_back(control, &c);
        FitToDpi(control, c);
    }
    // The tab order is the order of the controls among their siblings.
    HWND previous = HWND_TOP;
    // Each control goes directly behind the one before it, the first to the top: a tab order of 7,
    // 3 puts 7 on top and 3 behind it. Ids without a control are passed over. The first one found
    // also becomes focus_, which has the focus when the form is first shown.
    for (const int id : form_.tabOrder) {
        const Made* made = Find(id);
        if (made == nullptr) continue;
        SetWindowPos(made->handle, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = made->handle;
        if (focus_ == nullptr) focus_ = made->handle;
    }
}

Size TableForm::ClientSize() const {
    RECT client{};
    GetClientRect(window_, &client);
    return {client.right - client.left, client.bottom - client.top};
}

// Sets all that depends on the resolution except place and size, both for a new control and after
// a change of dpi_. The font comes first because a combo box fits its field to a new font, which
// would undo a height set earlier.
void TableForm::FitToDpi(HWND control, const FormControlSpec& c) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(FontRoleOf(c.kind), dpi_)),
                 TRUE);
    if (IsDropDown(c.kind)) FitDropDownHeight(control, ScaledPixels(kDropDownFieldHeight, dpi_));
    if (c.kind == FormKind::ListBox)
        SendMessageW(control, LB_SETITEMHEIGHT, 0, ScaledPixels(kListLineHeight, dpi_));
    // The column that takes the width left over is PlaceControls' to size.
    if (c.kind == FormKind::Table) {
        for (size_t i = 0; i < c.columns.size(); ++i)
            if (c.columns[i].width > 0)
                SendMessageW(control, LVM_SETCOLUMNWIDTH, i, ScaledPixels(c.columns[i].width, dpi_));
    }
}

// dpi_ must be set before the window is resized: SetWindowPos sends WM_GETMINMAXINFO and WM_SIZE
// before it returns, and both handlers calculate with dpi_.
void TableForm::ChangeDpi(int dpi, const RECT& suggested) {
    dpi_ = dpi;
    for (const auto& [control, entry] : placed_) FitToDpi(control, *entry);
    // The window takes the size the system suggests for the new screen; its
    // WM_SIZE places the controls there.
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Needed on its own account: if the suggested size equals the present one, no WM_SIZE comes,
    // and the controls would keep what they drew at the old resolution.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Lays the controls out for a client area in screen pixels. The moves are collected and carried
// out together at the end, so the window is not seen half rearranged. A null batch means the
// system could not collect them; no further moves are then added.
void TableForm::PlaceControls(Size client) {
    HDWP moves = BeginDeferWindowPos(static_cast<int>(placed_.size()));
    for (const auto& [control, entry] : placed_) {
        if (entry->kind == FormKind::StatusLine) {
            // A status bar lays itself along the bottom edge.
            SendMessageW(control, WM_SIZE, 0, 0);
            continue;
        }
        Rect r = ControlRect(form_, *entry, client, dpi_);
        if (IsDropDown(entry->kind)) r.height = DropDownWindowHeight(dpi_);
        // The presenter is told the size in layout pixels, so it need not know the screen's
        // resolution. It hears of it before the control has actually moved.
        if (entry->kind == FormKind::Chart)
            ReportChartSize(entry->id, LayoutSize({r.width, r.height}, dpi_));
        if (moves != nullptr)
            moves = DeferWindowPos(moves, control, nullptr, r.x, r.y, r.width, r.height,
                                   SWP_NOZORDER | SWP_NOACTIVATE);
        if (entry->kind == FormKind::Table) {
            // Calculated from r.width and not from the control's own rectangle, which is still the
            // old one until the batch is carried out.
            for (size_t i = 0; i < entry->columns.size(); ++i) {
                if (entry->columns[i].width == 0)
                    SendMessageW(control, LVM_SETCOLUMNWIDTH, i,
                                 LeftoverColumnWidth(entry->columns, r.width, dpi_));
            }
        }
    }
    if (moves != nullptr) EndDeferWindowPos(moves);
    // The panels are drawn by the window and the chart by the form: all of
    // it anew.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// WM_CTLCOLORLISTBOX names its control by handle, hence the search by handle and not by id. An
// ordinary list box sends the message too and gets false here.
bool TableForm::IsScrollText(HWND control) const {
    for (const auto& [id, made] : controls_) {
        if (made.handle == control) return made.kind == FormKind::ScrollText;
    }
    return false;
}

// Null for an id the form does not have. The FormWidgets methods then do nothing, or answer -1, 0,
// false or an empty text.
const TableForm::Made* TableForm::Find(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : &found->second;
}

// Returns when CloseForm clears running_ or when the program ends. The window is hidden, not
// destroyed, so the same form can be run again with its controls as they were left.
void TableForm::Execute() {
    // Centred on the owner, as a dialog is.
    RECT ownerBounds{};
    RECT bounds{};
    GetWindowRect(window_, &bounds);
    if (owner_ != nullptr && GetWindowRect(owner_, &ownerBounds)) {
        const int width = bounds.right - bounds.left;
        const int height = bounds.bottom - bounds.top;
        // Half of the difference in size goes on each side: with an owner from 100 to 900 and a
        // dialog 300 wide, the left edge is 100 + (800 - 300) / 2 = 350. An owner smaller than the
        // dialog gives a negative half, and the dialog juts out evenly.
        SetWindowPos(window_, nullptr,
                     ownerBounds.left + (ownerBounds.right - ownerBounds.left - width) / 2,
                     ownerBounds.top + (ownerBounds.bottom - ownerBounds.top - height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Kept so that a dialog opened over another window hands the keyboard back to that very
    // window, which need not be the owner.
    const HWND keyboardBefore = KeyboardWindow();
    // This makes the dialog modal: the loop below goes on serving the program's other windows, but
    // the owner takes no mouse or keyboard input.
    if (owner_ != nullptr) EnableWindow(owner_, FALSE);
    SetKeyboardWindow(window_);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    SetFocus(focus_);
    running_ = true;
    MSG message;
    while (running_) {
        // 0 stands for WM_QUIT and -1 for an error. Both end the dialog, but only WM_QUIT is
        // posted again, with its exit code.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            // The program ends: its main loop must see WM_QUIT too.
            if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        DispatchWindowMessage(message);
    }
    running_ = false;
    // The owner is enabled before the dialog is hidden. A disabled window cannot be activated, so
    // in the other order the system could bring a window of another program to the front.
    if (owner_ != nullptr) EnableWindow(owner_, TRUE);
    ShowWindow(window_, SW_HIDE);
    SetKeyboardWindow(keyboardBefore);
    // The owner takes the keyboard back, also where the system would give
    // the focus to no window once its active one is hidden.
    if (owner_ != nullptr) SetForegroundWindow(owner_);
}

// ---- messages --------------------------------------------------------------

LRESULT CALLBACK TableForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stores the object in the window for all later messages. window_ is set here as well because
    // HandleMessage uses it before the constructor gets the handle back.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TableForm*>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TableForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Reached by messages that precede WM_NCCREATE, such as the first WM_GETMINMAXINFO, and by
    // those sent after the destructor has cleared the pointer.
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}

// A case that returns has dealt with its message; one that breaks leaves it, wholly or in
// addition, to DefWindowProcW below.
LRESULT TableForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case DM_GETDEFID: {
            // Enter presses the default button (IsDialogMessageW asks here,
            // and presses it only while it is enabled), or the button of an
            // edit that names its own (FormControlSpec::enterPresses).
            const HWND focus = GetFocus();
            for (const FormControlSpec& c : form_.controls) {
                const Made* edit = c.enterPresses >= 0 ? Find(c.id) : nullptr;
                if (edit != nullptr && edit->handle == focus)
                    return MAKELRESULT(kFirstId + c.enterPresses, DC_HASDEFID);
            }
            // With no default button either, the reply lacks DC_HASDEFID and Enter arrives as
            // IDOK, which OnCommand then ignores.
            if (defaultId_ >= 0) return MAKELRESULT(kFirstId + defaultId_, DC_HASDEFID);
            break;
        }
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        // Sent while a list box is being created, before it is in controls_, so the answer rests
        // on dpi_ alone. FitToDpi sets the height anew when the resolution changes.
        case WM_MEASUREITEM: {
            auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            item->itemHeight = static_cast<UINT>(ScaledPixels(kListLineHeight, dpi_));
            return TRUE;
        }
        case WM_DRAWITEM:
            DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_CTLCOLORLISTBOX:
            // A text that scrolls is drawn as the window's other texts are.
            if (IsScrollText(reinterpret_cast<HWND>(lParam))) {
                const HDC dc = reinterpret_cast<HDC>(wParam);
                SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
                SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
                // The brush fills the part of the box that no line covers. It belongs to the
                // system and must not be deleted.
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
            }
            break;
        case WM_NOTIFY: {
            // A table's selection moved to another row.
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // The list view reports the presenter's selections too.
            if (header->code == LVN_ITEMCHANGED && presenter_ != nullptr && programmatic_ == 0) {
                const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
                const int id = static_cast<int>(header->idFrom) - kFirstId;
                // The list view reports each change of state, also for the row that loses the
                // selection. Going from row 2 to row 5 brings one report for each; only that for
                // row 5 turns from unselected to selected, so Changed is called once. Losing the
                // selection altogether is not reported.
                if ((change->uChanged & LVIF_STATE) != 0 &&
                    (change->uNewState & LVIS_SELECTED) != 0 &&
                    (change->uOldState & LVIS_SELECTED) == 0)
                    presenter_->Changed(id);
            }
            break;
        }
        case WM_GETMINMAXINFO: {
            // Never smaller than drawn.
            const Size outer =
                OuterSize(MinimumClientSize(form_, dpi_),
                          static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)),
                          static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)), false, dpi_);
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            // The limit applies to the outer size, so the frame is added to the smallest client
            // area. The styles are read from the window because modal and other forms have
            // different ones.
            limits->ptMinTrackSize = {outer.width, outer.height};
            return 0;
        }
        case WM_DPICHANGED:
            ChangeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_SIZE:
            // A minimized window has no client area to lay controls out in. Restoring it brings
            // another WM_SIZE with the real size.
            if (wParam != SIZE_MINIMIZED) PlaceControls({LOWORD(lParam), HIWORD(lParam)});
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(window_, &paint);
            const Size client = ClientSize();
            // Panels follow the same ControlRect as the controls, so their edges keep in line with
            // them at any window size. BeginPaint and EndPaint are needed even in a form without
            // panels: they mark the area as painted, or WM_PAINT would come again without end.
            for (const FormControlSpec& c : form_.controls) {
                if (c.kind != FormKind::Panel) continue;
                RECT bounds = Box(ControlRect(form_, c, client, dpi_));
                DrawEdge(dc, &bounds, BDR_SUNKENOUTER, BF_RECT);
            }
            EndPaint(window_, &paint);
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                // Remembers where the user was, to return there on activation. The focus may also
                // be in the edit field inside an editable list; IsChild accepts such inner windows
                // too.
                if (focus != nullptr && IsChild(window_, focus)) focus_ = focus;
                // A window of its own gives the keyboard back to its owner.
                if (!form_.modal && KeyboardWindow() == window_) SetKeyboardWindow(owner_);
            } else if (focus_ != nullptr) {
                // A modal form is left out here and above, because Execute sets the keyboard
                // window at its start and puts it back at its end.
                if (!form_.modal) SetKeyboardWindow(window_);
                SetFocus(focus_);
                // DefWindowProcW would give the focus to the window itself and so take it from the
                // control just chosen.
                return 0;
            }
            break;
        case WM_CLOSE:
            // Not passed on to DefWindowProcW, which would destroy the window; a closed form is
            // hidden and can be shown again.
            RequestClose();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void TableForm::ReportChartSize(int id, Size layout) {
    if (presenter_ != nullptr) presenter_->ChartResized(id, layout);
}

void TableForm::OnCommand(int controlId, int code) {
    // Esc (IsDialogMessageW) and Enter on a control that is no button.
    if (controlId == IDCANCEL) {
        RequestClose();
        return;
    }
    if (controlId == IDOK) {
        if (presenter_ && defaultId_ >= 0) presenter_->Clicked(defaultId_);
        return;
    }
    const int id = controlId - kFirstId;
    const Made* made = Find(id);
    // What the presenter changes through FormWidgets is no change of the
    // user's (ui/Form.h Changed): an edit reports its SetText too.
    if (made == nullptr || presenter_ == nullptr) return;
    // Buttons are let through because no FormWidgets method clicks one: their BN_CLICKED is not an
    // echo of the presenter's own change.
    if (programmatic_ > 0 && made->kind != FormKind::Button && made->kind != FormKind::DefaultButton)
        return;
    switch (made->kind) {
        case FormKind::Button:
        case FormKind::DefaultButton:
            if (code == BN_CLICKED) presenter_->Clicked(id);
            break;
        case FormKind::CheckBox:
            // An automatic check box has changed its mark by now, so Checked already gives the new
            // state.
            if (code == BN_CLICKED) presenter_->Changed(id);
            break;
        case FormKind::ListBox:
            if (code == LBN_SELCHANGE) presenter_->Changed(id);
            break;
        case FormKind::DropDownList:
        case FormKind::EditableList:
            // Choosing from the list counts as a change; typing into an editable list does not
            // call Changed. The presenter gets typed text by asking Text.
            if (code == CBN_SELCHANGE) presenter_->Changed(id);
            break;
        case FormKind::Edit:
            if (code == EN_CHANGE) presenter_->Changed(id);
            break;
        default:
            break;
    }
}

void TableForm::DrawItem(const DRAWITEMSTRUCT& item) {
    const Made* made = Find(static_cast<int>(item.CtlID) - kFirstId);
    if (made == nullptr) return;
    // Comes before the look at itemID, since a chart has no items.
    if (made->kind == FormKind::Chart) {
        PaintTrendChart(item.hDC, item.rcItem, made->picture, dpi_);
        return;
    }
    // An empty list box with the focus asks for item -1, which has no line to draw.
    if (item.itemID == static_cast<UINT>(-1)) return;
    // emphasised runs parallel to the list's lines: AddItem appends to both and ClearItems empties
    // both. The comparison with its size keeps a line without a flag in the normal font.
    const bool emphasised = item.itemID < made->emphasised.size() && made->emphasised[item.itemID];
    DrawListLine(item, emphasised ? EmphasisedLineFont(dpi_) : FontOf(FontRole::Window, dpi_));
}

// The presenter can refuse by returning false; the form then stays open until the user asks again
// or the presenter calls CloseForm.
void TableForm::RequestClose() {
    if (presenter_ == nullptr || presenter_->CloseRequested()) CloseForm();
}

// ---- FormWidgets -------------------------------------------------------------

void TableForm::ClearItems(int id) {
    // While this guard lives, OnCommand and WM_NOTIFY take the notifications the control sends for
    // what they are, the presenter's doing, and do not call Changed. The other changing methods
    // below use it in the same way.
    const ProgrammaticChange programmatic(programmatic_);
    auto found = controls_.find(id);
    if (found == controls_.end()) return;
    Made& made = found->second;
    made.emphasised.clear();
    if (made.kind == FormKind::Table) {
        SendMessageW(made.handle, LVM_DELETEALLITEMS, 0, 0);
        return;
    }
    // Whatever is neither a table nor a list box is treated as a combo box, so id must name one of
    // these three kinds.
    SendMessageW(made.handle, made.kind == FormKind::ListBox ? LB_RESETCONTENT : CB_RESETCONTENT, 0,
                 0);
}

void TableForm::AddItem(int id, const std::string& item, bool emphasised) {
    const ProgrammaticChange programmatic(programmatic_);
    auto found = controls_.find(id);
    if (found == controls_.end()) return;
    Made& made = found->second;
    const std::wstring text = Wide(item);
    if (made.kind == FormKind::ListBox) {
        // The flag is stored before the line is added, so that it is there should the list box
        // draw the line at once. Combo boxes have no emphasis and ignore the argument.
        made.emphasised.push_back(emphasised);
        SendMessageW(made.handle, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    } else {
        SendMessageW(made.handle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        WidenDropDown(made.handle, text);
    }
}

int TableForm::CurrentIndex(int id) const {
    const Made* made = Find(id);
    if (made == nullptr) return -1;
    // All three messages answer -1 when nothing is selected, the same value as for an unknown id.
    if (made->kind == FormKind::Table) {
        return static_cast<int>(
            SendMessageW(made->handle, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    return static_cast<int>(SendMessageW(
        made->handle, made->kind == FormKind::ListBox ? LB_GETCURSEL : CB_GETCURSEL, 0, 0));
}

void TableForm::SetCurrentIndex(int id, int index) {
    const ProgrammaticChange programmatic(programmatic_);
    const Made* made = Find(id);
    if (made == nullptr) return;
    if (made->kind == FormKind::Table) {
        // Selects the row and moves the focus mark to it, so that the arrow keys go on from there.
        // The previous row loses its selection by itself, as the table allows just one.
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(made->handle, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&state));
        SendMessageW(made->handle, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
        return;
    }
    SendMessageW(made->handle, made->kind == FormKind::ListBox ? LB_SETCURSEL : CB_SETCURSEL,
                 static_cast<WPARAM>(index), 0);
}

void TableForm::AddRow(int id, const std::vector<std::string>& cells) {
    const ProgrammaticChange programmatic(programmatic_);
    const Made* made = Find(id);
    if (made == nullptr || made->kind != FormKind::Table) return;
    // The present count is the index of the new last row. The first cell inserts the row and the
    // others fill it: with 5 rows, two columns and cells a, b, c, row 5 gets a and b, and c is
    // dropped. An empty `cells` adds no row.
    const auto row = static_cast<int>(SendMessageW(made->handle, LVM_GETITEMCOUNT, 0, 0));
    for (size_t i = 0; i < cells.size() && i < made->columns.size(); ++i) {
        std::wstring text = Wide(cells[i]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.iSubItem = static_cast<int>(i);
        item.pszText = text.data();
        SendMessageW(made->handle, i == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0,
                     reinterpret_cast<LPARAM>(&item));
    }
}

void TableForm::SetCell(int id, int row, int column, const std::string& text) {
    const ProgrammaticChange programmatic(programmatic_);
    const Made* made = Find(id);
    if (made == nullptr || made->kind != FormKind::Table) return;
    std::wstring wide = Wide(text);
    // Setting the same text again would repaint the row for nothing.
    wchar_t shown[256] = L"";
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = shown;
    item.cchTextMax = static_cast<int>(std::size(shown));
    SendMessageW(made->handle, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    // `shown` holds up to 255 characters and the terminating null. A longer text cannot equal its
    // shortened copy and is therefore set each time.
    if (wide == shown) return;
    item.pszText = wide.data();
    SendMessageW(made->handle, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
}

void TableForm::RemoveFirstRow(int id) {
    const ProgrammaticChange programmatic(programmatic_);
    const Made* made = Find(id);
    // The rows below move up by one, so a row number the presenter has kept is one too high
    // afterwards.
    if (made != nullptr && made->kind == FormKind::Table)
        SendMessageW(made->handle, LVM_DELETEITEM, 0, 0);
}

int TableForm::RowCount(int id) const {
    const Made* made = Find(id);
    if (made == nullptr || made->kind != FormKind::Table) return 0;
    return static_cast<int>(SendMessageW(made->handle, LVM_GETITEMCOUNT, 0, 0));
}

// Brings the last line into view and leaves the selection alone; an empty table or list is left as
// it is. The list box stops scrolling when its last page is full, so the last line ends up at the
// bottom and not alone at the top.
void TableForm::ScrollToEnd(int id) {
    const Made* made = Find(id);
    if (made != nullptr && made->kind == FormKind::Table) {
        const LRESULT count = SendMessageW(made->handle, LVM_GETITEMCOUNT, 0, 0);
        if (count > 0) SendMessageW(made->handle, LVM_ENSUREVISIBLE, count - 1, FALSE);
        return;
    }
    if (made == nullptr || made->kind != FormKind::ListBox) return;
    const LRESULT count = SendMessageW(made->handle, LB_GETCOUNT, 0, 0);
    if (count > 0) SendMessageW(made->handle, LB_SETTOPINDEX, static_cast<WPARAM>(count - 1), 0);
}

std::string TableForm::Text(int id) const {
    const Made* made = Find(id);
    if (made == nullptr) return {};
    // Its lines are items of a list box and not the window's text, so the text is returned as
    // SetText stored it.
    if (made->kind == FormKind::ScrollText) return made->text;
    const int length = GetWindowTextLengthW(made->handle);
    // One character more than the text, because GetWindowTextW writes a terminating null: for
    // "abc" the buffer has 4 characters and is cut back to 3, or the null would become part of the
    // result.
    std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
    GetWindowTextW(made->handle, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(length, 0)));
    return Utf8(text);
}

void TableForm::SetText(int id, const std::string& text) {
    const ProgrammaticChange programmatic(programmatic_);
    const auto found = controls_.find(id);
    if (found == controls_.end()) return;
    Made* made = &found->second;
    if (made->kind == FormKind::StatusLine) {
        SendMessageW(made->handle, SB_SETTEXTW, SB_SIMPLEID,
                     reinterpret_cast<LPARAM>(Wide(text).c_str()));
    } else if (made->kind == FormKind::ScrollText) {
        if (text == made->text) return;  // the monitor sets it again and again
        made->text = text;
        ShowLines(made->handle, Wide(text), ScaledPixels(4, dpi_));
    } else {
        SetWindowTextW(made->handle, Wide(text).c_str());
    }
}

bool TableForm::Checked(int id) const {
    const Made* made = Find(id);
    return made != nullptr && SendMessageW(made->handle, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TableForm::SetChecked(int id, bool checked) {
    const ProgrammaticChange programmatic(programmatic_);
    if (const Made* made = Find(id))
        SendMessageW(made->handle, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TableForm::SetEnabled(int id, bool enabled) {
    const Made* made = Find(id);
    if (made == nullptr) return;
    EnableControl(window_, made->handle, enabled);
}

void TableForm::PassFocus(int from, int to) {
    const Made* source = Find(from);
    const Made* target = Find(to);
    if (source == nullptr || target == nullptr) return;
    const HWND focus = GetFocus();
    // Moves the focus only if `from` has it or would get it back, so a user who is busy in another
    // control is not disturbed. focus_ is brought up to date when the window is deactivated and
    // can be out of date while it is active; the IsChild test below therefore accepts it only when
    // the focus is outside this window.
    if (focus == source->handle) {
        SetFocus(target->handle);
    } else if (focus_ == source->handle && !IsChild(window_, focus)) {
        // Inactive, the window gets back the focus it had (WM_ACTIVATE).
        focus_ = target->handle;
    }
}

void TableForm::ShowMessage(const std::string& text, const std::string& caption) {
    RunMessageBox(window_, caption, text, MB_OK);
}

bool TableForm::Confirm(const std::string& text, const std::string& caption) {
    // "Yes" is the preselected button, so Enter confirms; every other result counts as a refusal.
    return RunMessageBox(window_, caption, text, MB_YESNO | MB_DEFBUTTON1) == IDYES;
}

std::string TableForm::AskSaveName(const std::string& title, const std::string& name) {
    static constexpr SaveType kCsv[] = {{"CSV", "csv"}};
    return ChooseSaveName(window_, title, name, kCsv);
}

void TableForm::DrawChart(int id, const TrendSeries::Picture& picture) {
    auto found = controls_.find(id);
    if (found == controls_.end() || found->second.kind != FormKind::Chart) return;
    // Only stored here; DrawItem paints it when the control is next redrawn. Several pictures set
    // before that cost a single painting, and a window uncovered later can be repainted without
    // asking the presenter.
    found->second.picture = picture;
    InvalidateRect(found->second.handle, nullptr, FALSE);
}

void TableForm::ShowErrorReport(const std::string& text) { ShowException(window_, text); }

void TableForm::CloseForm() {
    // For a modal form this is all: Execute leaves its loop after the current message, then
    // enables the owner and hides the window in the order that needs. For any other form running_
    // has no effect.
    running_ = false;
    if (form_.modal) return;
    // A window of its own: hidden, the keyboard back to its owner.
    ShowWindow(window_, SW_HIDE);
    // Hiding an active window has already sent WM_ACTIVATE, which may have passed the keyboard on.
    // The test keeps this line from taking it away from a window that has received it since.
    if (KeyboardWindow() == window_) SetKeyboardWindow(owner_);
    if (owner_ != nullptr) SetForegroundWindow(owner_);
}

// Also brings a form that is already visible to the front. The focus is set explicitly at the end
// because a window that was active all along gets no WM_ACTIVATE to do it.
void TableForm::ShowForm() {
    if (!IsWindowVisible(window_)) {
        ShowWindow(window_, SW_SHOWNORMAL);
        UpdateWindow(window_);
    }
    SetForegroundWindow(window_);
    SetKeyboardWindow(window_);
    if (focus_ != nullptr) SetFocus(focus_);
}
