/*
 * Creates yard records through a client's HTTP calls and hands back the ids that tests go on with.
 * Each answer passes through one checker that throws on an unexpected status, so a seed stops at
 * the first failing step and leaves the records already made in place. Calls run in dependency
 * order, because later requests carry ids returned by earlier ones. The labour item id from the
 * trade seed is meant to be passed on as the labour argument of the order seed.
 */
#include "cmd/e2e/yard_seed.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace vorlo::cmd::e2e {
namespace {

// The status is checked before parsing, so the error carries the raw body even when that is not
// JSON. Parsing does not throw: malformed text gives a discarded value.
nlohmann::json TradeBody(const Response& r, int status) {
  if (r.status != status) {
    throw std::runtime_error("yard seed: answer " + std::to_string(r.status) + ": " + r.body);
  }
  return nlohmann::json::parse(r.body, nullptr, false);
}

}  // namespace

LiftTradeSeed SeedLiftTrade(Client& c) {
  using nlohmann::json;
  const std::string base = c.MarinaPath();
  json classes = TradeBody(c.Get(base + "/revenue-classes"), 200);
  if (classes["items"].empty()) throw std::runtime_error("yard seed: no revenue class");
  LiftTradeSeed out;
  out.labour_item_id =
      TradeBody(c.Post(base + "/items", json{{"code", "LAB"},
                                            {"name", {{"it", "Manodopera"}}},
                                            {"item_type", "labour"},
                                            {"unit", "hour"},
                                            {"price_includes_vat", false},
                                            {"revenue_class_id", classes["items"][0]["id"]}}
                                           .dump()),
                201)["id"];
  // Posted second because it refers to the labour item by the id just returned.
  out.qualification_id =
      TradeBody(c.Post(base + "/yard/qualifications", json{{"code", "travel"},
                                                          {"name", {{"it", "Gruista"}}},
                                                          {"labour_item_id", out.labour_item_id},
                                                          {"lift_operator", true},
                                                          {"default_cost_cents", 3000}}
                                                         .dump()),
                201)["id"];
  return out;
}

LabourOrderSeed SeedLabourOrder(Client& c, const MooringSeed& seed, const std::string& labour) {
  using nlohmann::json;
  const std::string yard = c.MarinaPath() + "/yard";
  const std::string work_type =
      TradeBody(c.Post(yard + "/work-types",
                       json{{"code", "CAR"}, {"name", {{"it", "Carena"}}}}.dump()),
                201)["id"];
  json order = TradeBody(
      c.Post(yard + "/work-orders",
             json{{"customer_id", seed.customer_id},
                  {"vessel_id", seed.vessel_id},
                  {"work_type_id", work_type},
                  {"manual_lines",
                   {{{"item_id", labour}, {"work_type_id", work_type}, {"qty_milli", 9000},
                     {"unit_cents", 4000},
                     {"description", "Carena"}}}}}
                 .dump()),
      201);
  LabourOrderSeed out;
  out.order_id = order["id"];
  json tasks = TradeBody(c.Get(yard + "/work-orders/" + out.order_id + "/tasks"), 200);
  // Exactly one task is required, since the fields below are read from index 0.
  if (tasks["items"].size() != 1) throw std::runtime_error("yard seed: tasks " + tasks.dump());
  const json& t = tasks["items"][0];
  out.task_id = t["id"];
  out.task_version = t["version"];
  // An absent key gives the empty string; a null under that key would throw instead.
  out.task_qualification_id = t.value("qualification_id", "");
  return out;
}

}  // namespace vorlo::cmd::e2e
