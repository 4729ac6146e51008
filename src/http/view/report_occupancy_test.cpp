/*
 * Pins the encoded JSON of the occupancy, efficiency, waste, vessels and berth revenue bodies. The
 * tests fill calc results by hand, pass them through the view functions, encode the record and
 * compare text. Expected keys stand in alphabetical order, the order the encoder writes them in,
 * so a fragment spanning several keys also proves that no other key stands between them. Figures
 * left at their defaults matter as much as the filled ones, since they show which keys turn into
 * null, zero or nothing.
 */
#include "http/view/report_occupancy.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

namespace calc = report::calc;
using money::Cents;

// The part of the encoded record from `key` on, for the body fields after the envelope.
std::string OccFrom(const std::string& json, const std::string& key) {
  // The quotes and the colon keep a key from matching a longer one or a text value. The first hit
  // wins, so a nested key of the same name that comes earlier would be taken instead. The npos
  // check is needed because substr would throw on that position.
  size_t at = json.find("\"" + key + "\":");
  return at == std::string::npos ? std::string() : json.substr(at);
}

TEST(OccupancyView, NotComputableFiguresAreNullAndEmptyTextsAbsent) {
  calc::OccupancyResult r;
  r.variant = "physical";
  r.family = "berth";
  r.totals.unit = "berth_night";
  calc::OccupancyRecord num;
  num.role = "numerator";
  num.resource_id = "b1";
  num.resource_code = "B1";
  num.resource_type = "berth";
  num.allocation_id = "a1";
  num.occupied_units = 3;
  r.records = {num};  // an unknown allocation: empty kind, contract and link
  r.groups = {{"2025-07-01", "2025-07-01", r.totals}};
  std::string json = api::EncodeRecord(OccupancyJSON(r));
  // An equality over the whole tail, so a new key sorted after "family" fails here, while keys
  // sorted before it are not compared. The record has no kind, contract or label key, because
  // those texts are empty.
  EXPECT_EQ(OccFrom(json, "family"),
            R"("family":"berth","filters":{},"groups":[{"key":"2025-07-01","label":"2025-07-01",)"
            R"("totals":{"available_units":0,"closed_units":0,"occupancy_bp":null,"occupied_units":0,)"
            R"("out_of_service_units":0,"released_units":0,"unit":"berth_night"}}],)"
            R"("ignored_filters":[],"notes":[],"page":{"page":0,"page_size":0,"total_records":0},)"
            R"("period":{"from":"","to":""},"records":[{"allocation_id":"a1",)"
            R"("available_units":0,"closed_units":0,"occupied_units":3,"out_of_service_units":0,)"
            R"("ref":{"id":"","type":""},"resource_code":"B1","resource_id":"b1",)"
            R"("resource_type":"berth","role":"numerator"}],"report":"",)"
            R"("today":"","totals":{"available_units":0,"closed_units":0,)"
            R"("occupancy_bp":null,"occupied_units":0,"out_of_service_units":0,"released_units":0,)"
            R"("unit":"berth_night"},"variant":"physical"})");
}

TEST(OccupancyView, EfficiencyWasteVesselsAndRevenueBodies) {
  calc::EfficiencyResult e;
  e.family = "berth";
  e.totals.unit = "cm2_night";
  calc::EfficiencyRecord er;
  er.kind = "owner";
  er.vessel_id = "v";
  er.efficiency_bp = calc::BP::Of(6857);
  e.records = {er};
  std::string ej = api::EncodeRecord(EfficiencyJSON(e));
  // Unset lengths are written as 0, not dropped, whereas the empty contract id below leaves no key
  // at all.
  EXPECT_NE(ej.find(R"("beam_cm":0,"efficiency_bp":6857,"kind":"owner","loa_cm":0,)"),
            std::string::npos)
      << ej;
  EXPECT_EQ(ej.find("contract_id"), std::string::npos);

  calc::WasteResult w;
  w.threshold_bp = 4000;
  calc::WasteRecord wr;
  wr.kind = "transit";
  w.records = {wr};
  std::string wj = api::EncodeRecord(WasteJSON(w));
  // The applied amount was never set, so it is null, while waste_bp is a plain number and shows 0.
  // Of the empty texts, vessel_id stays as "" and vessel_name goes.
  EXPECT_NE(wj.find(R"("applied_cents":null,)"), std::string::npos);
  EXPECT_NE(wj.find(R"("vessel_id":"","waste_bp":0)"), std::string::npos) << wj;
  EXPECT_EQ(wj.find("vessel_name"), std::string::npos);
  EXPECT_NE(wj.find(R"("suggestions":[],"threshold_bp":4000)"), std::string::npos) << wj;
  // Positional values: the kind, three empty lists, then 10 before, 5 after and a gain of 100. The
  // numbers differ so that a swapped field would show.
  w.suggestions = {calc::WasteSuggestion{"move", {}, {}, {}, 10, 5, 100}};
  wj = api::EncodeRecord(WasteJSON(w));
  EXPECT_NE(wj.find(R"("suggestions":[{"allocation_ids":[],"from_berths":[],"gain_cm2_nights":100,)"
                    R"("kind":"move","to_berths":[],"waste_after_bp":5,"waste_before_bp":10}])"),
            std::string::npos)
      << wj;

  calc::VesselsResult v;
  calc::VesselsRecord vr;
  vr.vessel_id = "v1";
  vr.length_band = "lt8";
  vr.ref = calc::Ref{"vessel", "v1", ""};
  v.records = {vr};
  std::string vj = api::EncodeRecord(VesselsReportJSON(v));
  EXPECT_NE(vj.find(R"("length_band":"lt8","loa_cm":0,"name":"","nights":0,)"
                    R"("ref":{"id":"v1","type":"vessel"},"vessel_id":"v1"})"),
            std::string::npos)
      << vj;
  // One record is present, yet the average is null, because the calc result left it unset.
  EXPECT_NE(vj.find(R"("avg_loa_cm":null)"), std::string::npos);

  calc::BerthRevenueResult b;
  b.totals.revenue_per_m = calc::OptCents::Of(Cents(3077));
  std::string bj = api::EncodeRecord(BerthRevenueJSON(b));
  // With no groups or records, the first "totals" is the report's own, and it closes the body.
  // Revenue is 0 beside 3077 per metre: the figures need not agree, as only their transfer is
  // tested.
  EXPECT_EQ(OccFrom(bj, "totals"),
            R"("totals":{"berths":0,"length_cm":0,"revenue_cents":0,"revenue_per_m_cents":3077}})");
  EXPECT_NE(bj.find(R"("groups":[])"), std::string::npos);
  EXPECT_NE(bj.find(R"("records":[])"), std::string::npos);
}

}  // namespace
}  // namespace vorlo::http::view
