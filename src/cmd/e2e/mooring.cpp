/*
 * Builds test data by chaining API calls, with ids and versions from one answer going into the
 * next request. Both seeding functions pass their answers through Body, so the first unexpected
 * status ends the seeding with an exception and leaves on the server what was already made.
 * SeedMooring describes its annual list as a FlatPriceList and has SeedFlatPriceList create, save
 * and activate it; TransitNightList fills the same struct for a nightly rate. AnnualContractBody
 * sends nothing: it turns a MooringSeed into a request body, using YearLater to find where the
 * contract ends.
 */
#include "cmd/e2e/mooring.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace vorlo::cmd::e2e {
namespace {

using nlohmann::json;

// The status is checked before parsing, so a refusal puts the server's own answer in the
// exception. Parsing itself does not throw: a body that is not JSON comes back as a discarded
// value.
json Body(const Response &r, int status) {
  if (r.status != status) {
    throw std::runtime_error("mooring seed: answer " +
                             std::to_string(r.status) + ": " + r.body);
  }
  return json::parse(r.body, nullptr, false);
}

} // namespace

// An omitted `to` arrives as the zero Date, which IsZero replaces with the default end.
FlatPriceList TransitNightList(int64_t amount_cents, std::string item_code, calendar::Date to) {
  return {.item_code = std::move(item_code),
          .item_name = "Transito",
          .list_code = "TRN",
          .list_name = "Transiti",
          .contract_type = "transit",
          .rule_name = "Notte",
          .key = "night",
          .unit = "night",
          .amount_cents = amount_cents,
          .from = NightAhead(-5),
          .to = to.IsZero() ? NightAhead(400) : to};
}

std::string SeedFlatPriceList(Client &c, const FlatPriceList &l) {
  const std::string base = c.MarinaPath();
  json classes = Body(c.Get(base + "/revenue-classes"), 200);
  // The item's own unit is night whatever the list charges by; l.unit goes on the rule below, so
  // the annual list has a year rule on a night item.
  json item = Body(c.Post(base + "/items",
                          json{{"code", l.item_code},
                               {"name", {{"it", l.item_name}}},
                               {"item_type", "berth_fee"},
                               {"unit", "night"},
                               {"price_includes_vat", false},
                               {"revenue_class_id", classes["items"][0]["id"]}}
                              .dump()),
                   201);
  const std::string item_id = item["id"];
  const std::string from = l.from.String(), to = l.to.String();
  json list =
      Body(c.Post(base + "/price-lists", json{{"code", l.list_code},
                                              {"name", {{"it", l.list_name}}},
                                              {"valid_from", from},
                                              {"valid_to", to},
                                              {"contract_types", {l.contract_type}}}
                                             .dump()),
           201);
  const std::string list_path =
      base + "/price-lists/" + list["id"].get<std::string>();
  json rule = {{"id", ""},
               {"seq", 0},
               {"stage", "base"},
               {"name", l.rule_name},
               {"priority", 0},
               {"stackable", false},
               {"conditions", json::object()},
               {"effect", json::object()},
               {"scope", json::object()},
               {"key", l.key},
               {"item_id", item_id},
               {"basis", "flat"},
               {"unit", l.unit},
               {"amount_cents", l.amount_cents}};
  // The save repeats the code, name and dates sent at creation and adds the rule. Brace depth
  // decides the JSON: {rule} becomes an array of one, while {{l.contract_type, item_id}} becomes
  // an object keyed by the contract type.
  json save = {{"code", l.list_code},
               {"name", {{"it", l.list_name}}},
               {"valid_from", from},
               {"valid_to", to},
               {"contract_types", {l.contract_type}},
               {"settings",
                {{"dimension_source", "vessel"},
                 {"length_rounding", {{"step_cm", 1}, {"mode", "up"}}},
                 {"primary_items", {{l.contract_type, item_id}}}}},
               {"periods", json::array()},
               {"bands", json::array()},
               {"rules", {rule}}};
  // The list was just created, hence version 1 here. The answer is kept whole because activation
  // needs the ETag it carries, so the save has to come first.
  Response saved = c.Put(list_path, save.dump(), {{"If-Match", "\"1\""}});
  Body(saved, 200);
  Body(
      c.Post(list_path + "/activate", "", {{"If-Match", saved.Header("ETag")}}),
      200);
  return item_id;
}

MooringSeed SeedMooring(Client &c) {
  const std::string base = c.MarinaPath();
  // The customer, the vessel and a pier with two berths.
  json customer =
      Body(c.Post(base + "/customers",
                  json{{"kind", "person"},
                       {"first_name", "Ada"},
                       {"last_name", "Rossi"},
                       {"emails",
                        {{{"label", "home"}, {"value", "ada@example.org"}}}}}
                      .dump()),
           201);
  const std::string customer_id = customer["customer"]["id"];
  json vessel = Body(c.Post(base + "/vessels",
                            R"({"name":"Aria","hull_type":"monohull_sail",)"
                            R"("loa_cm":1000,"beam_cm":300})"),
                     201);
  const std::string vessel_id = vessel["id"];
  json map =
      Body(c.Post(base + "/maps", R"({"kind":"water","name":{"it":"Bacino"},)"
                                  R"("width_cm":20000,"height_cm":20000})"),
           201);
  json pier = Body(c.Put(base + "/maps/" + map["id"].get<std::string>(),
                         PierDocument(map.dump(), 2), {{"If-Match", "\"1\""}}),
                   200);
  // PierDocument's berths have the provisional ids b0 and b1; id_map leads from those to the ids
  // later requests must use.
  const std::string b0 = pier["id_map"]["b0"], b1 = pier["id_map"]["b1"];

  // An annual list active today: one yearly rate.
  calendar::Date today = NightAhead(-3);
  const std::string item_id = SeedFlatPriceList(
      c, {.item_code = "MOORING",
          .item_name = "Ormeggio",
          .list_code = "ANN",
          .list_name = "Annuale",
          .contract_type = "annual",
          .rule_name = "Anno",
          .key = "year",
          .unit = "year",
          .amount_cents = 250000,
          .from = today.AddDays(-1),
          .to = today.AddDays(1100)});
  // The order must follow the fields of MooringSeed: all five are strings, so a swap would still
  // compile.
  return {customer_id, vessel_id, b0, b1, item_id};
}

std::string YearLater(calendar::Date d) {
  std::string s = d.String();
  // Works on the text and needs a four-digit year: 2024-02-29 first becomes 2025-02-29.
  std::string next =
      std::to_string(std::stoi(s.substr(0, 4)) + 1) + s.substr(4);
  // The year after a leap year is never one itself, so 29 February cannot exist here and
  // 2025-02-29 becomes 2025-02-28.
  if (next.substr(5) == "02-29")
    next = next.substr(0, 5) + "02-28";
  return next;
}

json AnnualContractBody(const MooringSeed &seed, calendar::Date start,
                        int instalments) {
  // `ends` is the day after the last night: a start on 2025-03-10 gives 2026-03-10, and a last
  // night of 2026-03-09.
  const calendar::Date ends = calendar::Parse(YearLater(start));
  json body = {{"term", "annual"},
               {"customer_id", seed.customer_id},
               {"vessel_id", seed.vessel_id},
               {"starts_on", start.String()},
               {"activate", true},
               {"placements",
                {{{"resource_type", "berth"},
                  {"resource_id", seed.b0},
                  {"first_night", start.String()},
                  {"last_night", ends.AddDays(-1).String()}}}}};
  // With one instalment or fewer the body has no policy at all. The interval is fixed at four
  // months, so a count of 3 spans the year.
  if (instalments > 1) {
    body["policy"] = {{"payment",
                       {{"schedule",
                         {{"mode", "interval"}, {"every_months", 4}, {"count", instalments}}}}}};
  }
  return body;
}

} // namespace vorlo::cmd::e2e
