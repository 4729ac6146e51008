// The rental fleet end to end, through the built executable: settings read at version 0 and
// saved with If-Match 0, a unit on a vessel with two 20 kW engines, formulas, an extra and a
// skipper with a contact, the quote with and without a skipper, a band that a formula still
// names, clearing a home berth, and an audit log without the skipper's contact.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "cmd/e2e/rental.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

json RentBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

json RentProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

std::string Quoted(const json& record) {
  return "\"" + std::to_string(record["version"].get<int64_t>()) + "\"";
}

class RentalFleetEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(RentalFleetEndToEndTest, SettingsUnitsFormulasSkippersAndQuotes) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();

  // A vessel with two 20 kW engines, catalogue items of the revenue class "rental" and a list
  // active today with hourly and daily prices.
  json vessel = RentBody(c.Post(base + "/vessels",
                                R"({"name":"Gabbiano","hull_type":"monohull_motor",)"
                                R"("loa_cm":600,"beam_cm":250,"engines":[)"
                                R"({"power_kw":20},{"power_kw":20}]})"),
                         201);
  const calendar::Date today = e2e::NightAhead(-3);
  const e2e::RentalPrices prices = e2e::SeedRentalPrices(c, today.AddDays(-1), today.AddDays(400));
  const std::string &boat = prices.boat, &skip = prices.skip, &ice = prices.ice;

  // Settings: defaults at version 0; If-Match 1 is stale, W/"0" saves version 1, 0 again is
  // stale.
  e2e::Response read = c.Get(base + "/rental/settings");
  json settings = RentBody(read, 200);
  EXPECT_EQ(read.Header("ETag"), "\"0\"");
  EXPECT_EQ(settings["version"], 0);
  EXPECT_EQ(settings["bands"].size(), 2u);
  EXPECT_FALSE(settings.contains("skipper_item_id"));
  json input = settings;
  input.erase("version");
  input.erase("preauth_available");
  RentProblem(c.Put(base + "/rental/settings", input.dump(), {{"If-Match", "1"}}), 412,
              "version_conflict");
  RentProblem(c.Put(base + "/rental/settings", "{\"open_from_slot\":", {}), 400, "bad_request");
  json saved_settings = RentBody(
      c.Put(base + "/rental/settings", input.dump(), {{"If-Match", "W/\"0\""}}), 200);
  EXPECT_EQ(saved_settings["version"], 1);
  RentProblem(c.Put(base + "/rental/settings", input.dump(), {{"If-Match", "0"}}), 412,
              "version_conflict");

  // A unit on the vessel ("threshold": 40 kW is above 30 kW); the vessel cannot be rented twice.
  json unit_in = {{"vessel_id", vessel["id"]}, {"code", "RIB-01"},   {"category", "rib"},
                  {"seats", 6},                {"licence", "threshold"}, {"fuel_type", "petrol"},
                  {"tank_milli", 60000},       {"deposit_cents", 50000}, {"item_id", boat}};
  e2e::Response created = c.Post(base + "/rental/units", unit_in.dump());
  json unit = RentBody(created, 201);
  EXPECT_EQ(created.Header("ETag"), "\"1\"");
  EXPECT_EQ(unit["engine_kw_milli"], 40000);
  EXPECT_EQ(unit["licence_required"], true);
  unit_in["code"] = "RIB-02";
  RentProblem(c.Post(base + "/rental/units", unit_in.dump()), 409, "code_taken");
  RentProblem(c.Post(base + "/rental/units", R"({"code":"X","kind":"boat"})"), 400,
              "bad_request");

  // Formulas: hourly (a skipper is optional), the morning half-day, the day; an extra.
  for (const json& f : {json{{"code", "ORA"}, {"name", {{"it", "Ora"}}}, {"kind", "hourly"},
                             {"skipper", "optional"}},
                        json{{"code", "MAT"}, {"name", {{"it", "Mattina"}, {"en", "Morning"}}},
                             {"kind", "half_day"}, {"band_code", "morning"}},
                        json{{"code", "GIO"}, {"name", {{"it", "Giorno"}}}, {"kind", "day"}}}) {
    RentBody(c.Post(base + "/rental/formulas", f.dump()), 201);
  }
  json formulas = RentBody(c.Get(base + "/rental/formulas"), 200);
  EXPECT_EQ(formulas["items"].size(), 3u);
  json extra = RentBody(c.Post(base + "/rental/extras", json{{"item_id", ice}}.dump()), 201);
  EXPECT_EQ(extra["default_qty_milli"], 1000);

  // A skipper with a phone, an e-mail and weekly hours.
  json skipper = RentBody(c.Post(base + "/rental/skippers",
                                 R"({"name":"Marco","phone":"+39 333 1234567",)"
                                 R"("email":"marco@example.org","licence_expires_on":"2030-01-01"})"),
                          201);
  EXPECT_EQ(skipper["phone"], "+39 333 1234567");
  RentProblem(c.Post(base + "/rental/skippers", R"({"name":"X","licence_expires_on":"2030-1-01"})"),
              400, "bad_request");
  json hours = RentBody(c.Put(base + "/rental/skippers/" + skipper["id"].get<std::string>() +
                                  "/hours",
                              R"({"hours":[{"weekday":1,"from_slot":16,"to_slot":38}]})",
                              {{"If-Match", Quoted(skipper)}}),
                        200);
  EXPECT_EQ(hours["hours"].size(), 1u);
  EXPECT_EQ(hours["version"], 2);

  // The quote over 10:00–12:00: the hourly formula priced, the half day and the day refused.
  const std::string day = today.AddDays(5).String();
  json q = {{"unit_id", unit["id"]},
            {"start", {{"date", day}, {"slot", 20}}},
            {"end", {{"date", day}, {"slot", 24}}}};
  json quote = RentBody(c.Post(base + "/rental/quote", q.dump()), 200);
  ASSERT_EQ(quote["items"].size(), 3u) << quote.dump();
  EXPECT_EQ(quote["items"][0]["formula_code"], "ORA");
  EXPECT_EQ(quote["items"][0]["ok"], true);
  EXPECT_EQ(quote["items"][0]["total_cents"], 8000);
  EXPECT_EQ(quote["items"][0]["licence_required"], true);
  EXPECT_EQ(quote["items"][1]["problem"], "formula_range_mismatch");
  EXPECT_EQ(quote["items"][1]["lines"].size(), 0u);
  EXPECT_FALSE(quote["items"][1].contains("engine_version"));
  EXPECT_EQ(quote["items"][2]["problem"], "formula_range_mismatch");
  q["skipper_id"] = skipper["id"];
  json with = RentBody(c.Post(base + "/rental/quote", q.dump()), 200);
  // With a skipper the day formulas refuse one; the hourly one finds no skipper item to price.
  ASSERT_EQ(with["items"].size(), 3u);
  EXPECT_EQ(with["items"][0]["problem"], "skipper_unavailable");
  EXPECT_EQ(with["items"][2]["formula_code"], "ORA");
  EXPECT_EQ(with["items"][2]["problem"], "no_price");
  // With a skipper item in the settings the hourly formula is priced with a skipper line, and
  // nobody needs a licence.
  json with_item = input;
  with_item["skipper_item_id"] = skip;
  RentBody(c.Put(base + "/rental/settings", with_item.dump(), {{"If-Match", "\"1\""}}), 200);
  json skippered = RentBody(c.Post(base + "/rental/quote", q.dump()), 200);
  EXPECT_EQ(skippered["items"][0]["formula_code"], "ORA");
  EXPECT_EQ(skippered["items"][0]["total_cents"], 8000 + 3000);
  EXPECT_EQ(skippered["items"][0]["licence_required"], false);
  EXPECT_EQ(skippered["items"][0]["lines"][1]["kind"], "skipper");
  q.erase("skipper_id");
  q["start"]["date"] = "2026-02-30";
  RentProblem(c.Post(base + "/rental/quote", q.dump()), 400, "bad_request");
  q.erase("unit_id");
  q["start"]["date"] = day;
  RentProblem(c.Post(base + "/rental/quote", q.dump()), 400, "validation_failed");

  // The morning band stays while the half-day formula names it.
  json one_band = input;
  one_band["bands"] = json::array({input["bands"][1]});
  json refused = RentProblem(
      c.Put(base + "/rental/settings", one_band.dump(), {{"If-Match", "\"2\""}}), 400,
      "validation_failed");
  EXPECT_NE(refused.dump().find("in_use"), std::string::npos) << refused.dump();

  // Clearing the home berth with null; If-Match 0 on a unit is a conflict.
  const std::string unit_path = base + "/rental/units/" + unit["id"].get<std::string>();
  json patched = RentBody(c.Patch(unit_path, R"({"home_berth_id":null,"seats":5})",
                                  {{"If-Match", Quoted(unit)}}),
                          200);
  EXPECT_FALSE(patched.contains("home_berth_id"));
  EXPECT_EQ(patched["seats"], 5);
  RentProblem(c.Patch(unit_path, R"({"seats":4})", {{"If-Match", "0"}}), 412, "version_conflict");
  RentProblem(c.Patch(unit_path, R"({"seats":4})"), 428, "precondition_required");

  // The audit log has the fleet's entries and never the skipper's contact.
  json audit = RentBody(c.Get(base + "/audit-log?limit=200"), 200);
  const std::string text = audit.dump();
  for (const char* action : {"rental_settings.update", "rental_unit.create", "rental_unit.update",
                             "rental_formula.create", "rental_extra.create",
                             "rental_skipper.create", "rental_skipper.hours"}) {
    EXPECT_NE(text.find(action), std::string::npos) << action;
  }
  EXPECT_EQ(text.find("333 1234567"), std::string::npos);
  EXPECT_EQ(text.find("marco@example.org"), std::string::npos);

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, RentalFleetEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
