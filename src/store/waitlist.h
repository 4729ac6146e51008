// The waiting list: customers who want a berth on a term the marina cannot give them now, and
// the small reads the offer of a freed berth needs (berth dimensions, a berth's groups) plus the
// first customers of a marina for the demo data. Every function but the insert filters by the
// scope's marina first; no entry is ever deleted here. Safe from any thread.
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

// A row of "waitlist_entries". Fields marked "empty is NULL" write their empty text, zero
// number or zero time as NULL and read NULL back as empty.
struct WaitlistEntry {
  std::string id;
  std::string marina_id;
  std::string customer_id;
  std::string vessel_id;  // empty is NULL
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t draft_cm = 0;  // 0 is NULL
  std::string term;      // "annual", "seasonal", "monthly", "period"
  Strings group_ids;     // the berth groups that would suit; empty means any berth
  calendar::Date requested_from;
  int64_t priority = 0;  // higher comes first
  std::string status;    // "waiting", "offered", "converted", "withdrawn"
  std::string offered_quote_id;  // empty is NULL
  Time offered_at{};             // zero is NULL
  std::string notes;
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const WaitlistEntry&) const = default;
};

// The dimensions of a berth; a depth not recorded reads 0.
struct BerthDims {
  std::string id;
  int64_t max_loa_cm = 0;
  int64_t max_beam_cm = 0;
  int64_t depth_cm = 0;

  bool operator==(const BerthDims&) const = default;
};

// Inserts the entry as filled; database errors pass unchanged.
void InsertWaitlistEntry(const Context& ctx, Runner& runner, const WaitlistEntry& e);
// kErrNotFound for a malformed id (no statement) or none in the marina.
WaitlistEntry GetWaitlistEntry(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id);
// Writes every column but id, marina, created_at and version, with updated_at = UTC(now), when
// the version is `expected`; e.version becomes expected + 1. kErrVersionMismatch for another
// version and for a missing row alike.
void UpdateWaitlistEntry(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         int64_t expected, WaitlistEntry& e, Time now);
// A page of entries in waiting order (priority highest first, then the oldest, then by id),
// optionally of one status and term. The cursor names the last entry of the previous page; one
// that is malformed or names an entry no longer in the marina throws kErrInvalidCursor.
Page<WaitlistEntry> ListWaitlistEntries(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, int64_t limit,
                                        std::string_view status, std::string_view term,
                                        std::string_view cursor);
// The dimensions of the marina's berths among `berth_ids`, in no particular order; malformed
// ids are dropped and none left gives an empty list without a statement.
std::vector<BerthDims> BerthDimsByIDs(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope,
                                      const std::vector<std::string>& berth_ids);
// The groups that hold the berth, in no particular order; none for a malformed id, without a
// statement.
std::vector<std::string> BerthGroupIDs(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view berth_id);
// The first `limit` customer ids of the marina by id.
std::vector<std::string> SeedCustomerIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, int64_t limit);

}  // namespace vorlo::store
