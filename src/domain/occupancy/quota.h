// Online quotas of berth groups: how many stays sold online or through outside channels a group
// takes per night. The capacity rule and the question which groups are full; the claims and
// releases themselves are operations of the occupancy service (quota.cpp), run in the caller's
// transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/context.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/online_quota.h"

namespace vorlo::occupancy {

// The largest fixed quota a group may have, and the largest percentage.
inline constexpr int64_t kMaxQuotaCount = 1000000;
inline constexpr int64_t kMaxQuotaPercent = 100;

// The units a group offers per night: "count" its value (negative as 0, at most 1,000,000),
// "percent" its active member berths × value / 100 rounded down (negatives as 0, the value at
// most 100). Any other kind has no limit: none. Pure.
std::optional<int64_t> QuotaCapacity(const store::QuotaGroup& g);

// True for the channels whose stays count against quotas: "online" and "external".
bool QuotaChannel(std::string_view channel);

// The marina's quota groups that are full on some night of first..last: a capacity of 0, or a
// usage row whose use has reached its stored cap. A night without a usage row is not full.
// Two statements whatever the range (none without quota groups).
std::set<std::string> FullQuotaGroups(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope, calendar::Date first,
                                      calendar::Date last);

}  // namespace vorlo::occupancy
