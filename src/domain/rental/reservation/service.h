// The reservation service: rental bookings of a unit, optionally with a skipper, over half-hour
// slots of the marina's local day. It creates bookings (held or confirmed at once), moves them
// through their life cycle, expires holds, and offers the handover the transactional entry
// points with which it checks a booking out, takes it back, closes, re-prices or cancels it.
// Only this service writes a booking's status, its slot rows and its hold expiry. Every change
// holds its booking row, its slot rows, one audit entry and its events in one transaction.
// The service keeps no state but the hooks, which are guarded by a reader-writer lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/audit/actor.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/rental/fleet/service.h"
#include "domain/rental/price/price.h"
#include "domain/rental/reservation/errors.h"
#include "domain/rental/slots/slots.h"
#include "store/db/db.h"
#include "store/rental_bookings.h"
#include "store/rental_fleet.h"
#include "store/rental_slots.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::crypto {
class KeyRing;
}  // namespace vorlo::crypto
namespace vorlo::calendar {
class Location;
}  // namespace vorlo::calendar
namespace vorlo::notify {
class Service;
}  // namespace vorlo::notify

namespace vorlo::rental::reservation {

using Principal = auth::Principal;
using Pricer = fleet::Pricer;

inline constexpr std::string_view kStatuses[] = {"held",   "confirmed", "checked_out", "returned",
                                                 "closed", "cancelled", "no_show"};

// Who acts: ("user", id), ("api_key", id), ("device", id) or ("system", "").
using Actor = audit::Actor;

// The contact of a walk-in renter who is not a registry customer.
struct Renter {
  std::string name;   // at most 80 characters
  std::string phone;  // at most 40
  std::string email;  // at most 254, with "@" when present
  bool operator==(const Renter&) const = default;
};

struct ListFilter {
  calendar::Date from;
  calendar::Date to;
  std::string status;
  std::string unit_id;
  std::string customer_id;
  std::string cursor;
  int64_t limit = 0;
};

struct ChargeRef {
  std::string charge_id;
  std::string kind;    // main, return, adjustment, replaced
  std::string status;  // the charge's payment status
  int64_t total_cents = 0;
  int64_t paid_cents = 0;
  std::string fiscal_mode;
};

// The booking as every read returns it.
struct BookingView {
  store::RentalBooking booking;
  std::string unit_code;
  std::string formula_code;
  std::string kind;
  Time starts_at{};
  Time ends_at{};
  std::optional<Renter> renter;
  price::Snapshot snapshot;
  std::vector<store::RentalBookingExtra> extras;
  std::map<std::string, std::string> extra_items;  // extra id → catalogue item id
  std::vector<ChargeRef> charges;
  std::string fiscal_mode;  // "invoice" or "receipt"
  bool licence_required = false;
  std::string checkout_url;
  Time deposit_expires_at{};

  slots::Range Range() const;
};

// "NL<year>-<6 digits>".
std::string BookingNumber(int64_t year, int64_t number);
// "VR1:" and the booking id: the code the renter shows at the pier.
std::string QRPayload(std::string_view booking_id);

// A booking whose price, customer or invoice flag changed.
struct RepriceResult {
  store::RentalBooking booking;
  price::Snapshot snapshot;
  price::Snapshot previous;
  int64_t delta_cents = 0;  // new total minus the previous one
};

// Installed by the handover at start-up; each runs in the caller's transaction and its error
// rolls the whole step back.
class Hooks {
 public:
  virtual ~Hooks() = default;
  virtual void RentalConfirmedTx(const Context& ctx, store::Tx& tx,
                                 const store::MarinaScope& scope, const Actor& actor,
                                 const store::RentalBooking& b) = 0;
  virtual void RentalEndedTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                             const Actor& actor, const store::RentalBooking& b) = 0;
  virtual void RentalRepricedTx(const Context& ctx, store::Tx& tx,
                                const store::MarinaScope& scope, const Actor& actor,
                                const RepriceResult& r) = 0;
};

struct Deps {
  store::DB* db = nullptr;                // required
  const clock::Clock* clock = nullptr;    // required
  const audit::Writer* audit = nullptr;   // absent: no audit entries
  const event::Outbox* outbox = nullptr;  // absent: no events
  log::Logger log;
  const crypto::KeyRing* keys = nullptr;  // seals renters; absent: no renter can be stored
  const fleet::Service* fleet = nullptr;  // settings; the pricer when `pricer` is absent
  notify::Service* notify = nullptr;      // absent: no confirmation mail
  const Pricer* pricer = nullptr;
};

using ExtraQty = fleet::ExtraQty;

struct CreateInput {
  std::string unit_id;
  std::string formula_id;
  std::string skipper_id;
  slots::Range range;
  bool hold = false;
  std::string customer_id;
  std::optional<Renter> renter;
  std::optional<int64_t> party_size;
  std::vector<ExtraQty> extras;
  bool invoice_requested = false;
  bool allow_outside_hours = false;
  std::string note;
};

struct TransitionInput {
  std::string action;  // confirm, cancel, no_show, extend_hold, extend
  std::string reason;
  Time until{};                     // extend_hold; zero: now + desk hold minutes
  std::optional<slots::Point> end;  // extend
  std::string formula_id;           // extend; empty keeps the formula
};

// What may change on a held or confirmed booking; absent members keep the stored value.
struct Patch {
  std::optional<std::string> unit_id;
  std::optional<std::string> formula_id;
  std::optional<slots::Range> range;
  std::optional<std::string> skipper_id;
  bool clear_skipper = false;  // applied before skipper_id
  std::optional<std::string> customer_id;
  bool clear_customer = false;  // applied before customer_id
  std::optional<Renter> renter;  // all fields empty removes the renter
  std::optional<int64_t> party_size;
  bool clear_party_size = false;  // applied before party_size
  std::vector<ExtraQty> extras;
  bool extras_set = false;  // replace the booked extras by `extras`
  std::optional<bool> invoice_requested;
  std::optional<bool> allow_outside_hours;
  bool keep_price = false;  // needs "marina.configure"
  std::optional<std::string> note;
};

inline constexpr std::string_view kBlockReasons[] = {"maintenance", "closure", "day_off",
                                                     "other"};

struct BlockInput {
  std::string unit_id;  // exactly one of unit and skipper
  std::string skipper_id;
  slots::Range range;
  std::string reason;
  std::string note;
};

// Absent members keep the stored value; the target never changes.
struct BlockPatch {
  std::optional<slots::Range> range;
  std::optional<std::string> reason;
  std::optional<std::string> note;
};

struct BlockFilter {
  calendar::Date from;
  calendar::Date to;
  std::string unit_id;
  std::string skipper_id;
};

struct PlannerQuery {
  calendar::Date from;
  calendar::Date to;  // at most 62 days after `from`
  std::string view;   // days (when empty), hours, half_days
  std::string category;
};

// One occupied stretch of a unit or skipper.
struct Segment {
  std::string booking_id;
  std::string block_id;
  std::string number;  // "NL<year>-<6 digits>"; empty for a block
  std::string status;
  std::string kind;  // hold, booked, buffer, block
  std::string reason;
  slots::Point from;
  slots::Point to;  // exclusive
  bool operator==(const Segment&) const = default;
};

struct PlannerRow {
  std::string kind;  // unit, skipper
  std::string id;
  std::string code;  // a skipper's name
  std::string category;
  std::string status;
  int64_t seats = 0;
  std::vector<Segment> segments;
};

struct PlannerView {
  calendar::Date from;
  calendar::Date to;
  std::string view;
  fleet::Settings settings;
  std::vector<PlannerRow> rows;
};

struct AvailabilityQuery {
  slots::Range range;
  std::string formula_id;
  std::string category;
  bool skippers = false;
};

struct AvailableUnit {
  std::string unit_id;
  std::string code;
  std::string category;
  int64_t seats = 0;
  bool licence_required = false;
  std::vector<std::string> formula_ids;
};

struct AvailableSkipper {
  std::string skipper_id;
  std::string name;
  bool within_hours = false;
};

struct AvailabilityView {
  std::vector<AvailableUnit> units;
  std::vector<AvailableSkipper> skippers;
};

struct DayEntry {
  std::string booking_id;
  std::string number;
  std::string status;
  std::string unit_id;
  std::string unit_code;
  std::string skipper_id;
  std::string renter_name;
  slots::Range range;
  Time starts_at{};
  Time ends_at{};
  bool late = false;
  int64_t late_minutes = 0;
  std::string deposit_status;
  int64_t unpaid_cents = 0;
};

struct DayView {
  calendar::Date date;
  std::vector<DayEntry> pickups;
  std::vector<DayEntry> out;
  std::vector<DayEntry> returns_due;
  std::vector<DayEntry> late;
};

// The segments of one resource's window rows, given in date and slot order.
std::vector<Segment> Segments(const std::vector<store::RentalWindowRow>& rows);
// Whether no owner row occupies any of the keys; rows whose expiry lies before now are free.
bool FreeFor(const std::vector<store::RentalSlotOwner>& owners,
             const std::vector<slots::Key>& keys, Time now);

// The new status of `from` under `action` (empty `from`: a booking being created);
// kErrInvalidTransition when the table has no such row.
std::string NextStatus(std::string_view from, std::string_view action);

// Whether the weekly hours cover every slot of the range; no hours at all: always.
bool WithinHours(const std::vector<store::RentalSkipperHours>& hours, const slots::Range& r);

class Service {
 public:
  explicit Service(Deps deps);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void SetHooks(std::shared_ptr<Hooks> hooks);
  // A copy reading time from `clock`, with the hooks installed now and every other dependency
  // shared.
  std::unique_ptr<Service> WithClock(const clock::Clock& clock) const;

  BookingView Get(const Context& ctx, const Principal& p, std::string_view marina,
                  std::string_view id) const;
  std::pair<std::vector<BookingView>, std::string> List(const Context& ctx, const Principal& p,
                                                        std::string_view marina,
                                                        const ListFilter& f) const;
  BookingView ViewTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     std::string_view id) const;
  store::MarinaScope CheckAccess(const Context& ctx, const Principal& p,
                                 std::string_view marina) const;

  BookingView Create(const Context& ctx, const Principal& p, std::string_view marina,
                     CreateInput in) const;
  BookingView Transition(const Context& ctx, const Principal& p, std::string_view marina,
                         std::string_view id, int64_t version, TransitionInput in) const;

  // Changes a held or confirmed booking at `version` (0 never matches).
  BookingView Update(const Context& ctx, const Principal& p, std::string_view marina,
                     std::string_view id, int64_t version, Patch in) const;

  std::vector<store::RentalBlock> ListBlocks(const Context& ctx, const Principal& p,
                                             std::string_view marina, const BlockFilter& f) const;
  store::RentalBlock CreateBlock(const Context& ctx, const Principal& p, std::string_view marina,
                                 BlockInput in) const;
  store::RentalBlock UpdateBlock(const Context& ctx, const Principal& p, std::string_view marina,
                                 std::string_view id, int64_t version, BlockPatch in) const;
  void DeleteBlock(const Context& ctx, const Principal& p, std::string_view marina,
                   std::string_view id, int64_t version) const;

  PlannerView Planner(const Context& ctx, const Principal& p, std::string_view marina,
                      PlannerQuery q) const;
  AvailabilityView Availability(const Context& ctx, const Principal& p, std::string_view marina,
                                const AvailabilityQuery& q) const;
  // The board of `date` (zero: today in the marina's zone).
  DayView Day(const Context& ctx, const Principal& p, std::string_view marina,
              calendar::Date date) const;

  // The handover's entry points, inside its transaction; a version of 0 or less is not checked.
  store::RentalBooking CheckOutTx(const Context& ctx, store::Tx& tx,
                                  const store::MarinaScope& scope, const Actor& actor,
                                  std::string_view id, int64_t version, Time actual) const;
  store::RentalBooking ReturnTx(const Context& ctx, store::Tx& tx,
                                const store::MarinaScope& scope, const Actor& actor,
                                std::string_view id, int64_t version, Time returned) const;
  store::RentalBooking CloseTx(const Context& ctx, store::Tx& tx,
                               const store::MarinaScope& scope, const Actor& actor,
                               std::string_view id) const;
  RepriceResult RepriceTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                          const Actor& actor, std::string_view id) const;
  store::RentalBooking CancelTx(const Context& ctx, store::Tx& tx,
                                const store::MarinaScope& scope, const Actor& actor,
                                std::string_view id, std::string_view reason) const;
  store::RentalBooking LockBookingTx(const Context& ctx, store::Tx& tx,
                                     const store::MarinaScope& scope, std::string_view id) const;

  // Cancels the holds that ran out, each in its own transaction. A hold that fails is logged
  // and passed over; the failures come back joined at the end.
  void RunHoldsExpire(const Context& ctx) const;

 private:
  struct Plan {
    store::RentalUnit unit;
    store::RentalFormula formula;
    std::optional<store::RentalSkipper> skipper;
    fleet::Settings settings;
    slots::Quantity qty;
  };

  std::shared_ptr<Hooks> getHooks() const;
  Time Now() const;
  store::MarinaScope Authorize(
      const Context& ctx, const Principal& p, std::string_view marina,
      std::initializer_list<std::pair<std::string_view, std::string_view>> rows = {}) const;
  fleet::Settings SettingsTx(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope) const;
  void Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
             const Actor& actor, std::string_view action, const store::RentalBooking& b,
             const std::vector<std::pair<std::string, std::string>>& extra) const;
  void Emit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
            std::string_view type, std::string_view change, const store::RentalBooking& b) const;

  std::string SealRenter(std::string_view booking_id, const std::optional<Renter>& r) const;
  std::optional<Renter> OpenRenter(const store::RentalBooking& b) const;
  std::vector<BookingView> Views(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope,
                                 std::vector<store::RentalBooking> rows) const;

  Plan PrepareTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                 const store::RentalBooking& b, bool check_availability) const;
  std::vector<store::RentalBookingExtra> ExtrasTx(const Context& ctx, store::Tx& tx,
                                                  const store::MarinaScope& scope,
                                                  const store::RentalUnit& unit,
                                                  std::vector<ExtraQty>& extras) const;
  void PriceTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
               store::RentalBooking& b, const std::vector<ExtraQty>& extras) const;
  std::vector<ExtraQty> BookingExtras(const Context& ctx, store::Tx& tx,
                                      const store::MarinaScope& scope,
                                      std::string_view booking_id) const;
  void ConfirmedTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                   const Actor& actor, const store::RentalBooking& b,
                   const std::optional<Renter>& renter, const calendar::Location* zone) const;
  void ConfirmEmailTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                      const store::RentalBooking& b, const std::optional<Renter>& renter,
                      const calendar::Location* zone) const;

  // Reads and locks the booking, checks the version (above 0) and the table; returns the row
  // and its new status (not yet set).
  std::pair<store::RentalBooking, std::string> LockFor(const Context& ctx, store::Tx& tx,
                                                       const store::MarinaScope& scope,
                                                       int64_t version, std::string_view id,
                                                       std::string_view action) const;
  void Write(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
             store::RentalBooking& b, int64_t expected, Time now) const;
  store::RentalBooking ConfirmTx(const Context& ctx, store::Tx& tx,
                                 const store::MarinaScope& scope, const Actor& actor,
                                 int64_t version, std::string_view id) const;
  store::RentalBooking CancelStepTx(const Context& ctx, store::Tx& tx,
                                    const store::MarinaScope& scope, const Actor& actor,
                                    int64_t version, std::string_view id,
                                    std::string_view reason, std::string_view action) const;
  store::RentalBooking NoShowTx(const Context& ctx, store::Tx& tx,
                                const store::MarinaScope& scope, const Actor& actor,
                                int64_t version, std::string_view id) const;
  store::RentalBooking ExtendHoldTx(const Context& ctx, store::Tx& tx,
                                    const store::MarinaScope& scope, const Actor& actor,
                                    int64_t version, std::string_view id, Time until) const;
  store::RentalBooking ExtendTx(const Context& ctx, store::Tx& tx,
                                const store::MarinaScope& scope, const Actor& actor,
                                int64_t version, std::string_view id, slots::Point end,
                                std::string_view formula_id) const;
  void EndedTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
               const Actor& actor, const store::RentalBooking& b) const;
  void RepricedTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                  const Actor& actor, const store::RentalBooking& previous,
                  const store::RentalBooking& b) const;

  void LockTarget(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                  const store::RentalBlock& b) const;
  void BlockChanged(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                    const Actor& actor, std::string_view action,
                    const store::RentalBlock& b) const;

  Deps d_;
  mutable std::shared_mutex mu_;
  std::shared_ptr<Hooks> hooks_;
};

}  // namespace vorlo::rental::reservation
