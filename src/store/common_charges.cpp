/*
 * Stores yearly marina budgets with their cost items, the runs made against a budget and the
 * allocations a run charges to berths and customers. Data goes in through column lists paired by
 * position with value lists, and comes back through scan functions that read the same columns by
 * index. Queries carry the marina id of the scope, so a caller reaches rows of its own marina.
 * Budgets, items and runs hold a version that updates compare and raise, while allocations have
 * none and are just inserted and read here. Runs block the deletion of their budget, and
 * allocations block the deletion of their item.
 */
#include "store/common_charges.h"

#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/management_fees.h"
#include "store/rights_sql.h"

namespace vorlo::store {
namespace {

// The order here is a contract: ScanBudget reads these columns by index and InsertBudget lists its
// values in the same order. Adding or moving a column means changing all three together, since a
// shift between columns of the same type would go unnoticed by the compiler.
constexpr std::string_view kBudgetColumns[] = {"id",        "marina_id",   "year",
                                               "name",      "status",      "approved_at",
                                               "closed_at", "version",     "created_at",
                                               "updated_at"};
// Columns an update may change, in the order UpdateBudget passes its values. The year is absent,
// so a changed year in the struct is not saved.
constexpr std::string_view kBudgetWritten[] = {"name", "status", "approved_at", "closed_at",
                                               "updated_at"};
constexpr std::string_view kBudgetItemColumns[] = {
    "id",           "marina_id",    "budget_id", "name",    "table_id",   "budget_cents",
    "actual_cents", "sort",         "version",   "created_at", "updated_at"};
// Without budget_id in this list, an update cannot move an item to another budget.
constexpr std::string_view kBudgetItemWritten[] = {"name", "table_id", "budget_cents",
                                                   "actual_cents", "sort", "updated_at"};
constexpr std::string_view kCommonRunColumns[] = {
    "id",     "marina_id", "budget_id", "kind",    "seq",                "share_bp",
    "reference_on", "status", "totals", "plan",    "issued_at",          "created_by_user_id",
    "version", "created_at", "updated_at"};
// The plan, kind, seq, share_bp and reference_on are left out, so they keep the values
// InsertCommonRun gave them; later updates touch the status, totals and issue time.
constexpr std::string_view kCommonRunWritten[] = {"status", "totals", "issued_at",
                                                  "updated_at"};
constexpr std::string_view kCommonAllocationColumns[] = {
    "id",          "marina_id",         "run_id",       "item_id",   "berth_id",
    "right_id",    "customer_id",       "berth_share_cents", "amount_cents", "created_at"};

// Fills the struct by position, so the indexes follow kBudgetColumns and the order of the fields
// in CommonChargeBudget.
CommonChargeBudget ScanBudget(const Row& r) {
  return {r.Text(0),   r.Text(1), r.Int(2),    r.Text(3),   r.Text(4),
          r.TimeAt(5), r.TimeAt(6), r.Int(7), r.TimeAt(8), r.TimeAt(9)};
}

CommonChargeItem ScanBudgetItem(const Row& r) {
  // Index 6, actual_cents, is read as optional, which keeps an actual that was never entered apart
  // from an actual of 0.
  return {r.Text(0),   r.Text(1), r.Text(2), r.Text(3),   r.Text(4),   r.Int(5),
          r.OptInt(6), r.Int(7),  r.Int(8),  r.TimeAt(9), r.TimeAt(10)};
}

// Indexes follow kCommonRunColumns; share_bp at index 5 may be null and is read as optional.
CommonChargeRun ScanCommonRun(const Row& r) {
  return {r.Text(0),    r.Text(1),   r.Text(2),   r.Text(3), r.Int(4),
          r.OptInt(5),  r.DateAt(6), r.Text(7),   r.JsonAt(8), r.JsonAt(9),
          r.TimeAt(10), r.Text(11),  r.Int(12),   r.TimeAt(13), r.TimeAt(14)};
}

// Indexes follow kCommonAllocationColumns, where the two amounts sit side by side: 7 is the
// berth's share and 8 the amount charged. Swapping them would still compile.
CommonChargeAllocation ScanCommonAllocation(const Row& r) {
  return {r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Text(4),
          r.Text(5), r.Text(6), r.Int(7),  r.Int(8),  r.TimeAt(9)};
}

// Shared lookup behind GetBudget and GetCommonRun. The columns and the scan function must belong
// together, because the scan goes by index.
template <class Scan>
auto CommonGetByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   Columns columns, std::string_view table, std::string_view id, Scan&& scan) {
  // A malformed id cannot match a row, so it gets the same error as a missing one without a query
  // being run.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(columns, table);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, scan);
}

// The run's rows under the optional item and customer conditions; false when an id given is
// malformed, which no row can match.
bool WhereAllocationsOfRun(Statement& s, const MarinaScope& scope, std::string_view run_id,
                           std::string_view item_id, std::string_view customer_id) {
  // Conditions are added as the checks proceed, so on false the statement may be half built and
  // the caller must drop it rather than run it.
  if (!ValidID(run_id)) return false;
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("run_id = ?", {run_id});
  // An empty id means no filter, unlike a malformed one, which makes the whole lookup match
  // nothing.
  if (!item_id.empty()) {
    if (!ValidID(item_id)) return false;
    s.Where("item_id = ?", {item_id});
  }
  if (!customer_id.empty()) {
    if (!ValidID(customer_id)) return false;
    s.Where("customer_id = ?", {customer_id});
  }
  return true;
}

}  // namespace

void InsertBudget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  CommonChargeBudget& b) {
  // The marina comes from the scope and replaces whatever the caller had put in the struct, so a
  // row cannot be inserted for another marina.
  b.marina_id = scope.ID();
  internal::InsertUnique(ctx, runner,
                         Insert("common_charge_budgets", kBudgetColumns,
                                {b.id, b.marina_id, b.year, b.name, b.status,
                                 Value::OrNull(b.approved_at), Value::OrNull(b.closed_at),
                                 b.version, b.created_at, b.updated_at}));
}

CommonChargeBudget GetBudget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  return CommonGetByID(ctx, runner, scope, kBudgetColumns, "common_charge_budgets", id,
                       ScanBudget);
}

CommonChargeBudget LockBudget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id) {
  // The lock comes before the read so that the returned values are the ones the lock protects.
  // Read first, and another writer could change the row before the lock is held.
  internal::LockRow(ctx, runner, "common_charge_budgets", id, scope);
  return GetBudget(ctx, runner, scope, id);
}

void UpdateBudget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  CommonChargeBudget& b, int64_t expected) {
  internal::VersionedUpdate(ctx, runner, scope, expected, "common_charge_budgets", b.id,
                            kBudgetWritten,
                            {b.name, b.status, Value::OrNull(b.approved_at),
                             Value::OrNull(b.closed_at), b.updated_at});
  // Reached only when the update did not throw, so after a failure the struct keeps its old
  // version. With expected 3 the struct now holds 4 and can be used for a next update without
  // rereading.
  b.version = expected + 1;
}

// Deletes a budget that has no runs and still has the expected version; a budget with runs gives a
// conflict whatever version is passed.
void DeleteBudget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  int64_t expected, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  auto used = runner.QueryRow(
      ctx, "SELECT COUNT(*) FROM common_charge_runs WHERE marina_id = ? AND budget_id = ?",
      {scope.ID(), id});
  if (used && used->Int(0) > 0) throw Error(kErrConflict);
  if (runner
          .Exec(ctx,
                "DELETE FROM common_charge_budgets WHERE marina_id = ? AND id = ? AND version = ?",
                {scope.ID(), id, expected})
          .rows_affected > 0) {
    return;
  }
  // Nothing was deleted, so the row is either gone or at another version. This read throws when
  // the row is missing; if it returns, the row exists and the version must be what differed. Its
  // result is not needed.
  GetBudget(ctx, runner, scope, id);
  throw Error(kErrVersionMismatch);
}

std::vector<CommonChargeBudget> ListBudgets(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope) {
  Statement s = Select(kBudgetColumns, "common_charge_budgets");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY year DESC");
  return internal::QueryAll(ctx, runner, s, ScanBudget);
}

void InsertBudgetItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      CommonChargeItem& item) {
  item.marina_id = scope.ID();
  runner.Exec(ctx, Insert("common_charge_items", kBudgetItemColumns,
                          {item.id, item.marina_id, item.budget_id, item.name, item.table_id,
                           item.budget_cents, item.actual_cents, item.sort, item.version,
                           item.created_at, item.updated_at}));
}

// The item must belong to the given budget: a valid item id paired with another budget's id finds
// nothing.
CommonChargeItem GetBudgetItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view budget_id, std::string_view item_id) {
  if (!ValidID(item_id) || !ValidID(budget_id)) throw Error(kErrNotFound);
  Statement s = Select(kBudgetItemColumns, "common_charge_items");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("budget_id = ?", {budget_id});
  s.Where("id = ?", {item_id});
  return internal::QueryOne(ctx, runner, s, ScanBudgetItem);
}

void UpdateBudgetItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      CommonChargeItem& item, int64_t expected) {
  internal::VersionedUpdate(ctx, runner, scope, expected, "common_charge_items", item.id,
                            kBudgetItemWritten,
                            {item.name, item.table_id, item.budget_cents, item.actual_cents,
                             item.sort, item.updated_at});
  // Keeps the struct in step with the stored row, as UpdateBudget does.
  item.version = expected + 1;
}

void DeleteBudgetItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      int64_t expected, std::string_view budget_id, std::string_view item_id) {
  if (!ValidID(item_id) || !ValidID(budget_id)) throw Error(kErrNotFound);
  // Allocations refer to the item by id, so an item that was already charged in a run stays,
  // whatever the status of that run.
  auto used = runner.QueryRow(
      ctx, "SELECT COUNT(*) FROM common_charge_allocations WHERE marina_id = ? AND item_id = ?",
      {scope.ID(), item_id});
  if (used && used->Int(0) > 0) throw Error(kErrConflict);
  if (runner
          .Exec(ctx,
                "DELETE FROM common_charge_items WHERE marina_id = ? AND budget_id = ? AND "
                "id = ? AND version = ?",
                {scope.ID(), budget_id, item_id, expected})
          .rows_affected > 0) {
    return;
  }
  // Tells a missing item from a stale version, in the same way as DeleteBudget.
  GetBudgetItem(ctx, runner, scope, budget_id, item_id);
  throw Error(kErrVersionMismatch);
}

std::vector<CommonChargeItem> ItemsOfBudget(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view budget_id) {
  // A list lookup answers a malformed id with an empty list, where the single-row lookups throw
  // not found.
  if (!ValidID(budget_id)) return {};
  Statement s = Select(kBudgetItemColumns, "common_charge_items");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("budget_id = ?", {budget_id});
  // Items may share a sort value and even a name; the id as last key keeps the order the same
  // between calls.
  s.Add(" ORDER BY sort, name, id");
  return internal::QueryAll(ctx, runner, s, ScanBudgetItem);
}

// Records the actual cost without comparing versions, so the last call wins. The stored version
// still rises by one, which makes a later UpdateBudgetItem or DeleteBudgetItem holding the older
// version fail. The item is const and its version in memory is not raised, so reread it before a
// versioned change.
void SetItemActual(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   const CommonChargeItem& item) {
  if (!ValidID(item.id)) throw Error(kErrNotFound);
  ExpectOne(runner.Exec(ctx,
                        "UPDATE common_charge_items SET actual_cents = ?, updated_at = ?, "
                        "version = version + 1 WHERE marina_id = ? AND id = ?",
                        {item.actual_cents, item.updated_at, scope.ID(), item.id}));
}

// This is the one place here that writes the plan and the seq; the caller sets the seq beforehand,
// for which NextCommonRunSeq gives the next free number.
void InsertCommonRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     CommonChargeRun& run) {
  run.marina_id = scope.ID();
  internal::InsertUnique(
      ctx, runner,
      Insert("common_charge_runs", kCommonRunColumns,
             {run.id, run.marina_id, run.budget_id, run.kind, run.seq, run.share_bp,
              run.reference_on, run.status, run.totals, run.plan, Value::OrNull(run.issued_at),
              Value::OrNull(run.created_by_user_id), run.version, run.created_at,
              run.updated_at}));
}

CommonChargeRun GetCommonRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  return CommonGetByID(ctx, runner, scope, kCommonRunColumns, "common_charge_runs", id,
                       ScanCommonRun);
}

CommonChargeRun LockCommonRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id) {
  // Lock first, then read, for the same reason as in LockBudget.
  internal::LockRow(ctx, runner, "common_charge_runs", id, scope);
  return GetCommonRun(ctx, runner, scope, id);
}

void UpdateCommonRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     CommonChargeRun& run, int64_t expected) {
  internal::VersionedUpdate(ctx, runner, scope, expected, "common_charge_runs", run.id,
                            kCommonRunWritten,
                            {run.status, run.totals, Value::OrNull(run.issued_at),
                             run.updated_at});
  run.version = expected + 1;
}

std::vector<CommonChargeRun> RunsOfBudget(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view budget_id) {
  if (!ValidID(budget_id)) return {};
  Statement s = Select(kCommonRunColumns, "common_charge_runs");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("budget_id = ?", {budget_id});
  // Groups the runs by kind and puts each kind in its numbering order.
  s.Add(" ORDER BY kind, seq");
  return internal::QueryAll(ctx, runner, s, ScanCommonRun);
}

// Numbers run separately for each kind within a budget. With stored seqs 1, 2 and 4 the maximum is
// 4 and the result is 5, so gaps are not filled; with no runs, coalesce gives 0 and the result is
// 1. The number is read, not reserved: two callers that both read before either inserts get the
// same one.
int64_t NextCommonRunSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view budget_id, std::string_view kind) {
  if (!ValidID(budget_id)) return 1;
  auto row = runner.QueryRow(ctx,
                             "SELECT coalesce(max(seq), 0) FROM common_charge_runs WHERE "
                             "marina_id = ? AND budget_id = ? AND kind = ?",
                             {scope.ID(), budget_id, kind});
  return (row ? row->Int(0) : 0) + 1;
}

// Stamps the scope's marina id on the caller's own rows, then hands them over together. Each value
// list must follow kCommonAllocationColumns. MapRightsImmutable is passed along to translate
// database errors of this insert.
void InsertCommonAllocations(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::vector<CommonChargeAllocation>& rows) {
  std::vector<std::vector<Value>> values;
  values.reserve(rows.size());
  for (CommonChargeAllocation& a : rows) {
    a.marina_id = scope.ID();
    values.push_back({a.id, a.marina_id, a.run_id, a.item_id, a.berth_id,
                      Value::OrNull(a.right_id), Value::OrNull(a.customer_id),
                      a.berth_share_cents, a.amount_cents, a.created_at});
  }
  internal::InsertChunked(ctx, runner, "common_charge_allocations", kCommonAllocationColumns,
                          values, MapRightsImmutable);
}

// Returns the whole result at once, optionally narrowed to an item, a customer or both;
// PageAllocationsOfRun applies the same conditions page by page.
std::vector<CommonChargeAllocation> AllocationsOfRun(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     std::string_view run_id,
                                                     std::string_view item_id,
                                                     std::string_view customer_id) {
  Statement s = Select(kCommonAllocationColumns, "common_charge_allocations");
  if (!WhereAllocationsOfRun(s, scope, run_id, item_id, customer_id)) return {};
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanCommonAllocation);
}

Page<CommonChargeAllocation> PageAllocationsOfRun(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope, int64_t limit,
                                                  std::string_view run_id,
                                                  std::string_view item_id,
                                                  std::string_view customer_id,
                                                  std::string_view cursor) {
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s = Select(kCommonAllocationColumns, "common_charge_allocations");
  if (!WhereAllocationsOfRun(s, scope, run_id, item_id, customer_id)) return {};
  // The cursor holds the last id already delivered, so the page resumes just after it. This
  // depends on sorting by id, and on the lambda below handing out that same id for the next
  // cursor.
  if (!after.empty()) s.Where("id > ?", {after});
  // Asks for one row more than the page holds, so PageOf can tell whether another page follows:
  // with a limit of 20, a 21st row means there is more.
  s.Add(" ORDER BY id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanCommonAllocation), n,
                [](const CommonChargeAllocation& a) { return a.id; });
}

// Adds up, per item, what issued runs of one kind have charged, across their berths and customers.
// Two issued allocations of 1200 and 800 cents for an item give 2000, and 500 from a run in
// another status is not counted. An item without issued allocations has no entry in the map, so
// callers must read a missing key as zero.
std::map<std::string, int64_t> IssuedSumsByItem(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view budget_id,
                                                std::string_view kind) {
  std::map<std::string, int64_t> out;
  if (!ValidID(budget_id)) return out;
  std::map<std::string, int64_t> sums;
  runner.QueryEach(
      ctx,
      Statement("SELECT a.item_id, coalesce(sum(a.amount_cents), 0) AS total FROM "
                "common_charge_allocations AS a JOIN common_charge_runs AS r ON r.id = a.run_id "
                "WHERE a.marina_id = ? AND r.budget_id = ? AND r.kind = ? AND "
                "r.status = 'issued' GROUP BY a.item_id",
                {scope.ID(), budget_id, kind}),
      [&](const Row& r) { sums[r.Text(0)] = internal::SumAt(r, 1); });
  out = std::move(sums);
  return out;
}

}  // namespace vorlo::store
