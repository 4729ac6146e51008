/*
 * Stores signature requests, their signers, the one-time codes sent to signers and the provider
 * settings of a marina. Column lists, scan functions and insert values are tied together by
 * position, so they must change together. Status moves, code use and versioned saves are
 * conditional UPDATEs: the WHERE clause holds the expected state, and the affected row count or
 * returned row tells the caller whether it won. No transaction is opened here; functions run on
 * the Runner they are given, so a caller that needs several steps to hold together supplies one.
 */
#include "store/signatures.h"

#include <algorithm>

#include "base/error.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract with ScanSignatureRequest and InsertSignatureRequest. For example,
// "status" is at position 9 counted from zero, so it is read with r.Text(9) and must be the tenth
// value inserted.
constexpr std::string_view kSignatureRequestColumns[] = {
    "id",           "marina_id",      "subject_type",     "subject_id",
    "document_id",  "driver",         "provider_code",    "envelope_ref",
    "order_mode",   "status",         "expires_at",       "last_reminder_at",
    "reminders_sent", "signed_document_id", "completed_at", "created_by_user_id",
    "version",      "created_at",     "updated_at"};

// Shared by SignerValues, which writes in this order, and ScanSignatureSigner, which reads by
// index. A new column needs its place in all three.
constexpr std::string_view kSignatureSignerColumns[] = {
    "id",          "marina_id",  "request_id",   "seq",        "role",
    "customer_id", "user_id",    "display_name_enc", "email_enc", "email_hash",
    "locale",      "status",     "link_id",      "invited_at", "opened_at",
    "signed_at",   "declined_at", "evidence_enc", "paper_scan_file_id", "version",
    "created_at",  "updated_at"};

// Same order as ScanSignatureOTP reads and InsertSignatureOTP writes.
constexpr std::string_view kSignatureOTPColumns[] = {
    "id",          "marina_id", "signer_id",  "code_hmac",  "expires_at",
    "attempts",    "consumed_at", "sent_at",  "created_at", "updated_at"};

// Same order as ScanSignatureSettings reads and the insert in SaveSignatureSettings writes. The
// UPDATE there names its columns itself, so a new column has to be added to it as well.
constexpr std::string_view kSignatureSettingsColumns[] = {
    "marina_id", "provider_code", "credentials_enc", "webhook_secret_enc",
    "version",   "created_at",    "updated_at"};

// The only columns a transition, touch or column update may name. The names are written into
// the statement, so nothing outside these lists may ever reach it.
constexpr std::string_view kRequestExtraColumns[] = {
    "envelope_ref", "signed_document_id", "completed_at", "last_reminder_at", "reminders_sent"};
// Status and version are absent, so SetSignerColumns cannot move a signer to another state; that
// is left to TransitionSigner with its check of the current status.
constexpr std::string_view kSignerExtraColumns[] = {
    "link_id",   "invited_at",   "opened_at",         "signed_at",
    "declined_at", "evidence_enc", "paper_scan_file_id"};

// Works only on rows selected with kSignatureRequestColumns. Neighbouring columns often share a
// type, so a shifted index would compile and quietly mix up fields.
SignatureRequest ScanSignatureRequest(const Row& r) {
  SignatureRequest q;
  q.id = r.Text(0);
  q.marina_id = r.Text(1);
  q.subject_type = r.Text(2);
  q.subject_id = r.Text(3);
  q.document_id = r.Text(4);
  q.driver = r.Text(5);
  q.provider_code = r.Text(6);
  q.envelope_ref = r.Text(7);
  q.order_mode = r.Text(8);
  q.status = r.Text(9);
  q.expires_at = r.TimeAt(10);
  q.last_reminder_at = r.TimeAt(11);
  q.reminders_sent = r.Int(12);
  q.signed_document_id = r.Text(13);
  q.completed_at = r.TimeAt(14);
  q.created_by_user_id = r.Text(15);
  q.version = r.Int(16);
  q.created_at = r.TimeAt(17);
  q.updated_at = r.TimeAt(18);
  return q;
}

// Works only on rows selected with kSignatureSignerColumns. The _enc fields are handed over as
// stored; nothing is decrypted at this level.
SignatureSigner ScanSignatureSigner(const Row& r) {
  SignatureSigner s;
  s.id = r.Text(0);
  s.marina_id = r.Text(1);
  s.request_id = r.Text(2);
  s.seq = r.Int(3);
  s.role = r.Text(4);
  s.customer_id = r.Text(5);
  s.user_id = r.Text(6);
  s.display_name_enc = r.Text(7);
  s.email_enc = r.Text(8);
  s.email_hash = r.Text(9);
  s.locale = r.Text(10);
  s.status = r.Text(11);
  s.link_id = r.Text(12);
  s.invited_at = r.TimeAt(13);
  s.opened_at = r.TimeAt(14);
  s.signed_at = r.TimeAt(15);
  s.declined_at = r.TimeAt(16);
  s.evidence_enc = r.Text(17);
  s.paper_scan_file_id = r.Text(18);
  s.version = r.Int(19);
  s.created_at = r.TimeAt(20);
  s.updated_at = r.TimeAt(21);
  return s;
}

SignatureOTP ScanSignatureOTP(const Row& r) {
  SignatureOTP o;
  o.id = r.Text(0);
  o.marina_id = r.Text(1);
  o.signer_id = r.Text(2);
  o.code_hmac = r.Text(3);
  o.expires_at = r.TimeAt(4);
  o.attempts = r.Int(5);
  o.consumed_at = r.TimeAt(6);
  o.sent_at = r.TimeAt(7);
  o.created_at = r.TimeAt(8);
  o.updated_at = r.TimeAt(9);
  return o;
}

SignatureSettings ScanSignatureSettings(const Row& r) {
  SignatureSettings s;
  s.marina_id = r.Text(0);
  s.provider_code = r.Text(1);
  s.credentials_enc = r.Text(2);
  s.webhook_secret_enc = r.Text(3);
  s.version = r.Int(4);
  s.created_at = r.TimeAt(5);
  s.updated_at = r.TimeAt(6);
  return s;
}

// Optional fields go through OrNull, so an unset link, contact or time is stored as NULL rather
// than as an empty text or a zero time. The others are written as they are, and the caller must
// have filled them.
std::vector<Value> SignerValues(const SignatureSigner& s) {
  return {s.id,
          s.marina_id,
          s.request_id,
          s.seq,
          s.role,
          Value::OrNull(s.customer_id),
          Value::OrNull(s.user_id),
          s.display_name_enc,
          Value::OrNull(s.email_enc),
          Value::OrNull(s.email_hash),
          s.locale,
          s.status,
          Value::OrNull(s.link_id),
          Value::OrNull(UTC(s.invited_at)),
          Value::OrNull(UTC(s.opened_at)),
          Value::OrNull(UTC(s.signed_at)),
          Value::OrNull(UTC(s.declined_at)),
          Value::OrNull(s.evidence_enc),
          Value::OrNull(s.paper_scan_file_id),
          s.version,
          UTC(s.created_at),
          UTC(s.updated_at)};
}

// Packs the statuses into one list value, so the single placeholder in "status IN (?)" stands for
// the whole set, whatever its size.
Value StatusList(std::span<const std::string_view> statuses) {
  std::vector<Value> v(statuses.begin(), statuses.end());
  return Value::List(std::move(v));
}

// Refuses any column name outside `allowed`; called before a single character of SQL is built
// from the names.
void CheckColumnNames(std::span<const std::string_view> allowed, const SignatureColumns& columns) {
  for (const auto& [name, value] : columns) {
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      // A name outside the list is a mistake in the calling code, not a state of the data, so it
      // is raised as a Panic and not as one of the Error codes that callers handle.
      throw Panic("store: column \"" + name + "\" may not be set here");
    }
  }
}

// Appends ", name = ?" for each column, whose names CheckColumnNames has passed.
void AddColumnAssignments(Statement& s, const SignatureColumns& columns) {
  for (const auto& [name, value] : columns) {
    // The leading comma means the statement must already hold at least one assignment. A column
    // link_id adds ", link_id = ?"; only the name enters the text, while the value is bound.
    s.Add(", " + name + " = ?");
    s.AddArgs(std::span<const Value>(&value, 1));
  }
}

// Moves a row to a new status only if its current status is still in `from`, checked and written
// in one UPDATE. Of two callers racing out of the same status one gets true, provided `to` is not
// itself in `from`. False covers a malformed id, a row of another marina and a status that has
// moved on, without telling them apart.
bool Transition(const Context& ctx, Runner& runner, std::string_view table,
                std::span<const std::string_view> allowed, const MarinaScope& scope,
                std::string_view id, std::span<const std::string_view> from, std::string_view to,
                Time now, const SignatureColumns& extra) {
  // Comes before the id check, so a wrong column name surfaces even when the id would have ended
  // the call early.
  CheckColumnNames(allowed, extra);
  if (!ValidID(id)) return false;
  Statement s("UPDATE " + std::string(table) +
                  " SET status = ?, version = version + 1, updated_at = ?",
              {to, UTC(now)});
  // Has to come before the first Where: the assignments belong to the SET part, and the arguments
  // must follow the order of the placeholders, which is status, time, extra values, marina, id and
  // then the old statuses.
  AddColumnAssignments(s, extra);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  s.Where("status IN (?)", {StatusList(from)});
  return runner.Exec(ctx, s).rows_affected == 1;
}

}  // namespace

// Writes the struct as given, with id, marina, version and times from the caller; unlike the
// reads, it takes no scope that would supply the marina.
void InsertSignatureRequest(const Context& ctx, Runner& runner, const SignatureRequest& r) {
  runner.Exec(ctx, Insert("signature_requests", kSignatureRequestColumns,
                          {r.id, r.marina_id, r.subject_type, r.subject_id, r.document_id,
                           r.driver, Value::OrNull(r.provider_code),
                           Value::OrNull(r.envelope_ref), r.order_mode, r.status,
                           UTC(r.expires_at), Value::OrNull(UTC(r.last_reminder_at)),
                           r.reminders_sent, Value::OrNull(r.signed_document_id),
                           Value::OrNull(UTC(r.completed_at)),
                           Value::OrNull(r.created_by_user_id), r.version, UTC(r.created_at),
                           UTC(r.updated_at)}));
}

void InsertSignatureSigners(const Context& ctx, Runner& runner,
                            const std::vector<SignatureSigner>& signers) {
  // An INSERT without rows is not valid SQL, so an empty list ends here as a success.
  if (signers.empty()) return;
  std::vector<std::vector<Value>> rows;
  rows.reserve(signers.size());
  for (const SignatureSigner& s : signers) rows.push_back(SignerValues(s));
  // All signers go into one statement, so if one row breaks a constraint none of them is stored.
  runner.Exec(ctx, internal::InsertRows("signature_signers", kSignatureSignerColumns, rows));
}

SignatureRequest GetSignatureRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     std::string_view id) {
  // A malformed id cannot name a row, so it gives the same answer as an unknown one instead of
  // reaching PostgreSQL, which would fail on the UUID syntax.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kSignatureRequestColumns, "signature_requests");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanSignatureRequest);
}

SignatureRequest OpenSignatureRequestOf(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view subject_type,
                                        std::string_view subject_id) {
  if (!ValidID(subject_id)) throw Error(kErrNotFound);
  Statement s = Select(kSignatureRequestColumns, "signature_requests");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("subject_type = ?", {subject_type});
  s.Where("subject_id = ?", {subject_id});
  s.Where("status IN (?)", {StatusList(kSignatureOpenStatuses)});
  // There is no ORDER BY, so which row comes back is settled only while a subject has at most one
  // open request.
  s.Add(" LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanSignatureRequest);
}

// Lists newest ids first and continues from the last id seen, not from an offset, so rows added or
// removed between calls do not shift the next page. Empty filter arguments mean no filter.
Page<SignatureRequest> ListSignatureRequests(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, int64_t limit,
                                             std::string_view status,
                                             std::string_view subject_type,
                                             std::string_view subject_id,
                                             std::string_view cursor) {
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  // A malformed subject id names no request; PostgreSQL would refuse it as a UUID instead.
  if (!subject_id.empty() && !ValidID(subject_id)) return {};
  Statement s = Select(kSignatureRequestColumns, "signature_requests");
  s.Where("marina_id = ?", {scope.ID()});
  if (!status.empty()) s.Where("status = ?", {status});
  if (!subject_type.empty()) s.Where("subject_type = ?", {subject_type});
  if (!subject_id.empty()) s.Where("subject_id = ?", {subject_id});
  // Strictly smaller, because the row the cursor names was already on the previous page.
  if (!after.empty()) s.Where("id < ?", {after});
  // Asks for one row more than the page holds: with n = 20 it fetches up to 21, and a 21st row
  // tells PageOf that another page follows.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanSignatureRequest), n,
                &SignatureRequest::id);
}

// Loads the signers of many requests in one query. The result is one flat list, grouped by request
// and in seq order, so a caller can split it in a single pass. Malformed ids are dropped, and a
// request that has no signers in this marina simply adds no rows.
std::vector<SignatureSigner> SignersOf(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope,
                                       const std::vector<std::string>& request_ids) {
  std::vector<std::string> valid = ValidIDs(request_ids);
  // With no valid id left there is nothing to put into the IN list, so no query is sent.
  if (valid.empty()) return {};
  Statement s = Select(kSignatureSignerColumns, "signature_signers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("request_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY request_id, seq");
  return internal::QueryAll(ctx, runner, s, ScanSignatureSigner);
}

SignatureSigner GetSignatureSigner(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kSignatureSignerColumns, "signature_signers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanSignatureSigner);
}

// Pairs the requests table with its own column list; the guard on the old status and the meaning
// of false come from Transition.
bool TransitionSignatureRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view id, std::span<const std::string_view> from,
                                std::string_view to, Time now, const SignatureColumns& extra) {
  return Transition(ctx, runner, "signature_requests", kRequestExtraColumns, scope, id, from, to,
                    now, extra);
}

// The same guarded move for a signer. Values such as signed_at or evidence_enc passed in `extra`
// are written in the same UPDATE, so the new status is never visible without them.
bool TransitionSigner(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, std::span<const std::string_view> from,
                      std::string_view to, Time now, const SignatureColumns& extra) {
  return Transition(ctx, runner, "signature_signers", kSignerExtraColumns, scope, id, from, to,
                    now, extra);
}

// Changes columns without touching the status, guarded by the version. With expected_version 4 the
// row must still be at 4 and goes to 5; a second caller that also read 4 then matches nothing and
// gets kErrVersionMismatch.
void TouchSignatureRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected_version, std::string_view id,
                           const SignatureColumns& columns, Time now) {
  CheckColumnNames(kRequestExtraColumns, columns);
  // Reported like an UPDATE that matches no row, so callers have a single error to handle for
  // malformed, unknown and outdated requests.
  if (!ValidID(id)) throw Error(kErrVersionMismatch);
  Statement s("UPDATE signature_requests SET version = version + 1, updated_at = ?", {UTC(now)});
  AddColumnAssignments(s, columns);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  s.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, s).rows_affected != 1) throw Error(kErrVersionMismatch);
}

// Writes without a guard: the version is neither checked nor raised, so the last writer wins and a
// version read earlier stays valid. An id that is malformed or unknown changes nothing and raises
// no error.
void SetSignerColumns(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, const SignatureColumns& columns, Time now) {
  CheckColumnNames(kSignerExtraColumns, columns);
  if (!ValidID(id)) return;
  Statement s("UPDATE signature_signers SET updated_at = ?", {UTC(now)});
  AddColumnAssignments(s, columns);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  runner.Exec(ctx, s);
}

std::vector<SignatureRequest> SignatureRequestsWithDocument(const Context& ctx, Runner& runner,
                                                            std::string_view marina_id,
                                                            std::string_view document_id) {
  // The marina arrives as a plain string here and not as a scope, so it needs the same syntax
  // check as the document id.
  if (!ValidID(marina_id) || !ValidID(document_id)) return {};
  Statement s = Select(kSignatureRequestColumns, "signature_requests");
  s.Where("marina_id = ?", {marina_id});
  s.Where("document_id = ?", {document_id});
  // Only requests still waiting for their document are returned; several may wait for the same
  // one, hence a list.
  s.Where("status = ?", {"pending_document"});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanSignatureRequest);
}

// Walks the open requests of all marinas in batches, as there is no marina condition. Start with
// an empty after_id and pass the last id received each time. Requests that close between two calls
// drop out without disturbing the position. A malformed after_id gives an empty batch, which looks
// like the end of the walk.
std::vector<SignatureRequest> OpenSignatureRequests(const Context& ctx, Runner& runner,
                                                    std::string_view after_id, int64_t limit) {
  if (!after_id.empty() && !ValidID(after_id)) return {};
  Statement s = Select(kSignatureRequestColumns, "signature_requests");
  s.Where("status IN (?)", {StatusList(kSignatureOpenStatuses)});
  if (!after_id.empty()) s.Where("id > ?", {after_id});
  // The limit is used as given, without the clamping that ListSignatureRequests applies.
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanSignatureRequest);
}

SignatureRequest SignatureRequestByEnvelope(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view provider_code,
                                            std::string_view envelope_ref) {
  Statement s = Select(kSignatureRequestColumns, "signature_requests");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("provider_code = ?", {provider_code});
  s.Where("envelope_ref = ?", {envelope_ref});
  // Should a provider reference occur more than once in the marina, the request with the highest
  // id is chosen.
  s.Add(" ORDER BY id DESC LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanSignatureRequest);
}

// A fresh code must be stored with consumed_at as NULL, since CountOTPAttempt and ConsumeOTP both
// look for exactly that.
void InsertSignatureOTP(const Context& ctx, Runner& runner, const SignatureOTP& o) {
  runner.Exec(ctx, Insert("signature_otps", kSignatureOTPColumns,
                          {o.id, o.marina_id, o.signer_id, o.code_hmac, UTC(o.expires_at),
                           o.attempts, Value::OrNull(UTC(o.consumed_at)),
                           Value::OrNull(UTC(o.sent_at)), UTC(o.created_at),
                           UTC(o.updated_at)}));
}

namespace {

// The marina test of a signer's codes. The codes are found through the signer's index; SQLite,
// which keeps no statistics here, would otherwise take the marina's index and walk every recent
// code of the marina, so the unary plus keeps the column out of its index choice.
const char* OTPMarinaCondition(const Runner& runner) {
  // PostgreSQL gets the bare column because its unary plus is defined for numbers only and would
  // fail on an id.
  return IsPostgres(runner) ? "marina_id = ?" : "+marina_id = ?";
}

}  // namespace

// Counts codes by creation time, including one created exactly at `since`. Consumed and expired
// codes count too, so the figure is the number issued, not the number still usable.
int64_t CountSignatureOTPsSince(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view signer_id, Time since) {
  if (!ValidID(signer_id)) return 0;
  std::optional<Row> row = runner.QueryRow(
      ctx,
      std::string("SELECT COUNT(*) FROM signature_otps WHERE ") + OTPMarinaCondition(runner) +
          " AND signer_id = ? AND created_at >= ?",
      {scope.ID(), signer_id, UTC(since)});
  return row ? row->Int(0) : 0;
}

// Picks the newest code, with the id deciding between equal creation times so that the answer is
// stable. A consumed or expired code is returned as well; the caller has to look at those fields.
SignatureOTP LatestSignatureOTP(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view signer_id) {
  if (!ValidID(signer_id)) throw Error(kErrNotFound);
  Statement s = Select(kSignatureOTPColumns, "signature_otps");
  s.Where(OTPMarinaCondition(runner), {scope.ID()});
  s.Where("signer_id = ?", {signer_id});
  s.Add(" ORDER BY created_at DESC, id DESC LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanSignatureOTP);
}

// Tests the limit and counts the attempt in one statement, so parallel guesses cannot slip past it
// together. With limit 3, a code at 2 attempts goes to 3 and returns {3, true}; the next call
// finds 3 < 3 false and changes nothing. Expiry is not tested here and remains the caller's check.
OTPAttempt CountOTPAttempt(const Context& ctx, Runner& runner, std::string_view id, int64_t limit,
                           Time now) {
  if (!ValidID(id)) return {};
  std::optional<Row> row = runner.QueryRow(
      ctx,
      "UPDATE signature_otps SET attempts = attempts + 1, updated_at = ?\n"
      "WHERE id = ? AND attempts < ? AND consumed_at IS NULL RETURNING attempts",
      {UTC(now), id, limit});
  // No row means the code is unknown, already consumed or out of attempts; the empty result does
  // not say which.
  if (!row) return {};
  return {row->Int(0), true};
}

// Marks the code as used at most once: the test for NULL and the write are one UPDATE, so of two
// parallel calls only one sees true. The limit is strict here too, so with limit 5 a code at 4
// attempts can be consumed and one at 5 cannot.
bool ConsumeOTP(const Context& ctx, Runner& runner, std::string_view id, int64_t limit, Time now) {
  if (!ValidID(id)) return false;
  return runner
             .Exec(ctx,
                   "UPDATE signature_otps SET consumed_at = ?, updated_at = ? WHERE id = ? AND "
                   "consumed_at IS NULL AND attempts < ?",
                   {UTC(now), UTC(now), id, limit})
             .rows_affected == 1;
}

// The marina alone identifies the row, since settings are kept once per marina, and no id has to
// be checked because the scope supplies it.
SignatureSettings GetSignatureSettings(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope) {
  Statement s = Select(kSignatureSettingsColumns, "signature_settings");
  s.Where("marina_id = ?", {scope.ID()});
  return internal::QueryOne(ctx, runner, s, ScanSignatureSettings);
}

// An expected version of 0 means that the caller saw no settings yet and leads to an insert; any
// other value updates the row only if it is still at that version. The struct is also an output:
// it receives the marina of the scope and the new version.
void SaveSignatureSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected_version, SignatureSettings& settings) {
  settings.marina_id = scope.ID();
  if (expected_version == 0) {
    settings.version = 1;
    try {
      runner.Exec(ctx, Insert("signature_settings", kSignatureSettingsColumns,
                              {settings.marina_id, Value::OrNull(settings.provider_code),
                               Value::OrNull(settings.credentials_enc),
                               Value::OrNull(settings.webhook_secret_enc), settings.version,
                               UTC(settings.created_at), UTC(settings.updated_at)}));
    } catch (const Error& e) {
      // Two first saves may both arrive with version 0. The one that loses on the unique key gets
      // the same kErrVersionMismatch as an outdated update, and other errors pass through
      // unchanged. Inside a PostgreSQL transaction the failed insert has aborted it, so the caller
      // must roll back before going on.
      if (IsUniqueViolation(e)) throw Error(kErrVersionMismatch);
      throw;
    }
    return;
  }
  // Replaces provider, credentials and webhook secret together, so a field left empty clears the
  // stored value; to keep one, load the settings first and send it back. created_at is not
  // touched.
  Statement s("UPDATE signature_settings SET provider_code = ?, credentials_enc = ?, "
              "webhook_secret_enc = ?, updated_at = ?, version = version + 1",
              {Value::OrNull(settings.provider_code), Value::OrNull(settings.credentials_enc),
               Value::OrNull(settings.webhook_secret_enc), UTC(settings.updated_at)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, s).rows_affected != 1) throw Error(kErrVersionMismatch);
  // Set only after the UPDATE has matched: a save that expected 3 leaves 4 in both row and struct,
  // and the struct's version can serve as the expected one next time.
  settings.version = expected_version + 1;
}

}  // namespace vorlo::store
