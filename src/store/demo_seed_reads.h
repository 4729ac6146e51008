// Counts the demo's later steps take to tell whether they ran before and where a season is
// still free: the marina's online bookings and the occupied summer nights of a berth.
// Read-only; every value is a bound parameter and every query filters by the marina first.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// The marina's rows of "online_bookings", whatever their state.
int64_t CountOnlineBookings(const Context& ctx, Runner& runner, const MarinaScope& scope);

// The occupied nights of the berth from 1 May to 30 September (both included) of year − 1,
// year and year + 1, rows of every kind.
int64_t CountBerthSummerNights(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view berth_id, int year);

}  // namespace vorlo::store
