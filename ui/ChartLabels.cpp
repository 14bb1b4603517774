#include "ui/ChartLabels.h"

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
