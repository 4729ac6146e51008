// Number series hand out per-marina, per-series, per-year numbers without gaps: a number drawn
// in a transaction that rolls back is handed out again. Each owner formats its own numbers
// (moorings, transits, quotes, storage, charter, yard quotes, work orders, rental bookings).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// Returns the next number of `series` for `year` in the scope's marina: 1 for the first draw,
// then 2, 3, ... Call it inside the transaction that uses the number: the series row stays
// locked until that transaction ends (concurrent draws of one series wait for each other on
// PostgreSQL; the write queue orders them on SQLite), so the numbers of committed transactions
// are consecutive, without gaps or repeats.
//
// Throws "number sequence seed: <cause>" when the series row cannot be created (a series or
// year outside the table's checks, a missing marina) and "number sequence next: <cause>" when
// it cannot be advanced.
int64_t NextNumber(const Context& ctx, Runner& runner, const MarinaScope& scope, int year,
                   std::string_view series);

}  // namespace vorlo::store
