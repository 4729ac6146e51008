/*
 * Reads and writes rows of "documents", each statement limited to the marina of the scope or, for
 * the insert, to the one named in the record. One column list drives the insert and the full-row
 * reads, and ScanDocument decodes by position in that same order. Updates and deletes can be
 * guarded by a version: when no row is touched, a second read separates a missing document from a
 * stale one. Malformed ids are sorted out before a statement runs.
 */
#include "store/registry_documents.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The table's column order: the verification columns came later and stand last.
constexpr std::string_view kDocumentColumns[] = {
    "id",         "marina_id",  "owner_type",      "customer_id", "vessel_id",
    "type",       "number_enc", "issuer",          "issued_on",   "expires_on",
    "file_id",    "file_name",  "notes",           "retention_until", "version",
    "created_at", "updated_at", "verified_at",     "verified_by_user_id"};

// UpdateDocument binds its values in this order, so the two change together. Owner, retention date
// and verification mark are absent, which means an update leaves them as stored.
constexpr std::string_view kDocumentEditable[] = {
    "type", "number_enc", "issuer", "issued_on", "expires_on", "file_id", "file_name", "notes",
    "updated_at"};

// The owner column is one of two fixed names, never outside input.
std::vector<Document> DocumentsWhere(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, std::string_view column,
                                     std::string_view id) {
  // Stops before the query, as PostgreSQL would raise a type error when comparing a UUID column
  // with malformed text.
  if (!ValidID(id)) return {};
  Statement s = Select(kDocumentColumns, "documents");
  s.Where("marina_id = ?", {scope.ID()});
  // A column name cannot be a bound parameter, so it is joined into the text; the id stays bound.
  s.Where("\"" + std::string(column) + "\" = ?", {id});
  s.Add(" ORDER BY id DESC");
  return internal::QueryAll(ctx, runner, s, ScanDocument);
}

}  // namespace

const Columns kDocumentRecordColumns = kDocumentColumns;

// Each index is the position in kDocumentColumns, not in the struct: version is 14 and verified_at
// is 17, although Document declares them the other way round. A column added in the middle shifts
// every index after it, here and in InsertDocument's values.
Document ScanDocument(const Row& r) {
  Document d;
  d.id = r.Text(0);
  d.marina_id = r.Text(1);
  d.owner_type = r.Text(2);
  d.customer_id = r.Text(3);
  d.vessel_id = r.Text(4);
  d.type = r.Text(5);
  d.number_enc = r.Text(6);
  d.issuer = r.Text(7);
  d.issued_on = r.DateAt(8);
  d.expires_on = r.DateAt(9);
  d.file_id = r.Text(10);
  d.file_name = r.Text(11);
  d.notes = r.Text(12);
  d.retention_until = r.DateAt(13);
  d.version = r.Int(14);
  d.created_at = r.TimeAt(15);
  d.updated_at = r.TimeAt(16);
  d.verified_at = r.TimeAt(17);
  d.verified_by_user_id = r.Text(18);
  return d;
}

// The values follow kDocumentColumns one by one. OrNull turns an empty owner id, file id or
// verifier into NULL, so exactly the owner that is set is stored.
void InsertDocument(const Context& ctx, Runner& runner, const Document& d) {
  runner.Exec(ctx, Insert("documents", kDocumentColumns,
                          {d.id, d.marina_id, d.owner_type, Value::OrNull(d.customer_id),
                           Value::OrNull(d.vessel_id), d.type, Value::OrNull(d.number_enc),
                           Value::OrNull(d.issuer), d.issued_on, d.expires_on,
                           Value::OrNull(d.file_id), Value::OrNull(d.file_name), d.notes,
                           d.retention_until, d.version, d.created_at, d.updated_at,
                           Value::OrNull(d.verified_at), Value::OrNull(d.verified_by_user_id)}));
}

Document GetDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kDocumentColumns, "documents");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanDocument);
}

// Optimistic locking: the version test and the increment happen in one statement, so of two
// writers holding the same version only one can match the row.
void UpdateDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected_version, Document& d) {
  if (!ValidID(d.id)) throw Error(kErrNotFound);
  // With 0 given and a record read at version 3, the statement tests for 3 and the record leaves
  // with 4.
  if (expected_version <= 0) expected_version = d.version;
  Statement s = Update("documents", kDocumentEditable,
                       {d.type, Value::OrNull(d.number_enc), Value::OrNull(d.issuer),
                        d.issued_on, d.expires_on, Value::OrNull(d.file_id),
                        Value::OrNull(d.file_name), d.notes, d.updated_at});
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {d.id});
  s.Where("version = ?", {expected_version});
  // No row matched, either because the document is absent or because its version differs.
  // GetDocument throws kErrNotFound in the first case, so getting past it means the version was
  // stale.
  if (runner.Exec(ctx, s).rows_affected == 0) {
    GetDocument(ctx, runner, scope, d.id);
    throw Error(kErrVersionMismatch);
  }
  // The row was at expected_version when it matched, so the new number is known without reading it
  // back. On a throw the record keeps its old version.
  d.version = expected_version + 1;
}

void DeleteDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected_version, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Delete("documents");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // Without this condition the delete takes whatever version is there, and a miss then ends in
  // GetDocument's kErrNotFound.
  if (expected_version > 0) s.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, s).rows_affected == 0) {
    GetDocument(ctx, runner, scope, id);
    throw Error(kErrVersionMismatch);
  }
}

// Pages by key instead of offset: the cursor holds the last id seen and the next page continues
// below it, so rows inserted or deleted between calls do not shift the pages.
Page<Document> ListDocuments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const DocumentFilter& filter, int64_t limit,
                             std::string_view cursor) {
  int n = ClampLimit(limit);
  // Decoded before the filter checks, so a bad cursor is reported even when a malformed filter id
  // would give an empty page.
  std::string after = DecodeCursor(cursor);
  if (!filter.customer_id.empty() && !ValidID(filter.customer_id)) return {};
  if (!filter.vessel_id.empty() && !ValidID(filter.vessel_id)) return {};
  Statement s = Select(kDocumentColumns, "documents");
  // On SQLite the unary plus keeps this term from being served by an index, which leaves the
  // planner to choose one for the other conditions or the id order. The result is the same.
  s.Where(IsPostgres(runner) ? "marina_id = ?" : "+marina_id = ?", {scope.ID()});
  if (!filter.customer_id.empty()) s.Where("customer_id = ?", {filter.customer_id});
  if (!filter.vessel_id.empty()) s.Where("vessel_id = ?", {filter.vessel_id});
  if (!filter.type.empty()) s.Where("type = ?", {filter.type});
  // Documents without an expiry date never match, whatever the bound; the bound day itself does.
  if (!filter.expires_before.IsZero()) {
    s.Where("expires_on IS NOT NULL AND expires_on <= ?", {filter.expires_before});
  }
  if (!after.empty()) s.Where("id < ?", {after});
  // Asks for one row more than the page holds: for a page of 50 it reads up to 51, and the extra
  // row tells PageOf that more follow.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanDocument), n, &Document::id);
}

std::vector<Document> DocumentsOfCustomer(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          std::string_view customer_id) {
  return DocumentsWhere(ctx, runner, scope, "customer_id", customer_id);
}

std::vector<Document> DocumentsOfVessel(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view vessel_id) {
  return DocumentsWhere(ctx, runner, scope, "vessel_id", vessel_id);
}

std::map<std::string, std::string> DocumentTypesByIDs(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& ids) {
  std::map<std::string, std::string> out;
  // Malformed ids are dropped here; when none are left, no statement runs.
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return out;
  // The first callback builds the query for a list of ids, the second adds each row to the shared
  // map.
  internal::QueryEachByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s("SELECT id, type FROM documents");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        return s;
      },
      [&](const Row& r) { out[r.Text(0)] = r.Text(1); });
  return out;
}

void SetDocumentVerified(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         bool verified, std::string_view id, std::string_view user_id,
                         Time now) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  // One normalised time serves both updated_at and verified_at, so the two are equal after
  // marking.
  Time t = UTC(now);
  Statement s("UPDATE documents SET version = version + 1, updated_at = ?", {t});
  if (verified) {
    // The placeholders are added after the one for updated_at, matching their order in the text. A
    // user id that is not a UUID becomes NULL, and the mark is still set.
    s.Add(", verified_at = ?, verified_by_user_id = ?",
          {t, ValidID(user_id) ? Value(user_id) : Value()});
  } else {
    s.Add(", verified_at = NULL, verified_by_user_id = NULL");
  }
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  ExpectOne(runner.Exec(ctx, s));
}

}  // namespace vorlo::store
