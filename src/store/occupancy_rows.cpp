/*
 * Writes, reads and frees the nightly rows that allocations hold on berths, area cells and land,
 * and expires holds that have run out. The resource type picks one of three tables, and the
 * statements are built from that choice. Reclaiming goes from expired rows to their allocations:
 * the allocations are marked expired first, and only those actually changed lose their rows. A
 * process-wide plan check is also kept here, behind a mutex.
 */
#include "store/occupancy_rows.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// Bounds the rows, and with them the bound parameters, of one insert: at most 500 * 7 = 3500 for
// cells and 500 * 6 = 3000 for the other tables.
constexpr size_t kOccRowSlice = 500;

struct OccTable {
  std::string_view table;
  std::string_view column;
  // True only for cell_occupancies, which has a cell column; the other tables report cell 0.
  bool cells;
};

// The table of a resource type; anything unknown reads berth_occupancies (the inserting caller
// refuses it first).
OccTable OccTableOf(std::string_view type) {
  if (type == "dynamic_area") return {"cell_occupancies", "area_id", true};
  if (type == "land_resource") return {"land_occupancies", "resource_id", false};
  return {"berth_occupancies", "berth_id", false};
}

bool KnownResourceType(std::string_view type) {
  return type == "berth" || type == "dynamic_area" || type == "land_resource";
}

// Callers read these columns by position, so a change of their order must be carried into the row
// lambdas of OccupancyOwners and RowsOfAllocation.
Statement OwnerSelect(const OccTable& t) {
  return Statement(fmt::format(
      "SELECT o.{0} AS resource, {1} AS cell, o.night, o.allocation_id, o.kind, o.expires_at "
      "FROM {2} AS o",
      t.column, t.cells ? "o.cell" : "0", t.table));
}

// Guards the slot below; hold it for as long as the reference from PlanCheckSlot is in use.
std::shared_mutex plan_check_mu;
PlanCheck& PlanCheckSlot() {
  static PlanCheck check;
  return check;
}

}  // namespace

// Returns how many rows were really inserted. Rows that conflict with existing ones are skipped
// without an error, so a result below rows.size() is the caller's sign that something was already
// taken. The slices are separate statements, so undoing the rows already inserted is left to the
// caller's transaction.
int64_t InsertOccupancyRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            const Allocation& a, const std::vector<OccRow>& rows) {
  if (rows.empty()) return 0;
  if (!KnownResourceType(a.resource_type)) {
    throw Error(fmt::format("store: unknown resource type \"{}\"", a.resource_type));
  }
  OccTable t = OccTableOf(a.resource_type);
  Value expires = Value::OrNull(UTC(a.expires_at));
  int64_t total = 0;
  // 1200 rows go out as 0-499, 500-999 and 1000-1199.
  for (size_t at = 0; at < rows.size(); at += kOccRowSlice) {
    size_t end = std::min(rows.size(), at + kOccRowSlice);
    Statement s(t.cells ? "INSERT INTO cell_occupancies (marina_id, area_id, cell, night, "
                          "allocation_id, kind, expires_at) VALUES "
                        : fmt::format("INSERT INTO {} (marina_id, {}, night, allocation_id, kind, "
                                      "expires_at) VALUES ",
                                      t.table, t.column));
    for (size_t i = at; i < end; ++i) {
      const OccRow& r = rows[i];
      // Each slice starts a new VALUES list, so the comma is left out at its first row, not just
      // at row 0.
      std::string_view sep = i == at ? "" : ", ";
      if (t.cells) {
        s.Add(fmt::format("{}(?, ?, ?, ?, ?, ?, ?)", sep),
              {scope.ID(), r.resource, r.cell, r.night, a.id, a.kind, expires});
      } else {
        s.Add(fmt::format("{}(?, ?, ?, ?, ?, ?)", sep),
              {scope.ID(), r.resource, r.night, a.id, a.kind, expires});
      }
    }
    s.Add(" ON CONFLICT DO NOTHING");
    total += runner.Exec(ctx, s).rows_affected;
  }
  return total;
}

std::vector<OccOwner> OccupancyOwners(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, const OwnerQuery& q) {
  OccTable t = OccTableOf(q.resource_type);
  Statement s = OwnerSelect(t);
  s.Where("o.marina_id = ?", {scope.ID()});
  s.Where(fmt::format("o.{} = ?", t.column), {q.resource_id});
  s.Where("o.night >= ?", {q.from});
  s.Where("o.night <= ?", {q.to});
  // Cells narrow the query only for areas; for berths and land a given cell list is ignored.
  if (t.cells && q.cells) {
    std::vector<Value> cells(q.cells->begin(), q.cells->end());
    s.Where("o.cell IN (?)", {Value::List(std::move(cells))});
  }
  // Lets a caller leave out allocations whose own rows should not count as occupying the nights.
  if (!q.exclude.empty()) s.Where("o.allocation_id NOT IN (?)", {internal::IDList(q.exclude)});
  s.Add(" ORDER BY o.night, cell");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    OccOwner o;
    o.resource = r.Text(0);
    o.cell = r.Int(1);
    o.night = r.DateAt(2);
    o.allocation_id = r.Text(3);
    o.kind = r.Text(4);
    o.expires_at = r.TimeAt(5);
    return o;
  });
}

std::vector<OccRow> RowsOfAllocation(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, const Allocation& a) {
  OccTable t = OccTableOf(a.resource_type);
  Statement s = OwnerSelect(t);
  s.Where("o.marina_id = ?", {scope.ID()});
  s.Where("o.allocation_id = ?", {a.id});
  auto rows = internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return OccRow{r.Text(0), r.Int(1), r.DateAt(2)};
  });
  // The select has no ORDER BY, so the order by night, then cell, is made here.
  std::stable_sort(rows.begin(), rows.end(), [](const OccRow& x, const OccRow& y) {
    return x.night != y.night ? x.night < y.night : x.cell < y.cell;
  });
  return rows;
}

// Both bounds are inclusive, and a zero date leaves its side open; with two zero dates all rows of
// the allocation go. Returns the number of rows deleted.
int64_t DeleteAllocationRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const Allocation& a, calendar::Date first, calendar::Date last) {
  OccTable t = OccTableOf(a.resource_type);
  Statement s = Delete(t.table);
  // Without the "|| ''" SQLite walks the marina's index of nights from `first` on (every
  // allocation's rows) rather than the allocation's own rows.
  s.Where("marina_id || '' = ?", {scope.ID()});
  s.Where("allocation_id = ?", {a.id});
  if (!first.IsZero()) s.Where("night >= ?", {first});
  if (!last.IsZero()) s.Where("night <= ?", {last});
  return runner.Exec(ctx, s).rows_affected;
}

// Copies kind and expiry from the allocation to all its rows. ReclaimExpiredHolds searches by
// these copies, so a change to either on the allocation has to be followed by this call.
void SetRowsKind(const Context& ctx, Runner& runner, const MarinaScope& scope,
                 const Allocation& a) {
  OccTable t = OccTableOf(a.resource_type);
  Statement s(fmt::format("UPDATE {} SET kind = ?, expires_at = ?", t.table),
              {a.kind, Value::OrNull(UTC(a.expires_at))});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("allocation_id = ?", {a.id});
  runner.Exec(ctx, s);
}

// The night range only decides which holds are found. Each hold is then expired as a whole, so its
// rows outside the range are freed too.
std::vector<Allocation> ReclaimExpiredHolds(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, const HoldReclaim& q) {
  OccTable t = OccTableOf(q.resource_type);
  // Expired holds are few (every write on their nights reclaims them), while the nights of a
  // busy area hold thousands of rows: the "|| ''" keep the planner on the partial index of
  // holds by expiry instead of walking every row of the resource's nights, and the ids are
  // made distinct here, as a DISTINCT would draw it to the allocation index.
  Statement s(fmt::format("SELECT allocation_id FROM {}", t.table));
  s.Where("marina_id || '' = ?", {scope.ID()});
  s.Where(fmt::format("{} || '' = ?", t.column), {q.resource_id});
  s.Where("night >= ?", {q.from});
  s.Where("night <= ?", {q.to});
  s.Where("kind = 'hold'");
  s.Where("expires_at < ?", {UTC(q.now)});
  auto ids = internal::QueryAll(ctx, runner, s, [](const Row& r) { return r.Text(0); });
  if (ids.empty()) return {};
  // A hold has a row per night and cell, so three nights on two cells yield its id six times;
  // unique needs equal ids side by side, hence the sort.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ExpireAllocations(ctx, runner, scope, ids, q.now);
}

// Sorts the caller's vector in place and returns only the allocations this call expired.
std::vector<Allocation> ExpireAllocations(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::vector<std::string>& ids,
                                          Time now) {
  std::sort(ids.begin(), ids.end());
  if (ids.empty()) return {};
  Time at = UTC(now);
  // The conditions are checked again in the update itself, so an id that is no longer an active
  // hold, or whose expiry has moved to now or later, is left alone and not returned. The
  // comparison is strict: a hold expiring exactly at now still stands.
  Statement s(fmt::format(
                  "UPDATE allocations SET status = 'expired', version = version + 1, "
                  "updated_at = ? WHERE marina_id = ? AND id IN (?) AND status = 'active' AND "
                  "kind = 'hold' AND expires_at IS NOT NULL AND expires_at < ? RETURNING {}",
                  ColumnList(kAllocationColumns)),
              {at, scope.ID(), internal::IDList(ids), at});
  auto expired =
      internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanAllocation(r); });
  // Rows are deleted only for allocations the update returned; the two zero dates remove all their
  // nights.
  for (const Allocation& a : expired) {
    DeleteAllocationRows(ctx, runner, scope, a, {}, {});
  }
  return expired;
}

std::vector<std::string> ExpiredHoldIDs(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, int64_t limit, Time now) {
  Statement s("SELECT id FROM allocations");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status = 'active'");
  s.Where("kind = 'hold'");
  // A null expiry never compares as less, so holds without one are not listed.
  s.Where("expires_at < ?", {UTC(now)});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

void RegisterPlanCheck(PlanCheck check) {
  std::unique_lock lock(plan_check_mu);
  PlanCheckSlot() = std::move(check);
}

// Returns a copy made under the lock, so the caller can run the check without holding the mutex,
// and a later registration does not change the copy.
PlanCheck RegisteredPlanCheck() {
  std::shared_lock lock(plan_check_mu);
  return PlanCheckSlot();
}

}  // namespace vorlo::store
