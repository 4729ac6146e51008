/*
 * Links charges of the ledger to rental bookings and keeps the damages recorded for a booking, all
 * as SQL sent through the caller's Runner. Rows are read by position, so the column lists, the
 * values of the inserts and the scan functions must keep one order. Reads, updates and deletes are
 * bound to the marina of the scope, while the inserts take it from the struct. A damage is changed
 * by locking it, editing the copy and writing it back at the version that was read.
 */
#include "store/rental_charges.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/rental_settings.h"

namespace vorlo::store {
namespace {

// The values in InsertRentalBookingCharge follow this order.
constexpr std::string_view kRentalChargeLinkColumns[] = {"booking_id", "charge_id", "marina_id",
                                                         "kind", "created_at"};

// ScanRentalDamage reads these by index, id at 0 through updated_at at 12, and InsertRentalDamage
// binds its values in the same order. A column added in the middle shifts all later indexes, so
// all three places must change together.
constexpr std::string_view kRentalDamageColumns[] = {
    "id",           "marina_id",     "booking_id",         "description", "estimate_cents",
    "status",       "retained_cents", "charged_cents",     "waive_reason", "created_by_user_id",
    "version",      "created_at",    "updated_at"};

// Identity, booking, creator and creation time are left out because an update must not change
// them. The version and updated_at are missing too, since UpdateRentalDamage sets them itself.
constexpr std::string_view kRentalDamageEditable[] = {
    "description", "estimate_cents", "status", "retained_cents", "charged_cents", "waive_reason"};

RentalDamage ScanRentalDamage(const Row& r) {
  RentalDamage d;
  d.id = r.Text(0);
  d.marina_id = r.Text(1);
  d.booking_id = r.Text(2);
  d.description = r.Text(3);
  d.estimate_cents = r.Int(4);
  d.status = r.Text(5);
  d.retained_cents = r.Int(6);
  d.charged_cents = r.Int(7);
  d.waive_reason = r.Text(8);
  d.created_by_user_id = r.Text(9);
  d.version = r.Int(10);
  d.created_at = r.TimeAt(11);
  d.updated_at = r.TimeAt(12);
  return d;
}

RentalLinkedCharge ScanRentalLinkedCharge(const Row& r) {
  RentalLinkedCharge c;
  // Assigns just the Charge part of the result, so the ledger's own scan function can be reused
  // for the leading columns.
  static_cast<Charge&>(c) = ScanCharge(r);
  // The charge columns fill positions 0 to size - 1, so the link kind, selected right after them,
  // sits at index size.
  c.link_kind = r.Text(kChargeColumns.size());
  return c;
}

RentalDamage ReadRentalDamage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id, bool lock) {
  return ScanRentalDamage(
      internal::MarinaRowByID(ctx, runner, scope, "rental_damages", kRentalDamageColumns,
                              id, lock));
}

}  // namespace

void InsertRentalBookingCharge(const Context& ctx, Runner& runner,
                               const RentalBookingCharge& link) {
  // InsertUnique turns a unique violation into kErrConflict, which is how the loser of two racing
  // check-outs learns of it.
  internal::InsertUnique(
      ctx, runner,
      Insert("rental_booking_charges", kRentalChargeLinkColumns,
             {link.booking_id, link.charge_id, link.marina_id, link.kind, link.created_at}));
}

void SetRentalBookingChargeKind(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view booking_id, std::string_view charge_id,
                                std::string_view kind) {
  if (!ValidID(booking_id) || !ValidID(charge_id)) throw Error(kErrNotFound);
  // The marina is part of the condition, so a link of another marina matches no row and ends as
  // kErrNotFound. Plain Exec, unlike InsertUnique above, lets a unique violation through as it is.
  ExpectOne(runner.Exec(ctx,
                        "UPDATE rental_booking_charges SET kind = ? WHERE marina_id = ? AND "
                        "booking_id = ? AND charge_id = ?",
                        {kind, scope.ID(), booking_id, charge_id}));
}

std::vector<RentalLinkedCharge> RentalChargesOf(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view booking_id) {
  if (!ValidID(booking_id)) return {};
  // The join compares the marina as well as the charge id, so a link and a charge of different
  // marinas never meet. The link kind must stay the last column, where ScanRentalLinkedCharge
  // expects it.
  Statement s("SELECT " + ColumnList(kChargeColumns, "c") +
              ", rbc.kind AS link_kind FROM charges AS c JOIN rental_booking_charges AS rbc "
              "ON rbc.charge_id = c.id AND rbc.marina_id = c.marina_id");
  s.Where("c.marina_id = ?", {scope.ID()});
  s.Where("rbc.booking_id = ?", {booking_id});
  // The charge id settles links made at the same instant, which keeps the order stable between
  // calls.
  s.Add(" ORDER BY rbc.created_at, c.id");
  return internal::QueryAll(ctx, runner, s, ScanRentalLinkedCharge);
}

RentalDamage GetRentalDamage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  return ReadRentalDamage(ctx, runner, scope, id, false);
}

RentalDamage LockRentalDamage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id) {
  return ReadRentalDamage(ctx, runner, scope, id, true);
}

std::vector<RentalDamage> RentalDamagesOf(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view booking_id) {
  if (!ValidID(booking_id)) return {};
  Statement s = Select(kRentalDamageColumns, "rental_damages");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("booking_id = ?", {booking_id});
  s.Add(" ORDER BY created_at, id");
  return internal::QueryAll(ctx, runner, s, ScanRentalDamage);
}

void InsertRentalDamage(const Context& ctx, Runner& runner, const RentalDamage& d) {
  // An empty creator is stored as NULL, not as an empty id.
  runner.Exec(ctx, Insert("rental_damages", kRentalDamageColumns,
                          {d.id, d.marina_id, d.booking_id, d.description, d.estimate_cents,
                           d.status, d.retained_cents, d.charged_cents, d.waive_reason,
                           Value::OrNull(d.created_by_user_id), d.version, UTC(d.created_at),
                           UTC(d.updated_at)}));
}

void UpdateRentalDamage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        RentalDamage& d, Time now) {
  if (!ValidID(d.id)) throw Error(kErrNotFound);
  // One value goes into both the row and the struct, so the caller's copy equals what a later read
  // returns.
  Time at = UTC(now);
  Statement s = Update("rental_damages", kRentalDamageEditable,
                       {d.description, d.estimate_cents, d.status, d.retained_cents,
                        d.charged_cents, d.waive_reason});
  // Continues the SET list, hence the leading comma, and so has to be added before the first
  // Where.
  s.Add(", version = version + 1, updated_at = ?", {at});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {d.id});
  // With d at version 1 and the row already at 2, nothing matches and ExpectOne throws
  // kErrNotFound instead of overwriting the newer row.
  s.Where("version = ?", {d.version});
  ExpectOne(runner.Exec(ctx, s));
  // Reached after exactly one row has changed, so a failed update leaves d as it was. If the
  // caller's transaction is rolled back later, d is one version ahead of the row and must be read
  // again.
  ++d.version;
  d.updated_at = at;
}

void DeleteRentalDamage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  // The photo rows are not named here; the database removes them together with the damage.
  ExpectOne(runner.Exec(ctx, "DELETE FROM rental_damages WHERE marina_id = ? AND id = ?",
                        {scope.ID(), id}));
}

}  // namespace vorlo::store
