/*
 * Checks the JSON written for the lost demand, customers, production, accruals and presences
 * reports. Each test builds a calculation result by hand, converts it with the view function,
 * encodes it and parses the text back, so the assertions read the keys a client would receive.
 * Most checks turn on the difference between a key that is missing, a key that holds null and a
 * key that holds an empty string. Fields a test leaves unset keep their defaults, and those
 * defaults are often the case under test.
 */
#include "http/view/report_demand.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

namespace calc = report::calc;
using money::Cents;
using nlohmann::json;

// Goes through the real encoder instead of inspecting the record struct, because whether an empty
// field becomes null or loses its key only shows in the encoded text. Takes any record type that
// EncodeRecord accepts.
json DemandEncoded(const auto& record) { return json::parse(api::EncodeRecord(record)); }

TEST(DemandView, CustomersRecordsCarryOnlyTheirSectionKeys) {
  calc::CustomersResult r;
  calc::CustomersRecord c;
  c.section = "customers";
  c.customer_id = "c1";
  c.seniority_band = "0";
  c.acquisition_channel = "desk";
  c.value = Cents(30000);
  c.renewed = 1;                                     // never written for this section
  c.last_night = calendar::Parse("2026-06-30");      // nor this
  c.ref = calc::Ref{"customer", "c1", ""};
  // The copy keeps the seniority band, channel and value set above, so the renewals record holds
  // data that belongs to the other section. The conversion has to drop it by section, not because
  // it is empty.
  calc::CustomersRecord n = c;
  n.section = "renewals";
  n.contract_id = "k1";
  n.term = "annual";
  r.records = {c, n};
  // The group reuses the default totals; only its key and label matter here.
  r.groups = {{"0", "0", r.totals}};
  json j = DemandEncoded(CustomersJSON(r));
  const json& cust = j["records"][0];
  const json& ren = j["records"][1];
  // These keys must appear on the customers record and be missing from the renewals one; the next
  // loop checks the reverse for the renewals keys.
  for (const char* k : {"seniority_years", "new", "value_cents", "arrears_cents", "contracts",
                        "seniority_band", "acquisition_channel"}) {
    EXPECT_TRUE(cust.contains(k)) << k;
    EXPECT_FALSE(ren.contains(k)) << k;
  }
  for (const char* k : {"renewed", "contract_id", "term", "last_night"}) {
    EXPECT_TRUE(ren.contains(k)) << k;
    EXPECT_FALSE(cust.contains(k)) << k;
  }
  EXPECT_FALSE(cust.contains("first_contract_on"));  // zero date: absent
  EXPECT_FALSE(cust.contains("customer_name"));
  EXPECT_EQ(cust["seniority_band"], "y0");
  EXPECT_EQ(cust["value_cents"], 30000);
  EXPECT_EQ(ren["renewed"], 1);
  EXPECT_EQ(ren["last_night"], "2026-06-30");
  EXPECT_TRUE(j["totals"]["renewal_rate_bp"].is_null());
  EXPECT_EQ(j["groups"][0]["key"], "0");  // group keys keep the calculation's text

  // Pairs a band of the calculation with the text expected from the API. Bands starting with a
  // digit gain a "y", while "ge10" passes unchanged.
  struct Band {
    const char* calc;
    const char* api;
  };
  for (const Band& b : std::vector<Band>{
           {"0", "y0"}, {"1_2", "y1_2"}, {"3_4", "y3_4"}, {"5_9", "y5_9"}, {"ge10", "ge10"}}) {
    EXPECT_EQ(SeniorityBandJSON(b.calc), b.api);
  }
}

TEST(DemandView, LostDemandAndProductionNullsAndDates) {
  calc::LostDemandResult l;
  // Value, priced category, term and arrival stay unset, so one record covers a null figure,
  // missing texts and a zero date.
  calc::LostDemandRecord q;
  q.inquiry_id = "q1";
  q.outcome = "lost";
  q.purpose = "transit";
  q.channel = "desk";
  q.source = "phone";
  q.length_band = "lt8";
  l.records = {q};
  json lj = DemandEncoded(LostDemandJSON(l));
  EXPECT_TRUE(lj["records"][0]["value_cents"].is_null());
  EXPECT_FALSE(lj["records"][0].contains("priced_category"));
  EXPECT_FALSE(lj["records"][0].contains("term"));
  EXPECT_EQ(lj["records"][0]["arrival"], "");  // a zero date writes the empty string
  EXPECT_TRUE(lj["totals"]["value_cents"].is_null());
  EXPECT_TRUE(lj["groups"].is_array());

  calc::ProductionResult p;
  // An optional figure has to be wrapped with Of to count as computed; competence below is a plain
  // amount and needs no wrapping.
  p.totals.transit_avg_night = calc::OptCents::Of(Cents(10000));
  p.totals.competence = Cents(80000);
  json pj = DemandEncoded(ProductionJSON(p));
  EXPECT_EQ(pj["totals"]["transit_avg_night_cents"], 10000);
  EXPECT_EQ(pj["totals"]["competence_cents"], 80000);
  EXPECT_TRUE(pj["records"].is_array());
  EXPECT_TRUE(pj["records"].empty());
}

TEST(DemandView, AccrualsRecordsCarryTheirSectionKeys) {
  calc::AccrualsResult r;
  calc::AccrualsRecord comp;
  comp.section = "competence";
  comp.charge_id = "ch";
  comp.line_seq = 1;
  comp.competence_net = Cents(15000);
  // Copied so that the deferral record still holds the competence amount of 15000, which its
  // section must not write.
  calc::AccrualsRecord def = comp;
  def.section = "deferral";
  calc::AccrualsRecord acc;
  acc.section = "accrual";
  acc.contract_id = "k";
  acc.accrual = Cents(155);
  r.records = {comp, def, acc};
  r.totals.closing_date = calendar::Parse("2026-03-10");
  json j = DemandEncoded(AccrualsJSON(r));
  // One expectation per record: its index in the records array, the keys it must have and the keys
  // it must lack.
  struct Case {
    size_t at;
    std::vector<const char*> has, lacks;
  };
  for (const Case& c : std::vector<Case>{
           {0, {"competence_net_cents", "competence_gross_cents", "line_seq", "amount_net_cents"},
            {"deferral_net_cents", "accrual_cents", "matured_cents"}},
           {1, {"deferral_net_cents", "deferral_gross_cents", "line_seq"},
            {"competence_net_cents", "accrual_cents"}},
           {2, {"accrual_cents", "matured_cents", "charged_cents"},
            {"line_seq", "amount_net_cents", "competence_net_cents", "deferral_net_cents"}}}) {
    const json& rec = j["records"][c.at];
    for (const char* k : c.has) EXPECT_TRUE(rec.contains(k)) << c.at << " " << k;
    for (const char* k : c.lacks) EXPECT_FALSE(rec.contains(k)) << c.at << " " << k;
    EXPECT_EQ(rec["date"], "");  // a zero date writes the empty string
    EXPECT_FALSE(rec.contains("service_from"));
  }
  EXPECT_EQ(j["totals"]["closing_date"], "2026-03-10");
}

TEST(DemandView, PresencesHiddenCreditAndSectionKeys) {
  calc::PresencesResult r;
  calc::PresencesRecord rel;
  rel.section = "releases";
  rel.release_id = "r1";
  rel.released_nights = 10;
  calc::PresencesRecord mov;
  mov.section = "movements";
  mov.event = "arrived";
  mov.night = calendar::Parse("2026-07-01");
  calc::PresencesRecord abs;
  abs.section = "absences";
  abs.absence_nights = 1;
  r.records = {rel, mov, abs};
  r.groups = {{"2026-07-01", "2026-07-01", r.totals}};
  json j = DemandEncoded(PresencesReportJSON(r));
  EXPECT_FALSE(j["records"][0].contains("credit_cents"));
  EXPECT_FALSE(j["records"][0].contains("revenue_cents"));
  EXPECT_EQ(j["records"][0]["released_nights"], 10);
  EXPECT_FALSE(j["records"][0].contains("absence_nights"));
  EXPECT_EQ(j["records"][1]["night"], "2026-07-01");
  EXPECT_FALSE(j["records"][1].contains("released_nights"));
  EXPECT_EQ(j["records"][2]["absence_nights"], 1);
  EXPECT_FALSE(j["records"][2].contains("event"));
  // Withheld money has to be null in the overall totals and in the group totals alike, so both go
  // through the same checks.
  for (const json* t : {&j["totals"], &j["groups"][0]["totals"]}) {
    EXPECT_TRUE((*t)["release_credit_cents"].is_null());
    EXPECT_TRUE((*t)["release_revenue_cents"].is_null());
  }
  // The parsed JSON is a snapshot, so the result is converted and encoded again after the change.
  // With a credit of 5000 set, the key missing from the same release above now appears.
  r.records[0].credit = calc::OptCents::Of(Cents(5000));
  EXPECT_EQ(DemandEncoded(PresencesReportJSON(r))["records"][0]["credit_cents"], 5000);
}

}  // namespace
}  // namespace vorlo::http::view
