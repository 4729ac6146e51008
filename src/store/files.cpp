/*
 * Inserts, reads and retires rows of stored_files, with one column list shared by the insert and
 * the selects. Reads filter on the marina and on deleted_at being NULL, so a retired row stays in
 * the table but can't be fetched. Retiring reads the live row first to learn its storage key, then
 * marks it under the same conditions.
 */
#include "store/files.h"

#include "store/identity_sql.h"
#include "store/db/errors.h"

namespace vorlo::store {
namespace {

// The order is a contract: ScanFile reads by position and InsertStoredFile lists its values the
// same way. A name added in the middle shifts the indexes after it; storage_key, for example, is
// 7.
constexpr std::string_view kFileColumns[] = {
    "id",          "marina_id", "purpose",  "map_id",   "content_type",
    "size_bytes",  "sha256",    "storage_key", "width_px", "height_px",
    "created_by_user_id", "deleted_at", "created_at", "updated_at"};

StoredFile ScanFile(const Row& row) {
  StoredFile f;
  f.id = row.Text(0);
  f.marina_id = row.Text(1);
  f.purpose = row.Text(2);
  f.map_id = row.Text(3);
  f.content_type = row.Text(4);
  f.size_bytes = row.Int(5);
  f.sha256 = row.Text(6);
  f.storage_key = row.Text(7);
  f.width_px = row.Int(8);
  f.height_px = row.Int(9);
  f.created_by_user_id = row.Text(10);
  f.deleted_at = row.TimeAt(11);
  f.created_at = row.TimeAt(12);
  f.updated_at = row.TimeAt(13);
  return f;
}

// Turns the record's 0 for "no size" into NULL: 800 is stored as 800, 0 as NULL.
Value IntOrNull(int64_t v) { return v == 0 ? Value() : Value(v); }

}  // namespace

void InsertStoredFile(const Context& ctx, Runner& runner, const StoredFile& f) {
  try {
    runner.Exec(ctx, Insert("stored_files", kFileColumns,
                            {f.id, f.marina_id, f.purpose, Value::OrNull(f.map_id),
                             f.content_type, f.size_bytes, f.sha256, f.storage_key,
                             IntOrNull(f.width_px), IntOrNull(f.height_px),
                             Value::OrNull(f.created_by_user_id), Value::OrNull(f.deleted_at),
                             f.created_at, f.updated_at}));
  } catch (const Error& e) {
    // A broken unique key becomes the store's own conflict error; other database errors pass
    // through unchanged.
    if (IsUniqueViolation(e)) throw Error(kErrConflict);
    throw;
  }
}

StoredFile GetStoredFile(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kFileColumns, "stored_files");
  s.Where("marina_id = ?", {scope.ID()})
      .Where("id = ?", {std::string(id)})
      .Where("deleted_at IS NULL");
  std::optional<Row> row = runner.QueryRow(ctx, s);
  if (!row) throw Error(kErrNotFound);
  return ScanFile(*row);
}

std::string SoftDeleteStoredFile(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view id, Time now) {
  StoredFile f = GetStoredFile(ctx, runner, scope, id);
  // The live condition is repeated because another caller may retire the file after the read
  // above; the update then changes no row, which ExpectOne checks.
  ExpectOne(runner.Exec(ctx,
                        "UPDATE stored_files SET deleted_at = ?, updated_at = ? "
                        "WHERE marina_id = ? AND id = ? AND deleted_at IS NULL",
                        {now, now, scope.ID(), f.id}));
  return f.storage_key;
}

std::vector<StoredFile> StoredFilesByIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(kFileColumns, "stored_files");
        // The marina condition belongs in this callback, since ids from the caller may name files
        // of other marinas.
        s.Where("marina_id = ?", {scope.ID()}).Where("id IN (?)", {list}).Where(
            "deleted_at IS NULL");
        return s;
      },
      ScanFile);
}

}  // namespace vorlo::store
