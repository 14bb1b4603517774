// TrendSeries: the trend of the register window, as data both toolkits draw.
//
// Up to four rows of the register table are plotted at once (Select), each
// under its label ("40: f32"). Every poll adds a sample per plotted row
// (Add); a value that is no number (a failed read, NaN) is a gap in its
// line. So is a stretch without samples: a line never joins two runs of
// reads (StartRun: a poll stopped and started again later, a single read),
// nor two samples of one run further apart than kTrendBreakSpacings times
// the run's spacing and kTrendShortestBreak (a poll held up, a dialog
// waiting for the user). Samples older than the span (ten minutes) are
// forgotten as new ones come. Plot maps what is kept onto a rectangle of pixels: time runs from
// the span's start at the left edge to now at the right, values from the
// lowest to the highest of the kept samples (with a margin; a flat line gets
// a band of ±1 around it) from the bottom edge to the top, and each line is
// a list of segments of points the toolkit joins. The samples go out as CSV
// (ExportCsv): one line per sample, its wall-clock time, the row's label
// and the value.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/Layout.h"

inline constexpr size_t kTrendRows = 4;
inline constexpr std::chrono::minutes kTrendSpan{10};
// How many of a run's spacings two samples in a row may lie apart and
// still be joined, and the shortest stretch that breaks a line whatever the
// spacing: on ten minutes across some 900 pixels, 3 s are about four.
inline constexpr int kTrendBreakSpacings = 3;
inline constexpr std::chrono::seconds kTrendShortestBreak{3};

class TrendSeries {
public:
    using Clock = std::chrono::steady_clock;
    using WallClock = std::chrono::system_clock;

    struct Point {
        int x = 0;
        int y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Line {
        int key = 0;
        std::string label;
        std::vector<std::vector<Point>> segments;  // broken where a sample was a gap
    };
    struct Picture {
        double low = 0;           // the value at the bottom edge
        double high = 0;          // the value at the top edge
        std::string lowText;      // the two as the chart labels them ("%g")
        std::string highText;
        Rect area;                // where the lines are drawn
        std::vector<Line> lines;  // in the order the rows were selected
    };

    // Plots the row `key` under `label`. False, changing nothing, when four
    // rows are plotted already; a row plotted already keeps its samples and
    // takes the new label.
    bool Select(int key, const std::string& label);
    // Stops plotting the row and forgets its samples.
    void Deselect(int key);
    bool Selected(int key) const;
    // The rows plotted, in the order selected, and the label of one ("" for
    // a row not plotted).
    std::vector<int> Keys() const;
    std::string Label(int key) const;
    // The row's place on the chart, 1 to 4 in the order selected; 0 when it
    // is not plotted.
    int Place(int key) const;
    size_t Count() const { return rows_.size(); }

    // A new run of reads begins: the next sample of every row starts a new
    // segment. `spacing` is the longest the run's reads lie apart when all
    // goes well (the poll interval, or more where the line is slower); two
    // samples of the run further apart than kTrendBreakSpacings times that
    // are not joined either, nor any two more than kTrendShortestBreak
    // apart. Without a spacing (a single read) only the run's start breaks
    // the line.
    void StartRun(std::optional<Clock::duration> spacing);

    // A sample of the row `key` taken at `at` (`wall` for the export); does
    // nothing for a row that is not plotted. Forgets what is older than the
    // span before `at`.
    void Add(int key, Clock::time_point at, WallClock::time_point wall, double value);

    // The lines on `area` (its pixels, y growing downwards) at `now`.
    Picture Plot(Clock::time_point now, const Rect& area) const;

    // "time,row,value" and a line per sample, oldest first, row after row in
    // the order they were selected; the time in UTC as
    // "2026-12-15T16:40:00.123Z", a gap as an empty value.
    std::string ExportCsv() const;

private:
    struct Sample {
        Clock::time_point at;
        WallClock::time_point wall;
        double value;
        bool startsSegment = false;  // not joined to the sample before it
    };
    struct Row {
        int key;
        std::string label;
        std::vector<Sample> samples;  // oldest first
        bool runStarted = false;      // the next sample is the first of a run
    };

    std::vector<Row> rows_;
    std::optional<Clock::duration> spacing_;  // the current run's
};
