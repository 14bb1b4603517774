// DpiScale: the layout on a screen of another resolution. The layout tables
// are drawn in pixels of a 96 dpi screen (kLayoutDpi); a window on a screen
// of `dpi` dots per inch multiplies every rectangle, size and font by
// dpi / 96, so that it is as large to the eye as at 96 dpi and its text is
// drawn sharp at the larger size rather than stretched. A toolkit that
// scales by itself (Qt: its device-independent pixels) passes kLayoutDpi.
#pragma once

#include "ui/Layout.h"

// Pixels of the layout at `dpi`, rounded to the nearest.
int ScaledPixels(int pixels, int dpi);

// The pixels of a window at `dpi` in the layout's units, rounded to the
// nearest (a control's size to tell a presenter).
int LayoutPixels(int pixels, int dpi);

// A rectangle of the layout at `dpi`. Its edges are scaled, not its width:
// controls that touch at 96 dpi still touch, and none overlaps its
// neighbour by a rounding.
Rect ScaledRect(const Rect& r, int dpi);

Size ScaledSize(Size s, int dpi);
Size LayoutSize(Size s, int dpi);

// The character height in pixels of `face` at `dpi` (a font of 8 points is
// 11 pixels at 96 dpi, 16 at 144, 21 at 192).
int FontPixels(const FontFace& face, int dpi);
