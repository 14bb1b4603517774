// The fonts of the two windows as GDI fonts, made once and kept for the
// program's life: what each FontRole is (face, pixel height, weight) is the
// layout's (ui/Layout.h FontFaceOf); here it only becomes an HFONT. The
// first face is asked for; the system's font mapper picks the nearest face
// where it is missing.
#pragma once

#include "ui/Layout.h"

#include <windows.h>

// The font the layout tables name by `role`.
HFONT FontOf(FontRole role);
