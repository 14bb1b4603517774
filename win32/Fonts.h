// The fonts of the two windows, made once and kept for the program's life.
// Tahoma is asked for; the system's font mapper picks the nearest face where
// it is missing.
#pragma once

#include "ui/Layout.h"

#include <windows.h>

// Tahoma 8 pt (11 px): the text of both windows.
HFONT WindowFont();
// Tahoma 13 px: the labels inside the settings dialog's panels.
HFONT PanelLabelFont();
// The window font in bold: group headings.
HFONT HeadingFont();
// Arial bold 11 px: the heading "Протокол событий".
HFONT EventHeadingFont();

// The font the layout tables name by `role` (ui/Layout.h).
HFONT FontOf(FontRole role);
