/*
 * Checks that each key reads the right fields of its totals, what happens when a fraction cannot
 * be computed, and how SeriesOf treats previous values. The main test builds one record per kind
 * of totals and runs a table of keys over them. Records that serve several keys appear in several
 * rows, with different numbers in their fields, so that reading the wrong one fails.
 */
#include "domain/report/calc/tile_value.h"

#include <gtest/gtest.h>

#include <limits>

#include "domain/report/calc/tile.h"

namespace vorlo::report::calc {
namespace {

// The expected result of a ratio: the rounded value together with the parts it came from.
TileValue Frac(int64_t v, int64_t num, int64_t den) {
  return TileValue{Opt::Of(v), num, den, true};
}
// The expected result of a plain figure. Its numerator is 0 even though the amount was passed to
// ValueOf as one.
TileValue Whole(int64_t v) { return TileValue{Opt::Of(v), 0, 0, false}; }

TEST(TileValueOf, EveryKeyReadsItsFieldsOfItsTotals) {
  ProductionTotals production{
      .competence = Cents{900}, .transit_nights = 4, .transit_competence = Cents{1002}};
  // The gross amount differs from the charged one so that mixing them up would show.
  ChargesTotals charges{.gross = Cents{1}, .charged = Cents{700}};
  PaymentsTotals payments{.collected = Cents{650}};
  ReceivablesTotals receivables{.open = Cents{400}, .overdue = Cents{150}};
  OccupancyTotals occupancy{.occupied_units = 10, .available_units = 62};
  EfficiencyTotals efficiency{.vessel_units = 3, .resource_units = 4};
  // 97600 × 100 / 2600 is 3753.8, rounded to 3754.
  BerthRevenueTotals berth{.length = 2600, .revenue = Cents{97600}};
  CustomersTotals customers{.new_customers = 5, .renewal_eligible = 8, .renewal_renewed = 6};
  VesselsTotals vessels{.vessels = 2, .loa_sum = 2201};
  PresencesTotals presences{.arrivals = 7, .departures = 3};
  // An Opt figure is read whatever its flag.
  LostDemandTotals lost{.count = 9, .value = OptCents{Cents{1234}, false}};
  // The available slots are flagged not ok, yet the row below still expects 5 of 20, or 2500.
  RentalTotals rental{.available_slots = Opt{20, false},
                      .rented_slots = Opt::Of(5),
                      .net = OptCents{Cents{8800}, true}};
  StorageTotals storage{.available_m2_milli = 1000, .occupied_m2_milli = 250, .exits_blocked = 2};
  MaintenanceTotals maintenance{.overdue = 3};
  UtilitiesTotals utilities{.pending_value = OptCents{Cents{4500}, true}};
  // A negative margin must come through with its sign, as -300.
  YardTotals yard{.records = 11, .hours_milli = 7500, .margin = OptCents{Cents{-300}, true}};
  struct Case {
    const char* key;
    TileTotals totals;
    TileValue want;
  };
  const Case cases[] = {
      {"production", production, Whole(900)},
      {"transit_avg_night", production, Frac(250, 1002, 4)},  // 250.5 half to even
      {"charged", charges, Whole(700)},
      {"collected", payments, Whole(650)},
      {"receivables_open", receivables, Whole(400)},
      {"receivables_overdue", receivables, Whole(150)},
      {"occupancy", occupancy, Frac(1613, 10, 62)},
      {"efficiency", efficiency, Frac(7500, 3, 4)},
      {"berth_revenue_per_m", berth, Frac(3754, 97600, 2600)},
      {"new_customers", customers, Whole(5)},
      {"renewal_rate", customers, Frac(7500, 6, 8)},
      {"vessels_hosted", vessels, Whole(2)},
      {"vessels_avg_loa", vessels, Frac(1100, 2201, 2)},  // 1100.5 half to even
      {"arrivals", presences, Whole(7)},
      {"departures", presences, Whole(3)},
      {"lost_demand_count", lost, Whole(9)},
      {"lost_demand_value", lost, Whole(1234)},
      {"rental_utilisation", rental, Frac(2500, 5, 20)},
      {"rental_revenue", rental, Whole(8800)},
      {"storage_occupancy", storage, Frac(2500, 250, 1000)},
      {"storage_exits_blocked", storage, Whole(2)},
      {"maintenance_overdue", maintenance, Whole(3)},
      {"utility_unbilled", utilities, Whole(4500)},
      {"yard_open_orders", yard, Whole(11)},
      {"yard_hours", yard, Whole(7500)},
      {"yard_margin", yard, Whole(-300)},
      // Another key on a shared record reads its default fields.
      {"something_else", customers, Whole(5)},
      // No totals give the zero value.
      {"production", TileTotals{}, TileValue{}},
  };
  // The key is printed on failure, since the rows otherwise look alike in the output.
  for (const Case& c : cases) EXPECT_EQ(TileValueOf(c.key, c.totals), c.want) << c.key;
}

TEST(TileValueOf, FractionOverNothingOrPast64BitsIsNotComputable) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // 0 of 0 has no value, but the result is still marked as a fraction, so a caller can tell a
  // ratio without a base from the zero value given for missing totals.
  EXPECT_EQ(TileValueOf("occupancy", OccupancyTotals{.occupied_units = 0, .available_units = 0}),
            (TileValue{Opt{}, 0, 0, true}));
  // The ratio is scaled by 10000, so the maximum over 1 no longer fits in 64 bits even though both
  // parts do.
  TileValue huge =
      TileValueOf("occupancy", OccupancyTotals{.occupied_units = kMax, .available_units = 1});
  EXPECT_FALSE(huge.value.ok);
  // The parts survive when the value does not; here they fit, unlike a bucket sum in Aligned that
  // is itself too large.
  EXPECT_EQ(huge.numerator, kMax);
}

TEST(TileSeriesOf, KeepsThePreviousValueOnlyWithAPreviousRun) {
  const Date day = calendar::Date::FromCivil(2025, 3, 1);
  // The first point's previous value is a computed 0, which differs from a missing one, so the
  // second expectation below proves that it was removed and not merely zero.
  std::vector<ComparisonPoint> points{
      {.bucket = day, .current = Opt::Of(5000), .previous = Opt::Of(0), .has_fraction = true},
      {.bucket = day.AddDays(1), .current = Opt{}}};
  EXPECT_EQ(SeriesOf(points, true), (std::vector<SeriesPoint>{{day, Opt::Of(5000), Opt::Of(0)},
                                                              {day.AddDays(1), Opt{}, Opt{}}}));
  // Without a previous run the computed 0 is replaced by an empty value; buckets and current
  // values are unchanged.
  EXPECT_EQ(SeriesOf(points, false), (std::vector<SeriesPoint>{{day, Opt::Of(5000), Opt{}},
                                                               {day.AddDays(1), Opt{}, Opt{}}}));
}

}  // namespace
}  // namespace vorlo::report::calc
