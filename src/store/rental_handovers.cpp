/*
 * Builds the SQL for handover records, their photos, a booking's deposit columns and related
 * look-ups, and runs it through the Runner the caller passes in; no mutable state is kept between
 * calls. The column arrays set one order that the SELECT lists, the written values and the
 * positional scanners share, so they have to change together. To edit a record, a caller reads it
 * with LockRentalHandover, changes the struct and hands it to UpdateRentalHandover in the same
 * transaction. Photo reads go through one joined query, and both halves of the deposit walk start
 * from one filter, so their conditions cannot drift apart.
 */
#include "store/rental_handovers.h"

#include <set>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/rental_settings.h"

namespace vorlo::store {
namespace {

// Position is the contract here: ScanRentalHandover reads by index and InsertRentalHandover lists
// its values in this order. A name put in the middle shifts every later index.
constexpr std::string_view kRentalHandoverColumns[] = {
    "id",          "marina_id",          "booking_id",   "phase",        "checklist",
    "fuel_eighths", "engine_hours_milli", "refuel_milli", "identity_enc", "identity_purged_at",
    "notes",       "actual_at",          "client_ref",   "device_at",    "completed_at",
    "completed_by_user_id", "version",   "created_at",   "updated_at"};
// Same order as the values in UpdateRentalHandover. Version and updated_at are absent because the
// update appends them itself; id, marina, booking, phase and created_at stay as inserted.
constexpr std::string_view kRentalHandoverEditable[] = {
    "checklist", "fuel_eighths", "engine_hours_milli", "refuel_milli", "identity_enc",
    "identity_purged_at", "notes", "actual_at", "client_ref", "device_at", "completed_at",
    "completed_by_user_id"};

// Fills indexes 0 to 8 of ScanRentalHandoverFileRow; the stored file's columns follow from 9.
constexpr std::string_view kRentalHandoverFileColumns[] = {
    "id", "marina_id", "handover_id", "damage_id", "kind", "file_id", "client_ref",
    "created_by_user_id", "created_at"};

// The only columns SetRentalBookingDeposit writes. Their names go into the statement, so no
// other name may ever reach it.
const std::set<std::string, std::less<>> kRentalDepositColumnSet = {
    "deposit_mode",      "deposit_cents",          "deposit_status",
    "deposit_payment_id", "deposit_intent_id",     "deposit_decision_cents",
    "deposit_retained_cents", "deposit_waive_reason"};

// Indexes follow kRentalHandoverColumns: version is its seventeenth name, hence Int(16). The three
// measurements go to optionals, so a fuel level that was not recorded stays distinct from 0
// eighths.
RentalHandover ScanRentalHandover(const Row& r) {
  RentalHandover h;
  h.id = r.Text(0);
  h.marina_id = r.Text(1);
  h.booking_id = r.Text(2);
  h.phase = r.Text(3);
  h.checklist = r.JsonAt(4);
  h.fuel_eighths = r.OptInt(5);
  h.engine_hours_milli = r.OptInt(6);
  h.refuel_milli = r.OptInt(7);
  h.identity_enc = r.Text(8);
  h.identity_purged_at = r.TimeAt(9);
  h.notes = r.Text(10);
  h.actual_at = r.TimeAt(11);
  h.client_ref = r.Text(12);
  h.device_at = r.TimeAt(13);
  h.completed_at = r.TimeAt(14);
  h.completed_by_user_id = r.Text(15);
  h.version = r.Int(16);
  h.created_at = r.TimeAt(17);
  h.updated_at = r.TimeAt(18);
  return h;
}

// Fits only rows of RentalFileQuery, which appends content type, hash and storage key after the
// nine photo columns, at indexes 9 to 11.
RentalHandoverFileRow ScanRentalHandoverFileRow(const Row& r) {
  RentalHandoverFileRow f;
  f.id = r.Text(0);
  f.marina_id = r.Text(1);
  f.handover_id = r.Text(2);
  f.damage_id = r.Text(3);
  f.kind = r.Text(4);
  f.file_id = r.Text(5);
  f.client_ref = r.Text(6);
  f.created_by_user_id = r.Text(7);
  f.created_at = r.TimeAt(8);
  f.content_type = r.Text(9);
  f.sha256 = r.Text(10);
  f.storage_key = r.Text(11);
  return f;
}

// The live photos of the marina with their stored files' type, hash and key.
Statement RentalFileQuery(const MarinaScope& scope) {
  // The join also compares marina_id, so a photo row can never bring in a stored file of another
  // marina. Being an inner join, it drops a photo that has no matching stored file.
  Statement s("SELECT " + ColumnList(kRentalHandoverFileColumns, "rhf") +
              ", sf.content_type, sf.sha256, sf.storage_key FROM rental_handover_files AS rhf "
              "JOIN stored_files AS sf ON sf.id = rhf.file_id AND sf.marina_id = rhf.marina_id");
  s.Where("rhf.marina_id = ?", {scope.ID()});
  // Deletion is recorded on the stored file, so a photo row can still exist in its table while
  // this query leaves it out.
  s.Where("sf.deleted_at IS NULL");
  return s;
}

// The column name is concatenated into the SQL, so it has to be a fixed name from this code; the
// two callers pass "handover_id" and "damage_id".
std::vector<RentalHandoverFileRow> RentalFilesBy(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 std::string_view column,
                                                 const std::vector<std::string>& ids) {
  // Malformed ids are dropped rather than reported; when none is left, no statement runs.
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  Statement s = RentalFileQuery(scope);
  s.Where("rhf." + std::string(column) + " IN (?)", {internal::IDList(valid)});
  // The id breaks ties between photos created at the same instant, which keeps the order
  // repeatable.
  s.Add(" ORDER BY rhf.created_at, rhf.id");
  return internal::QueryAll(ctx, runner, s, ScanRentalHandoverFileRow);
}

RentalHandover ReadRentalHandover(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view booking_id, std::string_view phase,
                                  bool lock) {
  if (!ValidID(booking_id)) throw Error(kErrNotFound);
  Statement s = Select(kRentalHandoverColumns, "rental_handovers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("booking_id = ?", {booking_id});
  s.Where("phase = ?", {phase});
  // Added last because the locking clause has to follow the WHERE conditions. On another database
  // the read is a plain one, and a clash shows up through the version check in
  // UpdateRentalHandover.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanRentalHandover);
}

// Holds no order, key or limit; RentalDepositsToSettle adds those to each of its two queries. A
// booking whose intent was cleared to NULL is left out even if its status still waits for capture.
Statement DepositsToSettleQuery(const MarinaScope& scope) {
  Statement s = Select(kRentalBookingColumns, "rental_bookings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("deposit_mode = 'preauth'");
  s.Where("deposit_status = 'capture_pending'");
  s.Where("deposit_intent_id IS NOT NULL");
  return s;
}

}  // namespace

RentalBooking RentalBookingByDepositIntent(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view intent_id) {
  if (!ValidID(intent_id)) throw Error(kErrNotFound);
  Statement s = Select(kRentalBookingColumns, "rental_bookings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("deposit_intent_id = ?", {intent_id});
  // Should several bookings hold the same intent, the lowest id is returned each time.
  s.Add(" ORDER BY id LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanRentalBooking);
}

// The SET list grows in the map's name order, each placeholder paired with its argument. With
// deposit_cents and deposit_status given, it reads "deposit_cents = ?, deposit_status = ?,
// updated_at = ?".
void SetRentalBookingDeposit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const RentalDepositColumns& columns, std::string_view booking_id,
                             Time now) {
  Statement s("UPDATE rental_bookings SET ");
  for (const auto& [name, value] : columns) {
    // Checked before the name is appended, since names cannot be bound as arguments. The statement
    // runs only after the loop, so a bad name also stops the good ones that came before it.
    if (!kRentalDepositColumnSet.contains(name)) {
      throw Error(std::string(kRentalDepositColumnError) + name);
    }
    s.Add(name + " = ?, ");
    s.AddArgs(std::span<const Value>(&value, 1));
  }
  if (!ValidID(booking_id)) throw Error(kErrNotFound);
  // Closes the list after the trailing comma of the last column; with an empty map it is the only
  // column written, and the statement is still valid.
  s.Add("updated_at = ?", {UTC(now)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {booking_id});
  ExpectOne(runner.Exec(ctx, s));
}

// With limit 100 and 11 bookings after the key, the first query returns those 11 and the second
// asks for the remaining 89 from the start.
std::vector<RentalBooking> RentalDepositsToSettle(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view after_id, int limit) {
  if (limit <= 0) return {};
  bool walking = ValidID(after_id);
  Statement s = DepositsToSettleQuery(scope);
  if (walking) s.Where("id > ?", {after_id});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  std::vector<RentalBooking> out = internal::QueryAll(ctx, runner, s, ScanRentalBooking);
  // Without a usable key the first query already covered the whole range, so a short page means
  // there are no more rows and a second query would only repeat them.
  if (!walking || static_cast<int>(out.size()) >= limit) return out;
  // Wrap round to the first ones, up to the key, so a short tail still fills the page.
  Statement wrap = DepositsToSettleQuery(scope);
  // Exact complement of "id > ?", so no booking appears twice in a page. The key's own row is
  // included and comes last in this part.
  wrap.Where("id <= ?", {after_id});
  wrap.Add(" ORDER BY id LIMIT ?", {limit - static_cast<int>(out.size())});
  for (RentalBooking& b : internal::QueryAll(ctx, runner, wrap, ScanRentalBooking)) {
    out.push_back(std::move(b));
  }
  return out;
}

RentalHandover GetRentalHandover(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view booking_id, std::string_view phase) {
  return ReadRentalHandover(ctx, runner, scope, booking_id, phase, false);
}

// The lock is of use only inside a transaction that also holds the following update; run on its
// own, the statement releases it as soon as it ends.
RentalHandover LockRentalHandover(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view booking_id, std::string_view phase) {
  return ReadRentalHandover(ctx, runner, scope, booking_id, phase, true);
}

RentalHandover RentalHandoverByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view id) {
  return ScanRentalHandover(
      internal::MarinaRowByID(ctx, runner, scope, "rental_handovers", kRentalHandoverColumns,
                              id, false));
}

// The reference is text chosen by the client, so it gets no id check. An empty one finds nothing,
// as empty references are stored as NULL and NULL equals nothing.
RentalHandover RentalHandoverByClientRef(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view client_ref) {
  Statement s = Select(kRentalHandoverColumns, "rental_handovers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("client_ref = ?", {client_ref});
  return internal::QueryOne(ctx, runner, s, ScanRentalHandover);
}

// Takes no scope: the marina is the one in h. An empty client reference has to become NULL,
// because a unique index accepts many NULLs but would treat two empty strings as duplicates.
void InsertRentalHandover(const Context& ctx, Runner& runner, const RentalHandover& h) {
  internal::InsertUnique(
      ctx, runner,
      Insert("rental_handovers", kRentalHandoverColumns,
             {h.id, h.marina_id, h.booking_id, h.phase, h.checklist, h.fuel_eighths,
              h.engine_hours_milli, h.refuel_milli, Value::OrNull(h.identity_enc),
              Value::OrNull(UTC(h.identity_purged_at)), h.notes, Value::OrNull(UTC(h.actual_at)),
              Value::OrNull(h.client_ref), Value::OrNull(UTC(h.device_at)),
              Value::OrNull(UTC(h.completed_at)), Value::OrNull(h.completed_by_user_id),
              h.version, UTC(h.created_at), UTC(h.updated_at)}));
}

// Optimistic update: h must carry the version it was read with. On any error h keeps its old
// version and updated_at, since both are changed only after the row was written.
void UpdateRentalHandover(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          RentalHandover& h, Time now) {
  if (!ValidID(h.id)) throw Error(kErrNotFound);
  Time at = UTC(now);
  Statement s = Update(
      "rental_handovers", kRentalHandoverEditable,
      {h.checklist, h.fuel_eighths, h.engine_hours_milli, h.refuel_milli,
       Value::OrNull(h.identity_enc), Value::OrNull(UTC(h.identity_purged_at)), h.notes,
       Value::OrNull(UTC(h.actual_at)), Value::OrNull(h.client_ref),
       Value::OrNull(UTC(h.device_at)), Value::OrNull(UTC(h.completed_at)),
       Value::OrNull(h.completed_by_user_id)});
  s.Add(", version = version + 1, updated_at = ?", {at});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {h.id});
  // If another writer raised the version first, no row matches and ExpectOne reports it just like
  // a missing record.
  s.Where("version = ?", {h.version});
  ExecResult r;
  try {
    r = runner.Exec(ctx, s);
  } catch (const Error& e) {
    // Only a unique violation becomes kErrConflict; the bare throw passes other errors on
    // unchanged. On PostgreSQL the failed statement has also aborted the transaction, so the
    // caller has to roll back.
    if (IsUniqueViolation(e)) throw Error(kErrConflict);
    throw;
  }
  ExpectOne(r);
  // Mirrors the SQL increment, so the same struct can be updated again without reading it back.
  ++h.version;
  h.updated_at = at;
}

void InsertRentalHandoverFile(const Context& ctx, Runner& runner, const RentalHandoverFile& f) {
  internal::InsertUnique(
      ctx, runner,
      Insert("rental_handover_files", kRentalHandoverFileColumns,
             {f.id, f.marina_id, f.handover_id, Value::OrNull(f.damage_id), f.kind, f.file_id,
              Value::OrNull(f.client_ref), Value::OrNull(f.created_by_user_id),
              UTC(f.created_at)}));
}

std::vector<RentalHandoverFileRow> RentalHandoverFilesOf(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope,
                                                         const std::vector<std::string>& ids) {
  return RentalFilesBy(ctx, runner, scope, "handover_id", ids);
}

// A damage photo also carries its handover id, so RentalHandoverFilesOf returns it as well.
std::vector<RentalHandoverFileRow> RentalDamageFilesOf(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& ids) {
  return RentalFilesBy(ctx, runner, scope, "damage_id", ids);
}

RentalHandoverFileRow RentalHandoverFileByClientRef(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    std::string_view client_ref) {
  Statement s = RentalFileQuery(scope);
  s.Where("rhf.client_ref = ?", {client_ref});
  return internal::QueryOne(ctx, runner, s, ScanRentalHandoverFileRow);
}

// Ids that are malformed, already gone or of another marina are skipped without an error; the
// number of deleted rows is not checked.
void DeleteRentalHandoverFiles(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return;
  runner.Exec(ctx, "DELETE FROM rental_handover_files WHERE marina_id = ? AND id IN (?)",
              {scope.ID(), internal::IDList(valid)});
}

std::vector<RentalHandover> RentalIdentityToPurge(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope, int limit,
                                                  Time cutoff, std::string_view after_id) {
  if (limit <= 0) return {};
  Time at = UTC(cutoff);
  Statement s("SELECT " + ColumnList(kRentalHandoverColumns, "rh") +
              " FROM rental_handovers AS rh JOIN rental_bookings AS rb ON rb.id = rh.booking_id "
              "AND rb.marina_id = rh.marina_id");
  s.Where("rh.marina_id = ?", {scope.ID()});
  s.Where("rh.phase = 'checkout'");
  s.Where("rh.identity_purged_at IS NULL");
  // One old end time is enough. A NULL time makes its comparison unknown, so a booking with none
  // of the three set is never selected, and a time equal to the cutoff is not yet due.
  s.Where("(rb.closed_at < ? OR rb.cancelled_at < ? OR rb.no_show_at < ?)", {at, at, at});
  // Unlike the deposit walk, this one does not start again from the first record; past the last id
  // it returns nothing.
  if (!after_id.empty()) s.Where("rh.id > ?", {std::string(after_id)});
  s.Add(" ORDER BY rh.id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanRentalHandover);
}

int64_t CountRentalHandovers(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  // COUNT(*) without grouping yields exactly one row, so the result is read without a check for a
  // missing one.
  return runner.QueryRow(ctx, "SELECT COUNT(*) FROM rental_handovers WHERE marina_id = ?",
                         {scope.ID()})
      ->Int(0);
}

SignatureRequest RentalContractSignature(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view booking_id) {
  if (!ValidID(booking_id)) throw Error(kErrNotFound);
  // The CASE sorts signed requests as 0 and others as 1 before looking at the date, so a signed
  // request wins over a newer expired one. Only the id is picked here; GetSignatureRequest then
  // loads the record.
  auto row = runner.QueryRow(
      ctx,
      "SELECT id FROM signature_requests WHERE marina_id = ? AND subject_type = 'rental' AND "
      "subject_id = ? ORDER BY CASE WHEN status = 'signed' THEN 0 ELSE 1 END, created_at DESC, "
      "id DESC LIMIT 1",
      {scope.ID(), booking_id});
  if (!row) throw Error(kErrNotFound);
  return GetSignatureRequest(ctx, runner, scope, row->Text(0));
}

GeneratedDocument RentalDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view kind, std::string_view subject_id) {
  if (!ValidID(subject_id)) throw Error(kErrNotFound);
  // Failed and pending documents still count; only superseded and signed ones are left out. The
  // subject type is 'rental_booking' for whichever kind is asked.
  auto row = runner.QueryRow(
      ctx,
      "SELECT id FROM generated_documents WHERE marina_id = ? AND subject_type = "
      "'rental_booking' AND subject_id = ? AND kind = ? AND signed = ? AND status <> "
      "'superseded' ORDER BY created_at DESC, id DESC LIMIT 1",
      {scope.ID(), subject_id, kind, false});
  if (!row) throw Error(kErrNotFound);
  return GetGeneratedDocument(ctx, runner, scope, row->Text(0));
}

void RaiseRentalUnitEngineHours(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                int64_t hours_milli, std::string_view unit_id, Time now) {
  // A malformed unit id is ignored here instead of raising kErrNotFound.
  if (!ValidID(unit_id)) return;
  // Only a larger reading passes the condition, so concurrent check-ins leave the highest.
  runner.Exec(ctx,
              "UPDATE rental_units SET engine_hours_milli = ?, updated_at = ? WHERE marina_id = ? "
              "AND id = ? AND engine_hours_milli < ?",
              {hours_milli, UTC(now), scope.ID(), unit_id, hours_milli});
}

}  // namespace vorlo::store
