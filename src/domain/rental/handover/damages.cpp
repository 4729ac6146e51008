// Damages found on a rental boat that is out, recorded with a repair estimate until the
// check-in settles them. Every change locks the booking first, then the damage.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/handover/service.h"
#include "store/db/errors.h"
#include "store/rental_charges.h"

namespace vorlo::rental::handover {

namespace {

// Records, edits, waives and deletes damages, each in one transaction that also writes an audit
// entry. Input is trimmed and checked before the transaction opens. Creation locks the booking
// directly, while update and delete go through LockDamageTx, which also enforces the caller's
// version and the open status. Create and update read the damage again after the commit to build
// the view they return.
constexpr size_t kMaxDescription = 500;

// Returns the trimmed text, which is what gets stored. Length is counted in characters rather than
// bytes, so 500 accented letters pass although they take more than 500 bytes in UTF-8; a text of
// spaces alone counts as 0 and is refused.
std::string CheckDescription(std::string_view text) {
  std::string t(TrimSpace(text));
  size_t n = CountRunes(t);
  if (n == 0 || n > kMaxDescription) throw auth::MakeValidationError("description", "invalid");
  return t;
}

// With lock set, the row is read through the locking query, so the runner should then be a
// transaction. A missing row becomes the auth layer's not-found error; every other error passes
// through unchanged.
store::RentalDamage ReadDamage(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, std::string_view id, bool lock) {
  try {
    return lock ? store::LockRentalDamage(ctx, r, scope, id)
                : store::GetRentalDamage(ctx, r, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

}  // namespace

DamageView Service::DamageViewOf(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope,
                                 const store::RentalDamage& d) const {
  DamageView v{d, {}};
  // The query takes a list of damage ids; a single id is passed here, so each returned row belongs
  // to this damage.
  for (const store::RentalHandoverFileRow& f : store::RentalDamageFilesOf(ctx, r, scope, {d.id})) {
    v.files.push_back(FileView{static_cast<const store::RentalHandoverFile&>(f), f.content_type});
  }
  return v;
}

// Shared entry to update and delete: returns the locked booking and the locked damage, or throws
// before anything has been changed.
std::pair<store::RentalBooking, store::RentalDamage> Service::LockDamageTx(
    const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
    std::string_view damage_id, int64_t expected) const {
  // This read takes no lock and serves only to learn which booking to lock. Locking the damage
  // here would reverse the order of booking first, then damage, and two requests could then block
  // each other.
  store::RentalDamage first = ReadDamage(ctx, tx, scope, damage_id, false);
  store::RentalBooking b;
  try {
    // The caller's expected version belongs to the damage, so 0 is passed for the booking and the
    // version is compared further down.
    b = Lock(ctx, tx, scope, first.booking_id, 0, {"checked_out"});
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  // The damage is read again under its lock, because it may have changed or gone since the first
  // read. A caller who saw version 3 is refused if the row now stands at 4.
  store::RentalDamage d = ReadDamage(ctx, tx, scope, damage_id, true);
  if (expected != d.version) throw Error(kErrVersionMismatch);
  // A damage that has left the open status can be neither edited nor deleted.
  if (d.status != "open") throw Error(kErrInvalidTransition);
  return {std::move(b), std::move(d)};
}

DamageView Service::CreateDamage(const Context& ctx, const Principal& p,
                                 std::string_view marina, std::string_view booking_id,
                                 DamageInput in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  std::string description = CheckDescription(in.description);
  if (in.estimate_cents < 0) throw auth::MakeValidationError("estimate_cents", "positive");
  audit::Actor actor = p.Actor();
  // The id is made outside the transaction so that the damage can be read back by it after the
  // commit.
  std::string id = store::NewID();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Damages can only be added while the boat is out; a booking in another status is refused by
    // the lock.
    store::RentalBooking b = Lock(c, tx, scope, booking_id, 0, {"checked_out"});
    store::RentalDamage d;
    d.id = id;
    d.marina_id = scope.ID();
    d.booking_id = b.id;
    d.description = description;
    d.estimate_cents = in.estimate_cents;
    d.created_by_user_id = p.user_id;
    d.created_at = d.updated_at = Now();
    store::InsertRentalDamage(c, tx, d);
    Audit(c, tx, scope, actor, "rental_damage.create", "rental_damage", d.id,
          nlohmann::ordered_json{{"booking_id", b.id}, {"estimate_cents", d.estimate_cents}}
              .dump());
    Changed(c, tx, scope, b, "damage");
  });
  return DamageViewOf(ctx, *d_.db, scope, ReadDamage(ctx, *d_.db, scope, id, false));
}

// Applies a partial change: an absent description or estimate keeps its stored value. A waived
// value of false counts the same as an absent one, so it does not reopen anything.
DamageView Service::UpdateDamage(const Context& ctx, const Principal& p,
                                 std::string_view marina, std::string_view damage_id,
                                 int64_t expected, DamagePatch in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_damages", damage_id}});
  if (in.description) in.description = CheckDescription(*in.description);
  if (in.estimate_cents && *in.estimate_cents < 0) {
    throw auth::MakeValidationError("estimate_cents", "positive");
  }
  in.waive_reason = std::string(TrimSpace(in.waive_reason));
  if (CountRunes(in.waive_reason) > kMaxReason) {
    throw auth::MakeValidationError("waive_reason", "too_long");
  }
  bool waive = in.waived.value_or(false);
  // A waiver needs a reason that is still non-empty after trimming. A reason sent without a waiver
  // is checked for length but not stored.
  if (waive && in.waive_reason.empty()) {
    throw auth::MakeValidationError("waive_reason", "required");
  }
  audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    auto [b, d] = LockDamageTx(c, tx, scope, damage_id, expected);
    if (in.description) d.description = *in.description;
    if (in.estimate_cents) d.estimate_cents = *in.estimate_cents;
    if (waive) {
      d.status = "waived";
      d.waive_reason = in.waive_reason;
    }
    store::UpdateRentalDamage(c, tx, scope, d, Now());
    Audit(c, tx, scope, actor, "rental_damage.update", "rental_damage", d.id,
          nlohmann::ordered_json{{"booking_id", b.id},
                                 {"estimate_cents", d.estimate_cents},
                                 {"status", d.status}}
              .dump());
    Changed(c, tx, scope, b, "damage");
  });
  return DamageViewOf(ctx, *d_.db, scope, ReadDamage(ctx, *d_.db, scope, damage_id, false));
}

void Service::DeleteDamage(const Context& ctx, const Principal& p, std::string_view marina,
                           std::string_view damage_id, int64_t expected) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_damages", damage_id}});
  audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    auto [b, d] = LockDamageTx(c, tx, scope, damage_id, expected);
    store::DeleteRentalDamage(c, tx, scope, d.id);
    // The audit entry uses the copies returned by LockDamageTx, which stay valid after the row is
    // deleted.
    Audit(c, tx, scope, actor, "rental_damage.delete", "rental_damage", d.id,
          nlohmann::ordered_json{{"booking_id", b.id}}.dump());
    Changed(c, tx, scope, b, "damage");
  });
}

}  // namespace vorlo::rental::handover
