// The charges of a rental booking and the damages found at its return.
//
// A booking is billed through ordinary charges of the ledger; a link row names the role each
// charge plays for the booking: "main" (the rental charge raised at check-out), "return" (the
// charge raised at check-in), "adjustment" (a correction of the main charge) and "replaced"
// (the former role of a main or return charge that was cancelled). The schema keeps a charge
// on one booking at most and a booking with one main and one return link at most; two
// check-outs racing to link a main charge are decided by that unique index, not by a read.
//
// Damages are recorded "open" with an estimate and later "charged" (partly kept from the
// deposit, partly put on the return charge, never more than the estimate) or "waived". Their
// photos are handover files that name them and go with them.
//
// Every function runs inside the caller's transaction (or on the handle); database errors pass
// unchanged. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/charges.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct RentalBookingCharge {
  std::string booking_id;
  std::string charge_id;
  std::string marina_id;
  std::string kind;  // main, return, adjustment, replaced
  Time created_at{};

  bool operator==(const RentalBookingCharge&) const = default;
};

// A linked charge with the role it plays for the booking.
struct RentalLinkedCharge : Charge {
  std::string link_kind;

  bool operator==(const RentalLinkedCharge&) const = default;
};

struct RentalDamage {
  std::string id;
  std::string marina_id;
  std::string booking_id;
  std::string description;  // 1 to 500 characters
  int64_t estimate_cents = 0;
  std::string status = "open";  // open, charged, waived
  int64_t retained_cents = 0;   // kept from the deposit
  int64_t charged_cents = 0;    // put on the return charge
  std::string waive_reason;
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const RentalDamage&) const = default;
};

// Inserts the link as filled (the caller sets marina and created_at through UTC). The same
// pair twice, a charge already linked to a booking and a second main or return link of the
// booking all throw kErrConflict.
void InsertRentalBookingCharge(const Context& ctx, Runner& runner, const RentalBookingCharge& link);

// Changes the kind of the link; kErrNotFound when there is no such link in the marina (also
// for malformed ids, without a statement). Turning a link into a second main or return link is
// the database's unique violation, unchanged.
void SetRentalBookingChargeKind(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view booking_id, std::string_view charge_id,
                                std::string_view kind);

// Every charge linked to the booking, in any status and link kind, oldest link first (then by
// charge id). Empty for a malformed id, without a statement.
std::vector<RentalLinkedCharge> RentalChargesOf(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view booking_id);

// The damage of the marina; kErrNotFound for a malformed id (without a statement) or none.
RentalDamage GetRentalDamage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// As GetRentalDamage, and holds the row locked until the transaction ends (PostgreSQL; SQLite
// write transactions already exclude each other).
RentalDamage LockRentalDamage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id);

// The booking's damages by creation, then id. Empty for a malformed id, without a statement.
std::vector<RentalDamage> RentalDamagesOf(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view booking_id);

// Inserts the damage as filled; check violations (empty description, more obtained than
// estimated) pass unchanged.
void InsertRentalDamage(const Context& ctx, Runner& runner, const RentalDamage& d);

// Writes description, estimate, status, amounts and waive reason when the row is still at
// d.version; on success d.version is raised by one and d.updated_at is UTC(now). A missing
// damage or another version throws kErrNotFound (the caller compares versions under its lock
// first).
void UpdateRentalDamage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        RentalDamage& d, Time now);

// Deletes the damage with its photo rows (their stored files stay); kErrNotFound when nothing
// was deleted.
void DeleteRentalDamage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id);

}  // namespace vorlo::store
