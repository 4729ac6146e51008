// Online bookings: what only a transit booked online or through a channel has beside its
// contract (public reference, token nonce, idempotency fingerprints, sealed contact details,
// approval facts, locale), the documents uploaded with it, and the reads the public booking
// flow and the desk need (live holds, sellable resources, services sold online, transits of a
// customer, approvals past their deadline, the desk list). Every function but the inserts
// filters by the scope's marina first; each is one statement in the caller's transaction.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/catalog.h"
#include "store/contracts.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/registry_documents.h"

namespace vorlo::store {

// A row of "online_bookings". Fields marked "empty is NULL" write their empty text, zero number
// or zero time as NULL and read NULL back as empty. The booking token is never stored: only the
// nonce it is derived from.
struct OnlineBooking {
  std::string id;
  std::string marina_id;
  std::string contract_id;
  std::string channel;  // "online" or "external"; empty inserts "online"
  std::string reference;  // 8 characters
  std::string token_nonce;
  std::string idempotency_hash;  // empty is NULL
  std::string body_sha256;       // empty is NULL
  std::string contact_enc;       // sealed by the caller; empty is NULL
  int64_t people_on_board = 0;   // 0 is NULL
  std::string approval_reason;   // "loa", "group", "always", "no_provider"; empty is NULL
  Time approval_deadline{};      // zero is NULL
  Time approved_at{};            // zero is NULL
  std::string approved_by_user_id;  // empty is NULL
  Time rejected_at{};               // zero is NULL
  std::string reject_reason;        // empty is NULL
  std::string embed_parent_origin;  // empty is NULL
  std::string locale;               // empty inserts "it"
  std::string inquiry_id;           // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const OnlineBooking&) const = default;
};

// A row of "online_booking_documents".
struct OnlineBookingDocument {
  std::string id;
  std::string marina_id;
  std::string online_booking_id;
  std::string document_id;
  Time created_at{};
};

// One line of the desk list: the booking and the facts of its contract.
struct OnlineBookingRow {
  OnlineBooking booking;
  std::string status;
  calendar::Date starts_on;
  calendar::Date ends_on;
  int64_t total_cents = 0;
  int64_t number = 0;
  int64_t year = 0;
  std::string vessel_id;
  std::string customer_id;  // empty when the contract has none
  int64_t c_version = 0;    // the contract's version
};

// The filter of ListOnlineBookings; empty fields add no condition. Both bounds are on the
// arrival day and inclusive.
struct OnlineBookingFilter {
  std::string status;
  std::string channel;
  std::optional<calendar::Date> arrival_from;
  std::optional<calendar::Date> arrival_to;
  std::string cursor;
};

// A berth or linear dynamic area sold online.
struct OnlineResource {
  std::string type;  // "berth" or "dynamic_area"
  std::string id;
  std::string code;
  std::string price_class;  // empty when none
  int64_t max_loa_cm = 0;   // 0 for dynamic areas
  int64_t max_beam_cm = 0;  // 0 for dynamic areas

  bool operator==(const OnlineResource&) const = default;
};

// Inserts the booking as filled; database errors, unique violations included, pass unchanged.
void InsertOnlineBooking(const Context& ctx, Runner& runner, const OnlineBooking& b);
// Writes contact, people on board, the approval facts, locale, inquiry and updated_at (= now)
// and raises the version whatever it was (the last writer wins); b.version rises by one.
// kErrNotFound when the booking is not in the marina.
void UpdateOnlineBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         OnlineBooking& b, Time now);
// Links an uploaded document to the booking; a second link of the pair fails with the
// database's unique violation, unchanged.
void LinkOnlineBookingDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view booking_id, std::string_view document_id,
                               Time now);

// kErrNotFound for a malformed id (no statement) or none in the marina.
OnlineBooking GetOnlineBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id);
OnlineBooking OnlineBookingByContract(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view contract_id);
// Any text is looked up; kErrNotFound when none.
OnlineBooking OnlineBookingByIdempotency(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view hash);
// The bookings of the contracts, by contract id; contracts without one are absent.
std::map<std::string, OnlineBooking> OnlineBookingsByContracts(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& contract_ids);
// The documents linked to the booking, newest first; empty for a malformed id (no statement).
std::vector<Document> DocumentsOfOnlineBooking(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               std::string_view booking_id);
// Online transits still holding a place: held, pending payment or awaiting approval.
int64_t CountLiveOnlineHolds(const Context& ctx, Runner& runner, const MarinaScope& scope);
// Contracts awaiting approval whose booking's deadline lies before now, oldest deadline first.
std::vector<std::string> ApprovalsPastDeadline(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, int64_t limit, Time now);
// One page of the desk list, newest booking first; kErrInvalidCursor before any statement.
Page<OnlineBookingRow> ListOnlineBookings(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, const OnlineBookingFilter& f,
                                          int64_t limit);
bool OnlineReferenceTaken(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view reference);
// Active berths and linear dynamic areas marked for online sale, by code, then id.
std::vector<OnlineResource> OnlineResources(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope);
// The price class of a dynamic area ("dynamic_area") or else a berth; empty when none or no row.
std::string ResourcePriceClass(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view type, std::string_view id);
// The code of a dynamic area, land resource or else berth; kErrNotFound when no row.
std::string ResourceCode(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view type, std::string_view id);
// Active services visible online, by sort order, then code.
std::vector<Item> OnlineServiceItems(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The customer's newest transits (limit clamped as the lists); empty for a malformed id.
std::vector<Contract> TransitsOfCustomer(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view customer_id,
                                         int64_t limit);

}  // namespace vorlo::store
