/*
 * Fills a running server's catalogue over its HTTP API, so that rental tests have items and prices
 * to book with. SeedRentalPrices finds the revenue class, creates the items in it, then creates,
 * fills and activates a price list. The order is fixed by what each step returns: items need the
 * class id, rules need item ids, and activation needs the ETag of the saved list. Answers go
 * through RentalSeedBody, which throws on an unexpected status, so seeding stops at the first
 * failure.
 */
#include "cmd/e2e/rental.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace vorlo::cmd::e2e {
namespace {

using nlohmann::json;

json RentalSeedBody(const Response& r, int status) {
  if (r.status != status) {
    throw std::runtime_error("rental seed: answer " + std::to_string(r.status) + ": " + r.body);
  }
  return json::parse(r.body, nullptr, false);
}

// A flat price per unit, in cents and without conditions: 4000 with the unit "hour" is 40.00 an
// hour. The key doubles as the name.
json Rule(const std::string& key, const std::string& item_id, const std::string& unit,
          int64_t cents) {
  return json{{"id", ""},           {"seq", 0},
              {"stage", "base"},    {"name", key},
              {"priority", 0},      {"stackable", false},
              {"conditions", json::object()}, {"effect", json::object()},
              {"scope", json::object()},      {"key", key},
              {"item_id", item_id}, {"basis", "flat"},
              {"unit", unit},       {"amount_cents", cents}};
}

}  // namespace

RentalPrices SeedRentalPrices(Client& c, calendar::Date from, calendar::Date to) {
  const std::string base = c.MarinaPath();
  std::string rental_class;  // every marina starts with the class "rental"
  const json classes = RentalSeedBody(c.Get(base + "/revenue-classes"), 200);
  for (const json& rc : classes["items"]) {
    if (rc["code"] == "rental") rental_class = rc["id"];
  }
  if (rental_class.empty()) throw std::runtime_error("rental seed: no revenue class \"rental\"");
  auto item = [&](const std::string& code, const std::string& unit) {
    return RentalSeedBody(c.Post(base + "/items", json{{"code", code},
                                             {"name", {{"it", code}}},
                                             {"item_type", "service"},
                                             {"unit", unit},
                                             {"price_includes_vat", true},
                                             {"revenue_class_id", rental_class}}
                                            .dump()),
                201)["id"]
        .get<std::string>();
  };
  RentalPrices out{item("BOAT", "hour"), item("SKIP", "hour"), item("ICE", "piece")};

  json head = {{"code", "NOL"},
               {"name", {{"it", "Noleggio"}}},
               {"valid_from", from.String()},
               {"valid_to", to.String()},
               {"contract_types", {"transit"}}};
  json list = RentalSeedBody(c.Post(base + "/price-lists", head.dump()), 201);
  // The PUT carries the whole list, so it starts from the fields used at creation.
  json save = head;
  save["settings"] = {{"dimension_source", "vessel"},
                      {"length_rounding", {{"step_cm", 1}, {"mode", "up"}}},
                      {"primary_items", {{"transit", out.boat}}}};
  save["periods"] = json::array();
  save["bands"] = json::array();
  // The boat has an hourly and a daily price; ICE gets no rule.
  save["rules"] = {Rule("hour", out.boat, "hour", 4000), Rule("day", out.boat, "day", 25000),
                   Rule("skipper", out.skip, "hour", 1500)};
  const std::string path = base + "/price-lists/" + list["id"].get<std::string>();
  // "1" is the version of the list just created. Saving changes it, so activation uses the ETag
  // returned here.
  Response saved = c.Put(path, save.dump(), {{"If-Match", "\"1\""}});
  RentalSeedBody(saved, 200);
  RentalSeedBody(c.Post(path + "/activate", "", {{"If-Match", saved.Header("ETag")}}), 200);
  return out;
}

}  // namespace vorlo::cmd::e2e
