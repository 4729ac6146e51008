/*
 * Checks the encoded storage report with two records that are opposites: one with nothing but its
 * area and footprint, one with vessel, contract, exit day and production. The report is encoded
 * once and searched for whole objects, so the fragments show which keys are present and also which
 * are missing.
 */
#include "http/view/report_storage.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using money::Cents;
using report::calc::BP;
using report::calc::OptCents;

TEST(StorageReportView, SurfacesAlwaysOccupancyNullProductionOnlyWhenShown) {
  report::calc::StorageResult r;
  r.envelope.report = "storage";
  r.envelope.from = r.envelope.to = r.envelope.today = calendar::Parse("2026-06-01");
  report::calc::StorageRecord loose;  // no vessel, no contract, no exit day
  loose.allocation_id = "a1";
  loose.area_id = "s1";
  loose.area_code = "P1";
  loose.map_kind = "yard";
  loose.nights = 1;
  loose.footprint_m2_milli = 50000;
  loose.ref = {"allocation", "a1", ""};
  // Copied once the shared fields are set, so area, map kind, the single night and the footprint
  // of 50000 carry over. The allocation id and the ref have to be replaced afterwards.
  report::calc::StorageRecord stored = loose;
  stored.allocation_id = "a2";
  stored.vessel_id = "v2";
  stored.loa = 1000;
  stored.beam = 400;
  stored.contract_kind = "storage";
  stored.contract_code = "storage/2026/1";
  // Fits the lengths above: 1000 cm by 400 cm is 40 square metres, which over one night makes
  // 40000 thousandths.
  stored.hull_m2_milli = 40000;
  stored.exit_on = calendar::Parse("2026-06-02");
  stored.exit_blocked = true;
  // Set on this record only; in the other one's expected text "nights" is followed directly by
  // "ref", so no production key may appear there.
  stored.production = OptCents::Of(Cents(1200));
  stored.ref = {"contract", "c2", "storage/2026/1"};
  r.records = {loose, stored};
  r.totals.boats = 2;
  r.totals.exits_blocked = 1;
  r.totals.occupancy_bp = BP{};  // nothing available
  // The group copies the totals as they stand, so this has to come after they are filled.
  r.groups = {{"s1", "P1", r.totals}};

  struct Case {
    const char* name;
    std::string want;
  };
  const std::string got = api::EncodeRecord(StorageReportJSON(r));
  const Case cases[] = {
      {"a record without vessel or contract",
       R"({"allocation_id":"a1","area_code":"P1","area_id":"s1","beam_cm":0,"exit_blocked":false,)"
       R"("footprint_m2_nights_milli":50000,"hull_m2_nights_milli":0,"loa_cm":0,)"
       R"("map_kind":"yard","nights":1,"ref":{"id":"a1","type":"allocation"}})"},
      {"a record with all it has",
       R"({"allocation_id":"a2","area_code":"P1","area_id":"s1","beam_cm":400,)"
       R"("contract_code":"storage/2026/1","contract_kind":"storage","exit_blocked":true,)"
       R"("exit_on":"2026-06-02","footprint_m2_nights_milli":50000,)"
       R"("hull_m2_nights_milli":40000,"loa_cm":1000,"map_kind":"yard","nights":1,)"
       R"("production_cents":1200,"ref":{"id":"c2","label":"storage/2026/1","type":"contract"},)"
       R"("vessel_id":"v2"})"},
      {"totals over no surface",
       R"("totals":{"available_m2_nights_milli":0,"boats":2,"exits_blocked":1,)"
       R"("hull_m2_nights_milli":0,"occupancy_bp":null,"occupied_m2_nights_milli":0})"},
      {"a group", R"("groups":[{"key":"s1","label":"P1","totals":{"available_m2_nights_milli":0,)"},
  };
  for (const Case& c : cases) EXPECT_NE(got.find(c.want), std::string::npos) << c.name << "\n" << got;
  // Surfaces leave in square metres, so no key may still name square centimetres.
  EXPECT_EQ(got.find("cm2"), std::string::npos) << got;
}

}  // namespace
}  // namespace vorlo::http::view
