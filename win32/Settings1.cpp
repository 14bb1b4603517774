#include "win32/Settings1.h"
#include "win32/Controls.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <vector>

#include "serial/PresentPorts.h"
#include "ui/Numbers.h"
#include "win32/Fonts.h"
#include "win32/MessageBoxes.h"
#include "win32/WideText.h"

namespace {

// List index <-> bit/s, both directions. A rate not in the table shows as
// index kDefaultRateIndex; no selection stores kDefaultRate.
constexpr std::array<int32_t, 10> kRates{1200,  2400,  4800,  7200,  9600,
                                         14400, 19200, 38400, 57600, 115200};
constexpr int kDefaultRateIndex = 4;
constexpr int32_t kDefaultRate = 9600;

// Edits and lists are 21 px high, as in the window toolkit the layout was
// drawn for.
constexpr int kRowHeight = 21;
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

int RateIndex(int32_t baudrate) {
    for (size_t i = 0; i < kRates.size(); ++i) {
        if (kRates[i] == baudrate) return static_cast<int>(i);
    }
    return kDefaultRateIndex;
}

int32_t RateOfIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kRates.size())) return kDefaultRate;
    return kRates[static_cast<size_t>(index)];
}

constexpr RECT Box(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

// The three sunken panels: the line, the devices, the line's options.
constexpr RECT kPanels[] = {Box(0, 0, 426, 121), Box(0, 121, 426, 96), Box(0, 217, 426, 84)};

HWND Add(HWND dialog, const wchar_t* windowClass, const std::string& text, DWORD style,
         const RECT& bounds, int id = 0, HFONT font = nullptr, DWORD exStyle = 0) {
    const HWND control = CreateWindowExW(
        exStyle, windowClass, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
        bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : WindowFont()), FALSE);
    return control;
}

HWND AddList(HWND dialog, int id, const std::vector<std::string>& items, int selected,
             const RECT& bounds) {
    RECT withList = bounds;
    withList.bottom = bounds.top + kRowHeight + 12 * 14;
    const HWND list =
        Add(dialog, WC_COMBOBOXW, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, withList, id);
    FitDropDownHeight(list, kRowHeight);
    for (const std::string& item : items)
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    return list;
}

// The open list as wide as its longest text, so that a system's port name
// ("USB Serial Port (COM12)") shows whole where the field crops it.
void WidenDropDown(HWND list, const std::vector<std::string>& items) {
    const HDC dc = GetDC(list);
    const HGDIOBJ old = SelectObject(dc, WindowFont());
    LONG widest = 0;
    for (const std::string& item : items) {
        const std::wstring wide = Wide(item);
        SIZE size{};
        GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        widest = std::max(widest, size.cx);
    }
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    // Room for the item's margins and the list's scroll bar.
    const LONG width = widest + 8 + GetSystemMetrics(SM_CXVSCROLL);
    RECT shown{};
    GetWindowRect(list, &shown);
    if (width > shown.right - shown.left)
        SendMessageW(list, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);
}

HWND AddEdit(HWND dialog, int id, const char* text, const RECT& bounds) {
    return Add(dialog, WC_EDITW, text, ES_AUTOHSCROLL | WS_TABSTOP, bounds, id, nullptr,
               WS_EX_CLIENTEDGE);
}

// A label whose text is centred on the height of the edit beside it, as wide
// as its text.
void AddLabel(HWND dialog, const char* text, int x, int y) {
    const HWND label = Add(dialog, WC_STATICW, text, SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX,
                           Box(x, y, 10, kRowHeight), 0, PanelLabelFont());
    const std::wstring wide = Wide(text);
    const HDC dc = GetDC(label);
    const HGDIOBJ old = SelectObject(dc, PanelLabelFont());
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    SetWindowPos(label, nullptr, 0, 0, size.cx + 1, kRowHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SelectIndex(HWND list, int32_t index) {
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    SendMessageW(list, CB_SETCURSEL, index >= 0 && index < count ? static_cast<WPARAM>(index) : -1,
                 0);
}

std::string ControlText(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return Utf8(text);
}

int Selection(HWND dialog, int id) {
    return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

// An empty dialog of the system's dialog manager, titled "Настройки"; the
// controls are made at their pixel places in WM_INITDIALOG.
std::vector<WORD> DialogTemplate() {
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* head = reinterpret_cast<DLGTEMPLATE*>(words.data());
    head->style = kDialogStyle;
    head->cx = 100;  // dialog units; the pixel size is set on WM_INITDIALOG
    head->cy = 100;
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    for (const wchar_t c : std::wstring(L"Настройки")) words.push_back(static_cast<WORD>(c));
    words.push_back(0);
    return words;
}

}  // namespace

TSettings01Frm::TSettings01Frm(HWND owner, SettingsStore& store) : owner_(owner), store_(store) {
    FormCreate();
}

void TSettings01Frm::FormCreate() { store_.Load(); }

void TSettings01Frm::CreateControls(HWND dialog) {
    // The focusable controls first, in the tab order (the order among the
    // siblings), then the labels; the dialog draws its panels itself.
    ports_ = MakePortChoice(PresentSerialPorts(), ComPortOfNumber(store_.Record().port));
    std::vector<std::string> ports;
    for (const PortChoiceItem& item : ports_.items) ports.push_back(item.text);
    const HWND portList =
        AddList(dialog, ComPortId, ports, ports_.selected, Box(24, 30, 83, kRowHeight));
    WidenDropDown(portList, ports);
    std::vector<std::string> rates;
    for (int32_t rate : kRates) rates.push_back(std::to_string(rate));
    AddList(dialog, BaudRateId, rates, kDefaultRateIndex, Box(128, 30, 130, kRowHeight));
    AddList(dialog, ByteSizeId, {"8"}, 0, Box(288, 30, 130, kRowHeight));
    AddList(dialog, ParityId, {"NOPARITY", "ODDPARITY", "EVENPARITY"}, 0,
            Box(128, 70, 130, kRowHeight));
    AddList(dialog, StopBitsId, {"ONESTOPBIT", "ONE5STOPBITS", "TWOSTOPBITS"}, 0,
            Box(288, 70, 130, kRowHeight));

    constexpr int kPanel2 = 121;
    AddEdit(dialog, RegId, "1000", Box(88, kPanel2 + 30, 89, kRowHeight));
    AddEdit(dialog, T15Id, "100", Box(297, kPanel2 + 17, 121, kRowHeight));
    AddEdit(dialog, T0Id, "1000", Box(88, kPanel2 + 65, 89, kRowHeight));
    AddEdit(dialog, T35Id, "500", Box(297, kPanel2 + 65, 121, kRowHeight));

    // The third panel holds what the line itself needs; the device a COM
    // number opens is the system's COM port here, so only the adapter's ways.
    constexpr int kPanel3 = 217;
    Add(dialog, WC_BUTTONW, "Эхо адаптера", BS_AUTOCHECKBOX | WS_TABSTOP,
        Box(24, kPanel3 + 57, 170, kRowHeight), EchoId, PanelLabelFont());
    Add(dialog, WC_BUTTONW, "RS-485 (драйвер)", BS_AUTOCHECKBOX | WS_TABSTOP,
        Box(201, kPanel3 + 57, 217, kRowHeight), Rs485Id, PanelLabelFont());

    Add(dialog, WC_BUTTONW, "Установить", BS_DEFPUSHBUTTON | WS_TABSTOP, Box(40, 324, 75, 25),
        Button1Id);
    Add(dialog, WC_BUTTONW, "Отменить", BS_PUSHBUTTON | WS_TABSTOP, Box(288, 324, 75, 25),
        Button2Id);

    AddLabel(dialog, "Настройки Com порта", 8, 8);
    AddLabel(dialog, "Настройки устройств", 8, kPanel2 + 8);
    AddLabel(dialog, "Регистр", 24, kPanel2 + 30);
    AddLabel(dialog, "Таймаут 1.5", 201, kPanel2 + 17);
    AddLabel(dialog, "Таймаут", 24, kPanel2 + 65);
    AddLabel(dialog, "Таймаут 3.5", 201, kPanel2 + 65);
    AddLabel(dialog, "Настройки линии", 8, kPanel3 + 8);
}

void TSettings01Frm::SettingsToControls(HWND dialog) {
    // ByteSize offers only 8, which stays selected whatever is stored.
    // No subtraction below 1: a hand-edited file may hold INT_MIN.
    SelectIndex(GetDlgItem(dialog, ComPortId), ports_.selected);
    SendDlgItemMessageW(dialog, BaudRateId, CB_SETCURSEL,
                        static_cast<WPARAM>(RateIndex(store_.Record().baudrate)), 0);
    SelectIndex(GetDlgItem(dialog, ParityId), store_.Record().parity);
    SelectIndex(GetDlgItem(dialog, StopBitsId), store_.Record().stopbit);
    SetDlgItemTextW(dialog, RegId, Wide(IntToStr(store_.Record().register_)).c_str());
    SetDlgItemTextW(dialog, T0Id, Wide(IntToStr(store_.Record().timeout)).c_str());
    SetDlgItemTextW(dialog, T15Id, Wide(IntToStr(store_.Record().t15)).c_str());
    SetDlgItemTextW(dialog, T35Id, Wide(IntToStr(store_.Record().t35)).c_str());
    CheckDlgButton(dialog, EchoId, store_.Record().echo != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, Rs485Id, store_.Record().rs485 != 0 ? BST_CHECKED : BST_UNCHECKED);
}

TSettings01Frm::Entered TSettings01Frm::ControlsToEntered(HWND dialog) const {
    Entered entered;
    const int port = Selection(dialog, ComPortId);
    if (port >= 0 && port < static_cast<int>(ports_.items.size()))
        entered.port = ports_.items[static_cast<size_t>(port)].number;
    entered.baudIndex = Selection(dialog, BaudRateId);
    entered.byteSizeIndex = Selection(dialog, ByteSizeId);
    entered.parity = Selection(dialog, ParityId);
    entered.stopBits = Selection(dialog, StopBitsId);
    entered.reg = ControlText(GetDlgItem(dialog, RegId));
    entered.t15 = ControlText(GetDlgItem(dialog, T15Id));
    entered.t0 = ControlText(GetDlgItem(dialog, T0Id));
    entered.t35 = ControlText(GetDlgItem(dialog, T35Id));
    entered.echo = IsDlgButtonChecked(dialog, EchoId) == BST_CHECKED;
    entered.rs485 = IsDlgButtonChecked(dialog, Rs485Id) == BST_CHECKED;
    return entered;
}

INT_PTR CALLBACK TSettings01Frm::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    auto* self = reinterpret_cast<TSettings01Frm*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            self = reinterpret_cast<TSettings01Frm*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            self->CreateControls(dialog);
            // The client area of the Qt dialog, centred on the owner.
            RECT outer = Box(0, 0, kClientWidth, kClientHeight);
            AdjustWindowRectEx(&outer, kDialogStyle, FALSE, 0);
            const int width = outer.right - outer.left;
            const int height = outer.bottom - outer.top;
            RECT around{};
            if (self->owner_ == nullptr || !GetWindowRect(self->owner_, &around))
                SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
            SetWindowPos(dialog, nullptr, around.left + (around.right - around.left - width) / 2,
                         around.top + (around.bottom - around.top - height) / 2, width, height,
                         SWP_NOZORDER);
            self->SettingsToControls(dialog);
            SetFocus(GetDlgItem(dialog, ComPortId));
            if (self->shownHook_) self->shownHook_(dialog, self->shownContext_);
            return FALSE;  // the focus is set
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(dialog, &paint);
            for (RECT panel : kPanels) DrawEdge(dc, &panel, BDR_SUNKENOUTER, BF_RECT);
            EndPaint(dialog, &paint);
            return TRUE;
        }
        case WM_COMMAND:
            if (self == nullptr) break;
            if (LOWORD(wParam) == IDOK) {
                self->entered_ = self->ControlsToEntered(dialog);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

bool TSettings01Frm::EditSettings() {
    const std::vector<WORD> dialogTemplate = DialogTemplate();
    const INT_PTR answer = DialogBoxIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()),
        owner_, &TSettings01Frm::DialogProc, reinterpret_cast<LPARAM>(this));
    if (answer != IDOK) return false;

    // Every field is stored as soon as its control is read: a text that is no
    // integer stops here with the fields before it already taken over.
    store_.Record().port = entered_.port;
    store_.Record().baudrate = RateOfIndex(entered_.baudIndex);
    if (entered_.byteSizeIndex == 0) store_.Record().bytesize = 8;
    store_.Record().parity = entered_.parity;
    store_.Record().stopbit = entered_.stopBits;
    store_.Record().register_ = StrToInt(entered_.reg);
    store_.Record().timeout = StrToInt(entered_.t0);
    store_.Record().t15 = StrToInt(entered_.t15);
    store_.Record().t35 = StrToInt(entered_.t35);
    store_.Record().echo = entered_.echo ? 1 : 0;
    store_.Record().rs485 = entered_.rs485 ? 1 : 0;

    if (!store_.Save()) {
        RunMessageBox(owner_, "Ошибка!!", "Проблема при сохранении настроек", MB_OK);
    }
    return true;
}

bool TSettings01Frm::ApplyLineCombination(const LineCombination& combination) {
    return ::ApplyLineCombination(combination, store_);
}
