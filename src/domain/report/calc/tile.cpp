/*
 * Measures how a figure changed against an earlier one, and spreads the daily facts of two periods
 * over one set of buckets. Aligned first adds numerators and denominators per bucket in 128 bits,
 * then Fill turns the sums into a value, so a ratio comes from sums and is not an average of daily
 * ratios. SeriesOf reduces the finished points to what a tile shows. No state is kept between
 * calls.
 */
#include "domain/report/calc/tile.h"

#include <limits>
#include <map>

#include "domain/report/align/align.h"

namespace vorlo::report::calc {
namespace {

using Wide = __int128;

bool Fits(Wide v) {
  return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

// A bucket's sums, wide enough for any number of 64-bit facts a period can hold.
struct Sums {
  Wide num = 0, den = 0;
};

struct Bucketed {
  Sums current, previous;
};

// The indicator over the sums: not computable when a sum does not fit in 64 bits.
void Fill(const Indicator& ind, const Sums& s, std::optional<int64_t> const_den, Opt& value,
          int64_t& num, int64_t& den) {
  const Wide d = const_den ? Wide{*const_den} : s.den;
  // Returning here leaves the caller's defaults in place: no value and both parts 0.
  if (!Fits(s.num) || !Fits(d)) return;
  num = static_cast<int64_t>(s.num);
  den = static_cast<int64_t>(d);
  value = ValueOf(ind, num, den).value;
}

}  // namespace

Change Delta(const TileValue& current, const TileValue* previous) {
  Change out{.trend = "none"};
  if (previous == nullptr || !current.value.ok || !previous->value.ok) return out;
  // Widening the first operand makes the subtraction 128-bit, so INT64_MAX - (-1) reaches the
  // range check instead of overflowing.
  const Wide d = Wide{current.value.value} - previous->value.value;
  if (!Fits(d)) return out;
  const int64_t diff = static_cast<int64_t>(d);
  out.delta = Opt::Of(diff);
  const int64_t prev = previous->value.value;
  BP bp = Scaled(diff, prev, 10000);
  // From -200 to -100 the difference is 100 and the scaled ratio -5000; flipping it to 5000 keeps
  // a rise positive. INT64_MIN has no positive counterpart, so it becomes not computable.
  if (bp.ok && prev < 0) {
    // Relative to the magnitude of the previous value.
    bp = bp.value == std::numeric_limits<int64_t>::min() ? BP{} : BP::Of(-bp.value);
  }
  out.delta_bp = bp;
  out.trend = diff > 0 ? "up" : diff < 0 ? "down" : "flat";
  return out;
}

std::vector<ComparisonPoint> Aligned(std::string_view key, const Daily& current,
                                     const Daily* previous, Date from, int years, Date to,
                                     std::string_view align, std::string_view granularity,
                                     int64_t current_const_den, int64_t previous_const_den) {
  const Indicator ind = IndicatorOf(key);
  std::map<Date, Bucketed> buckets;
  // Creates an empty entry for each bucket, so one without facts still yields a point; the map's
  // order puts the output in date order.
  for (Date b : align::Buckets(from, to, granularity)) buckets[b];
  auto add = [](Sums& s, const Fact& f) {
    s.num += f.num;
    s.den += f.den;
  };
  for (const auto& [day, fact] : current) {
    // Tested on the day, not the bucket: a week can begin before `from`, and its earlier days must
    // not count.
    if (!InPeriod(day, from, to)) continue;
    add(buckets[align::Bucket(day, granularity)].current, fact);
  }
  if (previous != nullptr) {
    for (const auto& [day, fact] : *previous) {
      // Clamping comes before bucketing, so a day mapped outside the period joins an edge bucket
      // and creates none beyond it.
      const Date mapped = align::Clamp(align::MapToCurrent(day, years, align), from, to);
      add(buckets[align::Bucket(mapped, granularity)].previous, fact);
    }
  }
  std::vector<ComparisonPoint> out;
  out.reserve(buckets.size());
  for (const auto& [start, b] : buckets) {
    ComparisonPoint p{.bucket = start, .has_fraction = ind.fraction};
    Fill(ind, b.current, ind.const_den ? std::optional(current_const_den) : std::nullopt,
         p.current, p.current_numerator, p.current_denominator);
    Fill(ind, b.previous, ind.const_den ? std::optional(previous_const_den) : std::nullopt,
         p.previous, p.previous_numerator, p.previous_denominator);
    out.push_back(p);
  }
  return out;
}

std::vector<SeriesPoint> SeriesOf(const std::vector<ComparisonPoint>& points, bool with_previous) {
  std::vector<SeriesPoint> out;
  out.reserve(points.size());
  for (const ComparisonPoint& p : points) {
    out.push_back(SeriesPoint{p.bucket, p.current, with_previous ? p.previous : Opt{}});
  }
  return out;
}

}  // namespace vorlo::report::calc
