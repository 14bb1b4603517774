// The fonts of the two windows as GDI fonts, made once per resolution and
// kept for the program's life: what each FontRole is (face, size in points,
// weight) is the layout's (ui/Layout.h FontFaceOf); here it only becomes an
// HFONT of the pixel height of `dpi`. The first face is asked for; the
// system's font mapper picks the nearest face where it is missing.
#pragma once

#include "ui/Layout.h"

#include <windows.h>

// The font the layout tables name by `role`, for a window at `dpi`.
HFONT FontOf(FontRole role, int dpi);

// The font of a list's emphasised line (ui/Layout.h kEmphasisedLineFont)
// for a window at `dpi`.
HFONT EmphasisedLineFont(int dpi);
