// Online quotas of berth groups as counters: one usage row per group and night (its cap and how
// many places are taken) and one claim row per contract, group and night. A place is taken only
// by a conditional increment that the table's check backs, so the cap holds under concurrent
// bookings without a read-then-write window; for every group and night `used` equals the
// number of claims. Claims and releases belong in the caller's transaction: a multi-night claim
// that meets a full night is undone by rolling it back. Safe from any thread.
#pragma once

#include <cstdint>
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

// A row of "online_quota_usage".
struct OnlineQuotaUsage {
  std::string marina_id;
  std::string group_id;
  calendar::Date night;
  int64_t cap = 0;
  int64_t used = 0;
  Time updated_at{};

  bool operator==(const OnlineQuotaUsage&) const = default;
};

// The columns of online_quota_usage in record order and the scan of such a row, for the quota
// reads of the online settings.
extern const Columns kQuotaUsageRecordColumns;
OnlineQuotaUsage ScanQuotaUsage(const Row& r);

// A row of "online_quota_claims"; its key is (contract, group, night).
struct OnlineQuotaClaim {
  std::string marina_id;
  std::string contract_id;
  std::string group_id;
  calendar::Date night;
  Time created_at{};

  bool operator==(const OnlineQuotaClaim&) const = default;
};

// A berth group with an online quota.
struct QuotaGroup {
  std::string id;
  std::string kind;  // "count" or "percent"
  int64_t value = 0;
  int64_t member_berths = 0;  // active member berths only

  bool operator==(const QuotaGroup&) const = default;
};

// The groups with a quota that hold the resource, by id.
std::vector<QuotaGroup> QuotaGroupsOfResource(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              std::string_view resource_type,
                                              std::string_view resource_id);
// Every group of the marina with a quota, by id.
std::vector<QuotaGroup> QuotaGroups(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The usage rows of the groups on the nights first..last (inclusive), by group, then night.
// Malformed ids are dropped; none left gives an empty list without a statement.
std::vector<OnlineQuotaUsage> QuotaUsage(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const std::vector<std::string>& group_ids,
                                         calendar::Date first, calendar::Date last);
// Takes one place of the group on the night for the contract. The night's usage row is born
// with `cap` (a negative cap is stored as 0) and keeps its cap afterwards. False when the night
// is full. A repeated claim of the same contract, group and night throws the database's unique
// violation after the use was raised: the caller's transaction must be rolled back.
bool ClaimQuotaNight(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view contract_id, std::string_view group_id,
                     calendar::Date night, int64_t cap, Time now);
// The contract's claims, from `first` on when given, by group, then night.
std::vector<OnlineQuotaClaim> QuotaClaimsOf(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view contract_id,
                                            std::optional<calendar::Date> first = std::nullopt);
// Releases the claims (sorted in place by group, then night, the order claims take) and
// returns how many were still there. A claim already gone is skipped and not counted.
int64_t ReleaseQuotaClaims(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::vector<OnlineQuotaClaim>& claims, Time now);

}  // namespace vorlo::store
