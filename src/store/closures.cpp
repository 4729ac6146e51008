/*
 * Reads and writes the closures and move_undo_log tables for one marina. Each statement filters or
 * stores by the scope's marina, so a row of another marina looks the same as an unknown one. Rows
 * come back through a column list and a scan function that must agree by position. Nothing is held
 * between calls: the row's version guards deleting a closure, and its empty undone_at guards
 * undoing a move.
 */
#include "store/closures.h"

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is shared by the values in InsertClosure and the indexes in ScanClosure, so a new
// column means changing all three: from_date is sixth here and index 5 there.
constexpr std::string_view kClosureColumns[] = {
    "id",        "marina_id", "scope_type", "scope_id",           "resource_type", "from_date",
    "to_date",   "reason",    "created_by_user_id", "version",    "created_at",    "updated_at"};

constexpr std::string_view kMoveUndoColumns[] = {"id",        "marina_id",  "user_id",
                                                 "operation", "payload",    "expires_at",
                                                 "undone_at", "created_at", "updated_at"};

Closure ScanClosure(const Row& r) {
  Closure c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.scope_type = r.Text(2);
  c.scope_id = r.Text(3);
  c.resource_type = r.Text(4);
  c.from_date = r.DateAt(5);
  c.to_date = r.DateAt(6);
  c.reason = r.Text(7);
  c.created_by_user_id = r.Text(8);
  c.version = r.Int(9);
  c.created_at = r.TimeAt(10);
  c.updated_at = r.TimeAt(11);
  return c;
}

MoveUndo ScanMoveUndo(const Row& r) {
  MoveUndo u;
  u.id = r.Text(0);
  u.marina_id = r.Text(1);
  u.user_id = r.Text(2);
  u.operation = r.Text(3);
  u.payload = r.JsonAt(4);
  u.expires_at = r.TimeAt(5);
  u.undone_at = r.TimeAt(6);
  u.created_at = r.TimeAt(7);
  u.updated_at = r.TimeAt(8);
  return u;
}

// The table name is pasted into the SQL because it cannot be a bound argument, so callers must
// pass their own literals, not request text. They also check the id with ValidID first.
bool CountAbove0(const Context& ctx, Runner& runner, std::string_view table,
                 const MarinaScope& scope, std::string_view id) {
  auto row = runner.QueryRow(
      ctx, fmt::format("SELECT count(*) FROM {} WHERE marina_id = ? AND id = ?", table),
      {scope.ID(), id});
  return row && row->Int(0) > 0;
}

}  // namespace

void InsertClosure(const Context& ctx, Runner& runner, const MarinaScope& scope, Closure& c) {
  // The scope overrides any marina the caller filled in. Marina and version are written back to
  // `c`, so the caller holds the row as stored.
  c.marina_id = scope.ID();
  if (c.version == 0) c.version = 1;
  runner.Exec(ctx, Insert("closures", kClosureColumns,
                          {c.id, c.marina_id, c.scope_type, Value::OrNull(c.scope_id),
                           Value::OrNull(c.resource_type), c.from_date, c.to_date, c.reason,
                           Value::OrNull(c.created_by_user_id), c.version, c.created_at,
                           c.updated_at}));
}

Closure GetClosure(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kClosureColumns, "closures");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanClosure);
}

void DeleteClosure(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view id, int64_t expected) {
  // The id comes from the request path: one that is not a UUID would be a type error on
  // PostgreSQL, so it is answered as unknown before the statement.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Delete("closures");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // Checking the version inside the DELETE leaves no gap in which the row could change between a
  // read and the delete.
  s.Where("version = ?", {expected});
  if (runner.Exec(ctx, s).rows_affected == 0) {
    // Called for its throw alone: an unknown id ends here as kErrNotFound. If it returns, the row
    // exists with another version, such as 4 when 3 was expected.
    GetClosure(ctx, runner, scope, id);
    throw Error(kErrVersionMismatch);
  }
}

std::vector<Closure> ListClosures(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  calendar::Date first, calendar::Date last) {
  Statement s = Select(kClosureColumns, "closures");
  s.Where("marina_id = ?", {scope.ID()});
  // Two inclusive ranges overlap when each starts no later than the other ends: a closure of 10 to
  // 14 June is listed for 14 to 20 June, but not for 15 to 20 June.
  if (!first.IsZero()) s.Where("to_date >= ?", {first});
  if (!last.IsZero()) s.Where("from_date <= ?", {last});
  s.Add(" ORDER BY from_date, id");
  return internal::QueryAll(ctx, runner, s, ScanClosure);
}

bool ResourceExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view resource_type, std::string_view resource_id) {
  std::string_view table;
  if (resource_type == "berth") table = "berths";
  else if (resource_type == "dynamic_area") table = "dynamic_areas";
  else if (resource_type == "land_resource") table = "land_resources";
  else return false;
  if (!ValidID(resource_id)) return false;
  return CountAbove0(ctx, runner, table, scope, resource_id);
}

bool ClosureScopeExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view scope_type, std::string_view scope_id,
                        std::string_view resource_type) {
  // For scope "resource" the scope id is the resource's own id and `resource_type` picks the
  // table; other scopes ignore `resource_type`.
  if (scope_type == "resource") return ResourceExists(ctx, runner, scope, resource_type, scope_id);
  std::string_view table;
  if (scope_type == "map") table = "maps";
  else if (scope_type == "structure") table = "harbor_structures";
  else if (scope_type == "group") table = "berth_groups";
  else return false;
  if (!ValidID(scope_id)) return false;
  return CountAbove0(ctx, runner, table, scope, scope_id);
}

void InsertMoveUndo(const Context& ctx, Runner& runner, const MarinaScope& scope, MoveUndo& u) {
  u.marina_id = scope.ID();
  u.expires_at = UTC(u.expires_at);
  // A zero undone_at must be stored as NULL, since MarkMoveUndone finds open records by "undone_at
  // IS NULL".
  runner.Exec(ctx, Insert("move_undo_log", kMoveUndoColumns,
                          {u.id, u.marina_id, Value::OrNull(u.user_id), u.operation, u.payload,
                           u.expires_at, Value::OrNull(u.undone_at), u.created_at,
                           u.updated_at}));
}

MoveUndo GetMoveUndo(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kMoveUndoColumns, "move_undo_log");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanMoveUndo);
}

void MarkMoveUndone(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view id, Time at) {
  // As DeleteClosure: a malformed id cannot name a record.
  if (!ValidID(id)) throw Error(kErrConflict);
  Time t = UTC(at);
  // The NULL test and the update are one statement, so of two calls for the same record the second
  // changes no row and gets the conflict. The expiry is not compared here; the caller has to check
  // it.
  auto r = runner.Exec(ctx,
                       "UPDATE move_undo_log SET undone_at = ?, updated_at = ? WHERE "
                       "marina_id = ? AND id = ? AND undone_at IS NULL",
                       {t, t, scope.ID(), id});
  if (r.rows_affected < 1) throw Error(kErrConflict);
}

}  // namespace vorlo::store
