// Common charges passed on to the holders of berth rights: one budget per year made of items
// (each split over the berths by a thousandths table), the runs that bill it (advances, and
// one issued balance at most), and the allocations of a run, one per item, berth and holder
// (a row without customer is the marina's own share). The allocations of an issued run are
// frozen by a guard trigger. Every function filters by the scope's marina first and runs
// inside the caller's transaction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct CommonChargeBudget {
  std::string id;
  std::string marina_id;
  int64_t year = 0;
  std::string name;
  std::string status;    // "draft", "approved", "closed"
  Time approved_at{};    // zero is NULL
  Time closed_at{};      // zero is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const CommonChargeBudget&) const = default;
};

struct CommonChargeItem {
  std::string id;
  std::string marina_id;
  std::string budget_id;
  std::string name;
  std::string table_id;
  int64_t budget_cents = 0;
  std::optional<int64_t> actual_cents;
  int64_t sort = 0;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const CommonChargeItem&) const = default;
};

struct CommonChargeRun {
  std::string id;
  std::string marina_id;
  std::string budget_id;
  std::string kind;  // "advance", "balance"
  int64_t seq = 0;
  std::optional<int64_t> share_bp;  // advances only
  calendar::Date reference_on;
  std::string status;  // "draft", "issued", "discarded"
  JSON totals;
  JSON plan;
  Time issued_at{};                // zero is NULL
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const CommonChargeRun&) const = default;
};

struct CommonChargeAllocation {
  std::string id;
  std::string marina_id;
  std::string run_id;
  std::string item_id;
  std::string berth_id;
  std::string right_id;     // empty is NULL
  std::string customer_id;  // empty is NULL: the marina's own share
  int64_t berth_share_cents = 0;
  int64_t amount_cents = 0;
  Time created_at{};

  bool operator==(const CommonChargeAllocation&) const = default;
};

// kErrConflict when the marina has a budget for the year.
void InsertBudget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  CommonChargeBudget& b);
CommonChargeBudget GetBudget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
CommonChargeBudget LockBudget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id);
// Writes name, status, approved_at, closed_at and updated_at at version `expected`.
void UpdateBudget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  CommonChargeBudget& b, int64_t expected);
// kErrConflict while the budget has a run.
void DeleteBudget(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  int64_t expected, std::string_view id);
// Latest year first.
std::vector<CommonChargeBudget> ListBudgets(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope);

void InsertBudgetItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      CommonChargeItem& item);
// The item of that budget; kErrNotFound for an item of another budget.
CommonChargeItem GetBudgetItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view budget_id, std::string_view item_id);
// Writes name, table_id, budget_cents, actual_cents, sort and updated_at at version
// `expected`.
void UpdateBudgetItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      CommonChargeItem& item, int64_t expected);
// kErrConflict while a run allocated the item.
void DeleteBudgetItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      int64_t expected, std::string_view budget_id, std::string_view item_id);
// By sort, name, id.
std::vector<CommonChargeItem> ItemsOfBudget(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view budget_id);
// Writes actual_cents and updated_at and raises the version whatever it is (the caller holds
// the budget's lock); the record's version is left alone.
void SetItemActual(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   const CommonChargeItem& item);

// kErrConflict for a (budget, kind, seq) taken or a second issued balance.
void InsertCommonRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     CommonChargeRun& run);
CommonChargeRun GetCommonRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
CommonChargeRun LockCommonRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id);
// Writes status, totals, issued_at and updated_at at version `expected`; a second issued
// balance of the budget is kErrConflict.
void UpdateCommonRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     CommonChargeRun& run, int64_t expected);
// Advances before the balance, then by seq.
std::vector<CommonChargeRun> RunsOfBudget(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view budget_id);
// One above the highest seq of the budget and kind (any status); call under LockBudget.
int64_t NextCommonRunSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view budget_id, std::string_view kind);
// Inserts in order, 500 per statement; kErrImmutable into an issued run.
void InsertCommonAllocations(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::vector<CommonChargeAllocation>& rows);
// The run's rows, of one item and one customer when given (an empty customer: every row,
// the marina's share included); by id.
std::vector<CommonChargeAllocation> AllocationsOfRun(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     std::string_view run_id,
                                                     std::string_view item_id,
                                                     std::string_view customer_id);
Page<CommonChargeAllocation> PageAllocationsOfRun(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope, int64_t limit,
                                                  std::string_view run_id,
                                                  std::string_view item_id,
                                                  std::string_view customer_id,
                                                  std::string_view cursor);
// Per item, the total of every allocation of the budget's issued runs of `kind`; an item
// without any has no key. A total beyond 64 bits is an error, never a wrapped number.
std::map<std::string, int64_t> IssuedSumsByItem(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view budget_id,
                                                std::string_view kind);

}  // namespace vorlo::store
