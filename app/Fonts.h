// The fonts of the two windows. Tahoma is asked for first; where it is not
// installed the next family of similar width stands in.
#pragma once

#include "ui/Layout.h"

#include <QFont>

// Tahoma 8 pt (11 px): the text of both windows.
QFont WindowFont();
// Tahoma 13 px: the labels inside the settings dialog's panels.
QFont PanelLabelFont();
// The window font in bold: group headings.
QFont HeadingFont();
// Arial bold: the heading "Протокол событий".
QFont EventHeadingFont();

// The font the layout tables name by `role` (ui/Layout.h).
QFont FontOf(FontRole role);
