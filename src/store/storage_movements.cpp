/*
 * Stores and reads the rows of storage_movements for one marina at a time. One column list drives
 * both directions: writes turn a movement into values in that order, and reads scan a row back by
 * the same positions. Reads and updates are bound to the marina, so a row of another marina looks
 * like a missing one. A change of status goes through LockMovement and then UpdateMovement with
 * the version that was read, which lets only one of two competing writers through.
 */
#include "store/storage_movements.h"

#include <algorithm>

#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract with ScanMovement, which reads by index, and MovementValues, which lists
// values by position. A column added or moved here must change in both, or values land in the
// wrong fields.
constexpr std::string_view kMovementColumns[] = {
    "id",               "marina_id",        "area_id",          "scenario_id",
    "allocation_id",    "vessel_id",        "seq",              "move_on",
    "from_resource_type", "from_resource_id", "from_x_cm",      "from_y_cm",
    "from_rotation_dd", "to_resource_type", "to_resource_id",   "to_x_cm",
    "to_y_cm",          "to_rotation_dd",   "equipment_hint",   "temporary_position",
    "status",           "done_at",          "done_by_user_id",  "version",
    "created_at",       "updated_at"};

// Rows per insert statement: 26 parameters a row stays under SQLite's default limit of 32,766
// parameters. A worklist of an applied scenario (at most a few hundred boats) fits in one.
constexpr size_t kMovementRowsPerInsert = 1200;

// The indexes 0 to 25 follow kMovementColumns. The OptInt fields keep NULL apart from 0, since 0
// is a real coordinate or rotation.
StorageMovement ScanMovement(const Row& r) {
  StorageMovement m;
  m.id = r.Text(0);
  m.marina_id = r.Text(1);
  m.area_id = r.Text(2);
  m.scenario_id = r.Text(3);
  m.allocation_id = r.Text(4);
  m.vessel_id = r.Text(5);
  m.seq = r.Int(6);
  m.move_on = r.DateAt(7);
  m.from_resource_type = r.Text(8);
  m.from_resource_id = r.Text(9);
  m.from_x_cm = r.OptInt(10);
  m.from_y_cm = r.OptInt(11);
  m.from_rotation_dd = r.OptInt(12);
  m.to_resource_type = r.Text(13);
  m.to_resource_id = r.Text(14);
  m.to_x_cm = r.OptInt(15);
  m.to_y_cm = r.OptInt(16);
  m.to_rotation_dd = r.OptInt(17);
  m.equipment_hint = r.Text(18);
  m.temporary_position = r.Bool(19);
  m.status = r.Text(20);
  m.done_at = r.TimeAt(21);
  m.done_by_user_id = r.Text(22);
  m.version = r.Int(23);
  m.created_at = r.TimeAt(24);
  m.updated_at = r.TimeAt(25);
  return m;
}

// Fields for which empty or zero means "none" go through OrNull. The others are bound as they are,
// so an empty equipment_hint is written as an empty string.
std::vector<Value> MovementValues(const StorageMovement& m) {
  return {m.id,
          m.marina_id,
          m.area_id,
          Value::OrNull(m.scenario_id),
          m.allocation_id,
          Value::OrNull(m.vessel_id),
          m.seq,
          m.move_on,
          Value::OrNull(m.from_resource_type),
          Value::OrNull(m.from_resource_id),
          m.from_x_cm,
          m.from_y_cm,
          m.from_rotation_dd,
          m.to_resource_type,
          m.to_resource_id,
          m.to_x_cm,
          m.to_y_cm,
          m.to_rotation_dd,
          m.equipment_hint,
          m.temporary_position,
          m.status,
          Value::OrNull(m.done_at),
          Value::OrNull(m.done_by_user_id),
          m.version,
          m.created_at,
          m.updated_at};
}

// The shared start of each read; callers add further conditions, which narrow the marina's rows
// and never widen them.
Statement SelectMovements(const MarinaScope& scope) {
  Statement s = Select(kMovementColumns, "storage_movements");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

}  // namespace

// The times are normalized in the caller's own list, so after the call the structs compare equal
// to the rows read back.
void InsertMovements(const Context& ctx, Runner& runner, std::vector<StorageMovement>& movements) {
  std::vector<std::vector<Value>> rows;
  rows.reserve(movements.size());
  for (StorageMovement& m : movements) {
    m.created_at = UTC(m.created_at);
    m.updated_at = UTC(m.updated_at);
    m.done_at = UTC(m.done_at);
    rows.push_back(MovementValues(m));
  }
  // With 1300 rows the first pass takes 0 to 1199 and the second 1200 to 1299, where min cuts the
  // end to the list's size. At 26 values a row, a full chunk binds 31,200 parameters. An empty
  // list never enters the loop.
  for (size_t at = 0; at < rows.size(); at += kMovementRowsPerInsert) {
    size_t end = std::min(rows.size(), at + kMovementRowsPerInsert);
    std::vector<std::vector<Value>> chunk(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                          rows.begin() + static_cast<std::ptrdiff_t>(end));
    runner.Exec(ctx, internal::InsertRows("storage_movements", kMovementColumns, chunk));
  }
}

std::vector<StorageMovement> ListMovements(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, calendar::Date day,
                                           std::string_view area_id, std::string_view status) {
  // A malformed id can match no row, so the answer is given without running a statement.
  if (!area_id.empty() && !ValidID(area_id)) return {};
  Statement s = SelectMovements(scope);
  if (!day.IsZero()) s.Where("move_on = ?", {day});
  if (!area_id.empty()) s.Where("area_id = ?", {area_id});
  if (!status.empty()) s.Where("status = ?", {status});
  // The id breaks ties between equal day, area and seq, so the order is total and the limit cuts
  // at the same place each time.
  s.Add(" ORDER BY move_on, area_id, seq, id LIMIT ?", {kMaxListedMovements});
  return internal::QueryAll(ctx, runner, s, ScanMovement);
}

StorageMovement LockMovement(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectMovements(scope);
  s.Where("id = ?", {id});
  // SQLite has no FOR UPDATE clause. On PostgreSQL the row stays locked until the transaction
  // ends, so the caller needs one open for the lock to span its update.
  if (IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanMovement);
}

void UpdateMovement(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    StorageMovement& m, int64_t expected, Time now) {
  m.updated_at = UTC(now);
  m.done_at = UTC(m.done_at);
  // Paired by position with the values below; the other fields of m are not written, whatever the
  // caller changed in them.
  constexpr std::string_view kWritten[] = {"status", "done_at", "done_by_user_id", "updated_at"};
  Statement s = Update("storage_movements", kWritten,
                       {m.status, Value::OrNull(m.done_at), Value::OrNull(m.done_by_user_id),
                        m.updated_at});
  // This extends the SET list, so it has to be added before the first Where.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {m.id});
  s.Where("version = ?", {expected});
  // No row matches when the version is stale, the id is unknown or the marina is another one. The
  // throw comes before m.version is raised, so a failed caller still holds its old version.
  if (runner.Exec(ctx, s).rows_affected == 0) throw Error(kErrVersionMismatch);
  m.version = expected + 1;
}

}  // namespace vorlo::store
