/*
 * Checks the exact JSON of the dashboard and comparison views. Each test builds a calculated
 * result by hand, converts it and encodes the record, then compares the whole text. That pins
 * which keys are absent, which are null and the order they come in, so adding or renaming a member
 * breaks these tests.
 */
#include "http/view/report_dashboard.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

namespace rc = report::calc;

TEST(DashboardView, PresenceOfEveryOptionalMember) {
  const calendar::Date day = calendar::Parse("2027-03-01");
  // The earlier period is left at zero dates, so previous_period must not appear in the output.
  rc::Dashboard d{.from = day,
                  .to = day,
                  .today = day,
                  .compare = "none",
                  .align = "date",
                  .granularity = "day"};
  // Mixes the cases in one tile. The current figure is a ratio with no value, so value is null
  // while both parts are written as 0. The earlier figure is a plain 5 and carries no parts. No
  // delta_bp is given, so that key is missing. The first point lacks only its earlier value, which
  // is left out; the second lacks its current one, which becomes null. The breakdown label is
  // empty and disappears.
  rc::Tile compared{.key = "occupancy",
                    .unit = "bp",
                    .available = true,
                    .current = {rc::Opt{}, 0, 0, true},
                    .previous = rc::TileValue{rc::Opt::Of(5), 0, 0, false},
                    .delta = rc::Opt::Of(-5),
                    .trend = "down",
                    .series = {{day, rc::Opt::Of(1), rc::Opt{}}, {day, rc::Opt{}, rc::Opt::Of(2)}},
                    .breakdown = {{"flag:none", "", 3}},
                    .dims_applied = true,
                    .drill = rc::Drill{.report = "occupancy"}};
  // A tile with almost nothing set: the series is an empty list, the trend falls back to "none",
  // and the breakdown, delta and drill keys are missing.
  rc::Tile unavailable{.key = "later", .unit = "count", .reason = "not_configured"};
  d.tiles = {compared, unavailable};
  EXPECT_EQ(
      api::EncodeRecord(DashboardJSON(d)),
      R"({"align":"date","compare":"none","filters":{},"granularity":"day",)"
      R"("period":{"from":"2027-03-01","to":"2027-03-01"},"tiles":[)"
      R"({"available":true,"breakdown":[{"key":"flag:none","value":3}],"delta":-5,)"
      R"("denominator":0,"dims_applied":true,"drill":{"params":{},"report":"occupancy"},)"
      R"("key":"occupancy","numerator":0,"previous":{"value":5},"series":[)"
      R"({"bucket":"2027-03-01","value":1},{"bucket":"2027-03-01","previous":2,"value":null}],)"
      R"("trend":"down","unit":"bp","value":null},)"
      R"({"available":false,"dims_applied":false,"key":"later","reason":"not_configured",)"
      R"("series":[],"trend":"none","unit":"count","value":null}],"today":"2027-03-01"})");
}

TEST(ComparisonView, NullFiguresAndPartsOnlyForRatios) {
  const calendar::Date day = calendar::Parse("2027-03-01");
  // An earlier value of 0 must be written as 0, not dropped. Neither delta is set, and here both
  // come out as null, while a tile leaves them out.
  rc::Comparison c{.indicator = "arrivals",
                   .unit = "count",
                   .align = "weekday",
                   .granularity = "week",
                   .years_back = 2,
                   .current = {day, day, rc::Opt::Of(3), 0, 0, false},
                   .previous = {day, day, rc::Opt::Of(0), 0, 0, false}};
  // The first point is plain and shows no parts. The second is a ratio without figures, so both
  // values are null and its four parts are 0.
  c.series = {rc::ComparisonPoint{.bucket = day, .current = rc::Opt::Of(3)},
              rc::ComparisonPoint{.bucket = day, .has_fraction = true}};
  EXPECT_EQ(
      api::EncodeRecord(ComparisonJSON(c)),
      R"({"align":"weekday","current":{"from":"2027-03-01","to":"2027-03-01","value":3},)"
      R"("delta":null,"delta_bp":null,"filters":{},"granularity":"week",)"
      R"("indicator":"arrivals","previous":{"from":"2027-03-01","to":"2027-03-01","value":0},)"
      R"("series":[{"bucket":"2027-03-01","current":3,"previous":null},)"
      R"({"bucket":"2027-03-01","current":null,"current_denominator":0,)"
      R"("current_numerator":0,"previous":null,"previous_denominator":0,)"
      R"("previous_numerator":0}],"unit":"count","years_back":2})");
}

}  // namespace
}  // namespace vorlo::http::view
