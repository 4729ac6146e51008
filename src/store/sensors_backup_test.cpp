// The sensor tables survive a backup's journey between the engines: every backed-up table is
// copied through its portable form SQLite → PostgreSQL → SQLite and must come back equal; raw
// readings are deliberately not backed up.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "store/backup/backup.h"
#include "store/backup_copy_test.h"
#include "store/backup/backup_tables.h"
#include "store/sensor_alerts.h"
#include "store/sensor_fixture_test.h"
#include "store/sensor_gateways.h"
#include "migrations/runner.h"

namespace vorlo::store {
namespace {

using std::chrono::minutes;

class SensorBackupTest : public SensorStoreTest {};

TEST_P(SensorBackupTest, SensorTablesRoundTripBetweenEngines) {
  std::vector<Kind> kinds = TestKinds();
  // The suite is parameterised by engine, so without this guard the same trip would run once per
  // engine. Only the SQLite instance goes on, and only when TestKinds() also lists PostgreSQL,
  // because the middle leg of the copy needs it.
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  // Settings, a gateway and a source, devices with states, history and readings, and alerts
  // open, decided and cleared.
  SensorSettings settings = DefaultSensorSettings(marina_.ID());
  settings.presence_effect_enabled = true;
  settings.created_at = settings.updated_at = now_;
  SaveSensorSettings(ctx_, db(), settings, 0);
  SensorGateway gw;
  gw.id = NewID();
  gw.marina_id = marina_.ID();
  gw.code = "GW";
  gw.name = "Gateway";
  gw.kind = "mqtt_bridge";
  gw.key_id = "gk";
  gw.key_hash = "h";
  gw.key_issued_at = now_;
  gw.created_at = gw.updated_at = now_;
  InsertSensorGateway(ctx_, db(), gw);
  SensorSource src;
  src.id = NewID();
  src.marina_id = marina_.ID();
  src.code = "fake";
  src.name = "Fake";
  src.enabled = false;
  src.created_at = src.updated_at = now_;
  InsertSensorSource(ctx_, db(), src);
  SensorDevice a = NewSensorDevice("D1", "berth", AddSensorBerth("B1"));
  a.gateway_id = gw.id;
  InsertSensorDevice(ctx_, db(), a);
  SensorDevice b = AddSensorDevice("D2", "dynamic_area", AddSensorArea("A1", "linear"));
  // GetSensorDeviceState raises not found for a device without a state row, so the rows have to be
  // created before one is read and changed.
  EnsureSensorDeviceStates(ctx_, db(), marina_.ID(), {a.id, b.id}, now_);
  SensorDeviceState st = GetSensorDeviceState(ctx_, db(), marina_, a.id);
  st.physical = "occupied";
  // The odd 7 microseconds would be lost by a copy that keeps only milliseconds, and the
  // comparison would then fail.
  st.physical_since = now_ + std::chrono::microseconds(7);
  // Zero is a real battery level here, not an absent one, so a copy that turned 0 into null would
  // show up. The same goes for from_cm = 0 in the state change below.
  st.battery_pct = 0;
  st.rssi = -200;
  UpsertSensorDeviceState(ctx_, db(), st);
  SensorStateChange ch;
  ch.marina_id = marina_.ID();
  ch.device_id = b.id;
  ch.resource_type = "dynamic_area";
  ch.resource_id = b.resource_id;
  ch.map_id = map_;
  ch.from_cm = 0;
  ch.to_cm = 500;
  ch.from_state = "unknown";
  ch.to_state = "free";
  ch.reason = "readings";
  ch.at = ch.created_at = now_;
  InsertSensorStateChange(ctx_, db(), ch);
  SensorReading r;
  r.device_id = a.id;
  r.observed_at = now_;
  r.marina_id = marina_.ID();
  r.received_at = now_;
  r.state = "occupied";
  r.origin = "gateway";
  // One stored reading gives the last counts their meaning: 1 in the source against 0 after the
  // trip.
  InsertSensorReadings(ctx_, db(), {r});
  SensorAlert open;
  open.kind = "battery_low";
  open.device_id = a.id;
  open.resource_type = "berth";
  open.resource_id = a.resource_id;
  open.map_id = map_;
  open.condition_key = "battery";
  open.refs = JSON(R"({"physical_since":"2025-06-15T10:20:00Z","resold":false,"vessel_id":"x"})");
  open.opened_at = open.created_at = open.updated_at = now_;
  ASSERT_TRUE(InsertSensorAlertIfNew(ctx_, db(), marina_, open));
  SensorAlert decided = open;
  // The copy is made after the first insert, so its id is cleared to let the second insert give
  // this alert its own. The decision and the final lookup both use that new id.
  decided.id.clear();
  decided.kind = "device_silent";
  decided.condition_key = "silent";
  ASSERT_TRUE(InsertSensorAlertIfNew(ctx_, db(), marina_, decided));
  decided.status = "confirmed";
  decided.decided_at = now_ + minutes(1);
  decided.decided_by_user_id = user_id_;
  decided.outcome_ref = NewID();
  // Quotes, an ampersand and angle brackets would expose escaping that is applied but not undone
  // on the way.
  decided.note = "Ormeggio controllato <ok> & \"visto\"";
  UpdateSensorAlertDecision(ctx_, db(), marina_, decided, 1, now_ + minutes(1));
  // The condition is cleared by device and kind, so it reaches the decided alert and leaves the
  // battery alert on the same device open.
  ClearSensorAlertCondition(ctx_, db(), marina_, a.id, "device_silent", now_ + minutes(2));

  // The source is only read from here on, so both sides of each comparison describe the same rows.
  BackupRoundTrip trip(ctx_, db());
  const std::vector<std::string_view> tables = {
      "sensor_settings",      "sensor_gateways",      "sensor_sources", "sensor_devices",
      "sensor_device_states", "sensor_state_changes", "sensor_alerts"};
  trip.ExpectTablesEqual(ctx_, db(), tables);
  EXPECT_EQ(CountRows(ctx_, db(), "sensor_readings"), 1);
  EXPECT_EQ(CountRows(ctx_, trip.back.db(), "sensor_readings"), 0) << "readings are not backed up";
  EXPECT_EQ(GetSensorAlert(ctx_, trip.back.db(), marina_, decided.id),
            GetSensorAlert(ctx_, db(), marina_, decided.id));
}

VORLO_STORE_SUITE(SensorBackupTest);

}  // namespace
}  // namespace vorlo::store
