/*
 * Keeps timed samples for a limited number of selected rows and turns them into plot geometry or
 * CSV text. Select makes a row, StartRun marks that the next sample of each row begins a new
 * segment, and Add appends samples while dropping old ones; Plot and ExportCsv only read. Each
 * sample carries two times: `at` decides order, age and plot position, `wall` serves the export
 * alone. A value that is not finite is stored as NAN, which breaks the line in the plot and leaves
 * the field empty in the CSV.
 */
#include "ui/TrendSeries.h"

#include "operations/CsvText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// What a flat line gets above and below it, and the margin of a band.
constexpr double kFlatBand = 1.0;
constexpr double kMargin = 0.05;

// "2026-12-15T16:40:00.123Z": UTC, so that the export needs no time zone of
// the system (civil date from days since 1970, as the proleptic Gregorian
// calendar counts them).
std::string UtcText(TrendSeries::WallClock::time_point wall) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(wall.time_since_epoch()).count();
    // The second remainder keeps this non-negative before 1970: at -1 ms it is 86399999, and the
    // day becomes -1.
    const int64_t msOfDay = ((ms % 86400000) + 86400000) % 86400000;
    int64_t days = (ms - msOfDay) / 86400000;
    // Days now count from 1 March of year 0, which puts the leap day at the end of a counted year.
    days += 719468;
    // An era is 400 years, 146097 days. The subtraction makes the division round down for negative
    // days too.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0. For 1 January 1970 dayOfYear is 306, so monthIndex is 10, the
    // day 1 and the month 1, and the year steps from 1969 to 1970 below.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[40];
    std::snprintf(
        text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
        static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
        static_cast<long long>(msOfDay / 3600000), static_cast<long long>(msOfDay / 60000 % 60),
        static_cast<long long>(msOfDay / 1000 % 60), static_cast<long long>(msOfDay % 1000));
    return text;
}

// Without a precision, to_chars writes the shortest text that reads back as the same value, with
// '.' in any locale.
std::string NumberText(double value) {
    if (std::isnan(value)) return "";
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace

// A key already selected keeps its samples and place and only takes the new label, even when the
// table is full.
bool TrendSeries::Select(int key, const std::string& label) {
    for (Row& row : rows_) {
        if (row.key == key) {
            row.label = label;
            return true;
        }
    }
    if (rows_.size() >= kTrendRows) return false;
    rows_.push_back({key, label, {}});
    return true;
}

// The row's samples go with it, and the rows after it move up one place.
void TrendSeries::Deselect(int key) {
    std::erase_if(rows_, [key](const Row& row) { return row.key == key; });
}

bool TrendSeries::Selected(int key) const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [key](const Row& row) { return row.key == key; });
}

// Without a spacing, Add does no lateness test. The mark stays on a row until its next sample,
// however late that comes.
void TrendSeries::StartRun(std::optional<Clock::duration> spacing) {
    spacing_ = spacing;
    for (Row& row : rows_) row.runStarted = true;
}

void TrendSeries::Add(int key, Clock::time_point at, WallClock::time_point wall, double value) {
    const Clock::time_point oldest = at - kTrendSpan;
    for (Row& row : rows_) {
        if (row.key != key) continue;
        // Samples come in time order: the old ones are at the front.
        const auto kept = std::find_if(row.samples.begin(), row.samples.end(),
                                       [oldest](const Sample& s) { return s.at >= oldest; });
        // Only the row being added to is pruned, so other rows may hold older samples and Plot
        // tests the age again. If this empties the row, `late` is false, but Plot opens a segment
        // at a row's first drawn sample anyway.
        row.samples.erase(row.samples.begin(), kept);
        // Nothing was read in between: a line across would show values
        // nobody saw.
        const bool late =
            spacing_ && !row.samples.empty() &&
            at - row.samples.back().at >
                std::max<Clock::duration>(kTrendBreakSpacings * *spacing_, kTrendShortestBreak);
        row.samples.push_back(
            {at, wall, std::isfinite(value) ? value : NAN, row.runStarted || late});
        // The mark may be spent on a NAN sample; the break still shows, because Plot opens a new
        // segment after a NAN.
        row.runStarted = false;
    }
}

namespace {

// Six significant digits with '.' whatever the locale: "21.5", "1e+06".
std::string LabelText(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value,
                                            std::chars_format::general, 6);
    return error == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace

// Works in two passes: the first finds one value range shared by all rows, the second maps each
// sample into `area` with it.
TrendSeries::Picture TrendSeries::Plot(Clock::time_point now, const Rect& area) const {
    Picture picture;
    const Clock::time_point start = now - kTrendSpan;
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const Row& row : rows_) {
        for (const Sample& s : row.samples) {
            if (s.at < start || s.at > now || std::isnan(s.value)) continue;
            low = std::min(low, s.value);
            high = std::max(high, s.value);
        }
    }
    // The infinities are still crossed when no sample counted, and the range becomes -1 to 1.
    if (low > high) {
        low = -kFlatBand;
        high = kFlatBand;
    } else if (low == high) {
        // A flat line at 20 gets the range 19 to 21 and runs through the middle.
        low -= kFlatBand;
        high += kFlatBand;
    } else {
        // Values from 10 to 30 get a margin of 1 on each side, so the range is 9 to 31.
        const double margin = (high - low) * kMargin;
        low -= margin;
        high += margin;
    }
    picture.low = low;
    picture.high = high;
    picture.lowText = LabelText(low);
    picture.highText = LabelText(high);
    picture.area = area;

    const double span = std::chrono::duration<double>(kTrendSpan).count();
    // The last pixel inside the area: x 0 and width 101 give 0 to 100. The max keeps an empty area
    // from reaching left of its origin.
    const int right = area.x + std::max(area.width - 1, 0);
    const int bottom = area.y + std::max(area.height - 1, 0);
    for (const Row& row : rows_) {
        Line line{row.key, row.label, {}};
        bool open = false;  // the last segment goes on
        for (const Sample& s : row.samples) {
            if (s.at < start || s.at > now) continue;
            if (std::isnan(s.value)) {
                open = false;
                continue;
            }
            const double t = std::chrono::duration<double>(s.at - start).count() / span;
            const double v = (s.value - low) / (high - low);
            // Pixel rows grow downwards, so the height is taken off `bottom`: `low` lands there
            // and `high` on area.y.
            const Point point{area.x + static_cast<int>(std::lround(t * (right - area.x))),
                              bottom - static_cast<int>(std::lround(v * (bottom - area.y)))};
            if (!open || s.startsSegment) line.segments.emplace_back();
            line.segments.back().push_back(point);
            open = true;
        }
        // A row with nothing to draw still adds a line without segments, so lines match the rows
        // in number and order.
        picture.lines.push_back(std::move(line));
    }
    return picture;
}

// Writes every stored sample, including those too old for the plot, row after row and not merged
// by time.
std::string TrendSeries::ExportCsv() const {
    std::string csv = "time,row,value\n";
    for (const Row& row : rows_) {
        for (const Sample& s : row.samples)
            csv += UtcText(s.wall) + ',' + CsvField(row.label) + ',' + NumberText(s.value) + '\n';
    }
    return csv;
}

// Places count from 1 in order of selection; 0 means the key is not selected.
int TrendSeries::Place(int key) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].key == key) return static_cast<int>(i) + 1;
    }
    return 0;
}

std::vector<int> TrendSeries::Keys() const {
    std::vector<int> keys;
    for (const Row& row : rows_) keys.push_back(row.key);
    return keys;
}

std::string TrendSeries::Label(int key) const {
    for (const Row& row : rows_) {
        if (row.key == key) return row.label;
    }
    return {};
}
