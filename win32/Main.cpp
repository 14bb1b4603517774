/*
 * The main window in native controls: it builds itself from the layout tables, passes clicks, menu
 * commands and close requests to the presenter, and carries out what the presenter asks of the
 * widgets. Control and command ids are enum values added to a base, which lets one table lookup
 * serve creation, messages and updates. The resolution in dpi_ governs all placing and is
 * refreshed when the window changes screens. Attach and its two companions must have supplied the
 * other windows before the matching Show calls do anything.
 */
#include "win32/Main.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <stdexcept>

#include "settings/WideText.h"
#include "ui/BoxTexts.h"
#include "ui/DpiScale.h"
#include "win32/Controls.h"
#include "win32/Dpi.h"
#include "win32/ErrorReport.h"
#include "win32/Fonts.h"
#include "win32/LineSearchDialog.h"
#include "win32/MessageBoxes.h"
#include "win32/MonitorWindow.h"
#include "win32/RegisterWindow.h"
#include "win32/Settings1.h"
#include "win32/WindowEventPump.h"

namespace {

constexpr wchar_t kWindowClass[] = L"mbtesterTForm1";
// Window styles of a fixed-size main window: caption, system menu, minimize.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

bool IsDropDown(ControlKind kind) {
    return kind == ControlKind::DropDown || kind == ControlKind::AddressList;
}

// OnCommand undoes this sum to find the enum value again, so the id ranges of controls and
// commands must not overlap.
int IdOf(MainControl control) { return TForm1::kFirstControlId + static_cast<int>(control); }
int IdOf(MainCommand command) { return TForm1::kFirstCommandId + static_cast<int>(command); }

// Tells which family of messages a control understands, LB_ or CB_; the same request has a
// different number in each. Window class names ignore case, hence the comparison.
bool IsListBox(HWND control) {
    wchar_t name[32] = {};
    GetClassNameW(control, name, 32);
    return lstrcmpiW(name, WC_LISTBOXW) == 0;
}

// The event box is drawn as an enabled list (a disabled one greys its
// lines, as if out of use) but takes no input: clicks go through to the
// window under it, and without WS_TABSTOP the keyboard never reaches it.
LRESULT CALLBACK NoInputProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    // The list's own procedure, put there by TakeNoInput; messages other than the hit test go on
    // to it.
    const auto base = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_USERDATA));
    if (message == WM_NCHITTEST) return HTTRANSPARENT;
    return CallWindowProcW(base, control, message, wParam, lParam);
}

void TakeNoInput(HWND control) {
    // The old procedure is stored before the new one takes over, since NoInputProc needs it from
    // its first message on. Do this once per control: a second time would store NoInputProc as its
    // own base and recurse without end.
    SetWindowLongPtrW(control, GWLP_USERDATA, GetWindowLongPtrW(control, GWLP_WNDPROC));
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NoInputProc));
}

std::string CurrentFolder() {
    wchar_t folder[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    // When the buffer is too small the call returns the size it needs, so a length of MAX_PATH or
    // more means no folder was written; "." then stands for the current one.
    return length > 0 && length < MAX_PATH ? Utf8(folder) : std::string(".");
}

}  // namespace

// The steps lean on each other: the window must exist before its resolution can be asked, the
// resolution before controls are placed, and the status bar must have its font before FitWindow
// measures it. FormCreate comes last, when the controls are there and in place.
TForm1::TForm1(std::string settingsFile, std::string workFolder)
    : presenter_(*this, std::move(settingsFile),
                 workFolder.empty() ? CurrentFolder() : std::move(workFolder)) {
    // The bar classes include the status bar, which CreateControls makes by class name.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TForm1::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour in place of a brush is given as its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when a second window registers again

    HMENU menu = CreateMenu();
    for (const MainCommandSpec& entry : MainMenuTable()) {
        // The space after the text is slack: a menu bar that measured its
        // items a little narrower than it drew them (Wine at 96 dpi) cut
        // the last letter of "Регистры устройства".
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(IdOf(entry.id)),
                    (Wide(entry.text) + L" ").c_str());
    }
    // `this` travels as the creation parameter and is picked up by WindowProc. The size is
    // provisional; FitWindow sets the real one.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, Wide(presenter_.Title()).c_str(),
                              kWindowStyle | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                              kMainClientWidth, kMainClientHeight, nullptr, menu, instance, this);
    if (window_ == nullptr) {
        // A window destroys its menu along with itself; with no window the menu has to be
        // destroyed here.
        DestroyMenu(menu);
        throw std::runtime_error("CreateWindowExW failed");
    }
    // A system brush is shared and must not be deleted, so the destructor leaves it alone.
    resultBrush_ = GetSysColorBrush(COLOR_INFOBK);
    // Its screen's resolution is known once the window is there.
    dpi_ = DpiOf(window_);
    CreateControls();
    FitToDpi();
    RECT area{};
    // The work area leaves out the taskbar, so the window is centred in what the user sees free.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    FitWindow(area, true);
    FormCreate();
}

TForm1::~TForm1() {
    // Closing by the user destroys the window before this object goes, so the handle is checked
    // first.
    if (window_ != nullptr && IsWindow(window_)) {
        // Cutting the link first keeps messages sent during destruction away from an object that
        // is going. WM_DESTROY then takes the default path too, so no quit message is posted from
        // here.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

// Makes a native control for each table entry that needs one, at size zero. controls_ finds a
// control by its enum value; placed_ also holds those without an id and is what FitToDpi walks. It
// keeps pointers to the table's entries, so these must stay where they are while the window lives.
void TForm1::CreateControls() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const MainControlSpec& entry : MainControlTable()) {
        const wchar_t* windowClass = WC_STATICW;
        DWORD style = 0;
        DWORD exStyle = 0;
        switch (entry.kind) {
            case ControlKind::GroupFrame:
            case ControlKind::Divider:
                // Goes on to the next table entry, past the creation below.
                continue;  // drawn in WM_PAINT
            case ControlKind::Heading:
            case ControlKind::Label:
                // SS_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
                style = SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;
                break;
            case ControlKind::GroupHeading:
                style = SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX;
                break;
            case ControlKind::EventHeading:
                style = SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX | WS_DISABLED;
                break;
            case ControlKind::ResultField:
                // Without SS_CENTERIMAGE, which would hold the text to a single line, a long
                // result can wrap.
                style = SS_LEFT | SS_NOPREFIX;
                break;
            case ControlKind::DropDown:
            case ControlKind::AddressList:
                windowClass = WC_COMBOBOXW;
                style = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
                break;
            case ControlKind::Button:
                windowClass = WC_BUTTONW;
                style = BS_PUSHBUTTON | WS_TABSTOP;
                break;
            case ControlKind::ListBox:
                windowClass = WC_LISTBOXW;
                // LBS_NOINTEGRALHEIGHT keeps the exact height of the layout; otherwise the list
                // would shrink to whole lines.
                style = LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP;
                exStyle = WS_EX_CLIENTEDGE;
                break;
            case ControlKind::EventBox:
                // One line high and taking no input: a scroll bar would only
                // hide the line.
                windowClass = WC_LISTBOXW;
                style = LBS_NOINTEGRALHEIGHT | LBS_MULTIPLESEL;
                exStyle = WS_EX_CLIENTEDGE;
                break;
        }
        // Placed and given its font by FitToDpi.
        const int id = entry.id == MainControl::None ? 0 : IdOf(entry.id);
        const HWND control = CreateWindowExW(
            exStyle, windowClass, Wide(entry.text).c_str(),
            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0, window_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        if (IsDropDown(entry.kind)) SendMessageW(control, CB_SETMINVISIBLE, kDropDownVisibleItems, 0);
        if (entry.kind == ControlKind::EventBox) TakeNoInput(control);
        if (entry.id != MainControl::None) controls_[static_cast<size_t>(entry.id)] = control;
        placed_.emplace_back(control, &entry);
    }

    // The tab order is the order of the controls among their siblings: put
    // the focusable ones one after the other in the layout's order.
    SetWindowPos(controls_[0], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Relies on the first kMainTabStops enum values being the focusable controls in tab order:
    // each is put right behind its predecessor, 1 after 0, then 2 after 1. A new focusable control
    // has to be numbered accordingly.
    for (size_t i = 1; i < kMainTabStops; ++i)
        SetWindowPos(controls_[i], controls_[i - 1], 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // The status bar, without a size grip: the window keeps its size.
    statusBar_ = CreateWindowExW(
        0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)), instance, nullptr);
    // In simple mode the bar is one undivided field, the one SetStatusText writes to.
    SendMessageW(statusBar_, SB_SIMPLE, TRUE, 0);
    focus_ = controls_[0];
}

// Sizes are taken anew from the unscaled layout each time, so rounding does not add up as the
// window moves between screens. Runs on creation and on each change of resolution.
void TForm1::FitToDpi() {
    for (const auto& [control, entry] : placed_) {
        Rect r = ScaledRect(entry->bounds, dpi_);
        // The height of a drop-down list's window includes its open list.
        if (IsDropDown(entry->kind)) r.height = DropDownWindowHeight(dpi_);
        SetWindowPos(control, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(FontOf(FontRoleOf(entry->kind), dpi_)), TRUE);
        // Comes after the font, because a combo box works out the height of its field again when
        // it is given one.
        if (IsDropDown(entry->kind))
            FitDropDownHeight(control, ScaledPixels(kDropDownFieldHeight, dpi_));
    }
    SendMessageW(statusBar_, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(FontRole::Window, dpi_)),
                 TRUE);
    // Makes the bar place itself at the bottom edge in the height its new font needs; it works out
    // both itself, so the parameters are zero.
    SendMessageW(statusBar_, WM_SIZE, 0, 0);
}

// Sizes the window so that panel and status bar both fit, then places it centred in `area` or at
// its top left corner. FitToDpi must have run before, as the bar's height depends on its font.
void TForm1::FitWindow(const RECT& area, bool centred) {
    // The status bar lies under the panel: the window grows by its height
    // rather than squeezing the panel.
    RECT statusBounds{};
    GetWindowRect(statusBar_, &statusBounds);
    const Size panel = ScaledSize({kMainClientWidth, kMainClientHeight}, dpi_);
    // A panel 400 high with a bar of 23 asks for a client area of 423.
    const Size client{panel.width, panel.height + statusBounds.bottom - statusBounds.top};
    const Size outer = OuterSize(client, kWindowStyle, WS_EX_CONTROLPARENT, true, dpi_);
    // In an area 1920 wide, a window of 720 starts 600 from the left edge.
    const int left = centred ? area.left + (area.right - area.left - outer.width) / 2 : area.left;
    const int top = centred ? area.top + (area.bottom - area.top - outer.height) / 2 : area.top;
    SetWindowPos(window_, nullptr, left, top, outer.width, outer.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that wraps (large fonts) takes client height: make it up.
    RECT shown{};
    GetClientRect(window_, &shown);
    // If 423 was wanted and a second menu row left 403, the window grows by 20. The width stays as
    // it was, so the menu wraps the same way again.
    const int missing = client.height - (shown.bottom - shown.top);
    if (missing != 0)
        SetWindowPos(window_, nullptr, 0, 0, outer.width, outer.height + missing,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The window does not pass its own WM_SIZE on, so the bar must be told to move to the new
    // bottom edge.
    SendMessageW(statusBar_, WM_SIZE, 0, 0);
}

void TForm1::Attach(MainOperations& operations, ModbusMaster& master, TSettings01Frm& settings,
                    LineSearchDialog& lineSearch, LineOwner& line) {
    // Only addresses are kept: both windows must outlive their use here.
    settingsForm_ = &settings;
    lineSearch_ = &lineSearch;
    presenter_.Attach(operations, master, settings.Settings(), line);
}

void TForm1::Show(int showCommand) {
    SetKeyboardWindow(window_);
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    // The control remembered in focus_ gets the keyboard, at first the first in tab order.
    SetFocus(focus_);
}

// ---- messages --------------------------------------------------------------

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The first message that carries the creation parameter. window_ is set here because handlers
    // may run before CreateWindowExW returns and assigns it.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TForm1*>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages before WM_NCCREATE, and those after the destructor cut the link, have no object and
    // get the system's treatment.
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}

// A case that returns has dealt with the message; one that breaks lets the system's default
// handling follow.
LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // Buttons and menu commands alike come with code 0 (BN_CLICKED).
            // Enter reaches the window as IDOK from the keyboard navigation
            // and is not handled: the main window has no default button.
            if (HIWORD(wParam) == BN_CLICKED) {
                OnCommand(LOWORD(wParam));
                return 0;
            }
            break;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // BeginPaint also marks the area as drawn; without it WM_PAINT would keep coming.
            const HDC dc = BeginPaint(window_, &paint);
            // The frame surrounds the panel only, so the status bar under it stays outside.
            RECT panel = Box(ScaledRect({0, 0, kMainClientWidth, kMainClientHeight}, dpi_));
            DrawEdge(dc, &panel, BDR_SUNKENOUTER, BF_RECT);
            for (const MainControlSpec& entry : MainControlTable()) {
                RECT bounds = Box(ScaledRect(entry.bounds, dpi_));
                if (entry.kind == ControlKind::GroupFrame)
                    DrawEdge(dc, &bounds, EDGE_ETCHED, BF_RECT);
                if (entry.kind == ControlKind::Divider) DrawEdge(dc, &bounds, EDGE_ETCHED, BF_TOP);
            }
            EndPaint(window_, &paint);
            return 0;
        }
        case WM_CTLCOLORSTATIC:
            // Only the result field is coloured; other static controls take the system's colours.
            if (reinterpret_cast<HWND>(lParam) == Control(MainControl::LogText)) {
                const HDC dc = reinterpret_cast<HDC>(wParam);
                SetTextColor(dc, RGB(255, 0, 0));
                // The colour behind the letters must match the returned brush, which fills the
                // rest of the field, or the text would stand in a differently coloured strip.
                SetBkColor(dc, GetSysColor(COLOR_INFOBK));
                return reinterpret_cast<LRESULT>(resultBrush_);
            }
            break;
        case WM_ACTIVATE:
            // As a dialog does: the focus leaves with the window and comes
            // back to the same control.
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                // The focus is remembered only if it lies inside this window, so focus_ is never
                // set to a control of another one.
                if (focus != nullptr && IsChild(window_, focus)) focus_ = focus;
            } else if (focus_ != nullptr) {
                SetFocus(focus_);
                // Returning here keeps the default handling from moving the focus to the window
                // itself.
                return 0;
            }
            break;
        case WM_DPICHANGED:
            // Moved to a screen of another resolution: the layout at the new
            // one, the window where the system suggests.
            dpi_ = HIWORD(wParam);
            FitToDpi();
            // Of the suggested rectangle only the top left corner is used; the size is worked out
            // from the layout.
            FitWindow(*reinterpret_cast<const RECT*>(lParam), false);
            RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            return 0;
        case WM_CLOSE:
            // The presenter may refuse. Returning 0 in either case keeps the default handling from
            // destroying the window regardless.
            if (presenter_.CloseRequested()) CloseWindow();
            return 0;
        case WM_DESTROY:
            SetKeyboardWindow(nullptr);
            // Ends the message loop, and with it the program's run.
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// Turns an id back into its enum value by taking off the base. The upper bounds keep the casts
// within the enums, and an id outside both ranges is ignored.
void TForm1::OnCommand(int id) {
    if (id >= kFirstCommandId && id < kFirstCommandId + static_cast<int>(kMainCommands)) {
        presenter_.Command(static_cast<MainCommand>(id - kFirstCommandId));
    } else if (id >= kFirstControlId && id < kFirstControlId + static_cast<int>(kMainControls)) {
        presenter_.Click(static_cast<MainControl>(id - kFirstControlId));
    }
}

// ---- MainWidgets -------------------------------------------------------------

void TForm1::ClearItems(MainControl control) {
    const HWND box = Control(control);
    if (IsListBox(box)) {
        SendMessageW(box, LB_RESETCONTENT, 0, 0);
        // Emptying a list box leaves its scroll width as it was, so the bar would stay for lines
        // that are gone; AddItem builds the width up again from 0.
        SendMessageW(box, LB_SETHORIZONTALEXTENT, 0, 0);
    } else {
        SendMessageW(box, CB_RESETCONTENT, 0, 0);
    }
}

void TForm1::AddItem(MainControl control, const std::string& item) {
    const HWND box = Control(control);
    const std::wstring text = Wide(item);
    if (!IsListBox(box)) {
        SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        return;
    }
    SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // A line wider than the box gets a horizontal scroll bar, as in the Qt window.
    const int width = TextWidth(box, text) + ScaledPixels(6, dpi_);
    // The width only grows: at 300, a line of 250 changes nothing and one of 320 raises it.
    if (width > SendMessageW(box, LB_GETHORIZONTALEXTENT, 0, 0))
        SendMessageW(box, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(width), 0);
}

int TForm1::CurrentIndex(MainControl control) const {
    // Works for drop-down lists only; -1 (CB_ERR) means that nothing is selected.
    return static_cast<int>(SendMessageW(Control(control), CB_GETCURSEL, 0, 0));
}

void TForm1::SetCurrentIndex(MainControl control, int index) {
    // An index of -1 clears the selection.
    SendMessageW(Control(control), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void TForm1::ScrollToEnd(MainControl control) {
    const HWND box = Control(control);
    const LRESULT count = SendMessageW(box, LB_GETCOUNT, 0, 0);
    // An empty list has no last line, and count - 1 would be no valid index.
    if (count > 0) SendMessageW(box, LB_SETTOPINDEX, static_cast<WPARAM>(count - 1), 0);
}

void TForm1::SetText(MainControl control, const std::string& text) {
    SetWindowTextW(Control(control), Wide(text).c_str());
}

void TForm1::SetEnabled(MainControl control, bool enabled) {
    // Goes through EnableControl so that a control disabled while it has the focus hands it on.
    EnableControl(window_, Control(control), enabled);
}

void TForm1::SetCommandEnabled(MainCommand command, bool enabled) {
    EnableMenuItem(GetMenu(window_), static_cast<UINT>(IdOf(command)),
                   MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    // A menu bar does not redraw itself when an item changes, so the old look would remain.
    DrawMenuBar(window_);
}

void TForm1::SetStatusText(const std::string& text) {
    // SB_SIMPLEID addresses the field of simple mode, set when the bar was created.
    SendMessageW(statusBar_, SB_SETTEXTW, SB_SIMPLEID,
                 reinterpret_cast<LPARAM>(Wide(text).c_str()));
}

void TForm1::ShowMessage(const std::string& text, const std::string& caption) {
    RunMessageBox(window_, caption, text, MB_OK);
}

bool TForm1::Confirm(const std::string& text, const std::string& caption) {
    // Yes is the default button, so Enter confirms. Any result other than IDYES counts as a
    // refusal.
    return RunMessageBox(window_, caption, text, MB_YESNO | MB_DEFBUTTON1) == IDYES;
}

void TForm1::ShowErrorReport(const std::string& text) { ShowException(window_, text); }

std::string TForm1::AskSaveName() {
    // A chooser that has been set supplies the name, and the system's dialog is not opened.
    if (saveNameChooser_) return saveNameChooser_();
    // The system's file dialog: CSV or JSON, by the name.
    return ChooseSaveName(window_, kSaveResultsTitle, kSaveResultsName, kSaveResultsTypes);
}

bool TForm1::OpenFolder(const std::string& folder) {
    // Above 32: the shell took it (the file manager shows the folder).
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(window_, L"open", Wide(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

void TForm1::ShowSettingsDialog() {
    // Does nothing until Attach has supplied the form; the register, monitor and line search
    // windows are guarded in the same way.
    if (settingsForm_) settingsForm_->EditSettings();
}

void TForm1::AttachMonitor(TMonitorFrm& monitor) {
    monitorForm_ = &monitor;
}

void TForm1::AttachRegisters(TRegistersFrm& registers) {
    registersForm_ = &registers;
}

void TForm1::ShowRegisterWindow() {
    if (registersForm_) registersForm_->Open();
}



void TForm1::ShowMonitorWindow() {
    if (monitorForm_) monitorForm_->StartMonitor();
}



void TForm1::ShowLineSearchDialog() {
    if (lineSearch_) lineSearch_->Execute();
}

// WM_DESTROY is handled before this returns, so the quit message is already posted by then.
void TForm1::CloseWindow() { DestroyWindow(window_); }

void TForm1::ProcessMessages() { ProcessWindowEvents(); }

void TForm1::WaitForActivity(int inputFd, int maxWaitMs) {
    WaitForWindowActivity(inputFd, maxWaitMs);
}
