// Management mandates (the marina resells the nights of a right's berth and shares the
// revenue with its holders) and the revenue rows that the accrual keeps per mandate and
// resold allocation. Every function but MarinasWithMandates filters by the scope's marina
// first; all run inside the caller's transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct ManagementMandate {
  std::string id;
  std::string marina_id;
  std::string right_id;
  calendar::Date from_on;
  calendar::Date to_on;  // included
  int64_t owner_share_bp = 0;
  int64_t min_guaranteed_cents = 0;
  Strings channels;        // "transit", "period"
  std::string settlement;  // "credit", "transfer"
  std::string status;      // "active", "ended", "cancelled"
  calendar::Date ended_on;  // zero is NULL
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ManagementMandate&) const = default;
};

struct MandateRevenue {
  std::string id;
  std::string marina_id;
  std::string mandate_id;
  std::string allocation_id;
  std::string contract_id;  // empty is NULL
  int64_t nights = 0;
  int64_t revenue_cents = 0;
  int64_t owner_share_cents = 0;
  calendar::Date through_on;
  Time settled_at{};  // zero is NULL
  Time created_at{};
  Time updated_at{};

  bool operator==(const MandateRevenue&) const = default;
};

struct MandateFilter {
  std::string right_id;
  std::string status;
};

// An allocation of a berth resold under a contract, with its contract's figures.
struct SoldAllocation {
  std::string allocation_id;
  std::string status;
  calendar::Date first;
  calendar::Date last;
  std::string contract_id;
  std::string contract_kind;
  int64_t contract_year = 0;
  int64_t contract_no = 0;
  std::string term;
  std::string contract_stat;
  calendar::Date starts_on;
  calendar::Date ends_on;  // excluded
  int64_t total_cents = 0;
};

void InsertMandate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   ManagementMandate& m);
// kErrNotFound for a malformed id (no statement) or none in the marina.
ManagementMandate GetMandate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// GetMandate, row-locked to the end of the transaction on PostgreSQL.
ManagementMandate LockMandate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id);
// Writes status, to_on, ended_on and updated_at at version `expected`.
void UpdateMandate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   ManagementMandate& m, int64_t expected);
Page<ManagementMandate> ListMandates(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, const MandateFilter& filter,
                                     int64_t limit, std::string_view cursor);
// Every mandate of the rights, by from_on, id.
std::vector<ManagementMandate> MandatesOfRights(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                const std::vector<std::string>& right_ids);
// Every mandate of the marina, by from_on, id.
std::vector<ManagementMandate> AllMandates(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope);
// The right's mandates, not cancelled, meeting first..last (both included), without
// `except_id` when given.
std::vector<ManagementMandate> OverlappingMandates(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   std::string_view right_id,
                                                   calendar::Date first, calendar::Date last,
                                                   std::string_view except_id = {});
// Active mandates and those whose last night is on or after `day`, by id.
std::vector<ManagementMandate> MandatesToAccrue(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope, calendar::Date day);
// Every marina that has a mandate, in the whole database.
std::vector<std::string> MarinasWithMandates(const Context& ctx, Runner& runner);
// Active transit and contract allocations of the berth meeting first..last, with their
// contract; by first night, id.
std::vector<SoldAllocation> SoldAllocationsOn(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, std::string_view berth_id,
                                              calendar::Date first, calendar::Date last);
// Keeps one revenue row per mandate and allocation: inserts it, or rewrites the stored row's
// contract, nights, amounts, through_on and updated_at when they differ (settled_at and
// created_at stay). Returns whether a row was written; the record then, or when nothing
// changed, carries the stored id and created_at (and settled_at when unchanged).
bool UpsertMandateRevenue(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          MandateRevenue& rev);
// By mandate_id, id.
std::vector<MandateRevenue> RevenuesOfMandates(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& mandate_ids);
// The mandate's rows through `day` (zero: all), only unsettled ones when asked; by
// through_on, id.
std::vector<MandateRevenue> MandateRevenues(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, std::string_view mandate_id,
                                            calendar::Date day, bool unsettled_only);
// Sets settled_at on the unsettled rows among `ids`; returns how many changed.
int64_t MarkMandateRevenuesSettled(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   const std::vector<std::string>& ids, Time at);

}  // namespace vorlo::store
