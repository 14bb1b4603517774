// Controls: what every window of native controls does with its controls
// alike (the main window, the forms, the settings dialog).
#pragma once

#include <windows.h>

// Makes the closed box of the drop-down list `combo` `height` pixels high
// (its selection field is made to fit), as high as the Qt windows' lists.
void FitDropDownHeight(HWND combo, int height);

// Enables or disables `control` of `window`. A disabled control cannot keep
// the focus: it moves on as Tab would.
void EnableControl(HWND window, HWND control, bool enabled);
