// The rental occupancy grid: one row per occupied half hour of a unit (rental_slots) or of a
// skipper (rental_skipper_slots), owned by a booking or by a block (an out-of-service period of
// a unit, a day off of a skipper).
//
// Slot s of a local day covers the minutes 30 × s to 30 × s + 30, so a row's slot is 0..47; a
// range runs from (date, slot) inclusive to (date, slot) exclusive, 48 standing for the end of
// the day. The primary keys (unit or skipper, date, slot) are the only thing that keeps a unit
// or a skipper from being taken twice: the reservation service never tests for overlaps, it
// inserts the rows and reads the shortfall from the count that comes back.
//
// Row kinds: "hold" (a held booking, with its hold expiry), "booked" (no expiry), "buffer"
// (unit rows kept free after a booking's end, with the expiry while the booking is held) and
// "block". Skipper rows are never "buffer".
//
// An allocation runs, in the caller's transaction: ExpiredRentalHoldOwners over the dates of
// the new range, LockExpiredRentalHolds, DeleteRentalBookingSlots of those and
// MarkRentalSlotsLost; then the removal of the booking's or block's own earlier rows; then
// InsertRentalSlots and InsertRentalSkipperSlots. A count below the rows given means a slot was
// taken; RentalSlotOwners tells by whom, and the caller rolls back.
//
// Every function runs inside the caller's transaction and filters by the scope's marina;
// a malformed booking, block, unit or skipper id matches nothing and sends no statement.
// Database errors pass unchanged. Safe from any thread.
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

struct RentalBlock {
  std::string id;
  std::string marina_id;
  std::string unit_id;     // exactly one of unit and skipper; empty is NULL
  std::string skipper_id;  // empty is NULL
  calendar::Date from_on;
  int64_t from_slot = 0;  // 0..47, included
  calendar::Date to_on;
  int64_t to_slot = 0;  // 1..48, excluded
  std::string reason;   // maintenance, closure, day_off, other
  std::string note;
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const RentalBlock&) const = default;
};

struct RentalSlot {
  std::string unit_id;
  calendar::Date date;
  int64_t slot = 0;
  std::string marina_id;
  std::string booking_id;  // exactly one owner; empty is NULL
  std::string block_id;    // empty is NULL
  std::string kind;        // hold, booked, buffer, block
  Time expires_at{};       // zero is NULL

  bool operator==(const RentalSlot&) const = default;
};

struct RentalSkipperSlot {
  std::string skipper_id;
  calendar::Date date;
  int64_t slot = 0;
  std::string marina_id;
  std::string booking_id;  // empty is NULL
  std::string block_id;    // empty is NULL
  std::string kind;        // hold, booked, block
  Time expires_at{};       // zero is NULL

  bool operator==(const RentalSkipperSlot&) const = default;
};

// Who holds one slot of a unit or skipper.
struct RentalSlotOwner {
  calendar::Date date;
  int64_t slot = 0;
  std::string booking_id;  // empty when a block holds the slot
  std::string block_id;    // empty when a booking holds it
  std::string kind;
  Time expires_at{};  // zero when none

  bool operator==(const RentalSlotOwner&) const = default;
};

// One occupied slot of the planner, with its booking's status and number or its block's reason.
struct RentalWindowRow {
  std::string resource_id;  // the unit or skipper
  calendar::Date date;
  int64_t slot = 0;
  std::string booking_id;  // empty for a block
  std::string block_id;    // empty for a booking
  std::string kind;
  Time expires_at{};
  std::string status;  // of the booking; empty for a block
  int64_t number = 0;  // of the booking; 0 for a block
  int64_t year = 0;
  std::string reason;  // of the block; empty for a booking

  bool operator==(const RentalWindowRow&) const = default;
};

// The expired holds in the way of an allocation: those of the unit and of the skipper (either
// may be empty) on the days from `first` to `last`, both included, leaving out `exclude_id`.
struct HoldOwnerQuery {
  std::string unit_id;
  std::string skipper_id;
  calendar::Date first;
  calendar::Date last;
  Time now{};
  std::string exclude_id;  // empty for none
};

// A point of the grid: a local day and a slot of it (0..48).
struct RentalSlotPosition {
  calendar::Date date;
  int64_t slot = 0;
};

// Sets the scope's marina, version 1 when 0 and both times through UTC, then inserts the
// whole block. Target and range checks and foreign keys pass as database errors.
void InsertRentalBlock(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       RentalBlock& b);
// The block of the marina; kErrNotFound for a malformed id (no statement) or none.
RentalBlock GetRentalBlock(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id);
// As GetRentalBlock, held FOR UPDATE until the transaction ends on PostgreSQL.
RentalBlock LockRentalBlock(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id);
// Rewrites range, reason, note and updated_at = UTC(now) when the block is at `expected`; on
// success b.version is expected + 1. Target and creator never change; the slot rows are the
// caller's to rewrite. kErrNotFound for no block, kErrVersionMismatch for another version.
void UpdateRentalBlock(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       RentalBlock& b, int64_t expected, Time now);
// Deletes the block's slot rows, then the block at `expected`. kErrNotFound or
// kErrVersionMismatch as UpdateRentalBlock; the caller's rollback brings the rows back.
void DeleteRentalBlock(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id, int64_t expected);
// The blocks touching the days from `first` to `last` (each zero for open), of the unit and of
// the skipper when given, by start and id. A malformed unit or skipper id gives an empty list
// without a statement.
std::vector<RentalBlock> ListRentalBlocks(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, calendar::Date first,
                                          calendar::Date last, std::string_view unit_id,
                                          std::string_view skipper_id);

// Inserts the rows in statements of at most 500, in list order, with the scope's marina and
// expiries through UTC. A row whose key is taken, also by an earlier row of the list, is skipped
// without an error and the transaction stays usable. Returns how many rows went in; a check or
// foreign-key violation stops the walk and throws.
int64_t InsertRentalSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::vector<RentalSlot> slots);
int64_t InsertRentalSkipperSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::vector<RentalSkipperSlot> slots);

// Removes every unit and skipper row of the bookings; nothing for an empty list.
void DeleteRentalBookingSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              const std::vector<std::string>& booking_ids);
// Removes every unit and skipper row of the block.
void DeleteRentalBlockSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view block_id);

// The bookings whose expired hold rows (expiry before now) lie on the unit's, then the
// skipper's days of the query, each once, unit hits first. Days bound the search, not slots.
std::vector<std::string> ExpiredRentalHoldOwners(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 const HoldOwnerQuery& q);
// Of the bookings, those still held with a hold run out before now, by id, now locked by this
// transaction (FOR UPDATE SKIP LOCKED on PostgreSQL, so a hold another allocation is reclaiming
// is left out instead of waited for). Empty for an empty list, without a statement.
std::vector<std::string> LockExpiredRentalHolds(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                const std::vector<std::string>& booking_ids,
                                                Time now);
// Who holds the slots of the unit (or of the skipper) on the days from `first` to `last`, by
// date and slot.
std::vector<RentalSlotOwner> RentalSlotOwners(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, bool skipper,
                                              std::string_view id, calendar::Date first,
                                              calendar::Date last);
// Turns the booking's hold rows into booked rows and clears every expiry of its rows; buffer
// rows stay buffer rows.
void SetRentalBookingSlotsBooked(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view booking_id);
// Moves the expiry of every row of the booking that has one to UTC(expiry).
void SetRentalBookingSlotsExpiry(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view booking_id, Time expiry);
struct RentalSlotCounts {
  int64_t unit_rows = 0;  // every kind, buffer included
  int64_t skipper_rows = 0;
};
// How many unit and skipper rows the booking holds.
RentalSlotCounts CountRentalBookingSlots(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view booking_id);
// An early return at `returned`: the unit rows from `buffer_end` on go, those from `returned`
// up to it become the buffer, and the skipper is free from `returned` on. Rows before
// `returned` stay as they were.
void TruncateRentalBookingSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view booking_id, RentalSlotPosition returned,
                                RentalSlotPosition buffer_end);
// Every occupied unit (or skipper) slot of the marina on the days from `first` to `last`, by
// resource, date and slot, with its booking's status and number or its block's reason. At most
// three statements however many slots the window holds: the slot rows, then their bookings
// and their blocks by id (one more for each further 10,000 of either).
std::vector<RentalWindowRow> ListRentalWindowRows(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope, bool skipper,
                                                  calendar::Date first, calendar::Date last);

}  // namespace vorlo::store
