// ChartLabels: where a Chart's texts go around the lines of a
// TrendSeries::Picture, for every toolkit: the scale's highest and lowest
// values left of the area's top and bottom edges, right-aligned; the time
// under its left ("−10 мин") and right ("сейчас") edges; and along the top
// a legend key per line, a stroke in the line's colour followed by
// "N: label", each key after the one before. The toolkit measures the texts
// in its font and draws what this says.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/TrendSeries.h"

// A text in its box: left- or right-aligned, at the box's top or centred
// vertically, on one line.
struct ChartText {
    std::string text;
    Rect box;
    bool alignRight = false;
    bool centred = false;
    bool operator==(const ChartText&) const = default;
};

// A legend key: its stroke from (x1, y) to (x2, y) in the line's colour
// (0xRRGGBB), and its label.
struct ChartKey {
    uint32_t colour = 0;
    int x1 = 0;
    int x2 = 0;
    int y = 0;
    ChartText label;
    bool operator==(const ChartKey&) const = default;
};

struct ChartLabels {
    std::vector<ChartText> texts;  // the scale and the time
    std::vector<ChartKey> keys;    // in the order of the picture's lines
};

// The colour of the picture's line `index` (0xRRGGBB): kChartLineColors in
// turn.
uint32_t ChartLineColor(size_t index);

// The labels of `picture`; none when its area is empty. `textWidth` is a
// text's width in pixels in the chart's font.
ChartLabels LayOutChartLabels(const TrendSeries::Picture& picture,
                              const std::function<int(const std::string&)>& textWidth);
