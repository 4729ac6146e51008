// The lifting service: bookings of the yard's lifting machines (and their operators) on the
// quarter-hour grid of one local day, the lists of employees enabled on each machine, the
// cancellation of a cancelled work order's open bookings, and the lift requests that berth
// moves between water and land raise (the event sink "lifting.move_requests").
//
// The slot tables' primary keys are what keeps a machine or an operator from being booked
// twice; the service never checks overlaps itself, it turns a key collision into a conflict
// that names the taken slots and their holders. Every change holds its rows, one audit entry
// and its "equipment.booking_changed" event in one transaction. Keeps no state after
// construction and is shared by every thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/principal.h"
#include "domain/lifting/errors.h"
#include "domain/lifting/slots/slots.h"
#include "domain/workorder/service.h"
#include "ext/event.h"
#include "store/db/db.h"
#include "store/equipment.h"
#include "store/equipment_slots.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
struct Actor;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event

namespace vorlo::lifting {

using Principal = auth::Principal;

struct Deps {
  store::DB* db = nullptr;                // required
  const clock::Clock* clock = nullptr;    // required
  const audit::Writer* audit = nullptr;   // required for writes
  const event::Outbox* outbox = nullptr;  // absent: no events
  log::Logger log;                        // unset: discards everything
};

struct BookingInput {
  std::string equipment_id;
  calendar::Date date;
  std::optional<int64_t> from_slot;
  std::optional<int64_t> to_slot;  // excluded
  std::string purpose;             // haul_out, launch, move, other
  std::string vessel_id;
  std::string work_order_id;
  std::string contract_id;
  std::string storage_movement_id;
  std::string operator_employee_id;
  bool request_only = false;  // a request even with a machine and slots
  std::string note;
};

// Books a request or reschedules a booking; absent members stay as they are.
struct BookingPatch {
  std::optional<std::string> equipment_id;
  std::optional<calendar::Date> date;
  std::optional<int64_t> from_slot;
  std::optional<int64_t> to_slot;
  std::optional<std::string> operator_employee_id;
  bool clear_operator = false;  // wins over operator_employee_id
  std::optional<std::string> note;
};

struct DayFilter {
  calendar::Date date;  // zero: today
  std::string equipment_id;
  std::string status;
  std::string work_order_id;  // set: that order's bookings of every date
};

struct DayEquipment {
  store::Equipment row;
  bool out_of_service = false;
};

struct DayView {
  calendar::Date date;
  slots::Window window;  // as the settings store it
  std::vector<DayEquipment> equipment;
  std::vector<store::BookingView> bookings;
  std::vector<store::BookingView> requests;
};

class Service final : public workorder::BookingCanceller, public ext::EventSink {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // ---- Bookings ----

  // The board of one day (or of one work order's bookings on every date) with the bookable
  // machines, the stored lift window and every open request.
  DayView ListDay(const Context& ctx, const Principal& p, std::string_view marina_id,
                  const DayFilter& f) const;
  // A request (status "requested", version 1) or a booking straight onto its slots (status
  // "booked", version 2); audit "equipment_booking.create".
  store::BookingView CreateBooking(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, const BookingInput& in) const;
  // Books a request or reschedules a booking; a start without an end takes the machine's
  // default job length. Audit "equipment_booking.book" or "equipment_booking.reschedule".
  store::BookingView UpdateBooking(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view id,
                                   int64_t expected_version, const BookingPatch& patch) const;
  // Frees the slots of a request or booking; a non-empty reason replaces the note.
  store::BookingView CancelBooking(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view id,
                                   int64_t expected_version, std::string_view reason) const;
  // Marks a booked booking done; its slots stay held.
  store::BookingView CompleteBooking(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, std::string_view id,
                                     int64_t expected_version) const;
  // The booking with its vessel's name; "auth: not found" when absent.
  store::BookingView GetBooking(const Context& ctx, const store::MarinaScope& scope,
                                std::string_view id) const;

  // ---- Operators ----

  // The employees enabled on the machine, ascending; "auth: not found" for no machine.
  std::vector<std::string> ListOperators(const Context& ctx, const Principal& p,
                                         std::string_view marina_id,
                                         std::string_view equipment_id) const;
  // Replaces the machine's list; each employee must exist and hold a lift-operator trade.
  std::vector<std::string> PutOperators(const Context& ctx, const Principal& p,
                                        std::string_view marina_id,
                                        std::string_view equipment_id,
                                        const std::vector<std::string>& employee_ids) const;

  // ---- Work orders and moves ----

  // Cancels the order's requests and its bookings from `day` on, inside the caller's
  // transaction; the first failure is thrown and the caller rolls everything back.
  void CancelForWorkOrderTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                            const audit::Actor& actor, std::string_view work_order_id,
                            calendar::Date day) override;

  // The sink "lifting.move_requests": one haul-out or launch request per allocation moved
  // between water and land, ever, when the marina has switched move requests on.
  std::string Name() const override { return "lifting.move_requests"; }
  void Handle(const Context& ctx, const ext::Event& event) override;

 private:
  Time now() const;
  calendar::Date today(const Context& ctx, store::Runner& r,
                       const store::MarinaScope& scope) const;
  store::MarinaScope write(const Context& ctx, const Principal& p,
                           std::string_view marina_id) const;
  void book(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
            const store::EquipmentBooking& b) const;
  void checkRefs(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 const BookingInput& in) const;
  Error explain(const Context& ctx, const store::MarinaScope& scope, const Error& err) const;
  void audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const audit::Actor& actor, std::string_view action,
             const store::EquipmentBooking& b) const;
  void changed(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
               const store::EquipmentBooking& b) const;
  void cancelTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                const audit::Actor& actor, store::EquipmentBooking& b,
                const std::string& reason) const;
  // Locks the booking and checks its version, inside a change's transaction.
  store::EquipmentBooking lockAt(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, std::string_view id,
                                 int64_t expected_version) const;

  Deps d_;
};

std::unique_ptr<Service> NewService(Deps deps);

// The note as stored: trimmed, at most 500 characters, else ("note", "too_long").
std::string CleanNote(std::string_view note);

}  // namespace vorlo::lifting
