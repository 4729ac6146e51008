// Rental bookings: one row per rental of a unit, optionally with a skipper, over a span of
// half-hour slots from (starts_on, start_slot) inclusive to (ends_on, end_slot) exclusive, with
// the extras booked with it or consumed at its return; plus the small reads the reservation
// service needs around a booking. The store holds no life-cycle rules: the schema enforces only
// a non-empty range, an expiry exactly while "held", retention within the deposit and a
// customer for an invoice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/rental_fleet.h"

namespace vorlo::store {

struct RentalBooking {
  std::string id;
  std::string marina_id;
  int64_t number = 0;
  int64_t year = 0;
  std::string unit_id;
  std::string formula_id;
  std::string skipper_id;  // empty is NULL
  calendar::Date starts_on;
  int64_t start_slot = 0;
  calendar::Date ends_on;
  int64_t end_slot = 0;
  // held, confirmed, checked_out, returned, closed, cancelled, no_show
  std::string status;
  std::string channel;  // desk, api, online
  Time hold_expires_at{};  // zero is NULL; set exactly while held
  Time slots_lost_at{};
  std::string customer_id;  // empty is NULL
  std::string renter_enc;   // sealed walk-in renter; empty is NULL
  std::optional<int64_t> party_size;
  bool invoice_requested = false;
  bool allow_outside_hours = false;
  JSON price_snapshot;
  int64_t engine_version = 1;
  int64_t total_cents = 0;
  std::string deposit_mode;  // empty is NULL
  int64_t deposit_cents = 0;
  std::string deposit_status;
  std::string deposit_payment_id;  // empty is NULL
  std::string deposit_intent_id;   // empty is NULL
  std::optional<int64_t> deposit_decision_cents;
  int64_t deposit_retained_cents = 0;
  std::string deposit_waive_reason;
  Time checked_out_at{};
  Time returned_at{};
  Time closed_at{};
  Time cancelled_at{};
  std::string cancel_reason;
  Time no_show_at{};
  std::string note;
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const RentalBooking&) const = default;
};

struct RentalBookingExtra {
  std::string id;
  std::string marina_id;
  std::string booking_id;
  std::string extra_id;
  int64_t qty_milli = 0;
  std::string source;  // booking, return
  Time created_at{};

  bool operator==(const RentalBookingExtra&) const = default;
};

// A charge linked to a booking, with its status columns.
struct RentalChargeRow {
  std::string booking_id;
  std::string charge_id;
  std::string kind;
  std::string payment_status;
  std::string invoicing_status;
  int64_t total_cents = 0;
  int64_t paid_amount_cents = 0;
  int64_t credited_cents = 0;
  std::string fiscal_mode;

  bool operator==(const RentalChargeRow&) const = default;
};

struct ExpiredRentalHold {
  std::string id;
  std::string marina_id;

  bool operator==(const ExpiredRentalHold&) const = default;
};

// Every field optional; zero dates and empty texts are unused.
struct RentalBookingFilter {
  calendar::Date from;  // ends_on >= from
  calendar::Date to;    // starts_on <= to
  std::string status;
  std::vector<std::string> statuses;
  std::string unit_id;      // a malformed id gives an empty list
  std::string customer_id;  // likewise
  calendar::Date starts_on;
  calendar::Date ends_on;
  std::optional<std::vector<std::string>> ids;  // present and empty: an empty list
  std::string cursor;
  int64_t limit = 0;     // 0 or less: no limit
  bool by_start = false;  // by start, without cursors
};

// Inserts the whole booking with the scope's marina (version 1 when 0, "{}" for an empty
// snapshot, deposit status "none" when empty). A taken number or a broken check is the
// database's error, unchanged.
void InsertRentalBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RentalBooking& b);
RentalBooking GetRentalBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id);
// As GetRentalBooking, held FOR UPDATE on PostgreSQL until the transaction ends.
RentalBooking LockRentalBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view id);
// Writes the mutable columns (never the number, year, channel, creator, created_at or the
// deposit columns) when the booking is at `expected`, and sets b.version to expected + 1.
// kErrNotFound for no booking, kErrVersionMismatch for a stale version.
void WriteRentalBookingState(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             RentalBooking& b, int64_t expected, Time now);
// Stamps slots_lost_at on those of `ids` still held, leaving version and updated_at alone.
void MarkRentalSlotsLost(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const std::vector<std::string>& ids, Time now);
// The filtered bookings: newest first in keyset pages, or by start without cursors. The second
// value is the next cursor, empty when nothing follows. kErrInvalidCursor for a bad cursor.
std::pair<std::vector<RentalBooking>, std::string> ListRentalBookings(
    const Context& ctx, Runner& runner, const MarinaScope& scope, const RentalBookingFilter& f);
// Held bookings of every marina whose hold ran out before `now`, oldest expiry first.
std::vector<ExpiredRentalHold> ExpiredRentalHolds(const Context& ctx, Runner& runner, Time now,
                                                  int64_t limit);
struct ExpiredRentalHoldAt {
  ExpiredRentalHold hold;
  Time expires_at{};
};
// As ExpiredRentalHolds, with each hold's expiry, reading on after the hold (after_expiry,
// after_id) in that order; an empty after_id starts at the first.
std::vector<ExpiredRentalHoldAt> ExpiredRentalHoldsAfter(const Context& ctx, Runner& runner,
                                                         Time now, int64_t limit,
                                                         Time after_expiry,
                                                         std::string_view after_id);
// Replaces the extras of one source of a booking with `rows` (marina, booking, source and
// created_at overwritten, missing ids made), inserted in one statement.
void ReplaceRentalBookingExtras(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view booking_id, std::string_view source,
                                std::vector<RentalBookingExtra> rows, Time now);
std::vector<RentalBookingExtra> ListRentalBookingExtras(const Context& ctx, Runner& runner,
                                                        const MarinaScope& scope,
                                                        const std::vector<std::string>& ids);
// The charges linked to the bookings, every link kind, with their status columns.
std::vector<RentalChargeRow> ListRentalChargeRows(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& ids);
// Whether a charge linked to the booking has left "to_invoice".
bool RentalBookingHasExportedCharge(const Context& ctx, Runner& runner,
                                    const MarinaScope& scope, std::string_view booking_id);
// The vessel's engines document as stored; kErrNotFound for a malformed id or no vessel.
JSON RentalVesselEnginesJSON(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view vessel_id);
// Units by sort then code, without retired ones unless asked, of one category when given.
std::vector<RentalUnit> ListRentalUnitsForPlanner(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  bool include_retired,
                                                  std::string_view category);
// Active skippers by sort then name; active formulas by sort then code.
std::vector<RentalSkipper> ListRentalSkippersForPlanner(const Context& ctx, Runner& runner,
                                                        const MarinaScope& scope);
std::vector<RentalFormula> ListRentalFormulasForBooking(const Context& ctx, Runner& runner,
                                                        const MarinaScope& scope);
// The checkout link of a payment intent ("" when it has none) and its expiry (zero when none).
// kErrNotFound for a malformed id or no intent in the marina.
std::pair<std::string, Time> RentalIntentCheckout(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view intent_id);
// The marina's name; "" on any failure.
std::string RentalMarinaName(const Context& ctx, Runner& runner, const MarinaScope& scope);

// The column list and scan of bookings, for the other rental store files.
extern const Columns kRentalBookingColumns;
RentalBooking ScanRentalBooking(const Row& r);

}  // namespace vorlo::store
