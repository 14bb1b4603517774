// The trend's series: which rows it plots, what it forgets, where the points
// fall on the picture, gaps, and the export.
#include "ui/TrendSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = TrendSeries::Clock;
using Point = TrendSeries::Point;
using namespace std::chrono_literals;

const Clock::time_point kStart{};
// 2026-12-15T16:40:00Z
const TrendSeries::WallClock::time_point kWall{std::chrono::seconds(1797352800)};

}  // namespace

TEST(TrendSeries, PlotsAtMostFourRows) {
    TrendSeries trend;
    for (int key = 0; key < 4; ++key) EXPECT_TRUE(trend.Select(key, "r" + std::to_string(key)));
    EXPECT_FALSE(trend.Select(9, "r9"));
    EXPECT_TRUE(trend.Select(2, "renamed")) << "a plotted row is no fifth one";
    trend.Deselect(1);
    EXPECT_TRUE(trend.Select(9, "r9"));
    EXPECT_FALSE(trend.Selected(1));
    EXPECT_EQ(trend.Count(), 4u);
    trend.Add(5, kStart, kWall, 1.0);  // not plotted: nothing kept
    EXPECT_EQ(trend.ExportCsv(), "time,row,value\n");
}

// The span's start at the left edge, now at the right; the lowest value
// (less a margin) at the bottom, the highest (plus it) at the top.
TEST(TrendSeries, MapsTimeAndValueOntoThePicture) {
    TrendSeries trend;
    trend.Select(40, "40: f32");
    const Rect area{10, 20, 601, 101};  // right edge x 610, bottom edge y 120
    const Clock::time_point now = kStart + 20min;
    trend.Add(40, now - 10min, kWall, 0.0);
    trend.Add(40, now - 5min, kWall, 100.0);
    trend.Add(40, now, kWall, 50.0);
    const TrendSeries::Picture picture = trend.Plot(now, area);
    EXPECT_DOUBLE_EQ(picture.low, -5.0);
    EXPECT_DOUBLE_EQ(picture.high, 105.0);
    ASSERT_EQ(picture.lines.size(), 1u);
    EXPECT_EQ(picture.lines[0].label, "40: f32");
    const std::vector<Point> expected{{10, 115}, {310, 25}, {610, 70}};
    ASSERT_EQ(picture.lines[0].segments.size(), 1u);
    EXPECT_EQ(picture.lines[0].segments[0], expected);
}

TEST(TrendSeries, FlatOrEmptyTrendGetsABand) {
    TrendSeries trend;
    trend.Select(1, "1");
    const Rect area{0, 0, 101, 101};
    EXPECT_DOUBLE_EQ(trend.Plot(kStart, area).low, -1.0);
    trend.Add(1, kStart, kWall, 7.0);
    trend.Add(1, kStart + 1s, kWall, 7.0);
    const TrendSeries::Picture flat = trend.Plot(kStart + 1s, area);
    EXPECT_DOUBLE_EQ(flat.low, 6.0);
    EXPECT_DOUBLE_EQ(flat.high, 8.0);
    EXPECT_EQ(flat.lines[0].segments[0][0].y, 50);
}

TEST(TrendSeries, GapsBreakTheLineAndOldSamplesAreForgotten) {
    TrendSeries trend;
    trend.Select(3, "3");
    trend.Add(3, kStart, kWall, 1.0);
    trend.Add(3, kStart + 1s, kWall, 2.0);
    trend.Add(3, kStart + 2s, kWall, NAN);  // a failed read
    trend.Add(3, kStart + 3s, kWall, INFINITY);
    trend.Add(3, kStart + 4s, kWall, 3.0);
    const TrendSeries::Picture picture = trend.Plot(kStart + 4s, {0, 0, 600, 100});
    ASSERT_EQ(picture.lines[0].segments.size(), 2u);
    EXPECT_EQ(picture.lines[0].segments[0].size(), 2u);
    EXPECT_EQ(picture.lines[0].segments[1].size(), 1u);

    // Ten minutes after the last of them only the newest sample is left.
    trend.Add(3, kStart + 10min + 5s, kWall, 4.0);
    const std::string csv = trend.ExportCsv();
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;
}

TEST(TrendSeries, ExportsEverySampleWithItsTimeAndRow) {
    TrendSeries trend;
    trend.Select(1, "1: u16");
    trend.Select(2, "2: f32, ABCD");
    trend.Add(1, kStart, kWall, 17);
    trend.Add(2, kStart, kWall + 1500ms, -0.25);
    trend.Add(2, kStart + 1s, kWall + 2500ms, NAN);
    EXPECT_EQ(trend.ExportCsv(),
              "time,row,value\n"
              "2026-12-15T16:40:00.000Z,1: u16,17\n"
              "2026-12-15T16:40:01.500Z,\"2: f32, ABCD\",-0.25\n"
              "2026-12-15T16:40:02.500Z,\"2: f32, ABCD\",\n");
}

// A stretch without samples is a gap: a line never joins two runs of reads
// (a poll stopped and started again 26 s later), nor two samples of a run
// further apart than a few of its spacings (and some seconds); samples at
// the run's pace stay one line, a slow line's pace included.
TEST(TrendSeries, StretchWithoutSamplesBreaksTheLine) {
    const struct {
        const char* name;
        std::optional<Clock::duration> spacing;
        std::vector<Clock::duration> at;  // the samples' times; a new run before each 0
        std::vector<size_t> segments;     // the points of each segment
    } cases[] = {
        {"one poll at its pace", 1s, {0s, 1s, 2s, 3s}, {4}},
        {"a poll stopped and started again", 1s, {0s, 1s, 0s, 1s}, {2, 2}},
        {"without a spacing only a run's start breaks", std::nullopt, {0s, 1s, 0s}, {2, 1}},
        {"a poll held up for 26 s", 1s, {0s, 1s, 27s, 28s}, {2, 2}},
        {"late, but within three spacings", 1s, {0s, 1s, 4s}, {3}},
        {"a fast poll's stall too short to show", 100ms, {0s, 100ms, 3s}, {3}},
        {"a fast poll's stall that shows", 100ms, {0s, 100ms, 3200ms}, {2, 1}},
        {"a slow line's pace", 11s, {0s, 11s, 22s, 33s}, {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrendSeries trend;
        trend.Select(1, "1");
        Clock::time_point runStart = kStart;
        Clock::time_point last = kStart;
        for (const Clock::duration at : c.at) {
            if (at == Clock::duration::zero()) {
                // A run some time after the last one, as the window starts it.
                runStart = last + 26s;
                trend.StartRun(c.spacing);
            }
            last = runStart + at;
            trend.Add(1, last, kWall, 5.0 + static_cast<double>(c.at.size()));
        }
        const TrendSeries::Picture picture = trend.Plot(last, {0, 0, 600, 100});
        std::vector<size_t> segments;
        for (const auto& segment : picture.lines[0].segments) segments.push_back(segment.size());
        EXPECT_EQ(segments, c.segments);
    }
}
