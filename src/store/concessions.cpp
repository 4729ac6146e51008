/*
 * Turns concessions and their obligations into SQL run through the caller's Runner, and rows back
 * into structs. The column lists below feed both the SELECT and INSERT statements, while the scan
 * functions read by position, so lists, scans and value lists have to change together. Updates and
 * deletes carry the version the caller read; a successful update also raises the version in the
 * caller's struct, so the same struct can be written again. Writing a concession leaves the
 * marinas row alone: a caller that wants the marina's copy of the expiry to agree has to call
 * SetMarinaConcessionExpiry as well.
 */
#include "store/concessions.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/rights_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract with ScanConcession and with the values in InsertConcession. For example
// annual_fee_cents stands at index 7 and is read with r.Int(7); a column put in before it shifts
// every later index.
constexpr std::string_view kConcessionColumns[] = {
    "id",         "marina_id",        "authority", "deed_kind",     "deed_number",
    "granted_on", "expires_on",       "annual_fee_cents", "surfaces", "prescriptions",
    "status",     "version",          "created_at", "updated_at"};
// Pairs by position with the values in UpdateConcession, not by name.
constexpr std::string_view kConcessionWritten[] = {
    "authority", "deed_kind", "deed_number", "granted_on", "expires_on", "annual_fee_cents",
    "surfaces",  "prescriptions", "status",  "updated_at"};
constexpr std::string_view kObligationColumns[] = {
    "id",     "marina_id",  "concession_id", "kind",    "description", "due_on",
    "recurrence", "amount_cents", "done_on",  "version", "created_at",  "updated_at"};
// concession_id is left out, so an update cannot move an obligation to another concession: a
// changed value in the struct is not stored.
constexpr std::string_view kObligationWritten[] = {"kind",       "description",  "due_on",
                                                   "recurrence", "amount_cents", "done_on",
                                                   "updated_at"};

// Fills the struct by position, so the field order of Concession matters as well. Swapping two
// neighbouring text columns would still compile and would mix up their values.
Concession ScanConcession(const Row& r) {
  return {r.Text(0),   r.Text(1),   r.Text(2), r.Text(3),   r.Text(4),
          r.DateAt(5), r.DateAt(6), r.Int(7),  r.JsonAt(8), r.Text(9),
          r.Text(10),  r.Int(11),   r.TimeAt(12), r.TimeAt(13)};
}

// amount_cents is read with OptInt so that an obligation without an amount stays distinct from one
// of 0 cents.
ConcessionObligation ScanObligation(const Row& r) {
  return {r.Text(0),   r.Text(1),   r.Text(2),   r.Text(3), r.Text(4),    r.DateAt(5),
          r.Text(6),   r.OptInt(7), r.DateAt(8), r.Int(9),  r.TimeAt(10), r.TimeAt(11)};
}

}  // namespace

Concession GetConcession(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s = Select(kConcessionColumns, "concessions");
  s.Where("marina_id = ?", {scope.ID()});
  // No ORDER BY is needed, since a marina has at most one row here.
  s.Add(" LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanConcession);
}

void InsertConcession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      Concession& c) {
  // The scope decides the marina, whatever the caller left in the struct. This has to come before
  // the value list is built, which binds c.marina_id.
  c.marina_id = scope.ID();
  internal::InsertUnique(ctx, runner,
                         Insert("concessions", kConcessionColumns,
                                {c.id, c.marina_id, c.authority, c.deed_kind, c.deed_number,
                                 c.granted_on, c.expires_on, c.annual_fee_cents, c.surfaces,
                                 c.prescriptions, c.status, c.version, c.created_at,
                                 c.updated_at}));
}

void UpdateConcession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      Concession& c, int64_t expected) {
  // updated_at is written as it stands in the struct, so the caller sets it before the call.
  internal::VersionedUpdate(ctx, runner, scope, expected, "concessions", c.id,
                            kConcessionWritten,
                            {c.authority, c.deed_kind, c.deed_number, c.granted_on, c.expires_on,
                             c.annual_fee_cents, c.surfaces, c.prescriptions, c.status,
                             c.updated_at});
  // Reached only when the update did not throw, so after a mismatch the struct keeps its old
  // version. With expected 1 the row and the struct both end at 2, and the next update passes 2.
  c.version = expected + 1;
}

// Takes no expected version: the write goes through whatever version the marina has, and even
// storing the same date again raises it by one. ExpectOne turns an update that hit no row into
// kErrNotFound.
void SetMarinaConcessionExpiry(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               calendar::Date expires_on, Time at) {
  // The zero date binds as NULL, which clears the marina's copy.
  ExpectOne(runner.Exec(ctx,
                        "UPDATE marinas SET concession_expires_on = ?, updated_at = ?, "
                        "version = version + 1 WHERE id = ?",
                        {expires_on, UTC(at), scope.ID()}));
}

void InsertObligation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      ConcessionObligation& o) {
  // The concession_id, by contrast, is taken from the caller and has to name a concession of this
  // same marina.
  o.marina_id = scope.ID();
  runner.Exec(ctx, Insert("concession_obligations", kObligationColumns,
                          {o.id, o.marina_id, o.concession_id, o.kind, o.description, o.due_on,
                           o.recurrence, o.amount_cents, o.done_on, o.version, o.created_at,
                           o.updated_at}));
}

ConcessionObligation GetObligation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id) {
  // A malformed id is answered like a missing one, before any statement is run.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kObligationColumns, "concession_obligations");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanObligation);
}

void UpdateObligation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      ConcessionObligation& o, int64_t expected) {
  // Writing the zero date to done_on opens a finished obligation again.
  internal::VersionedUpdate(ctx, runner, scope, expected, "concession_obligations", o.id,
                            kObligationWritten,
                            {o.kind, o.description, o.due_on, o.recurrence, o.amount_cents,
                             o.done_on, o.updated_at});
  o.version = expected + 1;
}

void DeleteObligation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      int64_t expected, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  // Marina, id and version are tested in the DELETE itself, so no separate read has to be trusted
  // between check and removal.
  if (runner
          .Exec(ctx,
                "DELETE FROM concession_obligations WHERE marina_id = ? AND id = ? AND "
                "version = ?",
                {scope.ID(), id, expected})
          .rows_affected > 0) {
    return;
  }
  // Called for its exception alone: it throws kErrNotFound when the row is absent. If it returns,
  // the row exists and only the version differed. With the row at version 2 and expected 1, the
  // DELETE hits nothing, this read succeeds and the mismatch is thrown.
  GetObligation(ctx, runner, scope, id);
  throw Error(kErrVersionMismatch);
}

std::vector<ConcessionObligation> ListObligations(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope) {
  Statement s = Select(kObligationColumns, "concession_obligations");
  s.Where("marina_id = ?", {scope.ID()});
  // The id settles the order of obligations due on the same day, so the list is stable between
  // calls.
  s.Add(" ORDER BY due_on, id");
  return internal::QueryAll(ctx, runner, s, ScanObligation);
}

}  // namespace vorlo::store
