// Controls: what every window of native controls does with its controls
// alike (the main window, the forms, the settings dialog).
#pragma once

#include <windows.h>

#include <string>

// The closed field of a drop-down list (and the label beside it), in the
// layout's pixels, as high as the Qt windows' lists.
inline constexpr int kDropDownFieldHeight = 21;

// The height of a drop-down list's window at `dpi`: a drop-down list's
// window is as high as its open list, which shows kDropDownVisibleItems.
int DropDownWindowHeight(int dpi);

// Makes the closed box of the drop-down list `combo` `height` pixels high
// (its selection field is made to fit), as high as the Qt windows' lists.
void FitDropDownHeight(HWND combo, int height);

// The width in pixels of `text` in the font of `control`.
int TextWidth(HWND control, const std::wstring& text);

// Shows the lines of `text` as the items of the list box `box` (a text that
// scrolls), keeping where the user scrolled it; a line wider than the box
// gives it a horizontal scroll bar, `padding` pixels beyond the widest.
void ShowLines(HWND box, const std::wstring& text, int padding);

// Draws the line `item` of an owner-drawn list box in `font`: highlighted
// when selected, framed when it has the focus.
void DrawListLine(const DRAWITEMSTRUCT& item, HFONT font);

// Widens the open list of the drop-down list `combo` so that `item` shows
// whole in it (a system's port name, "USB Serial Port (COM12)", where the
// field crops it); never narrows it.
void WidenDropDown(HWND combo, const std::wstring& item);

// Enables or disables `control` of `window`. A disabled control cannot keep
// the focus: it moves on as Tab would.
void EnableControl(HWND window, HWND control, bool enabled);
