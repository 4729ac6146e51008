/*
 * Turns each operation on opening-balance imports into SQL limited to one marina, and reads the
 * rows back by column position. An undo takes several calls in one transaction: LockChargeImport
 * gives the current version, ChargesOfImport the charges to cancel, and MarkChargeImportUndone
 * closes the import if that version still holds. CustomerKeys serves the step before an import,
 * matching the values of a file's key column to customers.
 */
#include "store/charge_imports.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {

namespace {

// Limits how many values one IN list binds: 1200 distinct keys go out as 500, 500 and 200.
constexpr size_t kImportKeyChunk = 500;

// ScanChargeImport and InsertChargeImport rely on this order, so a new or moved column must change
// in all three places.
constexpr std::string_view kChargeImportColumns[] = {
    "id",           "marina_id",          "status",    "file_sha256", "format",
    "mapping",      "report",             "charge_count", "created_by_user_id",
    "undone_at",    "version",            "created_at", "updated_at"};

ChargeImport ScanChargeImport(const Row& r) {
  return {r.Text(0),  r.Text(1), r.Text(2),    r.Text(3),    r.Text(4),
          r.JsonAt(5), r.JsonAt(6), r.Int(7),  r.Text(8),    r.TimeAt(9),
          r.Int(10),  r.TimeAt(11), r.TimeAt(12)};
}

// The early return matters for blank input, where there is no first or last character to measure
// from. For "  ab " the bounds are 2 and 3, which gives a length of 2.
std::string TrimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\n\r\f\v");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\n\r\f\v");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

void InsertChargeImport(const Context& ctx, Runner& runner, const ChargeImport& i) {
  runner.Exec(ctx, Insert("charge_imports", kChargeImportColumns,
                          {i.id, i.marina_id, i.status, i.file_sha256, i.format, i.mapping,
                           i.report, i.charge_count, Value::OrNull(i.created_by_user_id),
                           Value::OrNull(i.undone_at), i.version, i.created_at, i.updated_at}));
}

ChargeImport LockChargeImport(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kChargeImportColumns, "charge_imports");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // Without PostgreSQL no row lock is requested, and the status and version conditions of
  // MarkChargeImportUndone decide between two undos.
  if (IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanChargeImport);
}

bool MarkChargeImportUndone(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            int64_t expected, std::string_view id, Time now) {
  if (!ValidID(id)) return false;
  // Check and change are one statement, so nothing can slip between them. An applied import at
  // version 1 becomes version 2; a repeat with either number matches no row and returns false.
  return runner
             .Exec(ctx,
                   "UPDATE charge_imports SET status = 'undone', undone_at = ?, updated_at = ?, "
                   "version = version + 1 WHERE marina_id = ? AND id = ? AND "
                   "status = 'applied' AND version = ?",
                   {now, now, scope.ID(), id, expected})
             .rows_affected == 1;
}

Page<ChargeImport> ListChargeImports(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, int64_t limit,
                                     std::string_view cursor) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  Statement s = Select(kChargeImportColumns, "charge_imports");
  s.Where("marina_id = ?", {scope.ID()});
  if (!after.empty()) s.Where("id < ?", {after});
  // One row more than the page is read: at a limit of 2, a third row tells PageOf that another
  // page follows.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanChargeImport), n,
                [](const ChargeImport& i) { return i.id; });
}

std::vector<Charge> ChargesOfImport(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view import_id) {
  if (!ValidID(import_id)) return {};
  Statement s = Select(kChargeColumns, "charges");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("origin_type = ?", {"opening_balance"});
  s.Where("origin_id = ?", {import_id});
  s.Add(" ORDER BY number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanCharge(r); });
}

std::map<std::string, std::vector<std::string>> CustomerKeys(
    const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view match_kind,
    const std::vector<std::string>& values) {
  std::map<std::string, std::vector<std::string>> out;
  // The key column comes from this fixed list, never from the caller's text.
  std::string_view key;
  if (match_kind == "fiscal_code") {
    key = "UPPER(fiscal_code)";
  } else if (match_kind == "vat_number") {
    key = "UPPER(vat_number)";
  } else if (match_kind == "customer_code") {
    key = "id";
  } else {
    return out;
  }
  bool by_id = match_kind == "customer_code";
  // The set does more than save work: a key repeated in two chunks would have its customers
  // appended twice.
  std::set<std::string> distinct;
  for (const std::string& v : values) {
    std::string n = TrimBlanks(v);
    if (by_id) {
      if (!ValidID(n)) continue;
    } else {
      // Raises only a to z, whatever the locale, and leaves other bytes alone. Ids skip this step
      // and are looked up as written.
      std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
      });
    }
    if (!n.empty()) distinct.insert(std::move(n));
  }
  std::vector<std::string> keys(distinct.begin(), distinct.end());
  for (size_t at = 0; at < keys.size(); at += kImportKeyChunk) {
    size_t end = std::min(keys.size(), at + kImportKeyChunk);
    std::vector<Value> chunk(keys.begin() + static_cast<std::ptrdiff_t>(at),
                             keys.begin() + static_cast<std::ptrdiff_t>(end));
    Statement s(fmt::format("SELECT id, {} FROM customers", key));
    s.Where("marina_id = ?", {scope.ID()});
    // Archived customers are not excluded and still match.
    s.Where("merged_into_id IS NULL AND anonymized_at IS NULL");
    s.Where(fmt::format("{} IN (?)", key), {Value::List(std::move(chunk))});
    s.Add(" ORDER BY id");
    // Customers sharing a key gather in one list. Each key sits in a single chunk, so the ORDER BY
    // keeps that list ascending.
    runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(1)].push_back(r.Text(0)); });
  }
  return out;
}

}  // namespace vorlo::store
