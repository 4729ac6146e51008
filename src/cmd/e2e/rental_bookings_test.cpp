// Rental bookings end to end, through the built executable: a fleet built through its
// handlers, a held booking with a skipper, the unit and the skipper refused to others over its
// slots and buffer, the confirmation mail, the planner, the availability search and the day
// board, a reschedule, refused transitions, a cancellation that frees the unit, malformed input
// answered without a trace, blocks, and the audit log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "cmd/e2e/harness.h"
#include "cmd/e2e/rental.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Goes on after a wrong status, which is only recorded; an unreadable body becomes a discarded
// value instead of an exception.
json BookBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Checks status and type, then hands the problem back so that FieldErrors or a text search can
// look at its details.
json BookProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// The (field, code) pairs of a validation problem, in order.
std::vector<std::pair<std::string, std::string>> FieldErrors(const json& p) {
  std::vector<std::pair<std::string, std::string>> out;
  // A problem without "errors" gives an empty list, so the caller's comparison fails with a
  // readable difference instead of an exception.
  for (const json& e : p.value("errors", json::array())) {
    out.emplace_back(e.value("field", ""), e.value("code", ""));
  }
  return out;
}

// Serves both as the If-Match of the next write and as the ETag expected in an answer: version 2
// gives "2" with its quotes.
std::string BookETag(const json& b) { return "\"" + std::to_string(b["version"].get<int64_t>()) + "\""; }

// Takes the storage kind as its parameter, so each run begins with an empty fleet on its own
// server.
class RentalBookingsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// One booking is followed from hold to cancellation. The fleet comes first, because prices,
// buffer, skipper hours and the customer's language decide the figures and the mail checked later.
TEST_P(RentalBookingsEndToEndTest, HoldConfirmPlanRescheduleAndCancel) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();

  // The fleet: a unit without licence, hour and day prices, a skipper working every day, an
  // hourly and a multi-day formula, an extra, one slot of buffer.
  json vessel = BookBody(c.Post(base + "/vessels",
                                R"({"name":"Gabbiano","hull_type":"monohull_motor",)"
                                R"("loa_cm":600,"beam_cm":250})"),
                         201);
  // The bookings, blocks and searches that succeed below all use this day.
  const calendar::Date tomorrow = e2e::NightAhead(-2);
  // The list is valid from two days before the booked day until 400 days after it, so the day lies
  // well inside.
  const e2e::RentalPrices prices =
      e2e::SeedRentalPrices(c, tomorrow.AddDays(-2), tomorrow.AddDays(400));
  // References into prices, not copies; they last as long as it does.
  const std::string &boat = prices.boat, &skip = prices.skip, &ice = prices.ice;

  // The settings are read, changed and written back whole. The two erased fields come with the
  // answer but are not part of what is sent back.
  json settings = BookBody(c.Get(base + "/rental/settings"), 200);
  settings.erase("version");
  settings.erase("preauth_available");
  // One slot is half an hour kept free after a booking: one ending at 12:00 blocks the unit until
  // 12:30.
  settings["buffer_slots"] = 1;
  // Ties the skipper to the SKIP item, priced at 15.00 an hour, which gives the booking its second
  // line.
  settings["skipper_item_id"] = skip;
  // Settings that were never saved stand at version 0.
  BookBody(c.Put(base + "/rental/settings", settings.dump(), {{"If-Match", "\"0\""}}), 200);
  json unit = BookBody(c.Post(base + "/rental/units",
                              json{{"vessel_id", vessel["id"]}, {"code", "RIB-01"},
                                   {"category", "rib"}, {"seats", 6}, {"licence", "never"},
                                   {"fuel_type", "petrol"}, {"tank_milli", 60000},
                                   {"deposit_cents", 50000}, {"item_id", boat}}
                                  .dump()),
                       201);
  // With the skipper optional, one formula serves both the booking with a skipper and the later
  // ones without.
  json hourly = BookBody(c.Post(base + "/rental/formulas",
                                json{{"code", "ORA"}, {"name", {{"it", "Ora"}}},
                                     {"kind", "hourly"}, {"skipper", "optional"}}
                                    .dump()),
                         201);
  BookBody(c.Post(base + "/rental/formulas", json{{"code", "PLU"}, {"name", {{"it", "Giorni"}}},
                                                  {"kind", "multi_day"}}
                                                 .dump()),
           201);
  BookBody(c.Post(base + "/rental/extras", json{{"item_id", ice}}.dump()), 201);
  json skipper = BookBody(c.Post(base + "/rental/skippers", R"({"name":"Marco"})"), 201);
  json hours = json::array();
  // All seven weekdays, from slot 14 to 40 (07:00 to 20:00), so the test does not depend on which
  // weekday tomorrow is.
  for (int d = 1; d <= 7; ++d) hours.push_back({{"weekday", d}, {"from_slot", 14}, {"to_slot", 40}});
  // The hours are saved under the skipper's own version.
  BookBody(c.Put(base + "/rental/skippers/" + skipper["id"].get<std::string>() + "/hours",
                 json{{"hours", hours}}.dump(), {{"If-Match", BookETag(skipper)}}),
           200);
  // The locale "en" decides the language of the confirmation mail looked for below. The answer
  // wraps the new record, hence the "customer" at the end.
  json customer = BookBody(
      c.Post(base + "/customers",
             json{{"kind", "person"}, {"first_name", "Ada"}, {"last_name", "Rossi"},
                  {"locale", "en"},
                  {"emails", json::array({{{"label", "home"}, {"value", "ada@example.org"}}})}}
                 .dump()),
      201)["customer"];
  const std::string unit_id = unit["id"], skipper_id = skipper["id"];
  const std::string day = tomorrow.String();
  // Slots are half hours from midnight: 20 is 10:00, 24 is 12:00, 28 is 14:00.
  auto point = [&](int64_t slot) { return json{{"date", day}, {"slot", slot}}; };
  const std::string bookings = base + "/rental/bookings";

  // Malformed input: no booking, no audit entry.
  auto pairs = FieldErrors(BookProblem(c.Post(bookings, "{}"), 400, "validation_failed"));
  // The whole list is compared, so order counts too. The missing unit is not reported yet: the
  // points are checked before anything else.
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"start.date", "invalid"},
                                                                     {"end.date", "invalid"}}));
  // The start is wrong twice, a 30 February and a slot of 60, but only its date is reported. The
  // end has a good date, so its slot of -1 is named.
  pairs = FieldErrors(BookProblem(
      c.Post(bookings, json{{"unit_id", unit_id},
                            {"start", {{"date", tomorrow.String().substr(0, 4) + "-02-30"},
                                       {"slot", 60}}},
                            {"end", point(-1)}}
                           .dump()),
      400, "validation_failed"));
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"start.date", "invalid"},
                                                                     {"end.slot", "invalid"}}));
  pairs = FieldErrors(BookProblem(
      c.Post(bookings, json{{"start", point(20)}, {"end", point(24)}}.dump()), 400,
      "validation_failed"));
  // With valid points the check reaches the unit. Other fields are missing too, so the pair is
  // searched for and not compared with the whole list.
  EXPECT_NE(std::find(pairs.begin(), pairs.end(),
                      std::pair<std::string, std::string>{"unit_id", "required"}),
            pairs.end());
  // An unknown field, text after the object and an empty body fail as bad_request: the body is
  // refused as a whole, with no field to blame.
  BookProblem(c.Post(bookings, R"({"unit_id":"x","colour":"red"})"), 400, "bad_request");
  BookProblem(c.Post(bookings, R"({"unit_id":"x"} [])"), 400, "bad_request");
  BookProblem(c.Post(bookings, ""), 400, "bad_request");
  BookProblem(c.Get(bookings + "?from=2030-02-30"), 400, "validation_failed");
  // None of the refused requests has left a booking behind.
  EXPECT_TRUE(BookBody(c.Get(bookings), 200)["items"].empty());

  // A held booking 10:00–12:00 with the skipper.
  json in = {{"unit_id", unit_id},         {"formula_id", hourly["id"]},
             {"skipper_id", skipper_id},   {"start", point(20)},
             {"end", point(24)},           {"hold", true},
             {"customer_id", customer["id"]}};
  e2e::Response created = c.Post(bookings, in.dump());
  json held = BookBody(created, 201);
  // The first version, which the confirmation below builds on.
  EXPECT_EQ(created.Header("ETag"), "\"1\"");
  EXPECT_EQ(held["status"], "held");
  EXPECT_TRUE(held.contains("hold_expires_at"));
  EXPECT_EQ(held["number"].get<std::string>().substr(0, 2), "NL");
  EXPECT_EQ(held["number"].get<std::string>().size(), 13u) << held["number"];
  // Two hours of boat at 4000 make 8000, and two hours of skipper at 1500 make 3000: 11000 cents,
  // one line for each.
  EXPECT_EQ(held["total_cents"], 8000 + 3000);
  ASSERT_EQ(held["lines"].size(), 2u) << held.dump();
  // Nothing was ordered or charged, yet both lists are present and empty.
  EXPECT_EQ(held["extras"], json::array());
  EXPECT_EQ(held["charges"], json::array());
  // Copied from the unit's deposit and kept apart from the total of 11000.
  EXPECT_EQ(held["deposit"]["amount_cents"], 50000);
  EXPECT_EQ(held["slots_lost"], false);
  EXPECT_EQ(held["channel"], "desk");
  const std::string id = held["id"], path = bookings + "/" + id;
  EXPECT_EQ(BookBody(c.Get(path), 200)["number"], held["number"]);

  // 12:00 is the first booking's buffer; the skipper is busy at 11:00.
  json p = BookProblem(
      c.Post(bookings, json{{"unit_id", unit_id}, {"formula_id", hourly["id"]},
                            {"start", point(24)}, {"end", point(26)}}
                           .dump()),
      409, "rental_slot_taken");
  // The request starts exactly when the booking ends, but slot 24 is its buffer, so it is refused
  // and the problem names the booking.
  EXPECT_NE(p.dump().find(id), std::string::npos) << p.dump();
  // The skipper is tied up for slots 20 to 24, and a day off within them is refused under its own
  // problem type, not the unit's.
  BookProblem(c.Post(base + "/rental/blocks",
                     json{{"skipper_id", skipper_id}, {"from", point(22)}, {"to", point(23)},
                          {"reason", "day_off"}}
                         .dump()),
              409, "skipper_busy");

  // Confirmed: the English mail with the pier code.
  BookProblem(c.Post(path + "/transition", R"({"action":"confirm"})"), 428,
              "precondition_required");
  // The attempt without If-Match changed nothing, so the version of the held booking is still
  // current.
  json confirmed = BookBody(
      c.Post(path + "/transition", R"({"action":"confirm"})", {{"If-Match", BookETag(held)}}),
      200);
  EXPECT_EQ(confirmed["status"], "confirmed");
  // A confirmed booking no longer expires, so the field disappears.
  EXPECT_FALSE(confirmed.contains("hold_expires_at"));
  // The mail is written in the background, so its directory is polled up to 100 times, 100 ms
  // apart, about 10 seconds. The directory may not exist before the first mail, hence the check
  // ahead of the iteration.
  bool mailed = false;
  for (int i = 0; i < 100 && !mailed; ++i) {
    if (std::filesystem::exists(server.mail_dir())) {
      for (const auto& f : std::filesystem::directory_iterator(server.mail_dir())) {
        const std::string text = e2e::ReadFile(f.path());
        // Both marks must be in the same file: the code with this booking's id, and the English
        // subject.
        if (text.find("VR1:" + id) != std::string::npos &&
            // The en dash before the reference puts the subject into an encoded word.
            text.find("Subject: =?utf-8?q?Rental_confirmed_=E2=80=93_") != std::string::npos) {
          mailed = true;
        }
      }
    }
    if (!mailed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(mailed) << server.Log();

  // The planner shows the booking and its buffer; the search leaves the unit out; the board of
  // tomorrow lists the pickup.
  json planner =
      BookBody(c.Get(base + "/rental/planner?from=" + day + "&to=" + day), 200);
  EXPECT_EQ(planner["view"], "days");
  EXPECT_EQ(planner["buffer_slots"], 1);
  // Both segments are looked for in the unit's own row: the booking starting at slot 20, and the
  // buffer from 24 to 25, the one slot set in the settings.
  bool booked = false, buffer = false;
  for (const json& row : planner["rows"]) {
    if (row["id"] != unit_id) continue;
    EXPECT_EQ(row["category"], "rib");
    for (const json& s : row["segments"]) {
      // The kind is tested first because other segments need not have a booking_id, and a const
      // json must not be indexed by a key it lacks.
      if (s["kind"] == "booked" && s["booking_id"] == id && s["from"] == point(20)) booked = true;
      if (s["kind"] == "buffer" && s["from"] == point(24) && s["to"] == point(25)) buffer = true;
    }
  }
  EXPECT_TRUE(booked && buffer) << planner.dump();
  // Counting both ends this range spans 64 days, more than the planner shows.
  BookProblem(c.Get(base + "/rental/planner?from=" + day + "&to=" +
                    tomorrow.AddDays(63).String()),
              400, "validation_failed");
  const std::string search = base + "/rental/availability?starts_on=" + day +
                             "&start_slot=20&ends_on=" + day + "&end_slot=24&skipper=true";
  json free = BookBody(c.Get(search), 200);
  // The search asks for the booked slots, and the marina's only unit is taken then.
  EXPECT_TRUE(free["units"].empty()) << free.dump();
  pairs = FieldErrors(BookProblem(c.Get(base + "/rental/availability?starts_on=2030-13-01"), 400,
                                  "validation_failed"));
  // One bad date and the three absent parameters (start_slot, ends_on and end_slot) make four
  // errors. Fatal, because the first is read next.
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"starts_on", "invalid"}));
  pairs = FieldErrors(BookProblem(c.Get(base + "/rental/planner"), 400, "validation_failed"));
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"from", "required"},
                                                                     {"to", "required"}}));
  // Without a date the board chooses one itself; only its presence is checked.
  EXPECT_FALSE(BookBody(c.Get(base + "/rental/day"), 200)["date"].get<std::string>().empty());
  json board = BookBody(c.Get(base + "/rental/day?date=" + day), 200);
  EXPECT_EQ(board["date"], day);
  ASSERT_EQ(board["pickups"].size(), 1u) << board.dump();
  EXPECT_EQ(board["pickups"][0]["booking_id"], id);
  // The pickup is tomorrow, so there is no delay to show.
  EXPECT_FALSE(board["pickups"][0].contains("late_minutes"));

  // Rescheduled to 14:00–16:00 without the skipper: a stale If-Match first, a lone point, then
  // the change.
  BookProblem(c.Patch(path, json{{"start", point(28)}, {"end", point(32)}}.dump(),
                      {{"If-Match", "\"1\""}}),
              412, "version_conflict");
  // No If-Match is sent here, and the answer is still 400: the body is checked before the
  // precondition. The empty object that follows has nothing wrong with it and so gets the 428.
  pairs = FieldErrors(BookProblem(c.Patch(path, json{{"end", point(32)}}.dump()), 400,
                                  "validation_failed"));
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {"end", "required_with_start"}}));
  BookProblem(c.Patch(path, "{}"), 428, "precondition_required");
  // A transition checks its end point in the same order: slot 49 is refused before the missing
  // If-Match is noticed.
  pairs = FieldErrors(BookProblem(
      c.Post(path + "/transition", json{{"action", "extend"}, {"end", point(49)}}.dump()), 400,
      "validation_failed"));
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"end.slot", "invalid"}}));
  // Null takes the skipper off and an empty string takes the customer off; fields not named stay
  // as they are.
  e2e::Response patched =
      c.Patch(path,
              json{{"start", point(28)}, {"end", point(32)}, {"skipper_id", nullptr},
                   {"customer_id", ""}, {"note", "late lunch"}}
                  .dump(),
              {{"If-Match", BookETag(confirmed)}});
  json moved = BookBody(patched, 200);
  // Several fields changed at once count as one new version.
  EXPECT_EQ(moved["version"], confirmed["version"].get<int64_t>() + 1);
  EXPECT_EQ(patched.Header("ETag"), BookETag(moved));
  EXPECT_EQ(moved["start"], point(28));
  EXPECT_FALSE(moved.contains("skipper_id"));
  EXPECT_FALSE(moved.contains("customer_id"));
  // Two hours of boat at 4000; the skipper's 3000 went with the skipper.
  EXPECT_EQ(moved["total_cents"], 8000);
  EXPECT_EQ(moved["note"], "late lunch");

  // Only a held booking has a hold to extend, and this one is confirmed. The version sent is
  // current, so the refusal is about the state and not a 412.
  BookProblem(c.Post(path + "/transition", R"({"action":"extend_hold"})",
                     {{"If-Match", BookETag(moved)}}),
              409, "invalid_transition");
  // The refused transition did not raise the version, so the one from the reschedule still holds.
  json cancelled = BookBody(c.Post(path + "/transition",
                                   R"({"action":"cancel","reason":"weather"})",
                                   {{"If-Match", BookETag(moved)}}),
                            200);
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["cancel_reason"], "weather");
  EXPECT_TRUE(cancelled.contains("cancelled_at"));
  // Asks for the slots the booking was moved to, 28 to 32, which only the cancellation can have
  // freed.
  const std::string later = base + "/rental/availability?starts_on=" + day +
                            "&start_slot=28&ends_on=" + day + "&end_slot=32";
  json free_again = BookBody(c.Get(later), 200);
  ASSERT_EQ(free_again["units"].size(), 1u);
  EXPECT_EQ(free_again["units"][0]["unit_id"], unit_id);
  // This search does not ask for a skipper, so the list is empty though the skipper is free.
  EXPECT_EQ(free_again["skippers"], json::array());

  // A walk-in renter's contact is shown on the booking and kept out of the audit log.
  json walk_in = BookBody(
      c.Post(bookings, json{{"unit_id", unit_id}, {"formula_id", hourly["id"]},
                            {"start", point(30)}, {"end", point(32)},
                            {"renter", {{"name", "Ugo"}, {"phone", "+39 333 7654321"}}}}
                           .dump()),
      201);
  // Without "hold" in the request a booking is confirmed at once. Its slots 30 to 32 lie within
  // the cancelled booking's 28 to 32.
  EXPECT_EQ(walk_in["status"], "confirmed");
  EXPECT_EQ(walk_in["renter"], (json{{"name", "Ugo"}, {"phone", "+39 333 7654321"}}));
  json page = BookBody(c.Get(bookings + "?limit=1"), 200);
  ASSERT_EQ(page["items"].size(), 1u);
  // The walk-in comes first and the cancelled booking, still listed, second. The null cursor then
  // shows that these two are all there is.
  EXPECT_EQ(page["items"][0]["id"], walk_in["id"]);
  json last = BookBody(c.Get(bookings + "?limit=1&cursor=" + page["next_cursor"].get<std::string>()),
                       200);
  EXPECT_EQ(last["items"][0]["id"], id);
  EXPECT_TRUE(last["next_cursor"].is_null());

  // A block: delete needs If-Match.
  json block = BookBody(c.Post(base + "/rental/blocks",
                               json{{"unit_id", unit_id}, {"from", point(36)}, {"to", point(38)},
                                    {"reason", "maintenance"}}
                                   .dump()),
                        201);
  // The block, 18:00 to 19:00, stays clear of the walk-in, which ends at 16:00 with its buffer
  // until 16:30.
  const std::string block_path = base + "/rental/blocks/" + block["id"].get<std::string>();
  BookProblem(c.Delete(block_path), 428, "precondition_required");
  EXPECT_EQ(c.Delete(block_path, {{"If-Match", "\"1\""}}).status, 204);

  // Searched as text, so a name counts wherever it stands in the log.
  const std::string audit = BookBody(c.Get(base + "/audit-log?limit=200"), 200).dump();
  for (const char* action :
       {"rental_booking.create", "rental_booking.confirm", "rental_booking.update",
        "rental_booking.cancel", "rental_block.create", "rental_block.delete"}) {
    EXPECT_NE(audit.find(action), std::string::npos) << action;
  }
  // Only the last digits of the phone are searched for, so a prefix written differently could not
  // hide them.
  EXPECT_EQ(audit.find("7654321"), std::string::npos);
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// The names from KindNamer show on which kind a run failed.
INSTANTIATE_TEST_SUITE_P(Engines, RentalBookingsEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
