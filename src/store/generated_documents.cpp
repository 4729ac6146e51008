/*
 * Reads and writes the generated_documents table and moves its rows through the render queue. Each
 * state change is a single UPDATE whose WHERE clause names the state it may start from, and the
 * affected row count tells the caller whether it took place. A row goes from pending to rendering
 * by a claim, then to ready, back to pending or to failed, and a failed row can be reset. Reads
 * share one column list and one scan function, so their positions must agree.
 */
#include "store/generated_documents.h"

#include "store/db/errors.h"

namespace vorlo::store {
namespace {

// The order is a contract: ScanGeneratedDocument reads by position and InsertGeneratedDocument
// lists its values in the same order. For example "file_id" stands at index 10 and is read with
// row.Text(10), so a column put in the middle shifts every later index in both places.
constexpr std::string_view kGeneratedDocumentColumns[] = {
    "id",          "marina_id",       "kind",       "template_version_id", "builtin_ref",
    "locale",      "subject_type",    "subject_id", "status",              "data_enc",
    "file_id",     "sha256",          "pages",      "pdfa",                "signed",
    "signed_from_id", "attempts",     "next_attempt_at", "lease_until",    "error_code",
    "rendered_at", "created_by_user_id", "created_at", "updated_at"};

// A pending row whose next attempt has come, or a rendering row whose lease ran out. The
// status IN term repeats the predicate of the partial index of unfinished rows.
constexpr std::string_view kDocumentDueCondition =
    "status IN ('pending', 'rendering') AND "
    "((status = 'pending' AND (next_attempt_at IS NULL OR next_attempt_at <= ?)) OR "
    "(status = 'rendering' AND lease_until <= ?))";

GeneratedDocument ScanGeneratedDocument(const Row& row) {
  GeneratedDocument d;
  d.id = row.Text(0);
  d.marina_id = row.Text(1);
  d.kind = row.Text(2);
  d.template_version_id = row.Text(3);
  d.builtin_ref = row.Text(4);
  d.locale = row.Text(5);
  d.subject_type = row.Text(6);
  d.subject_id = row.Text(7);
  d.status = row.Text(8);
  d.data_enc = row.Text(9);
  d.file_id = row.Text(10);
  d.sha256 = row.Text(11);
  d.pages = row.Int(12);
  d.pdfa = row.Bool(13);
  d.is_signed = row.Bool(14);
  d.signed_from_id = row.Text(15);
  d.attempts = row.Int(16);
  d.next_attempt_at = row.TimeAt(17);
  d.lease_until = row.TimeAt(18);
  d.error_code = row.Text(19);
  d.rendered_at = row.TimeAt(20);
  d.created_by_user_id = row.Text(21);
  d.created_at = row.TimeAt(22);
  d.updated_at = row.TimeAt(23);
  return d;
}

// Turns an empty result into kErrNotFound, so the single-row reads all report a missing row in the
// same way.
GeneratedDocument OneGeneratedDocument(const Context& ctx, Runner& runner, const Statement& s) {
  std::optional<Row> row = runner.QueryRow(ctx, s);
  if (!row) throw Error(kErrNotFound);
  return ScanGeneratedDocument(*row);
}

}  // namespace

// Value::OrNull stores an empty text or a zero time as NULL. That matters for next_attempt_at and
// file_id, because the due condition and MarkDocumentReady test them with IS NULL.
void InsertGeneratedDocument(const Context& ctx, Runner& runner, const GeneratedDocument& d) {
  runner.Exec(
      ctx, Insert("generated_documents", kGeneratedDocumentColumns,
                  {d.id, d.marina_id, d.kind, Value::OrNull(d.template_version_id),
                   Value::OrNull(d.builtin_ref), d.locale, d.subject_type, d.subject_id,
                   d.status, Value::OrNull(d.data_enc), Value::OrNull(d.file_id),
                   Value::OrNull(d.sha256), d.pages, d.pdfa, d.is_signed,
                   Value::OrNull(d.signed_from_id), d.attempts, Value::OrNull(d.next_attempt_at),
                   Value::OrNull(d.lease_until), Value::OrNull(d.error_code),
                   Value::OrNull(d.rendered_at), Value::OrNull(d.created_by_user_id),
                   d.created_at, d.updated_at}));
}

GeneratedDocument GetGeneratedDocument(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kGeneratedDocumentColumns, "generated_documents");
  // The marina is part of the query, so a document of another marina gives the same kErrNotFound
  // as an unknown id.
  s.Where("marina_id = ?", {scope.ID()}).Where("id = ?", {std::string(id)});
  return OneGeneratedDocument(ctx, runner, s);
}

GeneratedDocument GetGeneratedDocumentAny(const Context& ctx, Runner& runner,
                                          std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kGeneratedDocumentColumns, "generated_documents");
  s.Where("id = ?", {std::string(id)});
  return OneGeneratedDocument(ctx, runner, s);
}

Page<GeneratedDocument> ListGeneratedDocuments(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, int64_t limit,
                                               std::string_view subject_type,
                                               std::string_view subject_id,
                                               std::string_view status,
                                               std::string_view cursor) {
  // Decoded first, so a bad cursor throws before a statement is built or run.
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s = Select(kGeneratedDocumentColumns, "generated_documents");
  s.Where("marina_id = ?", {scope.ID()});
  if (!subject_type.empty()) s.Where("subject_type = ?", {std::string(subject_type)});
  if (!subject_id.empty()) s.Where("subject_id = ?", {std::string(subject_id)});
  if (!status.empty()) s.Where("status = ?", {std::string(status)});
  // The cursor holds the last id already seen and the order is by descending id, so the next page
  // starts just below it. Rows inserted between two calls with higher ids do not shift the later
  // pages.
  if (!after.empty()) s.Where("id < ?", {after});
  // Asks for one row more than the page holds, which lets PageOf tell whether another page
  // follows. With a limit of 2 and three matching rows the query returns three; the page keeps two
  // and carries a cursor.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  std::vector<GeneratedDocument> rows;
  runner.QueryEach(ctx, s, [&](const Row& r) { rows.push_back(ScanGeneratedDocument(r)); });
  return PageOf(std::move(rows), n, &GeneratedDocument::id);
}

GeneratedDocument LatestDocumentOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view subject_type, std::string_view subject_id,
                                   std::string_view kind, bool is_signed) {
  Statement s = Select(kGeneratedDocumentColumns, "generated_documents");
  s.Where("marina_id = ?", {scope.ID()})
      .Where("subject_type = ?", {std::string(subject_type)})
      .Where("subject_id = ?", {std::string(subject_id)})
      .Where("status <> 'superseded'")
      .Where("signed = ?", {is_signed});
  if (!kind.empty()) s.Where("kind = ?", {std::string(kind)});
  // "Newest" means the highest id, not the latest created_at, so rows created at the same instant
  // still have a definite order.
  s.Add(" ORDER BY id DESC LIMIT 1");
  return OneGeneratedDocument(ctx, runner, s);
}

void SupersedeDocuments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view subject_type, std::string_view subject_id,
                        std::string_view kind, std::string_view new_id, Time now) {
  // The status list leaves out 'rendering', so a claimed row stays with its renderer. The id <> ?
  // term spares the new document whether it was inserted before or after this call. The two NOT
  // EXISTS terms look only for a referring row, whatever the status of that signed copy or
  // request.
  runner.Exec(
      ctx,
      "UPDATE generated_documents SET status = 'superseded', updated_at = ? "
      "WHERE marina_id = ? AND subject_type = ? AND subject_id = ? AND kind = ? AND id <> ? "
      "AND signed = ? AND status IN ('pending', 'ready', 'failed') "
      "AND NOT EXISTS (SELECT 1 FROM generated_documents g2 "
      "WHERE g2.signed_from_id = generated_documents.id) "
      "AND NOT EXISTS (SELECT 1 FROM signature_requests r "
      "WHERE r.document_id = generated_documents.id)",
      {UTC(now), scope.ID(), std::string(subject_type), std::string(subject_id),
       std::string(kind), std::string(new_id), false});
}

// Only lists candidates and reserves nothing. Two renderers may get the same id, and ClaimDocument
// then decides between them.
std::vector<std::string> DueDocumentIDs(const Context& ctx, Runner& runner, Time now, int n) {
  now = UTC(now);
  Statement s("SELECT id FROM generated_documents");
  s.Where(kDocumentDueCondition, {now, now}).Add(" ORDER BY id LIMIT ?", {n});
  std::vector<std::string> ids;
  runner.QueryEach(ctx, s, [&](const Row& r) { ids.push_back(r.Text(0)); });
  return ids;
}

// The due condition is checked again inside the UPDATE, so of two renderers racing for one id only
// the first changes a row; the second finds it rendering under a lease still running. With a lease
// of 120 s taken at t, a claim at t + 119 s fails and one at t + 120 s succeeds, since the
// comparison is <=.
bool ClaimDocument(const Context& ctx, Runner& runner, std::string_view id, Time now,
                   std::chrono::microseconds lease) {
  if (!ValidID(id)) return false;
  now = UTC(now);
  Statement s("UPDATE generated_documents SET status = 'rendering', lease_until = ?, updated_at = ?",
              {now + lease, now});
  s.Where("id = ?", {std::string(id)}).Where(kDocumentDueCondition, {now, now});
  return runner.Exec(ctx, s).rows_affected == 1;
}

bool MarkDocumentReady(const Context& ctx, Runner& runner, std::string_view id,
                       std::string_view file_id, std::string_view sha256, int64_t pages,
                       Time now) {
  now = UTC(now);
  // The condition is on the status and the empty file_id, not on the lease, so a renderer that
  // finishes late still counts if nobody has completed the row or returned it to the queue.
  ExecResult res = runner.Exec(
      ctx,
      "UPDATE generated_documents SET status = 'ready', file_id = ?, sha256 = ?, pages = ?, "
      "rendered_at = ?, lease_until = NULL, error_code = NULL, updated_at = ? "
      "WHERE id = ? AND status = 'rendering' AND file_id IS NULL",
      {std::string(file_id), std::string(sha256), pages, now, now, std::string(id)});
  return res.rows_affected == 1;
}

bool MarkDocumentRetry(const Context& ctx, Runner& runner, std::string_view id,
                       Time lease_until, std::string_view error_code, Time next, Time now) {
  now = UTC(now);
  // A zero `next` is the caller's signal to give up. It selects 'failed' and a NULL
  // next_attempt_at, and the due condition does not match failed rows.
  bool give_up = next == Time{};
  // lease_until serves as the claim's token: it must equal the stored value exactly, so the caller
  // passes the end it computed when claiming. The update sets it to NULL, so reporting the same
  // failure twice counts one attempt.
  ExecResult res = runner.Exec(ctx,
              "UPDATE generated_documents SET attempts = attempts + 1, error_code = ?, "
              "lease_until = NULL, updated_at = ?, status = ?, next_attempt_at = ? "
              "WHERE id = ? AND status = 'rendering' AND lease_until = ?",
              {std::string(error_code), now, give_up ? "failed" : "pending",
               give_up ? Value() : Value(UTC(next)), std::string(id), UTC(lease_until)});
  return res.rows_affected == 1;
}

bool ResetFailedDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, Time now) {
  if (!ValidID(id)) return false;
  // A NULL next_attempt_at makes the row due at once, without waiting for a retry time.
  ExecResult res = runner.Exec(
      ctx,
      "UPDATE generated_documents SET status = 'pending', attempts = 0, next_attempt_at = NULL, "
      "error_code = NULL, updated_at = ? WHERE marina_id = ? AND id = ? AND status = 'failed'",
      {UTC(now), scope.ID(), std::string(id)});
  return res.rows_affected == 1;
}

}  // namespace vorlo::store
