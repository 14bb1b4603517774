#include "win32/Main.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <stdexcept>

// windows.h maps these names to the system's own profile calls; here they
// are the ones of settings/IniFile.h.
#undef GetProfileInt
#undef GetProfileString
#undef WriteProfileString

#include "modbus/ModbusMaster.h"
#include "operations/DeviceOperations.h"
#include "operations/PortHints.h"
#include "operations/ScanExport.h"
#include "settings/AtomicFile.h"
#include "settings/IniFile.h"
#include "settings/PortMap.h"
#include "win32/ErrorReport.h"
#include "win32/Fonts.h"
#include "win32/MessageBoxes.h"
#include "win32/Settings1.h"
#include "win32/StatusTexts.h"
#include "win32/WideText.h"
#include "win32/WindowEventPump.h"

namespace {

constexpr wchar_t kWindowClass[] = L"mbtesterTForm1";
constexpr int kListHeight = 21;  // drop-down lists and the labels beside them
constexpr int kVisibleItems = 16;
// Window styles of a fixed-size main window: caption, system menu, minimize.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

constexpr RECT Box(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

// The etched frames of the groups; the divider between the two address
// changes; the sunken panel under everything. Drawn by the window itself:
// a frame made of a control would hide what lies inside it.
constexpr RECT kGroupFrames[] = {Box(6, 8, 509, 36), Box(520, 8, 208, 194), Box(520, 203, 208, 80),
                                 Box(520, 286, 208, 74), Box(520, 364, 208, 159)};
constexpr RECT kDivider = Box(528, 112, 192, 2);

// The width in pixels of `text` in the font of `control`.
int TextWidth(HWND control, const std::wstring& text) {
    const HDC dc = GetDC(control);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

}  // namespace

TForm1::TForm1(std::string settingsFile) : settingsFile_(std::move(settingsFile)) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TForm1::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when a second window registers again

    HMENU menu = CreateMenu();
    AppendMenuW(menu, MF_STRING, N1Id, L"Настройки");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, SaveResultsId, L"Сохранить результаты…");
    AppendMenuW(menu, MF_STRING, N2Id, L"Выход");
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, L"Тест Modbus устройств",
                              kWindowStyle | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                              kClientWidth, kClientHeight, nullptr, menu, instance, this);
    if (window_ == nullptr) {
        DestroyMenu(menu);
        throw std::runtime_error("CreateWindowExW failed");
    }
    resultBrush_ = GetSysColorBrush(COLOR_INFOBK);
    CreateControls();
    FormCreate();
}

TForm1::~TForm1() {
    if (window_ != nullptr && IsWindow(window_)) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

HWND TForm1::Add(const wchar_t* windowClass, const std::string& text, DWORD style,
                 const RECT& bounds, int id, HFONT font, DWORD exStyle) {
    const HWND control = CreateWindowExW(
        exStyle, windowClass, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
        bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : WindowFont()), FALSE);
    return control;
}

HWND TForm1::AddCombo(int id, const RECT& bounds, bool addresses) {
    // The height of a drop-down list's window includes its open list.
    RECT withList = bounds;
    withList.bottom = bounds.top + kListHeight + kVisibleItems * 14 + 2;
    const HWND combo =
        Add(WC_COMBOBOXW, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, withList, id);
    // The closed box is as high as the Qt window's: its selection field is
    // made to fit.
    RECT shown{};
    GetWindowRect(combo, &shown);
    const LRESULT field = SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    const LONG extra = kListHeight - (shown.bottom - shown.top);
    if (field > 0 && extra != 0)
        SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + extra);
    SendMessageW(combo, CB_SETMINVISIBLE, kVisibleItems, 0);
    if (addresses) {
        for (int address = 1; address <= 255; ++address)
            SendMessageW(combo, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(std::to_wstring(address).c_str()));
    }
    return combo;
}

HWND TForm1::AddListBox(int id, const RECT& bounds) {
    return Add(WC_LISTBOXW, "",
               LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, bounds, id,
               nullptr, WS_EX_CLIENTEDGE);
}

void TForm1::CreateControls() {
    const DWORD label = SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;
    const auto heading = [&](const char* text, const RECT& bounds, DWORD align = SS_LEFT) {
        return Add(WC_STATICW, text, align | SS_CENTERIMAGE | SS_NOPREFIX, bounds, 0,
                   HeadingFont());
    };
    const auto groupHeading = [&](const char* text, int top) {
        return heading(text, Box(521, top, 206, 16), SS_CENTER);
    };
    const auto button = [&](int id, const char* text, int x, int y) {
        HWND made = Add(WC_BUTTONW, text, BS_PUSHBUTTON | WS_TABSTOP, Box(x, y, 75, 25), id);
        return made;
    };

    // Scan bar: heading, range and the two buttons in one row.
    heading("Поиск устройств :", Box(14, 16, 112, kListHeight));
    Add(WC_STATICW, "от", label, Box(130, 16, 16, kListHeight));
    const HWND slaveAdrFrom = AddCombo(SlaveAdrFromId, Box(148, 16, 49, kListHeight), true);
    Add(WC_STATICW, "по", label, Box(208, 16, 16, kListHeight));
    const HWND slaveAdrTo = AddCombo(SlaveAdrToId, Box(226, 16, 49, kListHeight), true);
    const HWND startScanBtn = button(StartScanBtnId, "Начать", 342, 14);
    button(StopScanBtnId, "Остановить", 428, 14);

    // The four result lists, each under its heading.
    heading("Процесс сканирования", Box(6, 50, 312, 17));
    const HWND mainScanResult = AddListBox(MainScanResultId, Box(6, 69, 312, 164));
    heading("Странное поведение", Box(324, 50, 190, 17));
    const HWND strangeScan = AddListBox(StrangeScanId, Box(324, 69, 190, 164));
    heading("Успешный поиск", Box(6, 241, 312, 17));
    const HWND successScan = AddListBox(SuccessScanId, Box(6, 260, 312, 255));
    heading("Требуется коррекция", Box(324, 241, 191, 17));
    const HWND correction = AddListBox(CorrectionId, Box(324, 260, 191, 257));

    // Address change: a device found by the scan, or any given address.
    groupHeading("ИЗМЕНЕНИЕ НОМЕРА", 13);
    Add(WC_STATICW, "Выбрать #", label, Box(530, 32, 110, kListHeight));
    const HWND setSlaveIdNumber =
        AddCombo(SetSlaveIdNumberId, Box(644, 32, 73, kListHeight), false);
    Add(WC_STATICW, "Заменить на  #", label, Box(530, 57, 110, kListHeight));
    const HWND setSlaveIdValue = AddCombo(SetSlaveIdValueId, Box(644, 57, 73, kListHeight), true);
    const HWND changeValueBtn = button(ChangeValueBtnId, "Заменить", 642, 82);
    Add(WC_STATICW, "Указать #", label, Box(530, 120, 110, kListHeight));
    const HWND selSlaveId = AddCombo(SelSlaveIdId, Box(644, 120, 73, kListHeight), true);
    Add(WC_STATICW, "Заменить на  #", label, Box(530, 145, 110, kListHeight));
    const HWND selSlaveIdValue = AddCombo(SelSlaveIdValueId, Box(644, 145, 73, kListHeight), true);
    const HWND setValueBtn = button(SetValueBtnId, "Заменить", 642, 170);

    groupHeading("КОРРЕКЦИЯ", 208);
    Add(WC_STATICW, "Выбрать #", label, Box(530, 226, 110, kListHeight));
    const HWND setCorrectionId = AddCombo(SetCorrectionIdId, Box(644, 226, 73, kListHeight), false);
    const HWND correctionBtn = button(CorrectionBtnId, "Обработать", 642, 252);

    groupHeading("РЕЗУЛЬТАТ ОПЕРАЦИИ", 290);
    logText_ = Add(WC_STATICW, "ничего не сделано", SS_LEFT | SS_NOPREFIX, Box(524, 309, 198, 45),
                   LogTextId);

    groupHeading("ФАБРИЧНЫЙ СБРОС", 369);
    Add(WC_STATICW, "Указать #", label, Box(530, 388, 110, kListHeight));
    const HWND setResetId = AddCombo(SetResetIdId, Box(644, 388, 73, kListHeight), true);
    const HWND resetBtn = button(ResetBtnId, "Выполнить", 642, 414);
    Add(WC_STATICW, "Протокол событий", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX | WS_DISABLED,
        Box(524, 477, 198, 16), 0, EventHeadingFont());
    // One line high and taking no input: a scroll bar would only hide the line.
    logBox_ = Add(WC_LISTBOXW, "", LBS_NOINTEGRALHEIGHT | LBS_MULTIPLESEL | WS_DISABLED,
                  Box(524, 496, 198, 21), LogBoxId, nullptr, WS_EX_CLIENTEDGE);

    // The selectors "1".."255" start on "1"; the range lists are set by
    // FormCreate, the two selectors of the scan start empty.
    for (HWND list : {setSlaveIdValue, selSlaveId, selSlaveIdValue, setResetId})
        SendMessageW(list, CB_SETCURSEL, 0, 0);

    // The tab order is the order of the controls among their siblings: put
    // the focusable ones one after the other in the Qt window's order.
    const HWND order[] = {
        slaveAdrFrom,     slaveAdrTo,      startScanBtn,   GetDlgItem(window_, StopScanBtnId),
        mainScanResult,   successScan,     strangeScan,    correction,
        setSlaveIdNumber, setSlaveIdValue, changeValueBtn, selSlaveId,
        selSlaveIdValue,  setValueBtn,     correctionBtn,  setCorrectionId,
        setResetId,       resetBtn};
    SetWindowPos(order[0], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (size_t i = 1; i < std::size(order); ++i)
        SetWindowPos(order[i], order[i - 1], 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // The status bar lies under the panel: the window grows by its height
    // rather than squeezing the panel. No size grip: the window keeps its size.
    statusBar_ =
        CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_,
                        reinterpret_cast<HMENU>(StatusBarId), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(statusBar_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
    SendMessageW(statusBar_, SB_SIMPLE, TRUE, 0);
    RECT statusBounds{};
    GetWindowRect(statusBar_, &statusBounds);
    const int statusHeight = statusBounds.bottom - statusBounds.top;

    lists_ = {mainScanResult, successScan, strangeScan, correction};
    selectors_ = {slaveAdrFrom, slaveAdrTo,      setSlaveIdNumber, setSlaveIdValue,
                  selSlaveId,   selSlaveIdValue, setCorrectionId,  setResetId};
    operationButtons_ = {startScanBtn, changeValueBtn, setValueBtn, correctionBtn, resetBtn};
    focus_ = slaveAdrFrom;

    // Client area: the panel and the status bar; centred on the work area.
    RECT outer = Box(0, 0, kClientWidth, kClientHeight + statusHeight);
    AdjustWindowRectEx(&outer, kWindowStyle, TRUE, WS_EX_CONTROLPARENT);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that wraps (large fonts) takes client height: make it up.
    RECT client{};
    GetClientRect(window_, &client);
    const int missing = kClientHeight + statusHeight - (client.bottom - client.top);
    if (missing != 0)
        SetWindowPos(window_, nullptr, 0, 0, width, height + missing,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(statusBar_, WM_SIZE, 0, 0);
}

void TForm1::Attach(DeviceOperations& operations, ModbusMaster& master, TSettings01Frm& settings) {
    operations_ = &operations;
    master_ = &master;
    settingsForm_ = &settings;
}

void TForm1::Show(int showCommand) {
    SetKeyboardWindow(window_);
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    SetFocus(focus_);
}

void TForm1::FormCreate() {
    scanStart_ = GetProfileInt("scan", "start", 1, settingsFile_);
    scanEnd_ = GetProfileInt("scan", "end", 250, settingsFile_);
    // Range first, then the subtraction: a hand-edited file may hold INT_MIN.
    const auto select = [](HWND list, int32_t address) {
        const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
        const bool listed = address >= 1 && address <= count;
        SendMessageW(list, CB_SETCURSEL, listed ? static_cast<WPARAM>(address - 1) : -1, 0);
    };
    select(selectors_[static_cast<size_t>(Selector::SlaveAdrFrom)], scanStart_);
    select(selectors_[static_cast<size_t>(Selector::SlaveAdrTo)], scanEnd_);
}

// ---- messages --------------------------------------------------------------

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TForm1*>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // Buttons and menu commands alike come with code 0 (BN_CLICKED).
            // Enter reaches the window as IDOK from the keyboard navigation
            // and is not handled: the Qt main window has no default button.
            if (HIWORD(wParam) == BN_CLICKED) {
                OnCommand(LOWORD(wParam));
                return 0;
            }
            break;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(window_, &paint);
            RECT panel = Box(0, 0, kClientWidth, kClientHeight);
            DrawEdge(dc, &panel, BDR_SUNKENOUTER, BF_RECT);
            for (RECT frame : kGroupFrames) DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
            RECT divider = kDivider;
            DrawEdge(dc, &divider, EDGE_ETCHED, BF_TOP);
            EndPaint(window_, &paint);
            return 0;
        }
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lParam) == logText_) {
                const HDC dc = reinterpret_cast<HDC>(wParam);
                SetTextColor(dc, RGB(255, 0, 0));
                SetBkColor(dc, GetSysColor(COLOR_INFOBK));
                return reinterpret_cast<LRESULT>(resultBrush_);
            }
            break;
        case WM_ACTIVATE:
            // As a dialog does: the focus leaves with the window and comes
            // back to the same control.
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus != nullptr && IsChild(window_, focus)) focus_ = focus;
            } else if (focus_ != nullptr) {
                SetFocus(focus_);
                return 0;
            }
            break;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_DESTROY:
            SetKeyboardWindow(nullptr);
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void TForm1::OnCommand(int id) {
    switch (id) {
        case StartScanBtnId:
            RunOperation([this] {
                operations_->StartScanBtnClick();
                SetStatusText({});
            });
            break;
        case StopScanBtnId:
            RunReportingErrors(window_, [this] {
                if (operations_) operations_->StopScanBtnClick();
            });
            break;
        case ChangeValueBtnId:
            RunOperation([this] { operations_->ChangeValueBtnClick(); });
            break;
        case SetValueBtnId:
            RunOperation([this] { operations_->SetValueBtnClick(); });
            break;
        case CorrectionBtnId:
            RunOperation([this] { operations_->CorrectionBtnClick(); });
            break;
        case ResetBtnId:
            RunOperation([this] { operations_->ResetBtnClick(); });
            break;
        case N1Id:
            RunReportingErrors(window_, [this] {
                if (settingsForm_) settingsForm_->EditSettings();
            });
            break;
        case N2Id:
            PostMessageW(window_, WM_CLOSE, 0, 0);
            break;
        case SaveResultsId:
            SaveResultsClick();
            break;
        default:
            break;
    }
}

namespace {

// The system's file dialog of "Сохранить результаты…": CSV or JSON, by the
// name. Returns the UTF-8 name, empty when cancelled.
std::string AskSaveName(HWND owner) {
    wchar_t name[MAX_PATH] = L"scan.csv";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = L"CSV (*.csv)\0*.csv\0JSON (*.json)\0*.json\0";
    dialog.lpstrFile = name;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = L"Сохранить результаты";
    dialog.lpstrDefExt = L"csv";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) return {};
    return Utf8(name);
}

}  // namespace

void TForm1::SaveResultsClick() {
    RunReportingErrors(window_, [this] {
        if (!operations_ || operations_->Busy() || !operations_->LastScan()) return;
        const std::string path = saveNameChooser_ ? saveNameChooser_() : AskSaveName(window_);
        if (path.empty()) return;
        const ScanRecord& record = *operations_->LastScan();
        const std::string device =
            settingsForm_ ? SerialDevicePath(record.settings.port, settingsFile_) : std::string();
        const std::string text =
            ExportFormatOf(path) == "json" ? ScanJson(record, device) : ScanCsv(record);
        if (!WriteFileAtomically(path, text)) {
            RunMessageBox(window_, "Ошибка", "Не удалось сохранить результаты в " + path, MB_OK);
        }
    });
}

void TForm1::UpdateSaveResults() {
    const bool enabled = operations_ && !operations_->Busy() && operations_->LastScan();
    EnableMenuItem(GetMenu(window_), SaveResultsId,
                   MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    DrawMenuBar(window_);
}

void TForm1::OnClose() {
    // Closing now would pull the window from under the running operation;
    // it closes when the operation has returned.
    if (operations_ && operations_->Busy()) {
        closePending_ = true;
        SetStatusText(CloseNoticeText());
        return;
    }
    DestroyWindow(window_);
}

template <class Handler>
void TForm1::RunOperation(Handler handler) {
    if (!operations_) return;
    // The status bar speaks only of this operation's own port opens, not of
    // an earlier failure when this one sends nothing. A nested click must not
    // forget what the running operation has met.
    if (!operations_->Busy() && master_) master_->ClearLastPortFailure();
    RunReportingErrors(window_, handler);
    // A nested click returns here while the outer operation still runs; the
    // outer one finishes the status bar and the close.
    if (operations_->Busy()) return;
    UpdateSaveResults();
    ShowPortHint();
    if (closePending_) {
        closePending_ = false;
        PostMessageW(window_, WM_CLOSE, 0, 0);
    }
}

void TForm1::ShowPortHint() {
    if (!master_ || !settingsForm_) return;
    const std::string device = SerialDevicePath(settingsForm_->Settings().port, settingsFile_);
    SetStatusText(PortFailureHint(master_->LastPortFailure(), device));
}

void TForm1::SetStatusText(const std::string& text) {
    SendMessageW(statusBar_, SB_SETTEXTW, SB_SIMPLEID,
                 reinterpret_cast<LPARAM>(Wide(text).c_str()));
}

// ---- MainView --------------------------------------------------------------

void TForm1::ClearList(ResultList list) {
    const HWND box = lists_[static_cast<size_t>(list)];
    SendMessageW(box, LB_RESETCONTENT, 0, 0);
    SendMessageW(box, LB_SETHORIZONTALEXTENT, 0, 0);
}

void TForm1::AddLine(ResultList list, const std::string& line) {
    const HWND box = lists_[static_cast<size_t>(list)];
    const std::wstring text = Wide(line);
    const LRESULT index =
        SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // A line wider than the box gets a horizontal scroll bar, as in the Qt window.
    const int width = TextWidth(box, text) + 6;
    if (width > SendMessageW(box, LB_GETHORIZONTALEXTENT, 0, 0))
        SendMessageW(box, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(width), 0);
    // The request log follows the scan, so the address being polled is in view.
    if (list == ResultList::MainScanResult && index >= 0)
        SendMessageW(box, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
}

std::optional<std::string> TForm1::SelectedText(Selector selector) const {
    const HWND list = selectors_[static_cast<size_t>(selector)];
    const LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (index < 0) return std::nullopt;
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
    return Utf8(text);
}

void TForm1::ClearSelector(Selector selector) {
    SendMessageW(selectors_[static_cast<size_t>(selector)], CB_RESETCONTENT, 0, 0);
}

void TForm1::AddSelectorItem(Selector selector, const std::string& item) {
    SendMessageW(selectors_[static_cast<size_t>(selector)], CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(Wide(item).c_str()));
}

void TForm1::SelectFirst(Selector selector) {
    const HWND list = selectors_[static_cast<size_t>(selector)];
    if (SendMessageW(list, CB_GETCOUNT, 0, 0) > 0) SendMessageW(list, CB_SETCURSEL, 0, 0);
}

void TForm1::SetLogText(const std::string& text) { SetWindowTextW(logText_, Wide(text).c_str()); }

void TForm1::ClearLogBox() { SendMessageW(logBox_, LB_RESETCONTENT, 0, 0); }

void TForm1::AddLogBox(const std::string& line) {
    SendMessageW(logBox_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(line).c_str()));
}

void TForm1::ShowMessage(const std::string& text, const std::string& caption) {
    RunMessageBox(window_, caption, text, MB_OK);
}

bool TForm1::Confirm(const std::string& text, const std::string& caption) {
    return RunMessageBox(window_, caption, text, MB_YESNO | MB_DEFBUTTON1) == IDYES;
}

void TForm1::SetOperationButtonsEnabled(bool enabled) {
    for (HWND button : operationButtons_) {
        // A disabled control cannot keep the focus: it moves on as Tab would.
        if (!enabled && GetFocus() == button) SetFocus(GetNextDlgTabItem(window_, button, FALSE));
        EnableWindow(button, enabled);
    }
    // Nothing is saved while an operation runs: the record would be half done.
    EnableMenuItem(GetMenu(window_), SaveResultsId,
                   MF_BYCOMMAND | (enabled && operations_ && operations_->LastScan() ? MF_ENABLED
                                                                                     : MF_GRAYED));
    DrawMenuBar(window_);
}

void TForm1::ScanProgress(int index, int total, int found) {
    const auto now = std::chrono::steady_clock::now();
    if (index <= 1) scanStartedAt_ = now;
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - scanStartedAt_).count();
    const int left = scanStartedAt_ != std::chrono::steady_clock::time_point{}
                         ? SecondsLeft(elapsed, index, total)
                         : -1;
    std::string text = ScanProgressText(index, total, found, left);
    // The progress must not push a pending close out of sight.
    if (closePending_) text = CloseNoticeText() + "; " + text;
    SetStatusText(text);
}

void TForm1::ProcessMessages() { ProcessWindowEvents(); }

void TForm1::WaitForActivity(int inputFd, int maxWaitMs) {
    WaitForWindowActivity(inputFd, maxWaitMs);
}
