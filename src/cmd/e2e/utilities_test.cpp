// Utilities end to end, through the built executable: the settings from their defaults, a
// power meter on a berth shared by two moored boats, an initial and an offline reading split
// by nights, a replayed reference, an anomaly confirmed, the charging run of one contract, a
// bound reading that cannot be voided until its charge is cancelled, and a reading photo with
// its signed link; the audit log holds each step.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "base/timetext.h"
#include "calendar/location.h"
#include "cmd/e2e/harness.h"
#include "store/db/types.h"
#include "store/deadlines.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Drives one marina over HTTP through a chain of utility steps, with UtlBody and UtlProblem
// checking each answer's status and handing back its parsed body. Supporting rows such as the
// price list, berth, contracts and nights are written straight into the server's database, while
// settings, meters, readings, charges and photos go through the API. The steps build on each
// other: readings give consumptions, a run turns them into a charge, and cancelling the charge
// reopens them. Ids and versions from earlier answers feed later requests, so the order of the
// steps matters.
json UtlBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Checks a refusal by its status and its problem type, since several refusals share one status: a
// 400 may be bad_request, validation_failed or invalid_file. Both checks are non-fatal, so the
// test goes on after a mismatch.
json UtlProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// Builds the If-Match value from a record's version. The quotes are part of the entity tag, so
// version 1 becomes "1" with its quotes, the same text the ETag header carries.
std::string UtlVersion(const json& record) {
  return "\"" + std::to_string(record["version"].get<int64_t>()) + "\"";
}

// A 16 × 9 JPEG as far as the upload's sniffing reads it.
std::string UtlJPEG() {
  std::string s("\xFF\xD8", 2);
  // The lengths are passed because these literals hold zero bytes; built from the bare literal,
  // the string would end at the first one.
  s += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  s += std::string("\xFF\xC0\x00\x11\x08\x00\x09\x00\x10", 9);
  s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  return s + "\xFF\xD9";
}

// Holds no state of its own: the parameter picks the store kind, and the test body starts its own
// server for it.
class UtilitiesEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(UtilitiesEndToEndTest, MeterReadingsChargesAndPhotos) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string marina = c.MarinaID();
  Context ctx;
  // The same database the running server uses, so rows inserted here are seen by the requests that
  // follow.
  store::DB& db = server.db();
  // Cut to whole seconds because the reading's time is sent as text and later compared with
  // read_at character by character.
  const Time now =
      std::chrono::floor<std::chrono::seconds>(store::UTC(std::chrono::system_clock::now()));
  const store::MarinaScope scope = store::SystemMarinaScope(ctx, db, marina);
  // The expected dates are worked out in the marina's own zone; taken in UTC, they could be a day
  // off near midnight.
  auto zone = calendar::LoadLocation(store::MarinaTimezone(ctx, db, scope));
  // The day of the offline reading, queued an hour ago, in the marina's zone.
  const calendar::Date day = calendar::In(now - std::chrono::hours(1), zone.get());

  // Settings start from their defaults, version 1.
  e2e::Response got = c.Get(base + "/utility-settings");
  json settings = UtlBody(got, 200);
  // The whole object is compared, so a setting that has no value yet, such as power_item_id, must
  // be absent and not null.
  EXPECT_EQ(settings, (json{{"mode", "with_installment"}, {"version", 1}}));
  EXPECT_EQ(got.Header("ETag"), "\"1\"");

  // A power item priced at 0.30 per kWh by an active list.
  json classes = UtlBody(c.Get(base + "/revenue-classes"), 200);
  json item = UtlBody(c.Post(base + "/items", json{{"code", "KWH"},
                                                   {"name", {{"it", "Energia"}}},
                                                   {"item_type", "utility"},
                                                   {"unit", "kwh"},
                                                   {"price_includes_vat", false},
                                                   {"revenue_class_id", classes["items"][0]["id"]}}
                                                  .dump()),
                      201);
  // The list is valid for 400 days either side of the reading's day, which covers the ten nights
  // to be charged. It goes in as a draft, gets its rule, and is made active last.
  const std::string list = store::NewID();
  db.Exec(ctx,
          "INSERT INTO price_lists (id, marina_id, code, name, status, valid_from, valid_to, "
          "created_at, updated_at) VALUES (?, ?, 'UT', '{\"it\":\"Utenze\"}', 'draft', ?, ?, "
          "?, ?)",
          {list, marina, day.AddDays(-400), day.AddDays(400), now, now});
  db.Exec(ctx,
          "INSERT INTO price_rules (id, marina_id, price_list_id, seq, stage, name, item_id, "
          "priority, body, created_at, updated_at) VALUES (?, ?, ?, 1, 'base', 'kWh', ?, 0, "
          "'{\"unit_cents\": 30}', ?, ?)",
          {store::NewID(), marina, list, item["id"].get<std::string>(), now, now});
  db.Exec(ctx, "UPDATE price_lists SET status = 'active', content_sha256 = 'x' WHERE id = ?",
          {list});
  // A stale version is refused with 412, and a threshold of zero with 400 even under the right
  // version. Neither writes anything, which is why the third request still succeeds with version 1
  // and brings the settings to version 2.
  UtlProblem(c.Put(base + "/utility-settings", json{{"mode", "monthly"}}.dump(),
                   {{"If-Match", "\"0\""}}),
             412, "version_conflict");
  UtlProblem(c.Put(base + "/utility-settings",
                   json{{"mode", "monthly"}, {"power_daily_threshold_milli", 0}}.dump(),
                   {{"If-Match", "\"1\""}}),
             400, "validation_failed");
  settings = UtlBody(c.Put(base + "/utility-settings",
                           json{{"mode", "with_installment"}, {"power_item_id", item["id"]}}.dump(),
                           {{"If-Match", "\"1\""}}),
                     200);
  EXPECT_EQ(settings["version"], 2);
  EXPECT_EQ(settings["power_item_id"], item["id"]);

  // A berth held by two boats: A for six nights, then B for four, up to the reading's day.
  const std::string map = store::NewID(), berth = store::NewID(), customer = store::NewID();
  db.Exec(ctx,
          "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
          "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 10000, 10000, ?, ?)",
          {map, marina, now, now});
  db.Exec(ctx,
          "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
          "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
          "created_at, updated_at) VALUES (?, ?, ?, 'A1', 0, 0, 0, 400, 1200, 1200, 400, "
          "'finger', ?, ?)",
          {berth, marina, map, now, now});
  db.Exec(ctx,
          "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
          "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
          {customer, marina, now, now});
  // Filled in the order of the hold calls: index 0 is boat A's contract, index 1 is boat B's.
  std::vector<std::string> contracts;
  // Writes the full chain for one stay: vessel, contract, contract line, allocation and a row for
  // each night. Both first and last count as nights of the stay. The berth, map and customer are
  // shared by the two calls.
  auto hold = [&](int number, calendar::Date first, calendar::Date last) {
    const std::string vessel = store::NewID(), contract = store::NewID(), line = store::NewID(),
                      alloc = store::NewID();
    db.Exec(ctx,
            "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
            "VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
            {vessel, marina, now, now});
    // The contract ends sixty days after the last night, so A's contract, ending at day + 55,
    // overlaps the whole of B's stay. The split checked further down therefore cannot come from
    // the contract dates alone.
    db.Exec(ctx,
            "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, customer_id, "
            "vessel_id, starts_on, ends_on, policy, created_at, updated_at) VALUES "
            "(?, ?, 'mooring', 'seasonal', ?, 2025, 'active', ?, ?, ?, ?, '{}', ?, ?)",
            {contract, marina, number, customer, vessel, first, last.AddDays(60), now, now});
    db.Exec(ctx,
            "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
            "resource_type, resource_id, created_at, updated_at) VALUES "
            "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
            {line, marina, contract, berth, now, now});
    db.Exec(ctx,
            "INSERT INTO allocations (id, marina_id, contract_line_id, vessel_id, resource_type, "
            "resource_id, map_id, first_night, last_night, kind, status, version, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, 'berth', ?, ?, ?, ?, 'contract', 'active', 1, ?, ?)",
            {alloc, marina, line, vessel, berth, map, first, last, now, now});
    // The bound is inclusive: day - 10 to day - 5 gives six rows, and day - 4 to day - 1 gives
    // four.
    for (calendar::Date d = first; d <= last; d = d.AddDays(1)) {
      db.Exec(ctx,
              "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind) "
              "VALUES (?, ?, ?, ?, 'contract')",
              {marina, berth, d, alloc});
    }
    contracts.push_back(contract);
  };
  // The two stays meet without a gap or a shared night, and together cover the ten nights before
  // the reading's day.
  hold(901, day.AddDays(-10), day.AddDays(-5));
  hold(902, day.AddDays(-4), day.AddDays(-1));

  // The meter, then an initial reading ten days back and the offline one.
  UtlProblem(c.Post(base + "/utility-meters",
                    json{{"code", "E-1"}, {"kind", "power"}, {"unit", "kwh"},
                         {"multiplier_milli", 0}}
                        .dump()),
             400, "validation_failed");
  // Tying the meter to the berth is what lets its consumption reach the contracts of the boats
  // moored there.
  json meter = UtlBody(c.Post(base + "/utility-meters",
                              json{{"code", "E-1"},
                                   {"kind", "power"},
                                   {"unit", "kwh"},
                                   {"resource_type", "berth"},
                                   {"resource_id", berth}}
                                  .dump()),
                       201);
  // No multiplier was sent; the default of 1000 thousandths counts the meter's units one to one.
  EXPECT_EQ(meter["multiplier_milli"], 1000);
  EXPECT_EQ(meter["active"], true);
  const std::string meter_id = meter["id"];
  // The kind of an existing meter cannot be patched, even under the right version. A field that
  // may change still needs If-Match.
  UtlProblem(c.Patch(base + "/utility-meters/" + meter_id, R"({"kind":"water"})",
                     {{"If-Match", "\"1\""}}),
             400, "bad_request");
  UtlProblem(c.Patch(base + "/utility-meters/" + meter_id, R"({"serial":"S-1"})"), 428,
             "precondition_required");
  const std::string readings = base + "/meter-readings";
  // Ten whole days before the queued reading, so both fall at one time of the marina's day.
  const Time initial_at = now - std::chrono::hours(1) - std::chrono::hours(24 * 10);
  json initial = UtlBody(
      c.Post(readings, json{{"meter_id", meter_id},
                            {"value", "0"},
                            {"kind", "initial"},
                            {"read_at", CivilSeconds(initial_at) + "Z"}}
                           .dump()),
      201);
  // The nights are counted from this date, so it has to be the first night of boat A. Ten times 24
  // hours can shift by an hour of local time when the clocks change in between.
  EXPECT_EQ(initial["read_on"], day.AddDays(-10).String()) << "the test assumes whole days";
  const std::string queued = CivilSeconds(now - std::chrono::hours(1)) + "Z";
  // The comma is a decimal sign: "10,000" is ten kWh, or 10000 thousandths, not ten thousand. The
  // body has no read_at, so the time of the reading comes from the queued-at header.
  const std::string offline =
      json{{"meter_id", meter_id}, {"value", "10,000"}, {"client_ref", "dock-1"}}.dump();
  json regular = UtlBody(
      c.Post(readings, offline,
             {{"Vorlo-Offline-Queued-At", queued}, {"Idempotency-Key", "reading-key-1"}}),
      201);
  EXPECT_EQ(regular["read_at"], queued);
  EXPECT_EQ(regular["status"], "valid");
  // The difference from the initial reading: 10000 - 0 thousandths.
  EXPECT_EQ(regular["delta_milli"], 10000);
  EXPECT_EQ(regular["anomaly_codes"], json::array());

  // Ten kWh over ten nights: six to A and four to B.
  json page = UtlBody(c.Get(base + "/utility-consumptions?status=pending"), 200);
  ASSERT_EQ(page["items"].size(), 2u) << page.dump();
  std::map<std::string, int64_t> by_contract;
  // Keyed by contract, so the checks do not depend on the order of the rows. Each of the ten
  // nights takes 10000 / 10 = 1000, giving 6 × 1000 for A and 4 × 1000 for B.
  for (const json& row : page["items"]) by_contract[row["contract"]["id"]] = row["qty_milli"];
  EXPECT_EQ(by_contract[contracts[0]], 6000);
  EXPECT_EQ(by_contract[contracts[1]], 4000);
  UtlProblem(c.Get(base + "/utility-consumptions?from=2026-13-01"), 400, "bad_request");

  // A replay under another request key answers the same reading; the same reference on
  // another meter is refused.
  EXPECT_EQ(UtlBody(c.Post(readings, offline,
                           {{"Vorlo-Offline-Queued-At", queued},
                            {"Idempotency-Key", "reading-key-2"}}),
                    201)["id"],
            regular["id"]);
  json other = UtlBody(c.Post(base + "/utility-meters",
                              json{{"code", "E-2"}, {"kind", "power"}, {"unit", "kwh"}}.dump()),
                       201);
  UtlProblem(c.Post(readings, json{{"meter_id", other["id"]}, {"value", "1"},
                                   {"client_ref", "dock-1"}}
                                  .dump()),
             400, "validation_failed");
  // Values are kept in thousandths, and 1.2345 would need a fourth decimal.
  UtlProblem(c.Post(readings, json{{"meter_id", meter_id}, {"value", "1.2345"}}.dump()), 400,
             "validation_failed");

  // A lower reading is stored as an anomaly and holds its consumption back until confirmed.
  json lower = UtlBody(c.Post(readings, json{{"meter_id", meter_id}, {"value", "9"}}.dump()), 201);
  EXPECT_EQ(lower["status"], "anomaly");
  EXPECT_EQ(lower["anomaly_codes"], json::array({"negative"}));
  EXPECT_EQ(UtlBody(c.Get(base + "/utility-consumptions?status=anomaly"), 200)["items"].size(),
            1u);
  UtlProblem(c.Post(readings + "/" + lower["id"].get<std::string>() + "/confirm", ""), 428,
             "precondition_required");
  json confirmed = UtlBody(c.Post(readings + "/" + lower["id"].get<std::string>() + "/confirm",
                                  "", {{"If-Match", UtlVersion(lower)}}),
                           200);
  EXPECT_EQ(confirmed["status"], "confirmed");
  EXPECT_EQ(UtlBody(c.Get(base + "/utility-consumptions?status=anomaly"), 200)["items"].size(),
            0u);

  // The run of contract A charges its six kWh now, due or not.
  UtlProblem(c.Post(base + "/utility-charges/run?contract_id=" + store::NewID(), ""), 404,
             "not_found");
  json run = UtlBody(c.Post(base + "/utility-charges/run?contract_id=" + contracts[0], ""), 200);
  ASSERT_EQ(run["charges"].size(), 1u) << run.dump();
  EXPECT_EQ(run["skipped"], json::array());
  EXPECT_FALSE(run["charges"][0].contains("adjustment"));
  EXPECT_EQ(run["charges"][0]["lines"], 1);
  const std::string charge_id = run["charges"][0]["charge_id"];
  json charge = UtlBody(c.Get(base + "/charges/" + charge_id), 200);
  ASSERT_EQ(charge["lines"].size(), 1u) << charge.dump();
  // Day and month without the year, as in 05/03. That is five characters and the terminator, which
  // fit the eight bytes.
  auto short_date = [](calendar::Date d) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d/%02d", d.Day(), d.Month());
    return std::string(buf);
  };
  // Item name, quantity with a decimal comma and three places, first and last night of A's stay,
  // then the meter's code. The last date is the last night, day - 5, not the day after it.
  EXPECT_EQ(charge["lines"][0]["description"],
            "Energia 6,000 kWh " + short_date(day.AddDays(-10)) + "\u2013" +
                short_date(day.AddDays(-5)) + ", E-1");
  page = UtlBody(c.Get(base + "/utility-consumptions?contract_id=" + contracts[0]), 200);
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_EQ(page["items"][0]["status"], "charged");
  EXPECT_EQ(page["items"][0]["charge_id"], charge_id);

  // A reading bound to the charge cannot be voided; cancelling the charge reopens the row.
  const std::string initial_path = readings + "/" + initial["id"].get<std::string>();
  // The request has neither a reason nor an If-Match, and the answer is 400 rather than 428: the
  // body is judged before the version.
  UtlProblem(c.Post(initial_path + "/void", ""), 400, "bad_request");
  // The initial reading is bound too, since the charged consumption runs from it to the next one.
  // Its version from creation is still current, otherwise the answer would be 412.
  UtlProblem(c.Post(initial_path + "/void", json{{"reason", "errore"}}.dump(),
                    {{"If-Match", UtlVersion(initial)}}),
             409, "reading_charged");
  UtlBody(c.Post(base + "/charges/" + charge_id + "/cancel", json{{"reason", "rifatto"}}.dump(),
                 {{"If-Match", UtlVersion(charge)}}),
          200);
  page = UtlBody(c.Get(base + "/utility-consumptions?contract_id=" + contracts[0]), 200);
  EXPECT_EQ(page["items"][0]["status"], "pending");
  EXPECT_FALSE(page["items"][0].contains("charge_id"));
  // Counted in the table itself, because the set built from the audit log at the end shows
  // presence but not how often an action was written.
  EXPECT_EQ(db.QueryRow(ctx,
                        "SELECT COUNT(*) FROM audit_log WHERE action = 'utility.charge_cancelled'",
                        {})
                ->Int(0),
            1);

  // The photo of the regular reading: stored once, opened through its link.
  const std::string photo = readings + "/" + regular["id"].get<std::string>() + "/photo";
  UtlProblem(c.Get(photo), 404, "not_found");
  json up = UtlBody(c.Post(photo, UtlJPEG(), {{"Content-Type", "image/jpeg"}}), 200);
  // The same bytes sent again answer with the file already stored.
  EXPECT_EQ(UtlBody(c.Post(photo, UtlJPEG(), {{"Content-Type", "image/jpeg"}}), 200)["file_id"],
            up["file_id"]);
  // The first upload's bytes contradict their declared type and give 400. The second declares a
  // type that reading photos do not accept, which gives 415.
  UtlProblem(c.Post(photo, UtlJPEG(), {{"Content-Type", "image/png"}}), 400, "invalid_file");
  UtlProblem(c.Post(photo, "RIFF0000WEBPVP8 ", {{"Content-Type", "image/webp"}}), 415,
             "unsupported_media_type");
  e2e::Response link = c.Get(photo);
  json l = UtlBody(link, 200);
  EXPECT_EQ(link.Header("Cache-Control"), "no-store");
  e2e::Response file = c.Get(l["url"].get<std::string>());
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, UtlJPEG());
  EXPECT_EQ(file.Header("Content-Type"), "image/jpeg");
  // The upload sent no file name, so the name served here is the server's own.
  EXPECT_EQ(file.Header("Content-Disposition"), "inline; filename*=UTF-8''meter-reading.jpg");
  EXPECT_EQ(file.Header("Content-Security-Policy"), "sandbox; default-src 'none'");
  EXPECT_EQ(file.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(file.Header("Cache-Control"), "no-store");
  // One extra character spoils the link, and the answer has the same type as for an expired one.
  UtlProblem(c.Get(l["url"].get<std::string>() + "x"), 403, "download_link_expired");

  // The audit log holds each step.
  json audit = UtlBody(c.Get(base + "/audit-log?limit=200"), 200);
  std::set<std::string> actions;
  for (const json& e : audit["items"]) actions.insert(e.value("action", ""));
  for (const char* want : {"utility_settings.update", "utility_meter.create",
                           "meter_reading.record", "meter_reading.confirm", "utility.charge",
                           "utility.charge_cancelled", "meter_reading.photo"}) {
    EXPECT_TRUE(actions.contains(want)) << want << " in " << audit.dump();
  }

  // Stopping the server is itself a check; its log is printed if that fails.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Runs the whole chain once for each store kind under test, each run named after its kind.
INSTANTIATE_TEST_SUITE_P(Engines, UtilitiesEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
