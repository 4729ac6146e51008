// Inquiries and charters end to end, through the built executable: an inquiry noted at the desk,
// changed under its version and found by its outcome; a charter company's fleet of two boats, a
// charter contract on two berths at an agreed total, the boats swapped from a middle night, and
// a second fleet refused a boat the first one holds. Every refusal is a problem document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A wrong status is recorded without ending the test, and text that is not JSON becomes a
// discarded value, which throws when a caller indexes it by key.
json ChtBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Returns the parsed problem, so that a caller can look further into it, as the check for
// before_arrival does.
json ChtProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// Reads the audit log through the API, not the table, and returns the actions for one entity type
// in the order received. It makes one request and follows no cursor, so the counts taken from it
// cover what a single answer holds.
std::vector<std::string> ChtActions(e2e::Client& c, std::string_view entity_type) {
  json audit = ChtBody(c.Get(c.MarinaPath() + "/audit-log?entity_type=" +
                             std::string(entity_type)),
                       200);
  std::vector<std::string> out;
  for (const json& e : audit["items"]) out.push_back(e["action"]);
  return out;
}

// Carries the store kind and nothing else.
class CharterEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// Two stories on one server: the inquiry, then the fleet and its charter. They share the seeded
// vessel and customer, and the audit counts at the end cover both.
TEST_P(CharterEndToEndTest, InquiryAndCharterWalk) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  // Supplies the customer, the first boat and the two berths, b0 and b1, that the charter needs.
  const e2e::MooringSeed seed = e2e::SeedMooring(c);

  // An inquiry for the seeded vessel: sizes from the vessel, channel and outcome defaulted.
  const calendar::Date arrival = e2e::NightAhead(10);
  e2e::Response made = c.Post(base + "/inquiries",
                              json{{"purpose", "transit"},
                                   {"source", "phone"},
                                   {"vessel_id", seed.vessel_id},
                                   {"customer_id", seed.customer_id},
                                   {"arrival", arrival.String()},
                                   {"departure", arrival.AddDays(3).String()},
                                   {"notes", " ormeggio con corrente "}}
                                  .dump());
  json inquiry = ChtBody(made, 201);
  const std::string inquiry_path = base + "/inquiries/" + inquiry["id"].get<std::string>();
  EXPECT_EQ(made.Header("ETag"), "\"1\"");
  EXPECT_EQ(inquiry["channel"], "desk");
  EXPECT_EQ(inquiry["outcome"], "open");
  // No length was sent; 1000 comes from the vessel.
  EXPECT_EQ(inquiry["loa_cm"], 1000);
  EXPECT_EQ(inquiry["vessel"]["name"], "Aria");
  EXPECT_EQ(inquiry["customer"]["display_name"], "Rossi Ada");
  // The blanks around the note are trimmed.
  EXPECT_EQ(inquiry["notes"], "ormeggio con corrente");

  // Refusals: the fields together, a bad date before the service, a stale version.
  json bad = ChtProblem(c.Post(base + "/inquiries", R"({"purpose":"sale","loa_cm":20001,
      "beam_cm":300,"arrival":"2026-07-01","departure":"2026-07-01"})"),
                        400, "validation_failed");
  // Departure on the day of arrival is too early, as a stay needs at least one night. The whole
  // document is searched, so the check does not depend on where the problem lists its fields.
  EXPECT_NE(bad.dump().find("before_arrival"), std::string::npos) << bad.dump();
  ChtProblem(c.Post(base + "/inquiries", R"({"purpose":"transit","arrival":"2026-13-01"})"), 400,
             "bad_request");
  // The inquiry is at version 1. This refused change must leave the outcome alone, which the empty
  // search for lost inquiries confirms below.
  ChtProblem(c.Patch(inquiry_path, R"({"outcome":"lost"})", {{"If-Match", "\"7\""}}), 412,
             "version_conflict");
  // Sends back the tag exactly as the create returned it. An explicit null for the quote is
  // accepted.
  e2e::Response updated =
      c.Patch(inquiry_path, R"({"outcome":"declined_no_space","quote_id":null})",
              {{"If-Match", made.Header("ETag")}});
  json changed = ChtBody(updated, 200);
  EXPECT_EQ(changed["outcome"], "declined_no_space");
  EXPECT_EQ(updated.Header("ETag"), "\"2\"");

  // The empty end of the period is taken as no limit and not as a malformed date.
  json page = ChtBody(c.Get(base + "/inquiries?outcome=declined_no_space&from=" +
                            arrival.String() + "&to=&limit=10"),
                      200);
  ASSERT_EQ(page["items"].size(), 1u) << page.dump();
  EXPECT_TRUE(page["next_cursor"].is_null());
  EXPECT_EQ(ChtBody(c.Get(base + "/inquiries?outcome=lost"), 200)["items"].size(), 0u);
  ChtProblem(c.Get(base + "/inquiries?from=2025-13-01"), 400, "bad_request");

  // A second boat and the charter company's fleet of two.
  json second = ChtBody(c.Post(base + "/vessels", R"({"name":"Brezza","hull_type":"monohull_sail",)"
                                                  R"("loa_cm":1000,"beam_cm":300})"),
                        201);
  // boat_a lies on b0 and boat_b on b1 at first; the rotation further down exchanges them.
  const std::string boat_a = seed.vessel_id, boat_b = second["id"];
  e2e::Response fleet_made =
      c.Post(base + "/charter-fleets", json{{"customer_id", seed.customer_id},
                                            {"name", " Vela Blu "},
                                            {"vessel_ids", {boat_a, boat_b}}}
                                           .dump());
  json fleet = ChtBody(fleet_made, 201);
  const std::string fleet_path = base + "/charter-fleets/" + fleet["id"].get<std::string>();
  EXPECT_EQ(fleet["name"], "Vela Blu");
  // Fatal, because the next line reads the second vessel.
  ASSERT_EQ(fleet["vessels"].size(), 2u);
  EXPECT_EQ(fleet["vessels"][1]["vessel"]["name"], "Brezza");
  EXPECT_EQ(ChtBody(c.Get(fleet_path), 200)["version"], 1);
  // The change names the fleet alone, without its vessels; leaving them out keeps both, as the
  // size check below shows.
  json renamed = ChtBody(c.Patch(fleet_path, R"({"name":"Vela Blu srl"})",
                                 {{"If-Match", fleet_made.Header("ETag")}}),
                         200);
  EXPECT_EQ(renamed["version"], 2);
  EXPECT_EQ(renamed["vessels"].size(), 2u);
  json fleets = ChtBody(c.Get(base + "/charter-fleets?customer_id=" + seed.customer_id), 200);
  EXPECT_EQ(fleets["items"].size(), 1u);

  // A charter of both boats on both berths for a week, at an agreed total, active at once.
  const calendar::Date start = e2e::NightAhead(20);
  // Pairs one berth with one boat; the charter makes one line of each pair.
  auto placement = [](const std::string& berth, const std::string& boat) {
    return json{{"target", {{"resource_type", "berth"}, {"resource_id", berth}}},
                {"vessel_id", boat}};
  };
  // The end is the day of departure, so the charter covers seven nights, from start to start + 6.
  // The flat amount is the price of the whole contract.
  json charter_body = {{"fleet_id", fleet["id"]},
                       {"starts_on", start.String()},
                       {"ends_on", start.AddDays(7).String()},
                       {"placements", {placement(seed.b0, boat_a), placement(seed.b1, boat_b)}},
                       {"pricing_mode", "flat"},
                       {"flat_cents", 120000},
                       {"flat_reason", "accordo quadro"},
                       {"changeover_weekday", 6},
                       {"out_nights", {{{"from", start.AddDays(2).String()},
                                        {"to", start.AddDays(3).String()}}}},
                       {"activate", true}};
  // The bad bodies are copies with one change each. Both are refused before the good one is sent,
  // and must leave the two berths free for it.
  json wrong_date = charter_body;
  wrong_date["ends_on"] = "2026-02-30";
  ChtProblem(c.Post(base + "/charters", wrong_date.dump()), 400, "bad_request");
  json outsider = charter_body;
  // The berth is valid, but the random id is no boat of this fleet.
  outsider["placements"][1]["vessel_id"] = store::NewID();
  ChtProblem(c.Post(base + "/charters", outsider.dump()), 422, "vessel_not_in_fleet");
  e2e::Response charter_made = c.Post(base + "/charters", charter_body.dump());
  json charter = ChtBody(charter_made, 201);
  EXPECT_EQ(charter["kind"], "charter");
  EXPECT_EQ(charter["status"], "active");
  EXPECT_EQ(charter["total_cents"], 120000);
  // The name after the change above, not the one the fleet was created with.
  EXPECT_EQ(charter["charter"]["fleet_name"], "Vela Blu srl");
  EXPECT_EQ(charter["charter"]["pricing_mode"], "flat");
  ASSERT_EQ(charter["allocations"].size(), 2u);
  // Lines keep the order of the placements, so line0 is the berth b0 and line1 the berth b1.
  const std::string line0 = charter["lines"][0]["id"], line1 = charter["lines"][1]["id"];

  // The boats swap berths from the fourth night: each line ends its old boat and starts the
  // other one.
  const std::string rotate_path = base + "/charters/" + charter["id"].get<std::string>() + "/rotate";
  json swap = {{"from_night", start.AddDays(3).String()},
               {"assignments", {{{"line_id", line0}, {"vessel_id", boat_b}},
                                {{"line_id", line1}, {"vessel_id", boat_a}}}},
               {"fit_override", {{"reason", "ignored"}}}};
  ChtProblem(c.Post(rotate_path, swap.dump(), {{"If-Match", "\"9\""}}), 412, "version_conflict");
  json outside = swap;
  // start + 7 is the day of departure, one past the last night, so there is nothing left to
  // rotate.
  outside["from_night"] = start.AddDays(7).String();
  ChtProblem(c.Post(rotate_path, outside.dump(), {{"If-Match", charter_made.Header("ETag")}}),
             400, "validation_failed");
  // Neither refusal moved the version, so the tag from the create still matches.
  e2e::Response rotated =
      c.Post(rotate_path, swap.dump(), {{"If-Match", charter_made.Header("ETag")}});
  json after = ChtBody(rotated, 200);
  EXPECT_EQ(after["version"], charter["version"].get<int>() + 1);
  // The agreed total stays the same even though each line is now split between two boats.
  EXPECT_EQ(after["total_cents"], 120000);
  int active = 0;
  for (const json& a : after["allocations"]) {
    // Allocations that are not active are passed over, so the count is of those in force.
    if (a["status"] != "active") continue;
    ++active;
    const bool late = a["first_night"] == start.AddDays(3).String();
    const bool on_line0 = a["resource_id"] == seed.b0;
    // The boat follows from two yes-or-no facts. On b0 from the fourth night both are true, and on
    // b1 before it both are false: equal, so boat_b. In the other two cases they differ, and
    // boat_a is there.
    EXPECT_EQ(a["vessel_id"], (late == on_line0) ? boat_b : boat_a) << a.dump();
  }
  // Two berths times two parts of the week. Without this count the loop would also pass on an
  // empty list.
  EXPECT_EQ(active, 4) << after.dump();

  // A second fleet cannot take a boat the first one holds.
  ChtProblem(c.Post(base + "/charter-fleets", json{{"customer_id", seed.customer_id},
                                                   {"name", "Altra"},
                                                   {"vessel_ids", {boat_b}}}
                                                  .dump()),
             409, "vessel_in_other_fleet");
  // The refused fleet was not stored.
  EXPECT_EQ(ChtBody(c.Get(base + "/charter-fleets"), 200)["items"].size(), 1u);

  std::vector<std::string> inquiry_actions = ChtActions(c, "inquiry");
  EXPECT_EQ(std::count(inquiry_actions.begin(), inquiry_actions.end(), "inquiry.create"), 1);
  // One update, though two were sent: the one with the stale version leaves no audit entry.
  EXPECT_EQ(std::count(inquiry_actions.begin(), inquiry_actions.end(), "inquiry.update"), 1);
  std::vector<std::string> fleet_actions = ChtActions(c, "charter_fleet");
  EXPECT_EQ(std::count(fleet_actions.begin(), fleet_actions.end(), "fleet.create"), 1);
  EXPECT_EQ(std::count(fleet_actions.begin(), fleet_actions.end(), "fleet.update"), 1);
  // Charters are logged under the entity type contract, with actions of their own.
  std::vector<std::string> contract_actions = ChtActions(c, "contract");
  EXPECT_EQ(std::count(contract_actions.begin(), contract_actions.end(), "charter.create"), 1);
  // The two refused rotations are not logged either.
  EXPECT_EQ(std::count(contract_actions.begin(), contract_actions.end(), "charter.rotate"), 1);
}

// Repeats the walk for each store kind from TestKinds, named by KindNamer.
INSTANTIATE_TEST_SUITE_P(Engines, CharterEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
