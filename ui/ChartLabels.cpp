#include "ui/ChartLabels.h"

#include <algorithm>
#include <iterator>

#include "ui/Form.h"

namespace {

// One line of the window font, with room above and below.
constexpr int kTextHeight = 14;
// A time text's box, wider than either text.
constexpr int kTimeWidth = 120;
// The scale's texts end this far left of the area.
constexpr int kScaleGap = 6;
// The legend: its baseline row, the stroke's length, the gap between the
// stroke and the label, the label's slack, and the gap before the next key.
constexpr int kKeyTop = 2;
constexpr int kStrokeY = 9;
constexpr int kStrokeLength = 14;
constexpr int kLabelOffset = 18;
constexpr int kLabelSlack = 4;
constexpr int kKeyGap = 20;

}  // namespace

TrendSeries::Picture FitPicture(const TrendSeries::Picture& picture, Size drawn, Size shown) {
    TrendSeries::Picture fitted = picture;
    const Rect& a = picture.area;
    if (a.width <= 0 || a.height <= 0) return fitted;
    Rect& b = fitted.area;
    b.width += std::max(shown.width - drawn.width, 0);
    b.height += std::max(shown.height - drawn.height, 0);
    // The first and the last pixel of the area stay the first and the last
    // (Plot puts the span's start and now on them).
    const auto spread = [](int v, int from, int fromLength, int to, int toLength) {
        if (fromLength <= 1) return to;
        const long long offset = static_cast<long long>(v - from) * (toLength - 1);
        return to + static_cast<int>((offset + (fromLength - 1) / 2) / (fromLength - 1));
    };
    for (TrendSeries::Line& line : fitted.lines) {
        for (auto& segment : line.segments) {
            for (TrendSeries::Point& p : segment) {
                p.x = spread(p.x, a.x, a.width, b.x, b.width);
                p.y = spread(p.y, a.y, a.height, b.y, b.height);
            }
        }
    }
    return fitted;
}

uint32_t ChartLineColor(size_t index) {
    return kChartLineColors[index % std::size(kChartLineColors)];
}

ChartLabels LayOutChartLabels(const TrendSeries::Picture& picture,
                              const std::function<int(const std::string&)>& textWidth) {
    ChartLabels labels;
    const Rect& a = picture.area;
    if (a.width <= 0 || a.height <= 0) return labels;
    const int scaleWidth = a.x - kScaleGap - 2;
    const int bottom = a.y + a.height;
    labels.texts = {
        {picture.highText, {2, a.y - 6, scaleWidth, kTextHeight}, true, true},
        {picture.lowText, {2, bottom - 8, scaleWidth, kTextHeight}, true, true},
        {kChartStartText, {a.x, bottom + 2, kTimeWidth, kTextHeight}, false, false},
        {kChartEndText,
         {a.x + a.width - kTimeWidth, bottom + 2, kTimeWidth, kTextHeight},
         true,
         false},
    };
    int x = a.x;
    for (size_t i = 0; i < picture.lines.size(); ++i) {
        const std::string text = std::to_string(i + 1) + ": " + picture.lines[i].label;
        const int width = textWidth(text);
        labels.keys.push_back(
            {ChartLineColor(i),
             x,
             x + kStrokeLength,
             kStrokeY,
             {text, {x + kLabelOffset, kKeyTop, width + kLabelSlack, kTextHeight}, false, true}});
        x += kLabelOffset + width + kKeyGap;
    }
    return labels;
}
