// Dpi: the resolution a window is shown at, on every Windows. The program
// declares per-monitor awareness (v2) in its manifest, so the system
// stretches none of its windows: each draws itself at its screen's
// resolution (ui/DpiScale.h scales the layout) and is told by WM_DPICHANGED
// when it moves to a screen of another. A system without the per-window
// calls (before Windows 10 1607) gives the screen's resolution of the whole
// session.
#pragma once

#include <windows.h>

#include "ui/Layout.h"

// A rectangle of the layout's kind as GDI's.
inline RECT Box(const Rect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

// The dots per inch `window` is drawn at.
int DpiOf(HWND window);

// The outer size of a window of `style` and `exStyle` (with a menu bar when
// `menu`) whose client area is `client`, at `dpi`.
Size OuterSize(Size client, DWORD style, DWORD exStyle, bool menu, int dpi);
