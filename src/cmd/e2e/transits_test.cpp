// Desk transits end to end, through the built executable: a transit held on a berth from
// yesterday, its QR pass, one night added with the old and new totals, confirmed under
// If-Match, arrived and departed through presence recordings, its allocation cut at the
// departure night, and then refused a cancellation and a stale version. Every refusal is read
// as a problem document.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Follows one transit over HTTP from a hold to its departure, on a server that runs once for each
// database kind under test. SeedMooring supplies the boat, customer, berth and item, and
// SeedTransitList then prices that item, so the two must run in that order. Each write answers the
// contract or is followed by a read of it, and TrnTag turns the version found there into the
// If-Match of a later write; older copies are kept on purpose to serve as stale tags. Refused
// requests are placed between the good ones, and the unchanged version afterwards shows that they
// left nothing behind.
json TrnBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Returns the parsed problem so that callers can go on to its details. The checks are non-fatal,
// so a wrong status still lets the type be compared and the body printed.
json TrnProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// If-Match takes the version in double quotes: version 3 becomes "3" with the quotes included.
std::string TrnTag(const json& contract) {
  return "\"" + std::to_string(contract["version"].get<int>()) + "\"";
}

// A transit list active from two days ago: one nightly rate of 40.00.
void SeedTransitList(e2e::Client& c, const std::string& item_id) {
  const std::string base = c.MarinaPath();
  // The transit arrives at offset -4, so a list starting at -5 is valid one night before the stay,
  // and its end at 400 lies far beyond it.
  const std::string from = e2e::NightAhead(-5).String(), to = e2e::NightAhead(400).String();
  json list = TrnBody(c.Post(base + "/price-lists", json{{"code", "TRN"},
                                                         {"name", {{"it", "Transiti"}}},
                                                         {"valid_from", from},
                                                         {"valid_to", to},
                                                         {"contract_types", {"transit"}}}
                                                        .dump()),
                      201);
  const std::string path = base + "/price-lists/" + list["id"].get<std::string>();
  // Empty conditions and scope leave the rate unrestricted, and the flat basis makes it 4000 cents
  // a night whatever the boat's length.
  json rule = {{"id", ""},          {"seq", 0},
               {"stage", "base"},   {"name", "Notte"},
               {"priority", 0},     {"stackable", false},
               {"conditions", json::object()},
               {"effect", json::object()},
               {"scope", json::object()},
               {"key", "night"},    {"item_id", item_id},
               {"basis", "flat"},   {"unit", "night"},
               {"amount_cents", 4000}};
  // The save repeats the code, name and dates sent at creation and adds the settings and the rule.
  // primary_items names the same item as the rule, which ties a transit's nights to this rate.
  json save = {{"code", "TRN"},
               {"name", {{"it", "Transiti"}}},
               {"valid_from", from},
               {"valid_to", to},
               {"contract_types", {"transit"}},
               {"settings",
                {{"dimension_source", "vessel"},
                 {"length_rounding", {{"step_cm", 1}, {"mode", "up"}}},
                 {"primary_items", {{"transit", item_id}}}}},
               {"periods", json::array()},
               {"bands", json::array()},
               {"rules", {rule}}};
  e2e::Response saved = c.Put(path, save.dump(), {{"If-Match", "\"1\""}});
  TrnBody(saved, 200);
  // The activation comes after the rule is saved and uses the tag that the save answered, not the
  // "1" it was sent with.
  TrnBody(c.Post(path + "/activate", "", {{"If-Match", saved.Header("ETag")}}), 200);
}

class TransitEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(TransitEndToEndTest, HeldExtendedConfirmedArrivedAndDeparted) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const e2e::MooringSeed seed = e2e::SeedMooring(c);
  SeedTransitList(c, seed.item_id);

  // Two nights from yesterday (in UTC) on berth 0, held for the desk hold time.
  const calendar::Date arrival = e2e::NightAhead(-4);
  // The departure is a day and not a night: arriving on day D and leaving on D + 2 occupies the
  // nights D and D + 1, so last_night is one day before departure.
  json body = {{"vessel_id", seed.vessel_id},
               {"customer_id", seed.customer_id},
               {"arrival", arrival.String()},
               {"departure", arrival.AddDays(2).String()},
               {"placements",
                {{{"resource_type", "berth"},
                  {"resource_id", seed.b0},
                  {"first_night", arrival.String()},
                  {"last_night", arrival.AddDays(1).String()}}}},
               {"services", json::array()},
               {"expected_arrival_time", "18:30"}};
  // Taken before the request, and matched by a second reading after it, so that the server's own
  // creation time lies between the two.
  const auto before = std::chrono::system_clock::now();
  json held = TrnBody(c.Post(base + "/transits", body.dump()), 201);
  EXPECT_EQ(held["status"], "held");
  EXPECT_EQ(held["kind"], "transit");
  ASSERT_EQ(held["allocations"].size(), 1u);
  // The allocation is a hold until the confirmation below turns its kind into transit.
  EXPECT_EQ(held["allocations"][0]["kind"], "hold");
  {
    // The hold lasts the desk hold time, 24 hours by default, from the creation.
    using namespace std::chrono;
    const std::string expires = held["hold_expires_at"];
    auto day = [](system_clock::time_point t) {
      return calendar::In(time_point_cast<microseconds>(t), nullptr).String();
    };
    const auto after = system_clock::now();
    // Only the date part is compared, and dates written year first sort correctly as text. If the
    // request runs across midnight the two bounds are one day apart and either date is accepted.
    EXPECT_GE(expires.substr(0, 10), day(before + hours(24))) << expires;
    EXPECT_LE(expires.substr(0, 10), day(after + hours(24))) << expires;
  }
  const std::string path = base + "/transits/" + held["id"].get<std::string>();
  // The same id is readable as a contract; the later checks of status, version and allocations go
  // through this path.
  const std::string contract_path = base + "/contracts/" + held["id"].get<std::string>();

  // Bad input is refused before the service; the transit is untouched.
  json bad = body;
  // A month 13 cannot be read as a date and gives bad_request, while the readable but unacceptable
  // bodies below give validation_failed.
  bad["arrival"] = "2025-13-01";
  TrnProblem(c.Post(base + "/transits", bad.dump()), 400, "bad_request");
  // The body now has both vessel_id and new_vessel, which exclude each other.
  json twice = body;
  twice["new_vessel"] = {{"name", "Grecale"}, {"loa_cm", 800}, {"beam_cm", 280}};
  json fields = TrnProblem(c.Post(base + "/transits", twice.dump()), 400, "validation_failed");
  EXPECT_NE(fields.dump().find("not_allowed"), std::string::npos) << fields.dump();
  // Three faults in one body: four placements, a stay of 367 nights and the time 24:00. All three
  // codes must be in the one answer, so validation collects its findings and does not stop at the
  // first.
  json many = body;
  many["departure"] = arrival.AddDays(367).String();
  many["expected_arrival_time"] = "24:00";
  for (int i = 0; i < 3; ++i) many["placements"].push_back(many["placements"][0]);
  json collected = TrnProblem(c.Post(base + "/transits", many.dump()), 400, "validation_failed");
  for (std::string_view code : {"too_many", "too_long", "invalid"}) {
    EXPECT_NE(collected.dump().find(code), std::string::npos) << code << collected.dump();
  }
  // A solution key instead of placements is refused here as well.
  json by_key = body;
  by_key.erase("placements");
  by_key["solution_key"] = "s-1";
  TrnProblem(c.Post(base + "/transits", by_key.dump()), 400, "validation_failed");

  // The QR pass: an SVG that is never stored.
  e2e::Response qr = c.Get(path + "/qr");
  EXPECT_EQ(qr.status, 200);
  EXPECT_EQ(qr.Header("Content-Type"), "image/svg+xml");
  EXPECT_EQ(qr.Header("Cache-Control"), "private, no-store");
  // rfind with position 0 matches only at the start, so the body has to begin with the svg
  // element.
  EXPECT_EQ(qr.body.rfind("<svg", 0), 0u) << qr.body.substr(0, 80);
  // A berth's id is a real id but not a transit's, and it gets the plain 404.
  TrnProblem(c.Get(base + "/transits/" + seed.b0 + "/qr"), 404, "not_found");

  // One night longer: the old and new totals, the allocation lengthened.
  json listed = TrnBody(c.Get(base + "/transits?status=held"), 200);
  // Exactly one held transit: the refused requests above stored none.
  ASSERT_EQ(listed["items"].size(), 1u);
  // An empty filter value is accepted, unlike the impossible date in the next request.
  TrnBody(c.Get(base + "/transits?on="), 200);
  TrnProblem(c.Get(base + "/transits?arrival_from=2025-13-01"), 400, "bad_request");
  // The tag still comes from the creation, so neither the refusals nor the QR pass changed the
  // version.
  e2e::Response stay_r = c.Post(path + "/stay",
                                json{{"departure", arrival.AddDays(3).String()}}.dump(),
                                {{"If-Match", TrnTag(held)}});
  json stay = TrnBody(stay_r, 200);
  // A reference into stay, which must therefore outlive it.
  const json& effect = stay["price_effect"];
  EXPECT_EQ(effect["old_total_cents"], held["total_cents"]);
  // At 40.00 a night the base goes from 80.00 for two nights to 120.00 for three. The test
  // compares the totals with each other and does not fix the amounts.
  EXPECT_GT(effect["new_total_cents"].get<int64_t>(), effect["old_total_cents"].get<int64_t>());
  EXPECT_EQ(effect["delta_cents"].get<int64_t>(),
            effect["new_total_cents"].get<int64_t>() - effect["old_total_cents"].get<int64_t>());
  EXPECT_EQ(effect["applied"], true);
  json longer = stay["contract"];
  EXPECT_EQ(longer["ends_on"], arrival.AddDays(3).String());
  // Leaving on D + 3 makes D + 2 the last night.
  EXPECT_EQ(longer["allocations"][0]["last_night"], arrival.AddDays(2).String());
  // The header and the body give the same version, which is what lets TrnTag build a tag from a
  // body.
  EXPECT_EQ(stay_r.Header("ETag"), TrnTag(longer));

  // A night taken by another boat is refused with other places to go; nothing changes.
  json blocker = body;
  // vessel_id has to go before new_vessel is set, as the two together are refused.
  blocker.erase("vessel_id");
  blocker["new_vessel"] = {{"name", "Grecale"}, {"loa_cm", 800}, {"beam_cm", 280}};
  blocker["arrival"] = arrival.AddDays(3).String();
  blocker["departure"] = arrival.AddDays(4).String();
  // The same berth on night D + 3, the first one free after the extended stay. Moving the
  // departure to D + 4 would need exactly that night.
  blocker["placements"][0]["first_night"] = arrival.AddDays(3).String();
  blocker["placements"][0]["last_night"] = arrival.AddDays(3).String();
  TrnBody(c.Post(base + "/transits", blocker.dump()), 201);
  json taken = TrnProblem(c.Post(path + "/stay",
                                 json{{"departure", arrival.AddDays(4).String()}}.dump(),
                                 {{"If-Match", TrnTag(longer)}}),
                          409, "resource_taken");
  // The refusal offers other places; which ones is not fixed here.
  EXPECT_FALSE(taken["details"]["alternatives"].empty()) << taken.dump();
  EXPECT_EQ(TrnBody(c.Get(contract_path), 200)["version"], longer["version"]);

  // Confirmed under If-Match: a stale version first.
  TrnProblem(c.Post(path + "/confirm", "", {{"If-Match", TrnTag(held)}}), 412,
             "version_conflict");
  // The tag from the extension is still current, since the refused second extension changed
  // nothing. The reference is stored without its outer spaces.
  json confirmed = TrnBody(c.Post(path + "/confirm", R"({"reference":"  ricevuta 12 "})",
                                  {{"If-Match", TrnTag(longer)}}),
                           200);
  EXPECT_EQ(confirmed["status"], "confirmed");
  EXPECT_EQ(confirmed["confirmation_source"], "manual");
  EXPECT_EQ(confirmed["confirmation_ref"], "ricevuta 12");
  EXPECT_EQ(confirmed["allocations"][0]["kind"], "transit");
  // The notes are trimmed too, and a null customer_id leaves the customer in place instead of
  // removing it.
  json edited = TrnBody(c.Patch(path, R"({"notes":" ormeggio di poppa ","customer_id":null})",
                                {{"If-Match", TrnTag(confirmed)}}),
                        200);
  EXPECT_EQ(edited["notes"], "ormeggio di poppa");
  EXPECT_EQ(edited["customer"]["id"], seed.customer_id);

  // Arrival and departure through the presence register.
  const std::string allocation = edited["allocations"][0]["id"];
  // The recording sends no If-Match, yet it moves the transit on, so the contract is read again to
  // learn its new version.
  json recorded = TrnBody(c.Post(base + "/presences", json{{"vessel_id", seed.vessel_id},
                                                          {"event", "arrived"},
                                                          {"allocation_id", allocation}}
                                                         .dump()),
                          201);
  json arrived = TrnBody(c.Get(contract_path), 200);
  EXPECT_EQ(arrived["status"], "arrived");
  // The arrival answers the transit as it stands afterwards.
  EXPECT_EQ(recorded["contract"]["status"], "arrived") << recorded.dump();
  EXPECT_EQ(recorded["contract"]["version"], arrived["version"]);
  json gone = TrnBody(c.Post(base + "/presences", json{{"vessel_id", seed.vessel_id},
                                                       {"event", "departed"},
                                                       {"allocation_id", allocation}}
                                                      .dump()),
                      201);
  // The night comes from the answer, because the server decides which night a departure belongs
  // to, and the clock may pass midnight during the test.
  const calendar::Date night = calendar::Parse(gone["presence"]["night"].get<std::string>());
  json departed = TrnBody(c.Get(contract_path), 200);
  EXPECT_EQ(departed["status"], "departed");
  ASSERT_EQ(departed["allocations"].size(), 1u);
  // The night of the departure is freed: with arrival D and departure recorded on D + 1, the last
  // night becomes D. This is why the stay starts yesterday; begun today, the cut would fall before
  // its first night.
  EXPECT_EQ(departed["allocations"][0]["last_night"], night.AddDays(-1).String())
      << departed.dump();

  // A departed transit is not cancelled, and a stale version is refused first.
  json refused = TrnProblem(c.Post(path + "/cancel", R"({"reason":"doppione"})",
                                   {{"If-Match", TrnTag(departed)}}),
                            409, "invalid_transition");
  EXPECT_EQ(refused["details"]["from"], "departed") << refused.dump();
  EXPECT_EQ(refused["details"]["action"], "cancel") << refused.dump();
  // This tag was outdated by the arrival and the departure. The status forbids a cancellation too,
  // but 412 wins over the 409 above.
  TrnProblem(c.Post(path + "/cancel", "", {{"If-Match", TrnTag(confirmed)}}), 412,
             "version_conflict");
  // A missing tag is reported before the status is considered.
  TrnProblem(c.Post(path + "/no-show", "", {}), 428, "precondition_required");
  // A payment at the confirmation goes to the payments ledger: cash for the transit's charge
  // needs an open cash session, so nothing changes.
  TrnProblem(c.Post(path + "/confirm", R"({"payment":{"method":"cash"}})",
                    {{"If-Match", TrnTag(departed)}}),
             409, "cash_session_required");
  // The version is still the one read after the departure, so none of the four refusals above
  // wrote to the transit.
  EXPECT_EQ(TrnBody(c.Get(contract_path), 200)["version"], departed["version"]);

  json audit = TrnBody(c.Get(base + "/audit-log?entity_type=transit"), 200);
  std::vector<std::string> actions;
  for (const json& e : audit["items"]) actions.push_back(e["action"]);
  // Presence is checked, not order or number; the blocking transit has its own transit.create
  // entry in the same list.
  for (std::string_view want : {"transit.create", "transit.stay", "transit.confirm",
                                "transit.update", "transit.arrive", "transit.depart"}) {
    EXPECT_NE(std::find(actions.begin(), actions.end(), want), actions.end())
        << want << " " << audit.dump();
  }
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Repeats the whole flow for each kind in store::TestKinds(), with the kind in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, TransitEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
