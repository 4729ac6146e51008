/*
 * Checks the sales conversions through their encoded JSON, where a member left out differs from
 * one that is present but empty. The inquiry and waiting-list tests are tables: each case edits
 * its own base view, and the expected JSON is the base document with the case's extra members laid
 * over it. The fleet test converts one view twice, first bare and then with a customer and two
 * members.
 */
#include "http/view/sales.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

// Builds a new view on each call, so an edit made by one case can't leak into the next. The notes
// are filled but show_note is left alone, which lets the unedited case prove that they stay
// hidden.
contract::InquiryView SalesInquiry() {
  contract::InquiryView v;
  store::Inquiry& r = v.row;
  r.id = "i1";
  r.channel = "desk";
  r.source = "phone";
  r.purpose = "transit";
  r.loa_cm = 1200;
  r.beam_cm = 400;
  r.arrival = calendar::Parse("2026-07-01");
  r.departure = calendar::Parse("2026-07-04");
  r.outcome = "open";
  r.notes = "wants power";
  r.version = 3;
  // Midnight UTC on the first of June, which the base document expects as 2026-06-01T00:00:00Z.
  r.created_at = Time(std::chrono::sys_days(std::chrono::year(2026) / 6 / 1));
  return v;
}

// Parsing the encoded text again makes the comparison independent of member order and spacing.
nlohmann::json SalesJSON(const api::Inquiry& i) { return nlohmann::json::parse(api::EncodeRecord(i)); }

TEST(SalesViewTest, InquiryShowsWhatTheCallerMaySee) {
  // The comparison is exact, so a member that appears without being listed here or in a case's
  // extras fails the test. That is how the left-out notes, customer, vessel, term and draft are
  // checked.
  const nlohmann::json base = nlohmann::json::parse(R"({
    "arrival":"2026-07-01","beam_cm":400,"channel":"desk","created_at":"2026-06-01T00:00:00Z",
    "departure":"2026-07-04","id":"i1","loa_cm":1200,"outcome":"open","purpose":"transit",
    "source":"phone","version":3})");
  struct Case {
    std::string name;
    std::function<void(contract::InquiryView&)> edit;
    nlohmann::json extra;  // members beside the base ones
  };
  // The two lengths differ on purpose: 1100 in loa_cm and 1150 in measured_loa_cm. The vessel case
  // expects 1150 in the brief, so it would fail if the unmeasured length were used. The beam has
  // no measured counterpart here and is expected as 380.
  store::Vessel vessel;
  vessel.id = "v1";
  vessel.name = "Aria";
  vessel.hull_type = "sail";
  vessel.loa_cm = 1100;
  vessel.beam_cm = 380;
  vessel.measured_loa_cm = 1150;
  vessel.dimensions_source = "measured";
  const std::vector<Case> cases = {
      {"no notes without customer readers", [](contract::InquiryView&) {}, nlohmann::json::object()},
      {"notes for customer readers", [](contract::InquiryView& v) { v.show_note = true; },
       {{"notes", "wants power"}}},
      {"empty notes left out", [](contract::InquiryView& v) {
         v.show_note = true;
         v.row.notes = "";
       }, nlohmann::json::object()},
      {"customer without name", [](contract::InquiryView& v) { v.customer = contract::Party{"c1", ""}; },
       {{"customer", {{"id", "c1"}}}}},
      {"customer with name",
       [](contract::InquiryView& v) { v.customer = contract::Party{"c1", "Rossi Anna"}; },
       {{"customer", {{"id", "c1"}, {"display_name", "Rossi Anna"}}}}},
      {"links, term and draft",
       [](contract::InquiryView& v) {
         v.row.quote_id = "q1";
         v.row.contract_id = "k1";
         v.row.term = "annual";
         v.row.draft_cm = 180;
       },
       {{"quote_id", "q1"}, {"contract_id", "k1"}, {"term", "annual"}, {"draft_cm", 180}}},
      {"vessel with measured length",
       [&](contract::InquiryView& v) { v.vessel = vessel; },
       {{"vessel", {{"id", "v1"}, {"name", "Aria"}, {"hull_type", "sail"}, {"loa_cm", 1150},
                    {"beam_cm", 380}}}}},
  };
  for (const Case& c : cases) {
    // Names the running case in a failure message, since the cases share one assertion.
    SCOPED_TRACE(c.name);
    contract::InquiryView v = SalesInquiry();
    c.edit(v);
    nlohmann::json want = base;
    want.update(c.extra);
    EXPECT_EQ(SalesJSON(Inquiry(v)), want);
  }
}

TEST(SalesViewTest, FleetListsEveryMemberAndBriefsMissingVessels) {
  contract::Fleet f;
  f.row.id = "f1";
  f.row.customer_id = "c1";
  f.row.name = "Vela Blu";
  f.row.version = 2;
  f.row.created_at = Time(std::chrono::sys_days(std::chrono::year(2026) / 6 / 1));
  // With no party and no members, the customer falls back to the row's customer_id and vessels is
  // an empty list, not a missing member.
  EXPECT_EQ(nlohmann::json::parse(api::EncodeRecord(CharterFleet(f))),
            nlohmann::json::parse(R"({"id":"f1","customer":{"id":"c1"},"name":"Vela Blu",
                "vessels":[],"created_at":"2026-06-01T00:00:00Z","version":2})"));

  f.customer = contract::Party{"c1", "Vela Blu srl"};
  store::CharterFleetVessel kept{.id = "m1", .vessel_id = "v1", .active = true};
  // The second member is both inactive and absent from f.names, which only gets v1 below. It must
  // still be listed.
  store::CharterFleetVessel gone{.id = "m2", .vessel_id = "v2", .active = false};
  f.vessels = {kept, gone};
  store::Vessel v1;
  v1.id = "v1";
  v1.name = "Alfa";
  v1.hull_type = "motor";
  v1.loa_cm = 900;
  v1.beam_cm = 300;
  v1.draft_cm = 120;
  f.names["v1"] = v1;
  nlohmann::json got = nlohmann::json::parse(api::EncodeRecord(CharterFleet(f)));
  EXPECT_EQ(got["customer"], nlohmann::json::parse(R"({"id":"c1","display_name":"Vela Blu srl"})"));
  // The brief for v2 carries its id and otherwise blank values: empty name and hull type, zero
  // length and beam. Its draft is left out, while v1 shows 120.
  EXPECT_EQ(got["vessels"], nlohmann::json::parse(R"([
      {"active":true,"vessel":{"id":"v1","name":"Alfa","hull_type":"motor","loa_cm":900,
                               "beam_cm":300,"draft_cm":120}},
      {"active":false,"vessel":{"id":"v2","name":"","hull_type":"","loa_cm":0,"beam_cm":0}}])"));
}

TEST(SalesViewTest, WaitlistEntryShowsNotesOnlyBesideTheCustomersName) {
  contract::WaitlistRow base;
  // A reference into base, so the assignments below fill the row that the cases copy later.
  store::WaitlistEntry& e = base.entry;
  e.id = "w1";
  e.customer_id = "c1";
  e.loa_cm = 1200;
  e.beam_cm = 400;
  e.term = "annual";
  e.requested_from = calendar::Parse("2027-01-01");
  e.priority = 2;
  e.status = "waiting";
  e.notes = "ormeggio lato nord";
  e.version = 4;
  e.created_at = Time(std::chrono::sys_days(std::chrono::year(2026) / 6 / 1));
  // The entry has notes, yet the expected value is "" because the base row has no party. Unlike in
  // an inquiry, the member is present and empty here, not left out.
  const nlohmann::json want_base = nlohmann::json::parse(R"({
    "id":"w1","customer":{"id":"c1"},"loa_cm":1200,"beam_cm":400,"term":"annual",
    "group_ids":[],"requested_from":"2027-01-01","priority":2,"status":"waiting","notes":"",
    "created_at":"2026-06-01T00:00:00Z","version":4})");
  // Again 1100 against a measured 1150; the last case expects the measured length.
  store::Vessel vessel;
  vessel.id = "v1";
  vessel.name = "Aria";
  vessel.hull_type = "sail";
  vessel.loa_cm = 1100;
  vessel.beam_cm = 380;
  vessel.measured_loa_cm = 1150;
  vessel.dimensions_source = "measured";
  struct Case {
    std::string name;
    std::function<void(contract::WaitlistRow&)> edit;
    nlohmann::json extra;  // members replacing or beside the base ones
  };
  // The first three cases walk through the condition on the notes: no party, a party with an id
  // but no name, and a party with both. Only the last of them reveals the text and the display
  // name.
  const std::vector<Case> cases = {
      {"no party: the entry's customer id, no notes", [](contract::WaitlistRow&) {},
       nlohmann::json::object()},
      {"party without name: no notes",
       [](contract::WaitlistRow& r) { r.customer = contract::Party{"c1", ""}; },
       nlohmann::json::object()},
      {"named party: notes",
       [](contract::WaitlistRow& r) { r.customer = contract::Party{"c1", "Rossi Mario"}; },
       {{"customer", {{"id", "c1"}, {"display_name", "Rossi Mario"}}},
        {"notes", "ormeggio lato nord"}}},
      {"offer, draft, groups and the measured vessel",
       [&](contract::WaitlistRow& r) {
         // This case leaves the party unset, so the notes are still expected empty while the offer
         // and the vessel show.
         r.entry.status = "offered";
         r.entry.offered_quote_id = "q1";
         r.entry.offered_at = Time(std::chrono::sys_days(std::chrono::year(2026) / 7 / 2));
         r.entry.draft_cm = 180;
         // The ids are given out of alphabetical order, so sorting them on the way would be
         // noticed.
         r.entry.group_ids = store::Strings({"g2", "g1"});
         r.vessel = vessel;
       },
       {{"status", "offered"},
        {"offered_quote_id", "q1"},
        {"offered_at", "2026-07-02T00:00:00Z"},
        {"draft_cm", 180},
        {"group_ids", {"g2", "g1"}},
        {"vessel",
         {{"id", "v1"}, {"name", "Aria"}, {"hull_type", "sail"}, {"loa_cm", 1150},
          {"beam_cm", 380}}}}},
  };
  for (const Case& c : cases) {
    contract::WaitlistRow r = base;
    c.edit(r);
    nlohmann::json want = want_base;
    // The update replaces whole top-level members: the base customer with only an id gives way to
    // the case's full object, and is not merged with it.
    want.update(c.extra);
    EXPECT_EQ(nlohmann::json::parse(api::EncodeRecord(WaitlistEntry(r))), want) << c.name;
  }
}

}  // namespace
}  // namespace vorlo::http::view
