/*
 * Checks the desk views by encoding them and parsing the JSON back, so what counts is whether a
 * member is really written. The payment test runs a table of states against whole expected
 * objects. The detail test grows one booking in three steps: bare, then with contact, amounts and
 * a document, then with a blank name.
 */
#include "http/view/online_desk.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

// Not named json: in this package's unity build the name would shadow the project's writer.
using Doc = nlohmann::json;

TEST(OnlineDeskView, PaymentStateWritesOnlyWhatIsThere) {
  struct Case {
    const char* name;
    booking::PaymentState in;
    Doc want;
  };
  // 55 years of 365 days make 20,075 days after the epoch; any nonzero instant would do, since the
  // view drops only the epoch itself.
  Time at = Time{} + std::chrono::hours(24 * 365 * 55);
  // The expected objects are complete, so an extra member fails a case just as a missing one does.
  const Case cases[] = {
      {"never paid", {}, {{"state", "none"}}},
      {"authorised, capture failed",
       {.state = "authorized", .intent_id = "i1", .provider_code = "stripe", .amount = 5000,
        .capture_method = "manual", .authorized_at = at, .captured_at = {},
        .capture_failed = true},
       {{"amount_cents", 5000},
        {"authorized_at", api::FormatInstant(at)},
        {"capture_failed", true},
        {"capture_method", "manual"},
        {"intent_id", "i1"},
        {"provider_code", "stripe"},
        {"state", "authorized"}}},
      {"captured, no failure: the flag absent, never false",
       {.state = "succeeded", .intent_id = "i2", .provider_code = "", .amount = 0,
        .capture_method = "", .authorized_at = {}, .captured_at = at, .capture_failed = false},
       {{"captured_at", api::FormatInstant(at)}, {"intent_id", "i2"}, {"state", "succeeded"}}},
  };
  for (const Case& c : cases) {
    Doc got = Doc::parse(api::EncodeRecord(OnlinePaymentView(c.in)));
    // Compare as sorted objects: member order is the record's own.
    EXPECT_EQ(Doc(got), c.want) << c.name;
  }
}

TEST(OnlineDeskView, DetailLeavesOutWhatIsEmptyAndKeepsListsEmpty) {
  booking::Detail d;
  d.contract_id = "c1";
  // The two codes are separate fields, one for the list line and one for the transit contract's
  // brief.
  d.code = d.transit_code = "T-2025-1";
  d.status = "awaiting_approval";
  d.channel = "online";
  d.arrival = calendar::Parse("2025-07-01");
  d.departure = calendar::Parse("2025-07-03");
  d.customer_id = "cu1";
  d.payment.state = "none";
  // This id is in neither names map below, so it covers an approver whose name cannot be found.
  d.approved_by_user_id = "u-gone";
  Doc bare = Doc::parse(api::EncodeRecord(OnlineDetailView(d, {})));
  // On a mutable Doc, [] adds a null for a missing key, and null does not equal an empty array, so
  // the check still fails if the list is left out.
  EXPECT_EQ(bare["documents"], Doc::array());
  EXPECT_EQ(bare["consents"], Doc::array());
  EXPECT_EQ(bare["payment"], Doc({{"state", "none"}}));
  EXPECT_EQ(bare["customer"], Doc({{"id", "cu1"}}));  // no contact: no display name
  EXPECT_EQ(bare["transit"]["kind"], "transit");
  EXPECT_EQ(bare["approved_by"], Doc({{"id", "u-gone"}, {"name", ""}}));
  for (const char* absent : {"vessel", "contact", "due_now_cents", "people_on_board",
                             "channel_code", "hold_expires_at", "reject_reason", "locale"}) {
    // contains() adds nothing, unlike []. None of these keys may be read with [] earlier in the
    // test, or it would exist as null and fail here.
    EXPECT_FALSE(bare.contains(absent)) << absent;
  }

  // The stray spaces are deliberate: they sit on the outer sides of the joined name and must be
  // trimmed from display_name.
  d.contact = booking::Contact{.first_name = " Ada", .last_name = "Rossi ", .email = "a@b.it",
                               .phone = "", .country = "IT", .locale = "it"};
  d.people_on_board = 3;
  d.due_now = 1200;
  // Empty file name, expiry and verification time with a verifier set shows that verified_by does
  // not depend on verified_at.
  d.documents.push_back({.id = "d1", .type = "insurance_policy", .file_name = "", .expires_on = {},
                         .uploaded_at = Time{}, .verified_at = {},
                         .verified_by_user_id = "u1"});
  Doc full = Doc::parse(api::EncodeRecord(OnlineDetailView(d, {{"u1", "Olga"}})));
  EXPECT_EQ(full["customer"]["display_name"], "Ada Rossi");
  EXPECT_FALSE(full["contact"].contains("phone"));
  EXPECT_EQ(full["people_on_board"], 3);
  EXPECT_EQ(full["due_now_cents"], 1200);
  EXPECT_EQ(full["documents"][0]["verified_by"], Doc({{"id", "u1"}, {"name", "Olga"}}));
  EXPECT_FALSE(full["documents"][0].contains("expires_on"));
  // The approver comes first although its name is unknown: ids are collected before names are
  // looked up.
  EXPECT_EQ(OnlineDetailUserIDs(d), (std::vector<std::string>{"u-gone", "u1"}));

  // Two blanks joined by a space trim to nothing, so the customer keeps its id and loses its
  // display name.
  d.contact->first_name = d.contact->last_name = " ";
  EXPECT_FALSE(
      Doc::parse(api::EncodeRecord(OnlineDetailView(d, {})))["customer"].contains("display_name"));
}

}  // namespace
}  // namespace vorlo::http::view
