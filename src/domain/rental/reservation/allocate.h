// The slot rows of bookings and blocks. The primary keys of the two slot tables are what keeps
// a unit or a skipper from being taken twice: an allocation inserts its rows, skipping keys
// already held, and reads a shortfall in the count as a conflict, which it describes. Expired
// holds in the way are taken over first. Everything runs in the caller's transaction; a
// conflict is thrown so that the caller rolls back all of it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/rental/reservation/errors.h"
#include "domain/rental/slots/slots.h"
#include "store/db/db.h"
#include "store/rental_bookings.h"
#include "store/rental_slots.h"

namespace vorlo::rental::reservation {

// Replaces the booking's rows with its range and `buffer` slots after it: "hold" rows with the
// hold expiry while it is held, "booked" rows otherwise; its skipper gets the range only. An
// empty range is the validation error ("end", "invalid").
void AllocateTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                const store::RentalBooking& b, int64_t buffer, Time now);

// Replaces the block's rows with "block" rows over its range in its unit's or skipper's table.
// An empty range is the validation error ("to", "invalid").
void InsertBlockTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                   const store::RentalBlock& b, Time now);

// The conflict over the attempted keys of the resource, leaving out the rows of `own_id`.
Error ConflictOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 std::string_view target, std::string_view resource_id, std::string_view own_id,
                 const std::vector<slots::Key>& keys);

}  // namespace vorlo::rental::reservation
