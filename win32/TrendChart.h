// TrendChart: the register window's trend drawn with GDI, as the Qt chart
// draws it (ui/ChartLabels.h says where its texts go).
#pragma once

#include <windows.h>

#include "ui/TrendSeries.h"

// Paints `picture` (in the layout's pixels) into `bounds` of `dc`, scaled to
// `dpi`: white, framed, the plot area, the scale's and the times' texts, the
// lines and their legend.
void PaintTrendChart(HDC dc, const RECT& bounds, const TrendSeries::Picture& picture, int dpi);
