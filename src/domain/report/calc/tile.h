// Tile arithmetic for the dashboard and the comparison report: the change of a figure against
// the same period back, and an indicator's series over the period's buckets with the previous
// period's facts mapped onto it. Pure; nothing fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/report/calc/calc.h"
#include "domain/report/calc/result.h"

namespace vorlo::report::calc {

// One bucket of a series: the indicator in the bucket for the current and the previous period,
// and the parts each was formed from.
struct ComparisonPoint {
  Date bucket;  // the day, the Monday of the ISO week or the first of the month
  Opt current;
  Opt previous;
  int64_t current_numerator = 0;
  int64_t current_denominator = 0;
  int64_t previous_numerator = 0;
  int64_t previous_denominator = 0;
  bool has_fraction = false;
  bool operator==(const ComparisonPoint&) const = default;
};

// The change of `current` against `previous`.
struct Change {
  Opt delta;
  BP delta_bp;        // relative to |previous|; not computable when previous is 0
  std::string trend;  // "up", "down", "flat" or "none"
  bool operator==(const Change&) const = default;
};

// Not computable, trend "none", without a previous value, when either value is not computable
// or when the difference leaves 64 bits.
Change Delta(const TileValue& current, const TileValue* previous);

// The series of `key` over the buckets of from..to: current days outside the period are left
// out; previous days are mapped onto the period (MapToCurrent by `years` and `align`) and
// clamped into it, never dropped. A bucket's ratio is the ratio of its sums; an indicator with
// const_den divides every bucket by the whole period's denominators passed in. A bucket whose
// sums leave 64 bits is not computable. The period must not end before it starts.
std::vector<ComparisonPoint> Aligned(std::string_view key, const Daily& current,
                                     const Daily* previous, Date from, int years, Date to,
                                     std::string_view align, std::string_view granularity,
                                     int64_t current_const_den, int64_t previous_const_den);

// One bucket of a tile's series: the current value and, when the tile is compared, the
// previous one.
struct SeriesPoint {
  Date bucket;
  Opt value;
  Opt previous;
  bool operator==(const SeriesPoint&) const = default;
};

// The points of Aligned as a tile shows them; without a previous run every previous value is
// left not computable.
std::vector<SeriesPoint> SeriesOf(const std::vector<ComparisonPoint>& points, bool with_previous);

// One figure of the dashboard.
struct Tile {
  std::string key;
  std::string unit;
  bool available = false;
  std::string reason;  // unavailable tiles only
  TileValue current;
  std::optional<TileValue> previous;  // absent without comparison
  Opt delta;
  BP delta_bp;
  std::string trend;  // "up", "down", "flat" or "none"
  std::vector<SeriesPoint> series;
  std::vector<Breakdown> breakdown;
  bool dims_applied = false;
  std::optional<Drill> drill;
};

struct Dashboard {
  Date from;
  Date to;
  Date prev_from;  // zero when nothing is compared
  Date prev_to;
  Date today;
  std::string compare;      // "previous_year" or "none"
  std::string align;        // "date" or "weekday"
  std::string granularity;  // "day", "week" or "month"
  std::map<std::string, std::string> filters;  // the request's dimension filters
  std::vector<Tile> tiles;                     // the visible tiles in table order
};

// One side of a comparison: its period and the indicator over it.
struct ComparisonPeriod {
  Date from;
  Date to;
  Opt value;
  int64_t numerator = 0;
  int64_t denominator = 0;
  bool has_fraction = false;
};

struct Comparison {
  std::string indicator;
  std::string unit;
  std::string align;
  std::string granularity;
  int64_t years_back = 1;
  std::map<std::string, std::string> filters;  // the indicator's report parameters, no period
  ComparisonPeriod current;
  ComparisonPeriod previous;
  Opt delta;
  BP delta_bp;
  std::vector<ComparisonPoint> series;
};

}  // namespace vorlo::report::calc
