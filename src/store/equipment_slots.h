// Bookings of lifting machines in quarter-hour slots, and the two slot tables whose primary
// keys are what keeps a machine, or an operator, from being booked twice for one quarter hour.
// Slot s (0 to 95) is the quarter hour from s × 15 minutes after local midnight; a window is a
// start slot and an end slot, the end excluded.
//
// A booked or done booking holds one equipment_slots row per slot of its window (and the same
// operator_slots rows when it has an operator); a requested or cancelled one holds none. The
// lifting service keeps that invariant: lock the booking and the machine, DeleteBookingSlots,
// InsertEquipmentSlots, InsertOperatorSlots, then UpdateEquipmentBooking, in one transaction.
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

struct EquipmentBooking {
  std::string id;
  std::string marina_id;
  std::string equipment_id;  // empty while a request
  calendar::Date date;       // zero when none
  std::optional<int64_t> from_slot;
  std::optional<int64_t> to_slot;  // excluded
  std::string purpose;             // haul_out, launch, move, other
  std::string vessel_id;
  std::string work_order_id;
  std::string contract_id;
  std::string storage_movement_id;
  std::string allocation_id;
  std::string operator_employee_id;
  std::string status = "requested";  // requested, booked, done, cancelled
  std::string source = "office";     // office, work_order, storage, move
  std::string note;
  Time done_at{};
  Time cancelled_at{};
  std::string created_by_user_id;
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const EquipmentBooking&) const = default;
};

struct BookingView : EquipmentBooking {
  std::string vessel_name;  // empty without a vessel

  bool operator==(const BookingView&) const = default;
};

struct EquipmentBookingFilter {
  calendar::Date date;               // one day; zero = any
  std::string equipment_id;          // empty = any
  std::string status;                // empty = any
  std::vector<std::string> statuses;  // empty = any
  std::string work_order_id;         // empty = any
  bool requests_only = false;
  calendar::Date from;  // inclusive; zero = open
  calendar::Date to;    // inclusive; zero = open
};

// The slot holders that a failed booking reports.
struct SlotHolding {
  std::vector<int64_t> slots;             // taken slots, ascending
  std::vector<std::string> booking_ids;  // each once, in the order of their first slot
};

// Sets the scope's marina, version 1 when 0 and created_at/updated_at through UTC, then inserts
// the whole row. A second move request for one allocation is the database's unique violation.
void InsertEquipmentBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            EquipmentBooking& b);
// kErrNotFound for a malformed id or no row of the marina.
EquipmentBooking GetEquipmentBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     std::string_view id);
// As GetEquipmentBooking, and locks the row until the transaction ends (PostgreSQL).
EquipmentBooking LockEquipmentBooking(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view id);
// Rewrites machine, date, window, operator, status, note, done and cancelled times when the row
// is at `expected`; kErrNotFound or kErrVersionMismatch otherwise. On success b.version is
// expected + 1. Purpose, vessel, references, source and creator never change.
void UpdateEquipmentBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            EquipmentBooking& b, int64_t expected, Time now);
// The booking with its vessel's name; kErrNotFound as GetEquipmentBooking.
BookingView GetBookingView(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id);
// The bookings matching the filter, by date, machine, first slot and id. A malformed machine
// or work-order filter gives an empty list without a statement.
std::vector<BookingView> ListEquipmentBookings(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const EquipmentBookingFilter& filter);
// The requests of the work order, and its booked windows from `today` on, by id; empty for
// a malformed id.
std::vector<EquipmentBooking> OpenBookingsOfWorkOrder(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      std::string_view work_order_id,
                                                      calendar::Date today);
// Releases every slot of the booking, machine and operator.
void DeleteBookingSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view booking_id);
// Takes the slots of the machine in one statement: all or none. A slot held by another
// booking is the database's unique violation, unchanged. No slots: nothing written.
void InsertEquipmentSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view booking_id, std::string_view equipment_id,
                          calendar::Date date, const std::vector<int64_t>& slots);
// The same for the operator; no slots or no operator: nothing written.
void InsertOperatorSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view booking_id, std::string_view employee_id,
                         calendar::Date date, const std::vector<int64_t>& slots);
// Which of `slots` of the machine (or of the operator when `operator_slots`) are taken on the
// date, and by which bookings. Empty without a statement for no slots or a malformed id.
SlotHolding SlotHolders(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        bool operator_slots, std::string_view id, calendar::Date date,
                        const std::vector<int64_t>& slots);

}  // namespace vorlo::store
