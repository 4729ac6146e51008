// The sensor watch end to end, through the built executable: a boat seen by signed readings on
// a free berth wakes the reconcile job, which opens an "unexpected_occupied" alert; the alert
// list (open only, or every status), one alert with its ETag, the audit entry of its opening
// and the day view's "sensor_discrepancy" on that berth.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "domain/audit/audit.h"
#include "domain/sensor/ingestauth/ingestauth.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs one long scenario against a started server, once per store engine. The map and berth rows
// go straight into the database, while settings, device, readings and the decision travel over
// HTTP, with the readings sent by a client that never logs in. The steps build on each other: the
// alert's version, the list sizes and the audit counts hold only in this order. The helpers cover
// the device side and reply checking; a body that is not JSON parses to a discarded value instead
// of throwing, so the status check still reports it.
json WatchBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Dates the reading `ago` before now, so 20s gives an instant twenty seconds in the past. Nothing
// is escaped, so `ext` and `state` must not contain quotes or backslashes.
std::string WatchReading(std::string_view ext, Duration ago, std::string_view state) {
  Time at = store::UTC(std::chrono::system_clock::now()) -
            std::chrono::duration_cast<std::chrono::microseconds>(ago);
  return fmt::format(R"({{"device_id":"{}","observed_at":"{}","state":"{}"}})", ext,
                     audit::FormatOfflineTime(at), state);
}

// The signature covers the timestamp, method, path and exact body text, so what is sent must be
// byte for byte what was signed.
e2e::Response WatchPostSigned(e2e::Client& device, const std::string& key,
                              const std::string& body) {
  constexpr std::string_view kPath = "/api/ingest/v1/readings";
  // Read once and used both in the header and in the signature; two clock reads could differ by a
  // second and break the match.
  int64_t t = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return device.Do("POST", kPath, body,
                   {{"Vorlo-Key", sensor::ingestauth::KeyIDOf(key).first},
                    {"Vorlo-Signature",
                     fmt::format("t={},v1={}", t,
                                 sensor::ingestauth::Sign(key, t, "POST", kPath, body))}});
}

class SensorWatchEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(SensorWatchEndToEndTest, ReadingsOpenAnAlertTheOfficeSees) {
  e2e::Server server(GetParam(), {{"VORLO_DEV", "1"}});
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string marina = c.MarinaID();

  Context ctx;
  store::DB& db = server.db();
  Time now = store::UTC(std::chrono::system_clock::now());
  std::string map = store::NewID();
  // The inner quotes are part of the stored name, which makes the value a JSON string.
  db.Exec(ctx,
          "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
          "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 10000, 10000, ?, ?)",
          {map, marina, now, now});
  // No booking is made for this berth, so it is expected to be free and an "occupied" state
  // contradicts that.
  std::string b2 = store::NewID();
  db.Exec(ctx,
          "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
          "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, active, "
          "created_at, updated_at) VALUES (?, ?, ?, 'B2', 500, 700, 0, 400, 1200, 1200, 400, "
          "'finger', ?, ?, ?)",
          {b2, marina, map, true, now, now});

  // A discrepancy counts at once, so the walk need not wait for a quarter of an hour.
  json settings = WatchBody(c.Get(base + "/sensors/settings"), 200);
  // The fetched settings are sent back without these two fields; the version travels in If-Match
  // instead, 0 here because nothing has been saved yet.
  settings.erase("version");
  settings.erase("raw_retention_days");
  settings["unexpected_after_minutes"] = 0;
  WatchBody(c.Put(base + "/sensors/settings", settings.dump(), {{"If-Match", "0"}}), 200);

  json device = WatchBody(
      c.Post(base + "/sensors/devices",
             fmt::format(R"({{"external_id":"ext-2","code":"D2","kind":"ultrasonic","resource_type":"berth","resource_id":"{}"}})",
                         b2)),
      201);
  // The key from the creation reply signs the readings below, which name the device by its
  // external id "ext-2" and not by this id.
  const std::string key = device["key"];
  const std::string device_id = device["device"]["id"];

  // Two signed "occupied" readings confirm the change; the ingest's wake-up runs the job.
  e2e::Client sensor_client(server);
  std::string batch = R"({"readings":[)" + WatchReading("ext-2", 20s, "occupied") + "," +
                      WatchReading("ext-2", 10s, "occupied") + "]}";
  EXPECT_EQ(WatchBody(WatchPostSigned(sensor_client, key, batch), 200)["accepted"], 2);
  json list;
  // The alert is opened outside the ingest request, so it may not exist yet. The loop allows 200
  // waits of 100 ms, about 20 seconds plus request time, then falls through to the size check,
  // which fails with the last list.
  for (int i = 0; i < 200; ++i) {
    list = WatchBody(c.Get(base + "/sensors/alerts"), 200);
    if (!list["items"].empty()) break;
    std::this_thread::sleep_for(100ms);
  }
  // Fatal on purpose of what follows: the next line indexes the first item.
  ASSERT_EQ(list["items"].size(), 1u) << list.dump();
  json alert = list["items"][0];
  EXPECT_EQ(alert["kind"], "unexpected_occupied");
  EXPECT_EQ(alert["status"], "open");
  EXPECT_EQ(alert["device_id"], device_id);
  EXPECT_EQ(alert["device_code"], "D2");
  EXPECT_EQ(alert["resource_code"], "B2");
  EXPECT_EQ(alert["allowed_actions"], json::array({"dismiss"}));
  EXPECT_TRUE(alert["refs"].contains("physical_since")) << alert.dump();
  EXPECT_TRUE(list["next_cursor"].is_null());

  const std::string alert_path = base + "/sensors/alerts/" + alert["id"].get<std::string>();
  e2e::Response one = c.Get(alert_path);
  EXPECT_EQ(WatchBody(one, 200)["id"], alert["id"]);
  EXPECT_EQ(one.Header("ETag"), "\"1\"");
  // A fresh id is well formed but matches no alert.
  EXPECT_EQ(c.Get(base + "/sensors/alerts/" + store::NewID()).status, 404);

  // The decision: If-Match required and current, the body strict, its dates real days.
  const std::string act = alert_path + "/actions";
  // None of these four refusals may change the alert: it has to stay at version 1 for the real
  // dismissal below to match.
  EXPECT_EQ(c.Post(act, R"({"action":"dismiss"})").status, 428);
  EXPECT_EQ(c.Post(act, R"({"action":"dismiss"})", {{"If-Match", "\"7\""}}).status, 412);
  // An empty date is refused, not treated as if the field were left out.
  e2e::Response bad_from = c.Post(act, R"({"action":"dismiss","from":""})", {{"If-Match", "1"}});
  EXPECT_EQ(bad_from.status, 400);
  EXPECT_NE(bad_from.body.find("validation_failed"), std::string::npos) << bad_from.body;
  e2e::Response bad_action = c.Post(act, R"({"action":"close"})", {{"If-Match", "1"}});
  EXPECT_EQ(bad_action.status, 400);
  EXPECT_NE(bad_action.body.find("\"action\""), std::string::npos) << bad_action.body;
  // Matches version 1 and moves the alert to version 2, which both the ETag and the body then
  // show.
  e2e::Response decided =
      c.Post(act, R"({"action":"dismiss","note":"barca del vicino"})", {{"If-Match", "1"}});
  json dismissed = WatchBody(decided, 200);
  EXPECT_EQ(decided.Header("ETag"), "\"2\"");
  EXPECT_EQ(dismissed["status"], "dismissed");
  EXPECT_EQ(dismissed["version"], 2);
  EXPECT_EQ(dismissed["note"], "barca del vicino");
  EXPECT_EQ(dismissed["allowed_actions"], json::array());
  // Version 2 is current, so the refusal comes from the alert's status and not from a stale
  // If-Match.
  e2e::Response again = c.Post(act, R"({"action":"dismiss"})", {{"If-Match", "2"}});
  EXPECT_EQ(again.status, 422);
  EXPECT_NE(again.body.find("alert_action_not_allowed"), std::string::npos) << again.body;

  // Dismissed, it leaves the default list but stays in the list of every status.
  EXPECT_TRUE(WatchBody(c.Get(base + "/sensors/alerts"), 200)["items"].empty());
  json all = WatchBody(c.Get(base + "/sensors/alerts?status=all"), 200);
  ASSERT_EQ(all["items"].size(), 1u);
  EXPECT_EQ(all["items"][0]["allowed_actions"], json::array());
  // Six posts went to the actions path, but only the one that succeeded leaves an audit row.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM audit_log WHERE action = 'sensor_alert.dismiss'")
                ->Int(0),
            1);

  // The sensor map, live and for a bad date; the histories with their range rules.
  json live = WatchBody(c.Get(base + "/sensors/map"), 200);
  EXPECT_EQ(live["map_id"], map);
  EXPECT_FALSE(live.contains("date"));
  ASSERT_EQ(live["entries"].size(), 1u);
  EXPECT_EQ(live["entries"][0]["physical"], "occupied");
  EXPECT_EQ(live["entries"][0]["expectation"], "free");
  // Still true after the dismissal: closing the alert changes neither what the sensor reports nor
  // what the berth is expected to be.
  EXPECT_EQ(live["entries"][0]["discrepancy"], true);
  EXPECT_EQ(live["entries"][0]["health"], "ok");
  e2e::Response bad_date = c.Get(base + "/sensors/map?date=2026-02-30");
  EXPECT_EQ(bad_date.status, 400);
  EXPECT_NE(bad_date.body.find("\"date\""), std::string::npos) << bad_date.body;
  const std::string history = base + "/sensors/history?resource_type=berth&resource_id=" + b2;
  json h = WatchBody(c.Get(history + "&include_readings=true"), 200);
  // With neither `from` nor `to` given, the reply covers eight nights.
  EXPECT_EQ(h["nights"].size(), 8u);
  EXPECT_EQ(h["device_ids"], json::array({device_id}));
  EXPECT_GE(h["changes"].size(), 1u);
  EXPECT_EQ(h["alerts"].size(), 1u);
  EXPECT_TRUE(h["readings"].is_array());
  EXPECT_TRUE(h.contains("readings_from"));
  EXPECT_EQ(c.Get(history + "&from=2026-02-30").status, 400);
  // Both dates are real, so it is the span of 31 days that is refused.
  e2e::Response too_long = c.Get(history + "&from=2026-01-01&to=2026-02-01");
  EXPECT_EQ(too_long.status, 400);
  EXPECT_NE(too_long.body.find("range_too_long"), std::string::npos) << too_long.body;
  EXPECT_EQ(c.Get(base + "/sensors/history?resource_type=berth").status, 400);
  // The same bad `from` gives 404 for an unknown device and 400 for a known one, so an unknown
  // device is reported ahead of a bad range.
  EXPECT_EQ(c.Get(base + "/sensors/devices/" + store::NewID() + "/history?from=x").status, 404);
  EXPECT_EQ(c.Get(base + "/sensors/devices/" + device_id + "/history?from=x").status, 400);
  EXPECT_EQ(WatchBody(c.Get(base + "/sensors/devices/" + device_id + "/history"), 200)
                ["resource_id"],
            b2);
  // Counted after the dismissal, so this also shows that the lasting discrepancy has not opened a
  // second alert by now.
  EXPECT_EQ(db.QueryRow(ctx,
                        "SELECT COUNT(*) FROM audit_log WHERE action = 'sensor_alert.open' AND "
                        "entity_type = 'sensor_alert'")
                ->Int(0),
            1);

  // The day view of the berth's map shows what the sensor says against what it expects.
  e2e::Response day = c.Get(base + "/maps/" + map + "/day");
  EXPECT_EQ(day.status, 200) << day.body;
  EXPECT_NE(day.body.find("sensor_discrepancy"), std::string::npos) << day.body;

  // Comes last because the requests above need the server running; a failed stop prints its log.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Repeats the whole scenario for each store kind that TestKinds returns, with KindNamer supplying
// the test name suffix.
INSTANTIATE_TEST_SUITE_P(Engines, SensorWatchEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
