// Sensors end to end, through the built executable: the settings' first save, a device with its
// key shown once, the refusals of a second device on the same berth and of an overlapping
// segment, signed batches and their duplicates, the time window, a wrong signature and an
// oversized batch, a gateway's bearer key over plain HTTP and through a trusted proxy, a key
// rotation, a move, a polled source and the audit that never holds a key or a secret.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

constexpr std::string_view kIngest = "/api/ingest/v1/readings";

json SnBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

void SnProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), type) << r.body;
}

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Reading(std::string_view ext, Duration ago, std::string_view state) {
  Time at = store::UTC(std::chrono::system_clock::now()) -
            std::chrono::duration_cast<std::chrono::microseconds>(ago);
  return fmt::format(R"({{"device_id":"{}","observed_at":"{}","state":"{}"}})", ext,
                     audit::FormatOfflineTime(at), state);
}

// Posts `body` signed with `key` at the given skew; `signature` replaces the computed one.
e2e::Response PostSigned(e2e::Client& device, const std::string& key, const std::string& body,
                         int64_t skew = 0, std::string signature = "") {
  int64_t t = UnixNow() + skew;
  if (signature.empty()) {
    signature = sensor::ingestauth::Sign(key, t, "POST", kIngest, body);
  }
  return device.Do("POST", kIngest, body,
                   {{"Vorlo-Key", sensor::ingestauth::KeyIDOf(key).first},
                    {"Vorlo-Signature", fmt::format("t={},v1={}", t, signature)}});
}

class SensorEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(SensorEndToEndTest, DevicesKeysIngestAndSources) {
  e2e::Server server(GetParam(), {{"VORLO_TRUSTED_PROXIES", "127.0.0.1/32"}, {"VORLO_DEV", "1"}});
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string marina = c.MarinaID();

  // Two berths and a linear area of 1000 cm along a quay.
  Context ctx;
  store::DB& db = server.db();
  Time now = store::UTC(std::chrono::system_clock::now());
  std::string map = store::NewID();
  db.Exec(ctx,
          "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
          "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 10000, 10000, ?, ?)",
          {map, marina, now, now});
  std::vector<std::string> berths;
  for (const char* code : {"A1", "B1"}) {
    berths.push_back(store::NewID());
    db.Exec(ctx,
            "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
            "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, active, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, 500, 700, 0, 400, 1200, 1200, 400, "
            "'finger', ?, ?, ?)",
            {berths.back(), marina, map, code, true, now, now});
  }
  std::string quay = store::NewID();
  db.Exec(ctx,
          "INSERT INTO harbor_structures (id, marina_id, map_id, kind, code, geometry, "
          "created_at, updated_at) VALUES (?, ?, ?, 'quay', 'Q1', ?, ?, ?)",
          {quay, marina, map,
           store::JSON(R"({"points":[{"x":0,"y":0},{"x":2000,"y":0}],"closed":false})"), now, now});
  std::string area = store::NewID();
  db.Exec(ctx,
          "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, structure_id, side, "
          "from_cm, to_cm, outline, mooring_mode, cell_cm, margin_cm, cell_count, created_at, "
          "updated_at) VALUES (?, ?, ?, 'linear', 'L1', ?, 'left', 0, 1000, NULL, 'alongside', "
          "100, 0, 10, ?, ?)",
          {area, marina, map, quay, now, now});

  // Settings: the first save with If-Match 0, a second one is stale.
  json settings = SnBody(c.Get(base + "/sensors/settings"), 200);
  EXPECT_EQ(settings["version"], 0);
  settings.erase("version");
  settings.erase("raw_retention_days");
  json saved = SnBody(c.Put(base + "/sensors/settings", settings.dump(), {{"If-Match", "0"}}), 200);
  EXPECT_EQ(saved["version"], 1);
  SnProblem(c.Put(base + "/sensors/settings", settings.dump(), {{"If-Match", "0"}}), 412,
            "version_conflict");

  // A device on berth A: its key once, never stored.
  std::string dev_body = fmt::format(
      R"({{"external_id":"ext-1","code":"S1","kind":"ultrasonic","resource_type":"berth","resource_id":"{}"}})",
      berths[0]);
  e2e::Response created = c.Post(base + "/sensors/devices", dev_body);
  json device = SnBody(created, 201);
  EXPECT_EQ(created.Header("Cache-Control"), "no-store");
  const std::string key = device["key"];
  const std::string device_id = device["device"]["id"];
  EXPECT_EQ(key.size(), 67u);
  EXPECT_EQ(device["device"]["key_status"], "active");
  SnProblem(c.Post(base + "/sensors/devices", dev_body), 409, "code_taken");
  SnProblem(c.Post(base + "/sensors/devices",
                   fmt::format(R"({{"external_id":"ext-2","code":"S2","kind":"radar","resource_type":"berth","resource_id":"{}"}})",
                               berths[0])),
            409, "resource_has_sensor");
  SnBody(c.Post(base + "/sensors/devices",
                fmt::format(R"({{"external_id":"ext-3","code":"S3","kind":"radar","resource_type":"dynamic_area","resource_id":"{}","from_cm":0,"to_cm":100}})",
                            area)),
         201);
  SnProblem(c.Post(base + "/sensors/devices",
                   fmt::format(R"({{"external_id":"ext-4","code":"S4","kind":"radar","resource_type":"dynamic_area","resource_id":"{}","from_cm":50,"to_cm":150}})",
                               area)),
            422, "segment_overlap");

  // Two "occupied" readings: one confirmed change and its event; the same batch again counts as
  // duplicates.
  e2e::Client device_client(server);
  std::string batch = R"({"readings":[)" + Reading("ext-1", 20s, "occupied") + "," +
                      Reading("ext-1", 10s, "occupied") + "]}";
  json result = SnBody(PostSigned(device_client, key, batch), 200);
  EXPECT_EQ(result["accepted"], 2);
  EXPECT_EQ(result["rejected"], json::array());
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM sensor_state_changes WHERE device_id = ?",
                        {device_id})
                ->Int(0),
            1);
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM outbox_events WHERE type = 'sensor.state_changed'")
                ->Int(0),
            1);
  EXPECT_EQ(SnBody(PostSigned(device_client, key, batch), 200)["duplicates"], 2);
  // 400 seconds old: the timestamp problem with the server's time; a wrong v1; 501 readings.
  e2e::Response old = PostSigned(device_client, key, batch, -400);
  SnProblem(old, 401, "ingest_timestamp_out_of_range");
  EXPECT_FALSE(old.Header("Vorlo-Server-Time").empty());
  e2e::Response wrong = PostSigned(device_client, key, batch, 0, std::string(64, '0'));
  SnProblem(wrong, 401, "ingest_unauthorized");
  EXPECT_TRUE(wrong.Header("Vorlo-Server-Time").empty());
  std::string many = R"({"readings":[)";
  for (int i = 0; i < 501; ++i) many += (i ? "," : "") + Reading("ext-1", std::chrono::seconds(30 + i), "free");
  SnProblem(PostSigned(device_client, key, many + "]}"), 400, "invalid_payload");

  // A gateway's bearer key: refused over plain HTTP, accepted through a trusted proxy that
  // reports https.
  e2e::Response gw = c.Post(base + "/sensors/gateways", R"({"code":"GW1","name":"North","kind":"lorawan"})");
  json gateway = SnBody(gw, 201);
  EXPECT_EQ(gw.Header("Cache-Control"), "no-store");
  const std::string gw_key = gateway["key"];
  std::string empty_batch = R"({"readings":[)" + Reading("ext-1", 5s, "occupied") + "]}";
  SnProblem(device_client.Do("POST", kIngest, empty_batch, {{"Authorization", "Bearer " + gw_key}}),
            401, "ingest_unauthorized");
  json via_proxy = SnBody(device_client.Do("POST", kIngest, empty_batch,
                                           {{"Authorization", "Bearer " + gw_key},
                                            {"X-Forwarded-Proto", "https"}}),
                          200);
  EXPECT_EQ(via_proxy["rejected"][0]["code"], "device_not_bound");

  // Rotation with no grace: the old key stops, the new one works.
  e2e::Response rotated = c.Post(base + "/sensors/devices/" + device_id + "/rotate-key",
                                 R"({"grace_hours":0})", {{"If-Match", "1"}});
  json rot = SnBody(rotated, 200);
  EXPECT_EQ(rotated.Header("Cache-Control"), "no-store");
  const std::string new_key = rot["key"];
  SnProblem(PostSigned(device_client, key, batch), 401, "ingest_unauthorized");
  SnBody(PostSigned(device_client, new_key, batch), 200);

  // Moving the device to berth B records "device_moved" on berth A.
  json moved = SnBody(c.Patch(base + "/sensors/devices/" + device_id,
                              fmt::format(R"({{"resource_id":"{}"}})", berths[1]),
                              {{"If-Match", "2"}}),
                      200);
  EXPECT_EQ(moved["resource_id"], berths[1]);
  EXPECT_EQ(moved["physical"], "unknown");
  auto change = db.QueryRow(ctx,
                            "SELECT resource_id FROM sensor_state_changes WHERE device_id = ? AND "
                            "reason = 'device_moved'",
                            {device_id});
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->Text(0), berths[0]);

  // A fake source, polled now; its secret never shows.
  json source = SnBody(c.Post(base + "/sensors/sources",
                              R"({"code":"fake","name":"Demo","config":{"label":"Pier","token":"t0ps3cret"}})"),
                       201);
  EXPECT_EQ(source["config_public"], json({{"label", "Pier"}}));
  json polled = SnBody(c.Post(base + "/sensors/sources/" + std::string(source["id"]) + "/poll"), 200);
  EXPECT_EQ(polled["accepted"], 0);
  EXPECT_FALSE(polled.contains("error_code"));
  json sources = SnBody(c.Get(base + "/sensors/sources"), 200);
  EXPECT_EQ(sources["drivers"][0]["code"], "fake");
  EXPECT_EQ(SnBody(c.Get(base + "/sensors/devices"), 200)["items"].size(), 2u);
  EXPECT_EQ(SnBody(c.Get(base + "/sensors/gateways"), 200)["items"].size(), 1u);

  // No key and no secret in the audit.
  std::string audit;
  for (const store::Row& row : db.Query(ctx, "SELECT diff FROM audit_log WHERE diff IS NOT NULL")) {
    audit += std::string(row.Text(0)) + "\n";
  }
  EXPECT_NE(audit.find(device["device"]["key_id"].get<std::string>()), std::string::npos);
  for (const std::string& secret : {key, new_key, gw_key, std::string("t0ps3cret")}) {
    EXPECT_EQ(audit.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(server.Log().find(key.substr(24)), std::string::npos);

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, SensorEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
