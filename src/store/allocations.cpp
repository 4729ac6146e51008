/*
 * Reads and writes allocation rows, and looks up the contracts behind contract lines. One column
 * list serves the inserts and the full-row reads, and ScanAllocation turns each such row into a
 * record by position. Statements are built up condition by condition, beginning with the marina.
 * Changes go through a version check: a caller reads or locks a row, alters the record and passes
 * the version it saw to UpdateAllocation.
 */
#include "store/allocations.h"

#include <algorithm>

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is binding: ScanAllocation reads positions 0 to 21 in this order and InsertAllocation
// lists its values in the same one. A new column has to be added in all three places at the same
// position.
constexpr std::string_view kAllocationColumnNames[] = {
    "id",          "marina_id",   "contract_line_id", "vessel_id",    "resource_type",
    "resource_id", "map_id",      "x_cm",             "y_cm",         "rotation_dd",
    "first_night", "last_night",  "kind",             "status",       "expires_at",
    "fit_override", "block_reason", "moved_from_id",  "created_by_user_id", "version",
    "created_at",  "updated_at"};

// Tests whether a number is present, not whether it is zero, so a placement at coordinate 0 is
// kept apart from no placement.
Value OptInt(const std::optional<int64_t>& v) { return v ? Value(*v) : Value(); }

}  // namespace

// A const at namespace scope has internal linkage by default; the extern declaration in the header
// is what lets other store files use this one.
const Columns kAllocationColumns = kAllocationColumnNames;

// The offset lets a query select other columns first. With at = 3 the id is read from position 3
// and updated_at from position 24.
Allocation ScanAllocation(const Row& r, size_t at) {
  Allocation a;
  a.id = r.Text(at + 0);
  a.marina_id = r.Text(at + 1);
  a.contract_line_id = r.Text(at + 2);
  a.vessel_id = r.Text(at + 3);
  a.resource_type = r.Text(at + 4);
  a.resource_id = r.Text(at + 5);
  a.map_id = r.Text(at + 6);
  a.x_cm = r.OptInt(at + 7);
  a.y_cm = r.OptInt(at + 8);
  a.rotation_dd = r.OptInt(at + 9);
  a.first_night = r.DateAt(at + 10);
  a.last_night = r.DateAt(at + 11);
  a.kind = r.Text(at + 12);
  a.status = r.Text(at + 13);
  a.expires_at = r.TimeAt(at + 14);
  a.fit_override = r.JsonAt(at + 15);
  a.block_reason = r.Text(at + 16);
  a.moved_from_id = r.Text(at + 17);
  a.created_by_user_id = r.Text(at + 18);
  a.version = r.Int(at + 19);
  a.created_at = r.TimeAt(at + 20);
  a.updated_at = r.TimeAt(at + 21);
  return a;
}

void InsertAllocation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      Allocation& a) {
  // Overwrites whatever marina the caller filled in, so a record cannot be stored outside the
  // scope. This and the defaults below are written back into the record, which then matches the
  // row.
  a.marina_id = scope.ID();
  a.expires_at = UTC(a.expires_at);
  if (a.version == 0) a.version = 1;
  if (a.status.empty()) a.status = "active";
  runner.Exec(ctx, Insert("allocations", kAllocationColumns,
                          {a.id, a.marina_id, Value::OrNull(a.contract_line_id),
                           Value::OrNull(a.vessel_id), a.resource_type, a.resource_id, a.map_id,
                           OptInt(a.x_cm), OptInt(a.y_cm), OptInt(a.rotation_dd), a.first_night,
                           a.last_night, a.kind, a.status, Value::OrNull(a.expires_at),
                           a.fit_override, Value::OrNull(a.block_reason),
                           Value::OrNull(a.moved_from_id), Value::OrNull(a.created_by_user_id),
                           a.version, a.created_at, a.updated_at}));
}

Allocation GetAllocation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id) {
  // A malformed id gets the same error as a missing row, without a statement being sent.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kAllocationColumns, "allocations");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return ScanAllocation(r); });
}

std::vector<Allocation> LockAllocations(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope,
                                        const std::vector<std::string>& ids) {
  // Sorting comes first because std::unique drops only neighbouring duplicates: {b, a, b} becomes
  // {a, b}. Without that step the size check at the end would expect three rows, find two and
  // report a missing allocation.
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  if (sorted.empty()) return {};
  for (const std::string& id : sorted) {
    // One malformed id refuses the whole set before any row is locked.
    if (!ValidID(id)) throw Error(kErrNotFound);
  }
  Statement s = Select(kAllocationColumns, "allocations");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id IN (?)", {internal::IDList(sorted)});
  // Rows are locked in the order they are returned. Two transactions that lock overlapping sets
  // through this function therefore take the shared rows in the same order and do not deadlock on
  // them.
  s.Add(" ORDER BY id");
  if (IsPostgres(runner)) s.Add(" FOR UPDATE");
  auto rows = internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanAllocation(r); });
  // A smaller result means that some id does not exist or belongs to another marina. Rows that
  // were found stay locked until the transaction ends, even though none are returned.
  if (rows.size() != sorted.size()) throw Error(kErrNotFound);
  return rows;
}

void UpdateAllocation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      Allocation& a, int64_t expected, Time now) {
  // The record's updated_at and expires_at are changed before the write, so they keep their new
  // values even when the update is refused; only the version waits for success.
  a.updated_at = UTC(now);
  a.expires_at = UTC(a.expires_at);
  // Pairs by position with the values below. Resource, map, vessel, contract line, block reason
  // and moved_from_id are not written, so changes to them in the record do not reach the row.
  constexpr std::string_view kWritten[] = {"status",   "kind",         "first_night",
                                           "last_night", "expires_at", "fit_override",
                                           "x_cm",     "y_cm",         "rotation_dd",
                                           "updated_at"};
  Statement s = Update("allocations", kWritten,
                       {a.status, a.kind, a.first_night, a.last_night,
                        Value::OrNull(a.expires_at), a.fit_override, OptInt(a.x_cm),
                        OptInt(a.y_cm), OptInt(a.rotation_dd), a.updated_at});
  // Continues the SET list, so it has to stay ahead of the first condition.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {a.id});
  // Of two writers that both read version 4, the first turns it into 5 and the second then matches
  // no row.
  s.Where("version = ?", {expected});
  if (runner.Exec(ctx, s).rows_affected == 0) {
    // No row matched, which may mean a missing allocation or another version. This read is made
    // only for its error: if it returns, the row exists and the version was the reason.
    GetAllocation(ctx, runner, scope, a.id);  // kErrNotFound when it is gone
    throw Error(kErrVersionMismatch);
  }
  a.version = expected + 1;
}

std::vector<Allocation> ListAllocations(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, const AllocationFilter& f) {
  // An unset list means no condition, while an empty one means no match, so the two must not be
  // merged. Returning here also keeps an empty list out of the IN conditions below.
  if ((f.resource_ids && f.resource_ids->empty()) ||
      (f.contract_line_ids && f.contract_line_ids->empty())) {
    return {};
  }
  Statement s = Select(kAllocationColumns, "allocations");
  s.Where("marina_id = ?", {scope.ID()});
  if (!f.map_id.empty()) s.Where("map_id = ?", {f.map_id});
  if (!f.resource_type.empty()) s.Where("resource_type = ?", {f.resource_type});
  if (f.resource_ids) s.Where("resource_id IN (?)", {internal::IDList(*f.resource_ids)});
  if (!f.vessel_id.empty()) s.Where("vessel_id = ?", {f.vessel_id});
  if (f.contract_line_ids) {
    s.Where("contract_line_id IN (?)", {internal::IDList(*f.contract_line_ids)});
  }
  if (!f.status.empty()) s.Where("status = ?", {f.status});
  // Together the two bounds select every stay that shares a night with the range. For 10 to 12
  // July, a stay of 8 to 10 matches through its last night, and one of 13 to 15 does not.
  if (!f.from.IsZero()) s.Where("last_night >= ?", {f.from});
  if (!f.to.IsZero()) s.Where("first_night <= ?", {f.to});
  s.Add(" ORDER BY resource_type, resource_id, first_night, id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanAllocation(r); });
}

// Goes one step along the moved_from_id links. To follow an allocation that was moved several
// times, call it again with the ids it returns.
std::vector<Allocation> ActiveSuccessors(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view id) {
  Statement s = Select(kAllocationColumns, "allocations");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("moved_from_id = ?", {id});
  s.Where("status = 'active'");
  s.Add(" ORDER BY first_night, id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanAllocation(r); });
}

std::vector<std::string> HasCurrentAllocations(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               std::string_view resource_type,
                                               const std::vector<std::string>& resource_ids,
                                               calendar::Date night) {
  if (resource_ids.empty()) return {};
  // DISTINCT because one resource may have several allocations that qualify.
  Statement s("SELECT DISTINCT resource_id FROM allocations");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("resource_type = ?", {resource_type});
  s.Where("resource_id IN (?)", {internal::IDList(resource_ids)});
  s.Where("status = 'active'");
  // The first night is not tested, so future stays count as well: for 5 July, a stay of 10 to 12
  // July counts and one that ended on the 4th does not.
  s.Where("last_night >= ?", {night});
  auto out = internal::QueryAll(ctx, runner, s, [](const Row& r) { return r.Text(0); });
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, ContractOfLine> ContractsOfLines(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& line_ids) {
  std::map<std::string, ContractOfLine> out;
  if (line_ids.empty()) return out;
  // The reads below go by position, 0 to 13, so the select list and the scan must change together.
  // The cast lets coalesce combine the customer id with an empty text whatever type the column
  // has.
  Statement s(
      "SELECT l.id AS line_id, c.id AS contract_id, c.kind, coalesce(c.term, '') AS term, "
      "c.status, c.number, c.year, coalesce(CAST(c.customer_id AS TEXT), '') AS customer_id, "
      "c.starts_on, c.ends_on, c.hold_lost, "
      "coalesce(c.expected_arrival_time, '') AS expected_arrival_time, c.policy, "
      "c.terminated_on FROM contract_lines AS l JOIN contracts AS c ON c.id = l.contract_id");
  s.Where("l.marina_id = ?", {scope.ID()});
  s.Where("l.id IN (?)", {internal::IDList(line_ids)});
  runner.QueryEach(ctx, s, [&](const Row& r) {
    ContractOfLine c;
    c.line_id = r.Text(0);
    c.contract_id = r.Text(1);
    c.kind = r.Text(2);
    c.term = r.Text(3);
    c.status = r.Text(4);
    c.number = r.Int(5);
    c.year = r.Int(6);
    c.customer_id = r.Text(7);
    c.starts_on = r.DateAt(8);
    c.ends_on = r.DateAt(9);
    c.hold_lost = r.Bool(10);
    c.arrival_time = r.Text(11);
    c.policy = r.JsonAt(12);
    c.terminated_on = r.DateAt(13);
    // The key is copied when the map entry is made, before the assignment moves the record;
    // std::move by itself moves nothing.
    out[c.line_id] = std::move(c);
  });
  return out;
}

}  // namespace vorlo::store
