#include "win32/Controls.h"

void FitDropDownHeight(HWND combo, int height) {
    RECT shown{};
    GetWindowRect(combo, &shown);
    const LRESULT field = SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    const LONG extra = height - (shown.bottom - shown.top);
    if (field > 0 && extra != 0)
        SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + extra);
}

void EnableControl(HWND window, HWND control, bool enabled) {
    if (!enabled && GetFocus() == control) SetFocus(GetNextDlgTabItem(window, control, FALSE));
    EnableWindow(control, enabled);
}
