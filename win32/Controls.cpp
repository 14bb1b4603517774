/*
 * Helpers for native combo boxes and list boxes, working through window messages alone and keeping
 * no state of their own. TextWidth measures in the control's own font and serves both the width of
 * an open drop-down list and the scroll range of a list box. Sizes passed in are already in the
 * pixels of the window's screen, except in DropDownWindowHeight, which scales from the layout.
 */
#include "win32/Controls.h"

#include <algorithm>
#include <vector>

#include "ui/DpiScale.h"

namespace {

// The lines of `text`: what lies between its line breaks.
std::vector<std::wstring> Lines(const std::wstring& text) {
    // Starting with one empty line keeps back() valid: an empty text gives one empty line, "a\n"
    // gives "a" and an empty one.
    std::vector<std::wstring> lines(1);
    for (const wchar_t c : text) {
        if (c == L'\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

}  // namespace

int DropDownWindowHeight(int dpi) {
    return ScaledPixels(kDropDownFieldHeight + kDropDownVisibleItems * 14 + 2, dpi);
}

void FitDropDownHeight(HWND combo, int height) {
    RECT shown{};
    GetWindowRect(combo, &shown);
    const LRESULT field = SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    // Item -1 is the selection field. Its frame need not be known, only the difference: a box 24
    // high with a field of 18, wanted at 21, gets a field of 15.
    const LONG extra = height - (shown.bottom - shown.top);
    if (field > 0 && extra != 0)
        SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + extra);
}

// The width in pixels of `text` in the font of `control`.
int TextWidth(HWND control, const std::wstring& text) {
    const HDC dc = GetDC(control);
    // A fresh DC holds the system font, so without this the width would be that of another face.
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
    // The focus moves on before the control is disabled; a disabled window that kept it would
    // leave the keyboard dead.
    if (!enabled && GetFocus() == control) SetFocus(GetNextDlgTabItem(window, control, FALSE));
    EnableWindow(control, enabled);
}

void ShowLines(HWND box, const std::wstring& text, int padding) {
    SendMessageW(box, WM_SETREDRAW, FALSE, 0);
    // Read before the list is emptied, because that loses the scroll position.
    const auto top = SendMessageW(box, LB_GETTOPINDEX, 0, 0);
    SendMessageW(box, LB_RESETCONTENT, 0, 0);
    int widest = 0;
    for (const std::wstring& line : Lines(text)) {
        SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        widest = std::max(widest, TextWidth(box, line));
    }
    SendMessageW(box, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + padding), 0);
    // LB_GETTOPINDEX may return an error, which is negative; it becomes the first line.
    SendMessageW(box, LB_SETTOPINDEX, static_cast<WPARAM>(std::max<LRESULT>(top, 0)), 0);
    SendMessageW(box, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(box, nullptr, TRUE);
}

void DrawListLine(const DRAWITEMSTRUCT& item, HFONT font) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    // An empty list with the focus is drawn with item -1, for which the length is an error;
    // clamped to 0, it draws as an empty line.
    const LRESULT length = std::max<LRESULT>(SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0), 0);
    // One character more for the terminator LB_GETTEXT writes, cut off again below.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const HGDIOBJ old = SelectObject(item.hDC, font);
    RECT textBounds = item.rcItem;
    textBounds.left += 2;
    DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &textBounds,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(item.hDC, old);
    if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
}
