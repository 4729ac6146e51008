/*
 * Claims slot rows for bookings and blocks, and turns a failed claim into an error that names who
 * is in the way. Both entry points follow one path: expand the range into keys, clear expired
 * holds, delete the owner's earlier rows, insert the new ones and compare the inserted count with
 * the wanted one. A shortfall goes to ConflictOf, which reads the current owners in the same
 * transaction. The order matters, since an insert skips keys that are still held.
 */
#include "domain/rental/reservation/allocate.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "domain/auth/errors.h"

namespace vorlo::rental::reservation {

Error MakeSlotConflict(SlotConflict c) {
  // Must be read before c is moved into the payload below. Any target other than "skipper" counts
  // as a unit.
  const Sentinel& which = c.target == "skipper" ? kErrSkipperBusy : kErrSlotTaken;
  return Error(which).WithPayload(std::make_shared<SlotConflict>(std::move(c)));
}

namespace {

// Deletes the rows of the still-held bookings whose expired holds lie on the dates, and marks
// their slots lost. A hold whose booking another transaction has locked is left alone.
void TakeOverExpiredHolds(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                          store::HoldOwnerQuery q) {
  std::vector<std::string> owners = store::ExpiredRentalHoldOwners(ctx, tx, scope, q);
  if (owners.empty()) return;
  std::vector<std::string> locked = store::LockExpiredRentalHolds(ctx, tx, scope, owners, q.now);
  if (locked.empty()) return;
  // Works on the locked bookings, not on all owners found; rows left behind then surface as a
  // conflict at the insert.
  store::DeleteRentalBookingSlots(ctx, tx, scope, locked);
  store::MarkRentalSlotsLost(ctx, tx, scope, locked, q.now);
}

}  // namespace

Error ConflictOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 std::string_view target, std::string_view resource_id, std::string_view own_id,
                 const std::vector<slots::Key>& keys) {
  SlotConflict c;
  c.target = target;
  c.resource_id = resource_id;
  // Guards the front() and back() calls below.
  if (keys.empty()) return MakeSlotConflict(std::move(c));
  std::set<std::pair<calendar::Date, int64_t>> wanted;
  for (const slots::Key& k : keys) wanted.emplace(k.date, k.slot);
  // The query covers whole dates from the first key to the last, so the keys must come in date
  // order and the wanted set narrows the rows to the exact slots.
  for (const store::RentalSlotOwner& o :
       store::RentalSlotOwners(ctx, r, scope, target == "skipper", resource_id,
                               keys.front().date, keys.back().date)) {
    if (!wanted.contains({o.date, o.slot})) continue;
    // The rows this attempt did insert are visible in its own transaction and must not be reported
    // as a conflict.
    if (o.booking_id == own_id || o.block_id == own_id) continue;
    // The first matching row fixes the date. Rows on other dates add their owners but not their
    // slots.
    if (c.date.IsZero()) c.date = o.date;
    if (o.date == c.date) c.slots.push_back(o.slot);
    auto add = [](std::vector<std::string>& ids, const std::string& id) {
      if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    };
    add(c.booking_ids, o.booking_id);
    add(c.block_ids, o.block_id);
  }
  return MakeSlotConflict(std::move(c));
}

void AllocateTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                const store::RentalBooking& b, int64_t buffer, Time now) {
  const slots::Range range{{b.starts_on, b.start_slot}, {b.ends_on, b.end_slot}};
  // The range's keys come first and the buffer's after them. Slots 46 to 48 with a buffer of 1
  // give 46, 47 and slot 0 of the next day, with n = 2.
  const std::vector<slots::Key> keys = slots::Expand(range, buffer);
  const size_t n = static_cast<size_t>(slots::Count(range));
  // Counts the range without its buffer, so a buffer cannot make an empty range pass. It has to
  // precede keys.front().
  if (n == 0) throw auth::MakeValidationError("end", "invalid");
  TakeOverExpiredHolds(ctx, tx, scope,
                       {b.unit_id, b.skipper_id, keys.front().date, keys.back().date, now, b.id});
  // Without this a booking allocated a second time would collide with its own rows.
  store::DeleteRentalBookingSlots(ctx, tx, scope, {b.id});
  const bool held = b.status == "held";
  const std::string kind = held ? "hold" : "booked";
  const Time expiry = held ? b.hold_expires_at : Time{};

  std::vector<store::RentalSlot> unit_rows;
  unit_rows.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    unit_rows.push_back({b.unit_id, keys[i].date, keys[i].slot, scope.ID(), b.id, "",
                         i < n ? kind : "buffer", expiry});
  }
  // Taken before the vector is moved into the insert.
  const auto built = static_cast<int64_t>(unit_rows.size());
  if (store::InsertRentalSlots(ctx, tx, scope, std::move(unit_rows)) < built) {
    throw ConflictOf(ctx, tx, scope, "unit", b.unit_id, b.id, keys);
  }
  if (b.skipper_id.empty()) return;
  // The skipper is free during the buffer, so just the first n keys are claimed.
  std::vector<slots::Key> range_keys(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(n));
  std::vector<store::RentalSkipperSlot> skipper_rows;
  skipper_rows.reserve(n);
  for (const slots::Key& k : range_keys) {
    skipper_rows.push_back({b.skipper_id, k.date, k.slot, scope.ID(), b.id, "", kind, expiry});
  }
  // The unit's rows are already in at this point; the throw relies on the caller's rollback to
  // remove them.
  if (store::InsertRentalSkipperSlots(ctx, tx, scope, std::move(skipper_rows)) <
      static_cast<int64_t>(n)) {
    throw ConflictOf(ctx, tx, scope, "skipper", b.skipper_id, b.id, range_keys);
  }
}

void InsertBlockTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                   const store::RentalBlock& b, Time now) {
  const std::vector<slots::Key> keys =
      slots::Expand({{b.from_on, b.from_slot}, {b.to_on, b.to_slot}}, 0);
  if (keys.empty()) throw auth::MakeValidationError("to", "invalid");
  TakeOverExpiredHolds(ctx, tx, scope,
                       {b.unit_id, b.skipper_id, keys.front().date, keys.back().date, now, ""});
  store::DeleteRentalBlockSlots(ctx, tx, scope, b.id);
  // A block goes to one table: the unit's when a unit is set, else the skipper's.
  const bool unit = !b.unit_id.empty();
  int64_t inserted = 0;
  if (unit) {
    std::vector<store::RentalSlot> rows;
    rows.reserve(keys.size());
    for (const slots::Key& k : keys) {
      // The booking id is empty and the block id set, the reverse of a booking's row, and the zero
      // expiry means no hold.
      rows.push_back({b.unit_id, k.date, k.slot, scope.ID(), "", b.id, "block", Time{}});
    }
    inserted = store::InsertRentalSlots(ctx, tx, scope, std::move(rows));
  } else {
    std::vector<store::RentalSkipperSlot> rows;
    rows.reserve(keys.size());
    for (const slots::Key& k : keys) {
      rows.push_back({b.skipper_id, k.date, k.slot, scope.ID(), "", b.id, "block", Time{}});
    }
    inserted = store::InsertRentalSkipperSlots(ctx, tx, scope, std::move(rows));
  }
  // Both branches meet here, so the target and resource are chosen again to match the table used.
  if (inserted < static_cast<int64_t>(keys.size())) {
    throw ConflictOf(ctx, tx, scope, unit ? "unit" : "skipper", unit ? b.unit_id : b.skipper_id,
                     b.id, keys);
  }
}

}  // namespace vorlo::rental::reservation
