/*
 * Stores the alerts of a marina's sensors and moves them through their life: inserted while a
 * condition holds, decided under a version check, and cleared when the condition ends. Status and
 * cleared_at are separate states, so a decided alert can stay uncleared and still block a new
 * alert for its condition. The query functions share one column list and one row scanner, and
 * every statement is bound to the marina of the scope.
 */
#include "store/sensor_alerts.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/sensor_rows.h"

namespace vorlo::store {

std::vector<SensorAlert> UnclearedSensorAlerts(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope) {
  Statement s = Select(internal::kSensorAlertColumns, "sensor_alerts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("cleared_at IS NULL");
  s.Add(" ORDER BY device_id, kind, id");
  return internal::QueryAll(ctx, runner, s, internal::ScanSensorAlert);
}

std::vector<SensorAlert> OpenSensorAlertsOf(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            const std::vector<std::string>& device_ids) {
  Statement s = Select(internal::kSensorAlertColumns, "sensor_alerts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status = 'open'");
  // An empty list means all devices, but a list in which no id is valid means none. Without the
  // early return, {"bad"} would not be told apart from a real selection.
  if (!device_ids.empty()) {
    std::vector<std::string> valid = ValidIDs(device_ids);
    if (valid.empty()) return {};
    s.Where("device_id IN (?)", {internal::IDList(valid)});
  }
  s.Add(" ORDER BY device_id, kind");
  return internal::QueryAll(ctx, runner, s, internal::ScanSensorAlert);
}

bool InsertSensorAlertIfNew(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            SensorAlert& alert) {
  if (!ValidID(alert.device_id)) throw Error(kErrNotFound);
  // Status is left out on purpose of the match: a dismissed alert that is not yet cleared still
  // counts, and the unique index on open alerts would not catch that case.
  auto held = runner.QueryRow(
      ctx,
      "SELECT COUNT(*) FROM sensor_alerts WHERE marina_id = ? AND device_id = ? AND kind = ? "
      "AND condition_key = ? AND cleared_at IS NULL",
      {scope.ID(), alert.device_id, alert.kind, alert.condition_key});
  if (held && held->Int(0) > 0) return false;

  // The defaults go into a copy, so the caller's alert is unchanged when the function returns
  // false and can be offered again later.
  SensorAlert row = alert;
  if (row.id.empty()) row.id = NewID();
  row.marina_id = scope.ID();
  if (row.status.empty()) row.status = "open";
  if (row.refs.empty()) row.refs = JSON("{}");
  if (row.version == 0) row.version = 1;
  row.opened_at = UTC(row.opened_at);
  row.created_at = UTC(row.created_at);
  row.updated_at = UTC(row.updated_at);
  // A concurrent reconcile may have opened another alert of the device and kind meanwhile:
  // the unique index on open alerts turns this insert into nothing instead of an error.
  Statement s = Insert("sensor_alerts", internal::kSensorAlertColumns,
                       internal::SensorAlertValues(row));
  s.Add(" ON CONFLICT DO NOTHING");
  // Zero rows means the insert met a conflict, for instance an open alert of the same device and
  // kind under another condition key.
  if (runner.Exec(ctx, s).rows_affected != 1) return false;
  alert = std::move(row);
  return true;
}

std::vector<SensorAlert> ClearSensorAlertCondition(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   std::string_view device_id,
                                                   std::string_view kind, Time at) {
  if (!ValidID(device_id)) return {};
  at = UTC(at);
  Statement s = Select(internal::kSensorAlertColumns, "sensor_alerts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("device_id = ?", {device_id});
  s.Where("kind = ?", {kind});
  s.Where("status = 'open'");
  s.Add(" ORDER BY id");
  // The open alerts must be read before the updates, because afterwards their status no longer
  // tells them apart from those already decided.
  std::vector<SensorAlert> open = internal::QueryAll(ctx, runner, s, internal::ScanSensorAlert);

  // This resolves the open rows and raises their version but leaves cleared_at NULL, so the next
  // statement stamps them together with the decided ones. That second statement does not touch
  // version, so clearing alone does not invalidate a version the office holds for a decided alert.
  runner.Exec(ctx,
              "UPDATE sensor_alerts SET status = 'resolved', version = version + 1, "
              "updated_at = ? WHERE marina_id = ? AND device_id = ? AND kind = ? AND "
              "status = 'open'",
              {at, scope.ID(), device_id, kind});
  // Decided alerts whose condition was still on are stamped too; their status stays.
  runner.Exec(ctx,
              "UPDATE sensor_alerts SET cleared_at = ?, updated_at = ? WHERE marina_id = ? AND "
              "device_id = ? AND kind = ? AND cleared_at IS NULL",
              {at, at, scope.ID(), device_id, kind});
  // Repeats on the rows read above what the two updates did to them, which saves reading them
  // again. A change to either update has to be made here too.
  for (SensorAlert& a : open) {
    a.status = "resolved";
    a.cleared_at = at;
    a.updated_at = at;
    ++a.version;
  }
  return open;
}

void UpdateSensorAlertDecision(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               SensorAlert& alert, int64_t version, Time at) {
  if (!ValidID(alert.id)) throw Error(kErrNotFound);
  at = UTC(at);
  // The version in the WHERE clause makes check and write one step: of two writers holding version
  // 1, the first stores 2 and the second matches no row. An unknown id matches no row either and
  // gives the same error.
  ExecResult r = runner.Exec(
      ctx,
      "UPDATE sensor_alerts SET status = ?, cleared_at = ?, decided_at = ?, "
      "decided_by_user_id = ?, outcome_ref = ?, note = ?, version = ?, updated_at = ? "
      "WHERE marina_id = ? AND id = ? AND version = ?",
      {alert.status, internal::OptTimeValue(alert.cleared_at),
       internal::OptTimeValue(alert.decided_at), Value::OrNull(alert.decided_by_user_id),
       Value::OrNull(alert.outcome_ref), alert.note, version + 1, at, scope.ID(), alert.id,
       version});
  if (r.rows_affected == 0) throw Error(kErrVersionMismatch);
  // Reached only after a successful write, so on an error the caller's record keeps its old
  // version and time.
  alert.version = version + 1;
  alert.updated_at = at;
}

Page<SensorAlert> ListSensorAlerts(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   int64_t limit, const SensorAlertFilter& f) {
  int n = ClampLimit(limit);
  // Decoded before the id filters are looked at, so a bad cursor is an error even where a
  // malformed id would give an empty page.
  std::string after = DecodeCursor(f.cursor);
  // A malformed id filter matches no alert (and never reaches PostgreSQL's uuid parser).
  for (const std::string* id : {&f.map_id, &f.device_id, &f.resource_id}) {
    if (!id->empty() && !ValidID(*id)) return Page<SensorAlert>{};
  }
  Statement s = Select(internal::kSensorAlertColumns, "sensor_alerts");
  s.Where("marina_id = ?", {scope.ID()});
  if (!f.status.empty()) s.Where("status = ?", {f.status});
  if (!f.kind.empty()) s.Where("kind = ?", {f.kind});
  if (!f.map_id.empty()) s.Where("map_id = ?", {f.map_id});
  if (!f.device_id.empty()) s.Where("device_id = ?", {f.device_id});
  if (!f.resource_id.empty()) s.Where("resource_id = ?", {f.resource_id});
  // An uncleared alert is judged by its opening time, so one opened before since is left out
  // although its condition still holds.
  if (f.since) s.Where("COALESCE(cleared_at, opened_at) >= ?", {UTC(*f.since)});
  if (f.before) s.Where("opened_at < ?", {UTC(*f.before)});
  if (!after.empty()) s.Where("id < ?", {after});
  // One row more than the page holds is read, to learn whether another page follows: a page of 50
  // asks for 51. The cursor condition id < ? relies on this descending order.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, internal::ScanSensorAlert), n,
                &SensorAlert::id);
}

std::vector<SensorAlert> SensorAlertsTouching(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              const std::vector<std::string>& resource_ids,
                                              Time from, Time to) {
  std::vector<std::string> valid = ValidIDs(resource_ids);
  // Unlike in OpenSensorAlertsOf, an empty list selects nothing here.
  if (valid.empty()) return {};
  Statement s = Select(internal::kSensorAlertColumns, "sensor_alerts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("resource_id IN (?)", {internal::IDList(valid)});
  s.Where("opened_at < ?", {UTC(to)});
  // An uncleared alert has no end yet, so it overlaps every window that ends after its opening.
  // The bound is inclusive: an alert cleared exactly at from is still returned.
  s.Where("(cleared_at IS NULL OR cleared_at >= ?)", {UTC(from)});
  s.Add(" ORDER BY opened_at, id");
  return internal::QueryAll(ctx, runner, s, internal::ScanSensorAlert);
}

}  // namespace vorlo::store
