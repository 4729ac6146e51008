/*
 * Converts calculated dashboards and comparisons into API records. DashboardJSON writes the period
 * and settings and hands each tile to TileJSON; ComparisonJSON writes both of its periods through
 * ComparisonPeriodJSON. Figures arrive as optional values and are passed on with Ptr, so one that
 * could not be computed stays distinct from 0. The parts of a ratio go through PartOf in tiles,
 * periods and series points alike.
 */
#include "http/view/report_dashboard.h"

#include <utility>

namespace vorlo::http::view {
namespace {

// The parts of a ratio; none for a plain figure.
std::optional<int64_t> PartOf(bool fraction, int64_t v) {
  // The flag decides, not the number: a ratio with numerator 0 yields 0, while a plain figure
  // yields none whatever v holds.
  return fraction ? std::optional<int64_t>(v) : std::nullopt;
}

}  // namespace

api::Tile TileJSON(const report::calc::Tile& t) {
  api::Tile out;
  out.key = t.key;
  out.unit = t.unit;
  out.available = t.available;
  if (!t.reason.empty()) out.reason = t.reason;
  out.value = t.current.value.Ptr();
  out.numerator = PartOf(t.current.has_fraction, t.current.numerator);
  out.denominator = PartOf(t.current.has_fraction, t.current.denominator);
  // The earlier figure is written only for a compared tile. It uses its own ratio flag, so its
  // parts can be absent even when the current figure has them.
  if (t.previous) {
    out.previous =
        api::TileValue{.denominator = PartOf(t.previous->has_fraction, t.previous->denominator),
                       .numerator = PartOf(t.previous->has_fraction, t.previous->numerator),
                       .value = t.previous->value.Ptr()};
  }
  out.delta = t.delta.Ptr();
  out.delta_bp = t.delta_bp.Ptr();
  // The trend is never left empty: a tile without one says "none".
  out.trend = t.trend.empty() ? "none" : t.trend;
  out.series.reserve(t.series.size());
  for (const auto& p : t.series) {
    api::TileSeriesPoint point{.bucket = p.bucket.String(), .value = p.value.Ptr()};
    // Without an earlier figure on the tile, an earlier value held by a point is dropped, so the
    // series and the tile agree on whether there was a comparison.
    if (t.previous) point.previous = p.previous.Ptr();
    out.series.push_back(std::move(point));
  }
  // No entries leaves the breakdown absent, whereas an empty series is still written as an empty
  // list. The entries are gathered in a local list because the member itself is optional.
  if (!t.breakdown.empty()) {
    std::vector<api::TileBreakdown> entries;
    entries.reserve(t.breakdown.size());
    for (const auto& b : t.breakdown) {
      api::TileBreakdown e{.key = b.key, .value = b.value};
      if (!b.label.empty()) e.label = b.label;
      entries.push_back(std::move(e));
    }
    out.breakdown = std::move(entries);
  }
  out.dims_applied = t.dims_applied;
  if (t.drill) out.drill = api::TileDrill{.params = t.drill->params, .report = t.drill->report};
  return out;
}

api::Dashboard DashboardJSON(const report::calc::Dashboard& d) {
  api::Dashboard out;
  out.period = api::ReportPeriod{.from = d.from.String(), .to = d.to.String()};
  // Both ends must be set; with only one of them the earlier period is left out altogether.
  if (!d.prev_from.IsZero() && !d.prev_to.IsZero()) {
    out.previous_period = api::ReportPeriod{.from = d.prev_from.String(), .to = d.prev_to.String()};
  }
  out.today = d.today.String();
  out.compare = api::GetDashboardParamsCompare(d.compare);
  out.align = api::ReportAlign(d.align);
  out.granularity = api::ReportGranularity(d.granularity);
  out.filters = d.filters;
  out.tiles.reserve(d.tiles.size());
  for (const auto& t : d.tiles) out.tiles.push_back(TileJSON(t));
  return out;
}

api::ComparisonPeriodValue ComparisonPeriodJSON(const report::calc::ComparisonPeriod& p) {
  return api::ComparisonPeriodValue{.denominator = PartOf(p.has_fraction, p.denominator),
                                    .from = p.from.String(),
                                    .numerator = PartOf(p.has_fraction, p.numerator),
                                    .to = p.to.String(),
                                    .value = p.value.Ptr()};
}

// Unlike a tile, a comparison writes both periods unconditionally, and a figure missing from
// either is an empty value inside it.
api::ComparisonResult ComparisonJSON(const report::calc::Comparison& c) {
  api::ComparisonResult out;
  out.indicator = c.indicator;
  out.unit = c.unit;
  out.align = api::ReportAlign(c.align);
  out.granularity = api::ReportGranularity(c.granularity);
  out.years_back = c.years_back;
  out.filters = c.filters;
  out.current = ComparisonPeriodJSON(c.current);
  out.previous = ComparisonPeriodJSON(c.previous);
  out.delta = c.delta.Ptr();
  out.delta_bp = c.delta_bp.Ptr();
  out.series.reserve(c.series.size());
  for (const auto& p : c.series) {
    api::ComparisonPoint point{
        .bucket = p.bucket.String(), .current = p.current.Ptr(), .previous = p.previous.Ptr()};
    // One flag governs all four parts of a point, so they appear together or not at all, even when
    // one side has no figure.
    point.current_numerator = PartOf(p.has_fraction, p.current_numerator);
    point.current_denominator = PartOf(p.has_fraction, p.current_denominator);
    point.previous_numerator = PartOf(p.has_fraction, p.previous_numerator);
    point.previous_denominator = PartOf(p.has_fraction, p.previous_denominator);
    out.series.push_back(std::move(point));
  }
  return out;
}

}  // namespace vorlo::http::view
