// The fonts of the two windows as Qt fonts: what each FontRole is (face and
// stand-ins, pixel height, weight) is the layout's (ui/Layout.h FontFaceOf);
// here it only becomes a QFont.
#pragma once

#include "ui/Layout.h"

#include <QFont>

// The font the layout tables name by `role`.
QFont FontOf(FontRole role);
