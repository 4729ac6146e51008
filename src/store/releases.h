// Releases: a contract holder gives back a range of an allocation's nights for resale. The
// release keeps the nights it frees, its status, its source and what became of it (the
// reselling allocation, the nights resold, a credit owed). Every function filters by the
// scope's marina first and runs inside the caller's transaction.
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

// A row of "releases".
struct Release {
  std::string id;
  std::string marina_id;
  std::string allocation_id;
  std::string contract_id;
  std::string resource_type;
  std::string resource_id;
  calendar::Date from_night;
  calendar::Date to_night;  // included
  std::string status;       // "active" or "revoked"
  std::string source;  // "customer_phone", "customer_desk", "customer_link", "dock", "office",
                       // "system"
  std::string resold_allocation_id;  // empty is NULL
  int64_t resold_nights = 0;
  int64_t credit_cents = 0;
  std::string notes;
  std::string created_by_user_id;  // empty is NULL
  Time revoked_at{};               // zero is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
};

// Inserts the release as filled (marina from the scope; version 0 becomes 1). Database errors
// pass unchanged.
void InsertRelease(const Context& ctx, Runner& runner, const MarinaScope& scope, Release& r);
// kErrNotFound for a malformed id or none in the marina.
Release GetRelease(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view id);
// Writes the nights, status, resale, revoked_at and updated_at (= now) when the version is
// `expected`; r.version becomes expected + 1. kErrNotFound / kErrVersionMismatch otherwise.
void UpdateRelease(const Context& ctx, Runner& runner, const MarinaScope& scope, Release& r,
                   int64_t expected, Time now);
// The active releases of the allocations, by allocation_id, from_night.
std::vector<Release> ActiveReleasesOf(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope,
                                      const std::vector<std::string>& allocation_ids);
// The active releases of the resource overlapping first..last, by from_night, id.
std::vector<Release> ReleasesOnResource(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view resource_type,
                                        std::string_view resource_id, calendar::Date first,
                                        calendar::Date last);
// The active releases of the marina that include the night, by id.
std::vector<Release> ReleasesCovering(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, calendar::Date night);
// A page of releases in ascending id order (oldest first). Each filter applies only when set:
// to_night >= first, from_night <= last, the resource, the status. A malformed cursor throws
// kErrInvalidCursor before any statement; a resource id that is not a UUID matches nothing.
Page<Release> ListReleases(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           calendar::Date first, calendar::Date last,
                           std::string_view resource_id, std::string_view status,
                           std::string_view cursor, int64_t limit);
// Every release of the allocations, whatever its status, by from_night, id.
std::vector<Release> ReleasesOfAllocations(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& allocation_ids);

}  // namespace vorlo::store
