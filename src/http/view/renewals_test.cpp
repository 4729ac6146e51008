/*
 * Tests the renewal conversions through their encoded JSON, because the difference between an
 * absent member and an empty one shows up there. Helpers build a sample contract and parse the
 * encoded record into a tree the tests can query. One test covers proposals with and without their
 * loaded parts, the other the filter in both directions.
 */
#include "http/view/renewals.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

nlohmann::json Encoded(const auto& record) {
  return nlohmann::json::parse(api::EncodeRecord(record));
}

// The fixed values serve both the source and the successor; a test overrides what has to differ.
store::Contract Mooring(std::string id, std::string status) {
  store::Contract c;
  c.id = std::move(id);
  c.kind = "mooring";
  c.term = "annual";
  c.status = std::move(status);
  c.year = 2026;
  c.number = 3;
  c.customer_id = "cu1";
  c.vessel_id = "v1";
  c.starts_on = calendar::Parse("2026-01-01");
  c.ends_on = calendar::Parse("2027-01-01");
  return c;
}

// Goes from a proposal with only its row to one with contracts, customer and vessel, so both sides
// of each presence test are seen.
TEST(RenewalViewTest, ProposalShapes) {
  contract::Proposal bare;
  bare.row.id = "p1";
  bare.row.source_contract_id = "c1";
  bare.row.status = "excluded";
  bare.row.exclusion_reason = "arrears";
  bare.row.old_total_cents = 250000;
  bare.row.deadline_on = calendar::Parse("2025-07-15");
  nlohmann::json j = Encoded(RenewalProposal(bare));
  EXPECT_EQ(j["source_contract"]["id"], "c1");
  EXPECT_EQ(j["source_contract"]["code"], "");
  // Asked with contains because operator[] on a mutable JSON object would insert the missing key
  // as null.
  EXPECT_FALSE(j["source_contract"].contains("term"));
  for (const char* absent : {"campaign_id", "new_contract", "customer", "vessel", "resources",
                             "new_total_cents", "new_starts_on", "hold_expires_at", "sent_at",
                             "accepted_via", "decline_reason"}) {
    EXPECT_FALSE(j.contains(absent)) << absent;
  }
  EXPECT_EQ(j["exclusion_reason"], "arrears");
  EXPECT_EQ(j["deadline_on"], "2025-07-15");

  contract::Proposal full = bare;
  full.row.status = "sent";
  full.row.exclusion_reason.clear();
  // Zero is a real total and must appear, whereas the unset total of the bare proposal stays
  // absent.
  full.row.new_total_cents = 0;
  full.source = Mooring("c1", "active");
  full.successor = Mooring("c2", "draft");
  full.successor->starts_on = calendar::Parse("2027-01-01");
  // The empty name checks that the customer keeps its id while display_name is left out.
  full.customer = contract::Party{"cu1", ""};
  store::Vessel v;
  v.id = "v1";
  v.name = "Aurora";
  v.loa_cm = 900;
  v.beam_cm = 300;
  // Set only to show that the brief does not pass the draft on.
  v.draft_cm = 150;
  v.hull_type = "other";
  full.vessel = v;
  full.hold_expires_at = Time(std::chrono::sys_days(std::chrono::year(2025) / 7 / 15));
  j = Encoded(RenewalProposal(full));
  EXPECT_EQ(j["new_total_cents"], 0);
  EXPECT_EQ(j["new_contract"]["id"], "c2");
  EXPECT_EQ(j["new_starts_on"], "2027-01-01");
  EXPECT_EQ(j["customer"]["id"], "cu1");
  EXPECT_FALSE(j["customer"].contains("display_name"));
  EXPECT_EQ(j["vessel"]["loa_cm"], 900);
  EXPECT_FALSE(j["vessel"].contains("draft_cm"));
  EXPECT_TRUE(j.contains("hold_expires_at"));
}

TEST(RenewalViewTest, FilterBothWays) {
  contract::CampaignFilter f;
  f.terms = {"annual"};
  f.ends_to = calendar::Parse("2025-12-31");
  nlohmann::json j = Encoded(RenewalFilter(f));
  // Comparing the whole object proves that the empty lists and the unset start date add no
  // members.
  EXPECT_EQ(j, nlohmann::json::parse(R"({"terms":["annual"],"ends_to":"2025-12-31"})"));

  struct Case {
    std::string ends_from;
    bool ok;
  };
  // A real day, a day that does not exist, and an empty text, which counts as no date and not as
  // an error.
  for (const Case& c : {Case{"2025-02-28", true}, Case{"2025-02-30", false}, Case{"", true}}) {
    api::RenewalFilter in;
    in.ends_from = c.ends_from;
    // Must start as true, since the conversion only ever clears it.
    bool ok = true;
    contract::CampaignFilter out = CampaignFilterIn(in, ok);
    EXPECT_EQ(ok, c.ok) << c.ends_from;
    EXPECT_EQ(out.ends_from.has_value(), c.ok && !c.ends_from.empty()) << c.ends_from;
  }
}

}  // namespace
}  // namespace vorlo::http::view
