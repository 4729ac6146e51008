/*
 * Checks the encoded sensors report against text fragments. A table of totals runs over one shared
 * berth record to show how a comparison with no nights is written, and a second part turns that
 * record into a stretch with map, presence and alerts. Figures that do not apply must be missing
 * altogether, never null, and a group must not show the compared figures.
 */
#include <gtest/gtest.h>

#include "http/api/codec.h"
#include "http/view/report.h"

namespace vorlo::http::view {
namespace {

using report::calc::BP;
using report::calc::Opt;
using report::calc::SensorsRecord;
using report::calc::SensorsResult;
using report::calc::SensorsTotals;

// Builds one berth discrepancy on one day, with totals and report groups left empty for the tests
// to fill. It returns by value, so changes made by one case do not reach the next.
SensorsResult OneNight() {
  SensorsResult r;
  r.envelope.report = "sensors";
  r.envelope.from = r.envelope.to = r.envelope.today = calendar::Parse("2026-06-01");
  SensorsRecord rec;
  rec.night = r.envelope.from;
  rec.resource_type = "berth";
  rec.resource_id = "b1";
  rec.resource_code = "A1";
  rec.contractual = "contract";
  rec.physical = "free";
  rec.kind = "absent";
  // The record's own grouping key; the exact record text expected below has no place for it.
  rec.groups = {"g1"};
  rec.ref = {"berth", "b1", "A1"};
  r.records = {rec};
  return r;
}

TEST(SensorsReportView, TotalsRecordsAndGroups) {
  struct Case {
    const char* what;
    SensorsTotals totals;
    std::string want_totals;
  };
  // Totals are given by position: the record count first, then occupied_unexpected, with nights
  // compared and coverage last. A changed field order in the struct would shift these values.
  const Case cases[] = {
      {"nights compared",
       {1, Opt::Of(0), Opt::Of(1), Opt::Of(1), Opt::Of(5), BP::Of(10000)},
       R"("totals":{"absent":1,"coverage_bp":10000,"nights_compared":5,"occupied_unexpected":0,)"
       R"("records":1,"resources_with_discrepancy":1})"},
      // Nothing compared: no coverage at all, neither 0 nor null.
      {"nothing compared",
       {0, Opt::Of(0), Opt::Of(0), Opt::Of(0), Opt::Of(0), BP{}},
       R"("totals":{"absent":0,"nights_compared":0,"occupied_unexpected":0,"records":0,)"
       R"("resources_with_discrepancy":0})"},
  };
  for (const Case& c : cases) {
    // The record stays in the result even for the case whose totals say 0 records, since the view
    // copies the count and does not derive it from the list.
    SensorsResult r = OneNight();
    r.totals = c.totals;
    std::string got = api::EncodeRecord(SensorsReportJSON(r));
    EXPECT_NE(got.find(c.want_totals), std::string::npos) << c.what << ": " << got;
    EXPECT_NE(got.find(R"("view":"discrepancies")"), std::string::npos) << got;
    EXPECT_NE(got.find(R"("groups":[])"), std::string::npos) << got;
    // A berth record: no stretch, no map, no presence; alert_ids written empty; the grouping
    // keys stay inside.
    EXPECT_NE(got.find(R"("records":[{"alert_ids":[],"contractual":"contract","kind":"absent",)"
                       R"("night":"2026-06-01","physical":"free",)"
                       R"("ref":{"id":"b1","label":"A1","type":"berth"},)"
                       R"("resource_code":"A1","resource_id":"b1","resource_type":"berth"}])"),
              std::string::npos)
        << got;
    // An unset figure must drop its key, so the word null may appear nowhere in the output.
    EXPECT_EQ(got.find("null"), std::string::npos) << got;
  }

  // A stretch record with its map and presence; a group never carries the compared figures,
  // even when its totals would hold them.
  SensorsResult r = OneNight();
  // The reference stays valid because the records vector is not resized while it is in use.
  SensorsRecord& rec = r.records[0];
  rec.resource_type = "dynamic_area";
  rec.map_id = "m1";
  rec.map_name = "Darsena";
  // A set zero, which must still be written as "from_cm":0.
  rec.from_cm = 0;
  rec.to_cm = 1200;
  rec.presence = "out";
  rec.alert_ids = {"al-1"};
  r.totals = {1, Opt::Of(0), Opt::Of(1), Opt::Of(1), Opt::Of(5), BP::Of(8000)};
  // The group takes a copy of the totals, so they have to be filled first. They hold 5 nights and
  // a coverage of 8000 to prove that both are dropped from the group.
  r.groups = {{"g1", "g1", r.totals}};
  std::string got = api::EncodeRecord(SensorsReportJSON(r));
  EXPECT_NE(got.find(R"("alert_ids":["al-1"])"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("from_cm":0,"kind":"absent","map_id":"m1","map_name":"Darsena",)"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find(R"("presence":"out")"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("to_cm":1200)"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("groups":[{"key":"g1","label":"g1","totals":{"absent":1,)"
                     R"("occupied_unexpected":0,"records":1,"resources_with_discrepancy":1}}])"),
            std::string::npos)
      << got;
}

}  // namespace
}  // namespace vorlo::http::view
