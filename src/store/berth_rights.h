// Berth rights: a title to one berth over an inclusive span of nights, its holders with their
// shares in thousandths, the vessels authorised on it and the owner allocations made for it.
// Every function filters by the scope's marina first, runs inside the caller's transaction
// (never beginning or ending one) and keeps no state.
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
#include "store/allocations.h"
#include "store/customers.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "berth_rights". Inserts write every field; the caller fills id, version 1, status
// and times, and gives title a document (an empty JSON is NULL and refused).
struct BerthRight {
  std::string id;
  std::string marina_id;
  std::string berth_id;
  std::string kind;  // "ownership_share", "long_term_use", "membership"
  calendar::Date from_on;
  calendar::Date to_on;  // last night, included
  JSON title;            // {deed, number, notary, date}
  std::string status;    // "active", "transferred", "ended", "cancelled"
  std::string end_reason;
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const BerthRight&) const = default;
};

struct BerthRightHolder {
  std::string id;
  std::string marina_id;
  std::string right_id;
  std::string customer_id;
  int64_t share_millis = 0;  // 1..1000
  Time created_at{};
  Time updated_at{};

  bool operator==(const BerthRightHolder&) const = default;
};

struct BerthRightVessel {
  std::string id;
  std::string marina_id;
  std::string right_id;
  std::string vessel_id;
  bool is_primary = false;
  JSON fit;           // empty is NULL
  JSON fit_override;  // empty is NULL
  Time created_at{};
  Time updated_at{};

  bool operator==(const BerthRightVessel&) const = default;
};

struct BerthRightAllocation {
  std::string allocation_id;
  std::string marina_id;
  std::string right_id;
  Time created_at{};
};

// The filter of ListBerthRights; empty fields add no condition. active_on keeps the active
// rights covering that night.
struct RightFilter {
  std::string berth_id;
  std::string customer_id;
  std::string status;
  calendar::Date active_on;
};

void InsertBerthRight(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      BerthRight& r);
// kErrNotFound for a malformed id (no statement) or none in the marina.
BerthRight GetBerthRight(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id);
// GetBerthRight after locking the row to the end of the transaction.
BerthRight LockBerthRight(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view id);
// Writes to_on, title, status, end_reason and updated_at at version `expected`; r.version
// becomes expected + 1.
void UpdateBerthRight(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      BerthRight& r, int64_t expected);
// One page by id ascending; kErrInvalidCursor for a bad cursor (no statement).
Page<BerthRight> ListBerthRights(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const RightFilter& filter, int64_t limit,
                                 std::string_view cursor);
// Every right of the berth, by from_on, id.
std::vector<BerthRight> RightsOfBerth(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view berth_id);
// Active, transferred and ended rights covering `day`, only on `berth_ids` when given (an
// empty list gives nothing without a statement); by berth_id, from_on.
std::vector<BerthRight> RightsActiveOn(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, calendar::Date day,
                                       const std::optional<std::vector<std::string>>& berth_ids);
int64_t CountBerthRights(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The rights other than cancelled ones that cover at least one day of `year`, by id.
std::vector<BerthRight> RightsInYear(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, int year);

// Replaces the holders of the right (an empty list leaves none); database errors unchanged.
void ReplaceRightHolders(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view right_id, std::vector<BerthRightHolder> holders);
// By right_id, share descending, id.
std::vector<BerthRightHolder> HoldersOfRights(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              const std::vector<std::string>& right_ids);
// As ReplaceRightHolders; a vessel twice or a second primary vessel is kErrConflict.
void ReplaceRightVessels(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view right_id, std::vector<BerthRightVessel> vessels);
// By right_id, the primary vessel first, id.
std::vector<BerthRightVessel> VesselsOfRights(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              const std::vector<std::string>& right_ids);

void LinkRightAllocation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view right_id, std::string_view allocation_id, Time at);
// The owner allocations of the rights (only active ones when asked), per right by
// first_night, id; a right without any has no entry.
std::map<std::string, std::vector<Allocation>> AllocationsOfRights(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& right_ids, bool active_only);

// The unmerged customers whose upper-cased fiscal code or VAT number is one of `codes`
// (passed upper case), keyed by each of their codes; of two customers sharing a code the one
// with the lower id keeps it.
std::map<std::string, Customer> CustomersByTaxIDs(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& codes);
// The mandates, transfers, fee lines, holder instalments, common-charge allocations and
// charges that name the right.
int64_t RightDependents(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view right_id);
// Deletes the right with its holders, vessels and allocation links; a dependent row's foreign
// key error passes unchanged; kErrNotFound when nothing was deleted.
void DeleteBerthRight(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id);

}  // namespace vorlo::store
