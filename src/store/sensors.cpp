/*
 * Moves sensor records between their structs and database rows on PostgreSQL and SQLite. The Scan
 * and Values functions convert by column position, and the store functions below build statements
 * around them on the runner the caller passes in, so transactions are the caller's concern.
 * Settings are guarded by a version number, while device states carry none and rely on row locks
 * instead. The expected path for a state is to ensure the row exists, lock it, change the struct,
 * then upsert it whole. Bulk work is cut into chunks to bound the size of one statement.
 */
#include "store/sensors.h"

#include <algorithm>
#include <array>
#include <utility>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/sensor_rows.h"
#include "store/sensor_watch.h"

namespace vorlo::store {
namespace internal {

// An absent time becomes a default Value, not the zero instant, so that a reader using OptTime can
// tell "no time" from a real one. Dereferencing t before the check would be undefined.
Value OptTimeValue(const std::optional<Time>& t) {
  if (!t) return Value();
  return Value(UTC(*t));
}

// Cuts a list into consecutive copies of at most `size` ids, keeping their order. With size 500,
// 1201 ids give chunks of 500, 500 and 201, and an empty list gives no chunk. The size must be
// above zero, because the loop advances by it.
std::vector<std::vector<std::string>> SensorChunks(const std::vector<std::string>& ids,
                                                   size_t size) {
  std::vector<std::vector<std::string>> out;
  for (size_t i = 0; i < ids.size(); i += size) {
    // The clamp keeps the end iterator inside the list for the last chunk: at i = 1000 of 1201 ids
    // it ends at 1201, not 1500.
    out.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(i),
                     ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), i + size)));
  }
  return out;
}

// Reads by position, so the indexes have to follow the order of kSensorSettingsColumns, the list
// LoadSensorSettings selects. A new column means changing that list, this function and
// SensorSettingsValues together.
SensorSettings ScanSensorSettings(const Row& r) {
  SensorSettings s;
  s.marina_id = r.Text(0);
  s.hysteresis_readings = r.Int(1);
  s.hysteresis_minutes = r.Int(2);
  s.offline_after_minutes = r.Int(3);
  s.silent_alert_minutes = r.Int(4);
  s.battery_low_pct = r.Int(5);
  s.unexpected_after_minutes = r.Int(6);
  s.departure_cutoff_minutes = r.Int(7);
  s.presence_effect_enabled = r.Bool(8);
  s.presence_out_after_hours = r.Int(9);
  s.release_proposal_after_days = r.Int(10);
  s.release_proposal_nights = r.Int(11);
  s.version = r.Int(12);
  s.created_at = r.TimeAt(13);
  s.updated_at = r.TimeAt(14);
  return s;
}

// Same order as ScanSensorSettings. SaveSensorSettings also cuts this list by index, relying on
// marina_id being first, version at 12, created_at at 13 and updated_at last, so a field added in
// the middle shifts that cut too.
std::vector<Value> SensorSettingsValues(const SensorSettings& s) {
  return {s.marina_id,
          s.hysteresis_readings,
          s.hysteresis_minutes,
          s.offline_after_minutes,
          s.silent_alert_minutes,
          s.battery_low_pct,
          s.unexpected_after_minutes,
          s.departure_cutoff_minutes,
          s.presence_effect_enabled,
          s.presence_out_after_hours,
          s.release_proposal_after_days,
          s.release_proposal_nights,
          s.version,
          UTC(s.created_at),
          UTC(s.updated_at)};
}

SensorGateway ScanSensorGateway(const Row& r) {
  SensorGateway g;
  g.id = r.Text(0);
  g.marina_id = r.Text(1);
  g.code = r.Text(2);
  g.name = r.Text(3);
  g.kind = r.Text(4);
  g.key_id = r.Text(5);
  g.key_hash = r.Text(6);
  g.key_verifier_enc = r.Text(7);
  g.key_issued_at = r.OptTime(8);
  g.prev_key_id = r.Text(9);
  g.prev_key_hash = r.Text(10);
  g.prev_key_verifier_enc = r.Text(11);
  g.prev_valid_until = r.OptTime(12);
  g.last_contact_at = r.OptTime(13);
  g.active = r.Bool(14);
  g.version = r.Int(15);
  g.created_at = r.TimeAt(16);
  g.updated_at = r.TimeAt(17);
  return g;
}

// The six key texts go out as NULL when empty, so a gateway without a key holds no empty string
// that could equal another gateway's. Code, name and kind are bound as they are.
std::vector<Value> SensorGatewayValues(const SensorGateway& g) {
  return {g.id,
          g.marina_id,
          g.code,
          g.name,
          g.kind,
          Value::OrNull(g.key_id),
          Value::OrNull(g.key_hash),
          Value::OrNull(g.key_verifier_enc),
          OptTimeValue(g.key_issued_at),
          Value::OrNull(g.prev_key_id),
          Value::OrNull(g.prev_key_hash),
          Value::OrNull(g.prev_key_verifier_enc),
          OptTimeValue(g.prev_valid_until),
          OptTimeValue(g.last_contact_at),
          g.active,
          g.version,
          UTC(g.created_at),
          UTC(g.updated_at)};
}

SensorSource ScanSensorSource(const Row& r) {
  SensorSource s;
  s.id = r.Text(0);
  s.marina_id = r.Text(1);
  s.code = r.Text(2);
  s.name = r.Text(3);
  s.config_enc = r.Text(4);
  s.poll_seconds = r.Int(5);
  s.cursor = r.Text(6);
  s.enabled = r.Bool(7);
  s.last_polled_at = r.OptTime(8);
  s.last_error_code = r.Text(9);
  s.version = r.Int(10);
  s.created_at = r.TimeAt(11);
  s.updated_at = r.TimeAt(12);
  return s;
}

// The cursor is bound as plain text even when empty, unlike config_enc and last_error_code, which
// turn into NULL.
std::vector<Value> SensorSourceValues(const SensorSource& s) {
  return {s.id,
          s.marina_id,
          s.code,
          s.name,
          Value::OrNull(s.config_enc),
          s.poll_seconds,
          s.cursor,
          s.enabled,
          OptTimeValue(s.last_polled_at),
          Value::OrNull(s.last_error_code),
          s.version,
          UTC(s.created_at),
          UTC(s.updated_at)};
}

SensorDevice ScanSensorDevice(const Row& r) {
  SensorDevice d;
  d.id = r.Text(0);
  d.marina_id = r.Text(1);
  d.external_id = r.Text(2);
  d.code = r.Text(3);
  d.kind = r.Text(4);
  d.model = r.Text(5);
  d.firmware = r.Text(6);
  d.resource_type = r.Text(7);
  d.resource_id = r.Text(8);
  d.from_cm = r.OptInt(9);
  d.to_cm = r.OptInt(10);
  d.pedestal_socket = r.Text(11);
  d.map_id = r.Text(12);
  d.x_cm = r.Int(13);
  d.y_cm = r.Int(14);
  d.gateway_id = r.Text(15);
  d.source_id = r.Text(16);
  d.key_id = r.Text(17);
  d.key_hash = r.Text(18);
  d.key_verifier_enc = r.Text(19);
  d.key_issued_at = r.OptTime(20);
  d.prev_key_id = r.Text(21);
  d.prev_key_hash = r.Text(22);
  d.prev_key_verifier_enc = r.Text(23);
  d.prev_valid_until = r.OptTime(24);
  d.active = r.Bool(25);
  d.version = r.Int(26);
  d.created_at = r.TimeAt(27);
  d.updated_at = r.TimeAt(28);
  return d;
}

// Only the socket, the gateway and source references and the key texts become NULL when empty. The
// other texts, such as map_id and model, are written as empty strings. The order mirrors
// ScanSensorDevice, index by index.
std::vector<Value> SensorDeviceValues(const SensorDevice& d) {
  return {d.id,
          d.marina_id,
          d.external_id,
          d.code,
          d.kind,
          d.model,
          d.firmware,
          d.resource_type,
          d.resource_id,
          d.from_cm,
          d.to_cm,
          Value::OrNull(d.pedestal_socket),
          d.map_id,
          d.x_cm,
          d.y_cm,
          Value::OrNull(d.gateway_id),
          Value::OrNull(d.source_id),
          Value::OrNull(d.key_id),
          Value::OrNull(d.key_hash),
          Value::OrNull(d.key_verifier_enc),
          OptTimeValue(d.key_issued_at),
          Value::OrNull(d.prev_key_id),
          Value::OrNull(d.prev_key_hash),
          Value::OrNull(d.prev_key_verifier_enc),
          OptTimeValue(d.prev_valid_until),
          d.active,
          d.version,
          UTC(d.created_at),
          UTC(d.updated_at)};
}

SensorDeviceState ScanSensorDeviceState(const Row& r) { return ScanSensorDeviceStateAt(r, 0); }

// Reads a state whose first column sits at index `at`, which lets
// LockSensorDeviceStatesWithDevices decode it from a joined row behind the device columns. With at
// = 0 it reads a plain state row.
SensorDeviceState ScanSensorDeviceStateAt(const Row& r, size_t at) {
  SensorDeviceState s;
  s.device_id = r.Text(at + 0);
  s.marina_id = r.Text(at + 1);
  s.physical = r.Text(at + 2);
  s.physical_since = r.OptTime(at + 3);
  s.candidate = r.Text(at + 4);
  s.candidate_since = r.OptTime(at + 5);
  s.candidate_count = r.Int(at + 6);
  s.last_observed_at = r.OptTime(at + 7);
  s.last_contact_at = r.OptTime(at + 8);
  s.battery_pct = r.OptInt(at + 9);
  s.rssi = r.OptInt(at + 10);
  s.distance_cm = r.OptInt(at + 11);
  s.firmware = r.Text(at + 12);
  s.updated_at = r.TimeAt(at + 13);
  return s;
}

// Yields 14 values. The two multi-row inserts into sensor_device_states spell out 14 placeholders
// per row by hand, so a field added here needs another mark in both of them.
std::vector<Value> SensorStateValues(const SensorDeviceState& s) {
  return {s.device_id,
          s.marina_id,
          s.physical,
          OptTimeValue(s.physical_since),
          Value::OrNull(s.candidate),
          OptTimeValue(s.candidate_since),
          s.candidate_count,
          OptTimeValue(s.last_observed_at),
          OptTimeValue(s.last_contact_at),
          s.battery_pct,
          s.rssi,
          s.distance_cm,
          s.firmware,
          UTC(s.updated_at)};
}

SensorAlert ScanSensorAlert(const Row& r) {
  SensorAlert a;
  a.id = r.Text(0);
  a.marina_id = r.Text(1);
  a.kind = r.Text(2);
  a.device_id = r.Text(3);
  a.resource_type = r.Text(4);
  a.resource_id = r.Text(5);
  a.map_id = r.Text(6);
  a.condition_key = r.Text(7);
  a.refs = r.JsonAt(8);
  a.status = r.Text(9);
  a.opened_at = r.TimeAt(10);
  a.cleared_at = r.OptTime(11);
  a.decided_at = r.OptTime(12);
  a.decided_by_user_id = r.Text(13);
  a.outcome_ref = r.Text(14);
  a.note = r.Text(15);
  a.version = r.Int(16);
  a.created_at = r.TimeAt(17);
  a.updated_at = r.TimeAt(18);
  return a;
}

// An absent decider or outcome is written as NULL, but an empty note stays an empty string.
std::vector<Value> SensorAlertValues(const SensorAlert& a) {
  return {a.id,
          a.marina_id,
          a.kind,
          a.device_id,
          a.resource_type,
          a.resource_id,
          a.map_id,
          a.condition_key,
          a.refs.empty() ? Value("{}") : Value(a.refs),
          a.status,
          UTC(a.opened_at),
          OptTimeValue(a.cleared_at),
          OptTimeValue(a.decided_at),
          Value::OrNull(a.decided_by_user_id),
          Value::OrNull(a.outcome_ref),
          a.note,
          a.version,
          UTC(a.created_at),
          UTC(a.updated_at)};
}

}  // namespace internal

namespace {

using internal::OptTimeValue;

// Rows or ids per statement, since both databases cap the number of bound parameters. A state
// insert binds 14 per row, so 500 rows take 7000; a reading binds 9, so 250 rows take 2250. Adding
// columns raises these totals.
constexpr size_t kSensorIDChunk = 500;
constexpr size_t kSensorReadingChunk = 250;

// InsertSensorReadings binds its nine values in exactly this order.
constexpr std::string_view kSensorReadingColumns[] = {
    "device_id", "observed_at", "marina_id", "received_at", "state",
    "distance_cm", "battery_pct", "rssi", "origin"};

// The columns an update of the settings writes, in this order.
constexpr std::string_view kSensorSettingsEditable[] = {
    "hysteresis_readings",      "hysteresis_minutes",       "offline_after_minutes",
    "silent_alert_minutes",     "battery_low_pct",          "unexpected_after_minutes",
    "departure_cutoff_minutes", "presence_effect_enabled",  "presence_out_after_hours",
    "release_proposal_after_days", "release_proposal_nights", "updated_at"};

// InsertSensorStateChange lists its thirteen values in this order; swapping two text columns here
// alone would store them in each other's place without an error.
constexpr std::string_view kSensorStateChangeColumns[] = {
    "id",        "marina_id", "device_id", "resource_type", "resource_id", "map_id", "from_cm",
    "to_cm",     "from_state", "to_state", "at",            "reason",      "created_at"};

// One sensor row by marina and id, optionally held FOR UPDATE on PostgreSQL.
template <class Scan>
auto GetSensorRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view table, Columns columns, std::string_view id, bool lock,
                  Scan&& scan) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(columns, table);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // Added last because the clause has to follow the WHERE conditions. SQLite has no FOR UPDATE
  // syntax, so there the statement stays a plain SELECT.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, scan);
}

}  // namespace

// The values come from the member initializers of SensorSettings. Version 0 is kept on purpose:
// passed on as the expected version, it makes SaveSensorSettings insert the first row.
SensorSettings DefaultSensorSettings(std::string_view marina_id) {
  SensorSettings s;
  s.marina_id = std::string(marina_id);
  return s;
}

SensorDevice GetSensorDevice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  return GetSensorRow(ctx, runner, scope, "sensor_devices", internal::kSensorDeviceColumns, id,
                      false, internal::ScanSensorDevice);
}
// The lock outlives this call only inside an open transaction. On a runner without one, PostgreSQL
// would release it when the statement ends, and a later write would no longer be covered.
SensorDevice LockSensorDevice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id) {
  return GetSensorRow(ctx, runner, scope, "sensor_devices", internal::kSensorDeviceColumns, id,
                      true, internal::ScanSensorDevice);
}
SensorGateway GetSensorGateway(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id) {
  return GetSensorRow(ctx, runner, scope, "sensor_gateways", internal::kSensorGatewayColumns, id,
                      false, internal::ScanSensorGateway);
}
SensorGateway LockSensorGateway(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view id) {
  return GetSensorRow(ctx, runner, scope, "sensor_gateways", internal::kSensorGatewayColumns, id,
                      true, internal::ScanSensorGateway);
}
SensorSource GetSensorSource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  return GetSensorRow(ctx, runner, scope, "sensor_sources", internal::kSensorSourceColumns, id,
                      false, internal::ScanSensorSource);
}
SensorSource LockSensorSource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id) {
  return GetSensorRow(ctx, runner, scope, "sensor_sources", internal::kSensorSourceColumns, id,
                      true, internal::ScanSensorSource);
}
SensorAlert GetSensorAlert(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id) {
  return GetSensorRow(ctx, runner, scope, "sensor_alerts", internal::kSensorAlertColumns, id,
                      false, internal::ScanSensorAlert);
}
SensorAlert LockSensorAlert(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id) {
  return GetSensorRow(ctx, runner, scope, "sensor_alerts", internal::kSensorAlertColumns, id,
                      true, internal::ScanSensorAlert);
}

void SensorExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view table, std::string_view id) {
  // The table name enters the statement text, so only these fixed names are admitted.
  static constexpr std::array<std::string_view, 4> kSensorTables = {
      "sensor_devices", "sensor_gateways", "sensor_sources", "sensor_alerts"};
  // The statement is built from the matched constant, after the lookup succeeds, so the caller's
  // text never reaches the SQL.
  auto it = std::find(kSensorTables.begin(), kSensorTables.end(), table);
  if (it == kSensorTables.end() || !ValidID(id)) throw Error(kErrNotFound);
  std::string sql = "SELECT COUNT(*) FROM " + std::string(*it) + " WHERE marina_id = ? AND id = ?";
  // COUNT without GROUP BY returns a row even when nothing matches, so a missing record shows as a
  // count of 0 and not as an absent row.
  auto row = runner.QueryRow(ctx, sql, {scope.ID(), id});
  if (!row || row->Int(0) == 0) throw Error(kErrNotFound);
}

SensorSettings LoadSensorSettings(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s = Select(internal::kSensorSettingsColumns, "sensor_settings");
  s.Where("marina_id = ?", {scope.ID()});
  auto row = runner.QueryRow(ctx, s);
  // Nothing is written here; the defaults exist only in memory until the first save.
  if (!row) return DefaultSensorSettings(scope.ID());
  return internal::ScanSensorSettings(*row);
}

// Optimistic locking without a prior row lock. If two callers both loaded version 3, the first
// update sets 4 and the second, still asking for version 3, matches no row and gets the mismatch
// error. The caller should reload and reapply its change then.
void SaveSensorSettings(const Context& ctx, Runner& runner, SensorSettings& s,
                        int64_t expected_version) {
  s.created_at = UTC(s.created_at);
  s.updated_at = UTC(s.updated_at);
  if (expected_version == 0) {
    // The insert works on a copy so that s.version keeps its old value if the statement throws.
    SensorSettings row = s;
    row.version = 1;
    try {
      runner.Exec(ctx, Insert("sensor_settings", internal::kSensorSettingsColumns,
                              internal::SensorSettingsValues(row)));
    } catch (const Error& e) {
      // A duplicate means somebody else saved the first row in the meantime, which is the same
      // conflict as a stale version; other errors pass through unchanged. On PostgreSQL the failed
      // insert also aborts the surrounding transaction, so the caller has to roll back before it
      // can reload.
      if (IsUniqueViolation(e)) throw Error(kErrVersionMismatch);
      throw;
    }
    s.version = 1;
    return;
  }
  // Of the 15 values, indexes 1 to 11 (hysteresis_readings to release_proposal_nights) are taken
  // and updated_at, the last one, is appended. That gives 12 values for the 12 names in
  // kSensorSettingsEditable, in the same order.
  std::vector<Value> all = internal::SensorSettingsValues(s);
  // Everything but marina_id (first) and version, created_at (before updated_at).
  std::vector<Value> editable(all.begin() + 1, all.begin() + 12);
  editable.push_back(all.back());
  Statement u = Update("sensor_settings", kSensorSettingsEditable, std::move(editable));
  // Extends the SET list, so it has to be added before the first Where. The database does the
  // increment itself.
  u.Add(", version = version + 1");
  u.Where("marina_id = ?", {s.marina_id});
  u.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, u).rows_affected == 0) throw Error(kErrVersionMismatch);
  // No reread is needed: the WHERE clause pinned the old version, so the stored one must be one
  // higher.
  s.version = expected_version + 1;
}

SensorDeviceState GetSensorDeviceState(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view device_id) {
  if (!ValidID(device_id)) throw Error(kErrNotFound);
  Statement s = Select(internal::kSensorStateColumns, "sensor_device_states");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("device_id = ?", {device_id});
  return internal::QueryOne(ctx, runner, s, internal::ScanSensorDeviceState);
}

// Needed before LockSensorDeviceStates, because FOR UPDATE can hold only rows that exist. A device
// id repeated in the list does no harm, since the conflict clause skips the second row as well.
void EnsureSensorDeviceStates(const Context& ctx, Runner& runner, std::string_view marina_id,
                              const std::vector<std::string>& device_ids, Time now) {
  if (device_ids.empty()) return;
  for (const auto& chunk : internal::SensorChunks(device_ids, kSensorIDChunk)) {
    Statement s("INSERT INTO sensor_device_states (" +
                ColumnList(internal::kSensorStateColumns) + ") VALUES ");
    bool first = true;
    for (const std::string& id : chunk) {
      // The struct's defaults supply the fresh row: physical "unknown", a candidate count of 0 and
      // no times or measurements.
      SensorDeviceState row;
      row.device_id = id;
      row.marina_id = std::string(marina_id);
      row.updated_at = now;
      // One group of marks per device, with a comma before all but the first. Three devices give
      // three groups and 42 arguments, which AddArgs has to append in the same order.
      s.Add(first ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                  : ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      std::vector<Value> v = internal::SensorStateValues(row);
      s.AddArgs(v);
      first = false;
    }
    s.Add(" ON CONFLICT (device_id) DO NOTHING");
    runner.Exec(ctx, s);
  }
}

std::map<std::string, SensorDeviceState> LockSensorDeviceStates(
    const Context& ctx, Runner& runner, std::string_view marina_id,
    const std::vector<std::string>& device_ids) {
  std::map<std::string, SensorDeviceState> out;
  // ORDER BY sorts within one statement only. With 700 ids there are two statements, of 500 and
  // 200, and the locking order between them is the order of this list.
  std::vector<std::string> valid = ValidIDs(device_ids);
  for (const auto& chunk : internal::SensorChunks(valid, kSensorIDChunk)) {
    Statement s = Select(internal::kSensorStateColumns, "sensor_device_states");
    s.Where("marina_id = ?", {marina_id});
    s.Where("device_id IN (?)", {internal::IDList(chunk)});
    // Ascending ids: two ingests that lock overlapping devices take the locks in one order.
    s.Add(" ORDER BY device_id");
    if (IsPostgres(runner)) s.Add(" FOR UPDATE");
    runner.QueryEach(ctx, s, [&](const Row& r) {
      SensorDeviceState st = internal::ScanSensorDeviceState(r);
      out.insert_or_assign(st.device_id, std::move(st));
    });
  }
  return out;
}

// Gives a consistent pair from one statement, where separate reads of state and device could
// straddle a concurrent change to the device.
std::map<std::string, SensorDeviceWithState> LockSensorDeviceStatesWithDevices(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& device_ids) {
  std::map<std::string, SensorDeviceWithState> out;
  std::vector<std::string> valid = ValidIDs(device_ids);
  // Offset of the first state column in the joined row. Taking it from the column list keeps it
  // right when a device column is added; with the 29 columns ScanSensorDevice reads, the state's
  // device_id sits at 29 and its updated_at at 42.
  const size_t at = std::size(internal::kSensorDeviceColumns);
  for (const auto& chunk : internal::SensorChunks(valid, kSensorIDChunk)) {
    // The d and s qualifiers are required, as both tables have columns such as marina_id, firmware
    // and updated_at.
    Statement s("SELECT " + ColumnList(internal::kSensorDeviceColumns, "d") + ", " +
                ColumnList(internal::kSensorStateColumns, "s") +
                " FROM sensor_device_states s JOIN sensor_devices d ON d.id = s.device_id");
    // The join compares device ids only, so the marina is checked on both tables.
    s.Where("s.marina_id = ?", {scope.ID()});
    s.Where("d.marina_id = ?", {scope.ID()});
    s.Where("s.device_id IN (?)", {internal::IDList(chunk)});
    // The same order as LockSensorDeviceStates; only the state rows are held.
    s.Add(" ORDER BY s.device_id");
    // Without "OF s" PostgreSQL would lock the joined device rows too, and an ingest would then
    // block anyone editing a device through LockSensorDevice.
    if (IsPostgres(runner)) s.Add(" FOR UPDATE OF s");
    runner.QueryEach(ctx, s, [&](const Row& r) {
      SensorDeviceWithState row{internal::ScanSensorDevice(r),
                                internal::ScanSensorDeviceStateAt(r, at)};
      // The id is copied out first because the row that holds it is moved in the next statement.
      std::string id = row.device.id;
      out.insert_or_assign(std::move(id), std::move(row));
    });
  }
  return out;
}

// Takes no locks. Writing a state back from this snapshot could overwrite a newer one, since the
// upsert has no version check; use the Lock forms for that.
std::map<std::string, SensorDeviceState> SensorStatesOf(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope) {
  std::map<std::string, SensorDeviceState> out;
  Statement s = Select(internal::kSensorStateColumns, "sensor_device_states");
  s.Where("marina_id = ?", {scope.ID()});
  runner.QueryEach(ctx, s, [&](const Row& r) {
    SensorDeviceState st = internal::ScanSensorDeviceState(r);
    out.insert_or_assign(st.device_id, std::move(st));
  });
  return out;
}

void UpsertSensorDeviceState(const Context& ctx, Runner& runner, SensorDeviceState& state) {
  std::vector<SensorDeviceState*> one{&state};
  UpsertSensorDeviceStates(ctx, runner, one);
}

// The last write wins, so callers that derive a state from the old one should hold its lock. The
// pointers must not be null. A device id may not repeat because PostgreSQL rejects an ON CONFLICT
// DO UPDATE that touches the same row twice in one statement.
void UpsertSensorDeviceStates(const Context& ctx, Runner& runner,
                              const std::vector<SensorDeviceState*>& states) {
  for (size_t i = 0; i < states.size(); i += kSensorIDChunk) {
    size_t end = std::min(states.size(), i + kSensorIDChunk);
    Statement s("INSERT INTO sensor_device_states (" +
                ColumnList(internal::kSensorStateColumns) + ") VALUES ");
    for (size_t j = i; j < end; ++j) {
      SensorDeviceState& state = *states[j];
      // Changes the caller's struct as well, so it carries the same UTC instant that is stored.
      state.updated_at = UTC(state.updated_at);
      s.Add(j == i ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                   : ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      std::vector<Value> v = internal::SensorStateValues(state);
      s.AddArgs(v);
    }
    // "excluded" is the row that was offered for insertion. Every listed column is replaced, also
    // by NULL: a state built from scratch with no battery_pct erases the stored one. Start from
    // the row that was read, not from an empty struct.
    s.Add(
        " ON CONFLICT (device_id) DO UPDATE SET physical = excluded.physical, "
        "physical_since = excluded.physical_since, candidate = excluded.candidate, "
        "candidate_since = excluded.candidate_since, candidate_count = excluded.candidate_count, "
        "last_observed_at = excluded.last_observed_at, last_contact_at = excluded.last_contact_at, "
        "battery_pct = excluded.battery_pct, rssi = excluded.rssi, "
        "distance_cm = excluded.distance_cm, firmware = excluded.firmware, "
        "updated_at = excluded.updated_at");
    runner.Exec(ctx, s);
  }
}

// A marina whose devices have only the fresh rows from EnsureSensorDeviceStates is not listed,
// because those are still "unknown".
std::vector<std::string> MarinasWithKnownSensorStates(const Context& ctx, Runner& runner) {
  std::vector<std::string> out;
  runner.QueryEach(ctx,
                   "SELECT DISTINCT marina_id FROM sensor_device_states WHERE physical <> "
                   "'unknown' ORDER BY marina_id",
                   {}, [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

// The cutoff is inclusive: with a cutoff of 12:00, a device last observed at 12:00 is returned and
// one at 12:01 is not. There is no offset for paging; a device leaves the result once its state is
// set to "unknown" or it is observed again, which lets a later call reach the ids beyond the
// limit.
std::vector<std::string> SilentSensorDevices(const Context& ctx, Runner& runner,
                                             std::string_view marina_id, Time cutoff,
                                             int64_t limit) {
  std::vector<std::string> out;
  Statement s("SELECT device_id FROM sensor_device_states");
  s.Where("marina_id = ?", {marina_id});
  s.Where("physical <> 'unknown'");
  s.Where("last_observed_at IS NOT NULL");
  s.Where("last_observed_at <= ?", {UTC(cutoff)});
  s.Add(" ORDER BY device_id LIMIT ?", {limit});
  runner.QueryEach(ctx, s, [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

// Works in two passes over one buffered query: berth sensors name their berth directly, then
// pedestal sensors are resolved to a berth through SensorPedestalBerths. The left join keeps
// devices without a state row, as "unknown". A berth that no sensor can be tied to is absent from
// the map.
std::map<std::string, std::string> SensorPhysicalByBerth(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope) {
  struct PhysicalRow {
    std::string type, resource_id, socket, physical;
  };
  std::vector<PhysicalRow> rows;
  runner.QueryEach(
      ctx,
      Statement(
          "SELECT d.resource_type, d.resource_id, COALESCE(d.pedestal_socket, ''), "
          "COALESCE(st.physical, 'unknown') FROM sensor_devices AS d "
          "LEFT JOIN sensor_device_states AS st ON st.device_id = d.id "
          "WHERE d.marina_id = ? AND d.active = ? AND d.resource_type IN ('berth', 'pedestal')",
          {scope.ID(), true}),
      [&](const Row& r) { rows.push_back({r.Text(0), r.Text(1), r.Text(2), r.Text(3)}); });

  std::map<std::string, std::string> out;
  // Once a berth is "occupied" nothing replaces it. Any other word gives way to the one set later,
  // so a pedestal's "occupied" overrides a berth sensor's "free", but not the reverse.
  auto set = [&](const std::string& berth, const std::string& word) {
    auto it = out.find(berth);
    if (it != out.end() && it->second == kSensorOccupied) return;
    out[berth] = word;
  };
  std::vector<std::string> pedestal_ids;
  for (const PhysicalRow& r : rows) {
    if (r.type == "berth") {
      set(r.resource_id, r.physical);
    } else {
      pedestal_ids.push_back(r.resource_id);
    }
  }
  if (pedestal_ids.empty()) return out;

  std::map<std::string, std::vector<SensorPedestalBerth>> served;
  for (SensorPedestalBerth& b : SensorPedestalBerths(ctx, runner, scope, pedestal_ids)) {
    served[b.pedestal_id].push_back(std::move(b));
  }
  for (const PhysicalRow& r : rows) {
    if (r.type != "pedestal") continue;
    auto it = served.find(r.resource_id);
    if (it == served.end()) continue;
    // A sensor without a socket covers all berths of its pedestal, one with a socket only the
    // berths on that socket. Say socket A serves berth 1 and socket B berth 2: a sensor on A
    // covers berth 1, while one without a socket covers two.
    const std::string* only = nullptr;
    int covered = 0;
    for (const SensorPedestalBerth& b : it->second) {
      if (r.socket.empty() || b.socket == r.socket) {
        ++covered;
        only = &b.berth_id;
      }
    }
    // The state is used only when it points to a single berth; with two or more it cannot be said
    // which of them it describes. The pointer stays valid because `served` is not changed in this
    // loop.
    if (covered == 1) set(*only, r.physical);
  }
  return out;
}

// The generated id and the UTC times are written back into the caller's struct, so a second call
// with the same struct sends the same id again.
void InsertSensorStateChange(const Context& ctx, Runner& runner, SensorStateChange& change) {
  if (change.id.empty()) change.id = NewID();
  change.at = UTC(change.at);
  change.created_at = UTC(change.created_at);
  runner.Exec(ctx, Insert("sensor_state_changes", kSensorStateChangeColumns,
                          {change.id, change.marina_id, change.device_id, change.resource_type,
                           change.resource_id, change.map_id, change.from_cm, change.to_cm,
                           change.from_state, change.to_state, change.at, change.reason,
                           change.created_at}));
}

// The caller can tell new readings from repeats by the result. Match it by key, not by position:
// skipped readings leave no gap, and RETURNING promises no order. 600 readings run as 250, 250 and
// 100; an empty list runs no statement.
std::vector<SensorReadingKey> InsertSensorReadings(const Context& ctx, Runner& runner,
                                                   const std::vector<SensorReading>& readings) {
  std::vector<SensorReadingKey> out;
  for (size_t i = 0; i < readings.size(); i += kSensorReadingChunk) {
    size_t end = std::min(readings.size(), i + kSensorReadingChunk);
    Statement s("INSERT INTO sensor_readings (" + ColumnList(kSensorReadingColumns) + ") VALUES ");
    for (size_t j = i; j < end; ++j) {
      const SensorReading& r = readings[j];
      s.Add(j == i ? "(?, ?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {r.device_id, UTC(r.observed_at), r.marina_id, UTC(r.received_at), r.state,
             r.distance_cm, r.battery_pct, r.rssi, r.origin});
    }
    // With DO NOTHING, RETURNING yields only the rows really inserted, and the reading stored
    // first is kept unchanged.
    s.Add(" ON CONFLICT (device_id, observed_at) DO NOTHING RETURNING device_id, observed_at");
    runner.QueryEach(ctx, s, [&](const Row& row) {
      out.push_back({row.Text(0), row.TimeAt(1)});
    });
  }
  return out;
}

// The subquery picks the rows because PostgreSQL's DELETE has no LIMIT of its own. A reading
// observed exactly at `before` stays. Calling again until fewer than `limit` rows go clears a
// backlog in short steps: 2500 old rows with a limit of 1000 take 1000, 1000 and 500.
int64_t DeleteSensorReadingsBefore(const Context& ctx, Runner& runner, Time before,
                                   int64_t limit) {
  // By physical row id, so one call deletes at most `limit` rows, oldest first.
  std::string_view sql =
      IsPostgres(runner)
          ? "DELETE FROM sensor_readings WHERE ctid = ANY(ARRAY(SELECT ctid FROM sensor_readings "
            "WHERE observed_at < ? ORDER BY observed_at LIMIT ?))"
          : "DELETE FROM sensor_readings WHERE rowid IN (SELECT rowid FROM sensor_readings "
            "WHERE observed_at < ? ORDER BY observed_at LIMIT ?)";
  return runner.Exec(ctx, sql, {UTC(before), limit}).rows_affected;
}

}  // namespace vorlo::store
