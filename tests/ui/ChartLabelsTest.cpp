// Where a chart's texts go around its lines' area, for every toolkit.
#include "ui/ChartLabels.h"

#include <gtest/gtest.h>

#include "ui/Form.h"

namespace {

// A font in which every byte of a text is 6 pixels wide.
int SixPerByte(const std::string& text) { return 6 * static_cast<int>(text.size()); }

// Builds the least a layout needs: an area, two scale texts of different lengths and one line per
// label, its last member left empty. The labels come by value so that each can be moved into its
// line.
TrendSeries::Picture PictureOn(const Rect& area, std::vector<std::string> labels) {
    TrendSeries::Picture picture;
    picture.area = area;
    picture.highText = "12.5";
    picture.lowText = "-3";
    for (std::string& label : labels) picture.lines.push_back({0, std::move(label), {}});
    return picture;
}

// Expected places derive from the area's edges. For {58, 24, 600, 200} the scale texts end at x
// 52, 6 px left of the area, with tops at 24 - 6 = 18 and 224 - 8 = 216; the time texts lie 2 px
// below the bottom, the end one starting at 658 - 120 = 538.
TEST(ChartLabels, ScaleAndTimeFollowTheArea) {
    const struct {
        Rect area;
        Rect high, low, start, end;
    } cases[] = {
        {{58, 24, 600, 200},
         {2, 18, 50, 14},
         {2, 216, 50, 14},
         {58, 226, 120, 14},
         {538, 226, 120, 14}},
        {{40, 30, 300, 100},
         {2, 24, 32, 14},
         {2, 122, 32, 14},
         {40, 132, 120, 14},
         {220, 132, 120, 14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.area.x) + "," + std::to_string(c.area.y));
        const ChartLabels labels = LayOutChartLabels(PictureOn(c.area, {}), SixPerByte);
        // The vectors are compared element by element, so the order of the texts counts too.
        const std::vector<ChartText> expected = {
            {"12.5", c.high, true, true},
            {"-3", c.low, true, true},
            {kChartStartText, c.start, false, false},
            {kChartEndText, c.end, true, false},
        };
        EXPECT_EQ(labels.texts, expected);
        EXPECT_TRUE(labels.keys.empty());
    }
}

TEST(ChartLabels, LegendKeysFollowOneAnotherByTheirLabelsWidths) {
    // The labels go in without their "1: " prefix; the layout numbers them, and the measured width
    // includes that prefix. The second text has 9 bytes, 54 px, so the third key starts at 156 +
    // 18 + 54 + 20 = 248.
    const ChartLabels labels = LayOutChartLabels(
        PictureOn({58, 24, 600, 200}, {"40: f32", "7: u16", "1", "2", "3"}), SixPerByte);
    // "1: 40: f32" is 10 bytes, 60 px: the next key starts 18 + 60 + 20 on.
    const std::vector<ChartKey> expected = {
        {0x1F5FBF, 58, 72, 9, {"1: 40: f32", {76, 2, 64, 14}, false, true}},
        {0xD03020, 156, 170, 9, {"2: 7: u16", {174, 2, 58, 14}, false, true}},
        {0x208030, 248, 262, 9, {"3: 1", {266, 2, 28, 14}, false, true}},
        {0xC08000, 310, 324, 9, {"4: 2", {328, 2, 28, 14}, false, true}},
        // A fifth line takes the first colour again.
        {0x1F5FBF, 372, 386, 9, {"5: 3", {390, 2, 28, 14}, false, true}},
    };
    EXPECT_EQ(labels.keys, expected);
}

TEST(ChartLabels, NoneOnAnEmptyArea) {
    // One zero dimension is enough to drop everything, although the picture still has scale texts
    // and a labelled line.
    for (const Rect area : {Rect{58, 24, 0, 200}, Rect{58, 24, 600, 0}, Rect{}}) {
        const ChartLabels labels = LayOutChartLabels(PictureOn(area, {"40: f32"}), SixPerByte);
        EXPECT_TRUE(labels.texts.empty());
        EXPECT_TRUE(labels.keys.empty());
    }
}

}  // namespace
