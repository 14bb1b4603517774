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

void WidenDropDown(HWND combo, const std::wstring& item) {
    // Room for the item's margins and the list's scroll bar.
    const LONG wanted = TextWidth(combo, item) + 8 + GetSystemMetrics(SM_CXVSCROLL);
    const LRESULT open = SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0);
    if (open != CB_ERR && wanted > open)
        SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(wanted), 0);
}

void EnableControl(HWND window, HWND control, bool enabled) {
    if (!enabled && GetFocus() == control) SetFocus(GetNextDlgTabItem(window, control, FALSE));
    EnableWindow(control, enabled);
}
