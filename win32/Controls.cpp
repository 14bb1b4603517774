#include "win32/Controls.h"

#include "ui/DpiScale.h"

int DropDownWindowHeight(int dpi) {
    return ScaledPixels(kDropDownFieldHeight + kDropDownVisibleItems * 14 + 2, dpi);
}

void FitDropDownHeight(HWND combo, int height) {
    RECT shown{};
    GetWindowRect(combo, &shown);
    const LRESULT field = SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    const LONG extra = height - (shown.bottom - shown.top);
    if (field > 0 && extra != 0)
        SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + extra);
}

void WidenDropDown(HWND combo, const std::wstring& item) {
    const HDC dc = GetDC(combo);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, item.c_str(), static_cast<int>(item.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(combo, dc);
    // Room for the item's margins and the list's scroll bar.
    const LONG wanted = size.cx + 8 + GetSystemMetrics(SM_CXVSCROLL);
    const LRESULT open = SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0);
    if (open != CB_ERR && wanted > open)
        SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(wanted), 0);
}

void EnableControl(HWND window, HWND control, bool enabled) {
    if (!enabled && GetFocus() == control) SetFocus(GetNextDlgTabItem(window, control, FALSE));
    EnableWindow(control, enabled);
}
