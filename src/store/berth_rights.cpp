/*
 * Builds and runs the SQL for berth rights and for the holders, vessels and allocations attached
 * to them. A read starts from a statement bound to the scope's marina, gains its conditions and
 * order, and has its rows turned into structs by column position, so column lists and scan
 * functions must change together. A change usually runs as lock, edit, then update with the
 * version that was read, so that a concurrent edit shows up as a mismatch. The replace functions
 * delete before they insert and rely on the caller's transaction to undo the delete when the
 * insert fails. The internal helpers take the table as an argument, so they are not tied to
 * rights.
 */
#include "store/berth_rights.h"

#include <charconv>

#include <fmt/format.h>

#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/rights_sql.h"

namespace vorlo::store {

namespace internal {

// Doubles as an existence check: a missing row and a row of another marina both give kErrNotFound.
// The table name is formatted into the SQL because an identifier cannot be a bound parameter, so
// it must come from code and not from input.
void LockRow(const Context& ctx, Runner& runner, std::string_view table, std::string_view id,
             const MarinaScope& scope) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  std::string sql = fmt::format("SELECT id FROM {} WHERE marina_id = ? AND id = ?", table);
  // The row lock is requested on PostgreSQL alone; on another database the statement is a plain
  // read that still checks existence.
  if (IsPostgres(runner)) sql += " FOR UPDATE";
  if (!runner.QueryRow(ctx, sql, {scope.ID(), id})) throw Error(kErrNotFound);
}

// Optimistic update: the row changes only while its version equals expected, and the same
// statement raises the version. With expected 2 and a stored version of 3, no row matches and the
// follow-up count finds one row, hence kErrVersionMismatch; with no such row in the marina the
// count is 0, hence kErrNotFound.
void VersionedUpdate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     int64_t expected, std::string_view table, std::string_view id,
                     Columns columns, std::vector<Value> values) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Update(table, columns, std::move(values));
  // Appended to the SET list, so it must come before the first Where. The increment happens in the
  // database, so columns must not name version as well.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  s.Where("version = ?", {expected});
  int64_t changed = 0;
  try {
    changed = runner.Exec(ctx, s).rows_affected;
  } catch (const Error& e) {
    // Unique violations become kErrConflict here; other database errors pass on unchanged.
    if (IsUniqueViolation(e)) throw Error(kErrConflict);
    throw;
  }
  if (changed > 0) return;
  // Zero changed rows does not tell a stale version from an absent row, so the row is looked up
  // again without the version condition.
  auto row = runner.QueryRow(
      ctx, fmt::format("SELECT COUNT(*) FROM {} WHERE marina_id = ? AND id = ?", table),
      {scope.ID(), id});
  if (row && row->Int(0) > 0) throw Error(kErrVersionMismatch);
  throw Error(kErrNotFound);
}

// Splits the rows over several statements, since databases limit the bound parameters of one
// statement. Without rows nothing is sent. When a later chunk fails, the earlier ones have already
// been executed, so the caller needs a transaction to make the whole insert atomic.
void InsertChunked(const Context& ctx, Runner& runner, std::string_view table, Columns columns,
                   const std::vector<std::vector<Value>>& rows,
                   const std::function<Error(const Error&)>& map) {
  for (size_t at = 0; at < rows.size(); at += kRightsChunk) {
    // The last chunk takes what is left, which may be fewer than kRightsChunk rows.
    size_t end = std::min(rows.size(), at + kRightsChunk);
    std::vector<std::vector<Value>> chunk(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                          rows.begin() + static_cast<std::ptrdiff_t>(end));
    try {
      runner.Exec(ctx, InsertRows(table, columns, chunk));
    } catch (const Error& e) {
      // map is optional; when set, the error it returns replaces the database's own.
      if (map) throw map(e);
      throw;
    }
  }
}

// Reads a SUM result whichever way the database delivers it. NULL, which SQL gives for a sum over
// no rows, counts as 0.
int64_t SumAt(const Row& row, size_t i) {
  const Cell& c = row.cell(i);
  switch (c.type) {
    case Cell::Type::kNull:
      return 0;
    case Cell::Type::kInt:
      return c.int_value;
    case Cell::Type::kText: {
      // PostgreSQL sums BIGINT columns as numeric, which may exceed 64 bits.
      int64_t v = 0;
      auto [end, ec] = std::from_chars(c.text.data(), c.text.data() + c.text.size(), v);
      // The whole text must be consumed: "120" gives 120, while "120.5" stops at the point and
      // "9223372036854775808" overflows, and both end in the exception below instead of a
      // truncated sum.
      if (ec == std::errc() && end == c.text.data() + c.text.size()) return v;
      break;
    }
    default:
      break;
  }
  throw Error(fmt::format("store: sum out of range: column {}", i));
}

}  // namespace internal

namespace {

// The order is a contract: InsertBerthRight lists its values in it and ScanRight reads by index in
// it. A column added in the middle shifts every later index.
constexpr std::string_view kRightColumns[] = {
    "id",         "marina_id",          "berth_id", "kind",       "from_on",
    "to_on",      "title",              "status",   "end_reason", "created_by_user_id",
    "version",    "created_at",         "updated_at"};
// The columns an update may change, in the order of the values in UpdateBerthRight. Version is
// absent because VersionedUpdate raises it itself; marina, berth, kind and from_on stay as
// inserted.
constexpr std::string_view kRightWritten[] = {"to_on", "title", "status", "end_reason",
                                              "updated_at"};
constexpr std::string_view kHolderColumns[] = {"id",           "marina_id",  "right_id",
                                               "customer_id",  "share_millis", "created_at",
                                               "updated_at"};
constexpr std::string_view kRightVesselColumns[] = {
    "id", "marina_id", "right_id", "vessel_id", "is_primary", "fit", "fit_override",
    "created_at", "updated_at"};

BerthRight ScanRight(const Row& r) {
  BerthRight b;
  b.id = r.Text(0);
  b.marina_id = r.Text(1);
  b.berth_id = r.Text(2);
  b.kind = r.Text(3);
  b.from_on = r.DateAt(4);
  b.to_on = r.DateAt(5);
  b.title = r.JsonAt(6);
  b.status = r.Text(7);
  b.end_reason = r.Text(8);
  b.created_by_user_id = r.Text(9);
  b.version = r.Int(10);
  b.created_at = r.TimeAt(11);
  b.updated_at = r.TimeAt(12);
  return b;
}

// Aggregate initialisation ties the column order to the field order of the struct. Swapping two
// text columns would still compile and silently exchange their values.
BerthRightHolder ScanHolder(const Row& r) {
  return {r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Int(4), r.TimeAt(5), r.TimeAt(6)};
}

BerthRightVessel ScanRightVessel(const Row& r) {
  return {r.Text(0),   r.Text(1),   r.Text(2),   r.Text(3),  r.Bool(4),
          r.JsonAt(5), r.JsonAt(6), r.TimeAt(7), r.TimeAt(8)};
}

// The common start of the right queries. Adding the marina condition here keeps a caller from
// forgetting it; further Where calls narrow the result.
Statement SelectRights(const MarinaScope& scope) {
  Statement s = Select(kRightColumns, "berth_rights");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

}  // namespace

void InsertBerthRight(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      BerthRight& r) {
  // Overwrites whatever marina the caller set, so a right cannot be inserted outside the scope,
  // and the caller's struct then matches the stored row.
  r.marina_id = scope.ID();
  runner.Exec(ctx, Insert("berth_rights", kRightColumns,
                          {r.id, r.marina_id, r.berth_id, r.kind, r.from_on, r.to_on, r.title,
                           r.status, r.end_reason, Value::OrNull(r.created_by_user_id), r.version,
                           r.created_at, r.updated_at}));
}

BerthRight GetBerthRight(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectRights(scope);
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanRight);
}

BerthRight LockBerthRight(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view id) {
  // Locking comes before reading: the lock may wait for another transaction, and a row read before
  // that wait could already be out of date.
  internal::LockRow(ctx, runner, "berth_rights", id, scope);
  return GetBerthRight(ctx, runner, scope, id);
}

void UpdateBerthRight(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      BerthRight& r, int64_t expected) {
  internal::VersionedUpdate(ctx, runner, scope, expected, "berth_rights", r.id, kRightWritten,
                            {r.to_on, r.title, r.status, r.end_reason, r.updated_at});
  // Reached only if the update succeeded. After an exception r keeps its old version; after
  // success it can serve as the base for the next update.
  r.version = expected + 1;
}

Page<BerthRight> ListBerthRights(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const RightFilter& filter, int64_t limit,
                                 std::string_view cursor) {
  // Decoded before the filter is looked at, so a bad cursor is an error even when the filter could
  // match nothing.
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  // An id that cannot exist matches nothing (and PostgreSQL would refuse it as a UUID).
  for (const std::string* id : {&filter.berth_id, &filter.customer_id}) {
    if (!id->empty() && !ValidID(*id)) return {};
  }
  Statement s = SelectRights(scope);
  if (!filter.berth_id.empty()) s.Where("berth_id = ?", {filter.berth_id});
  if (!filter.status.empty()) s.Where("status = ?", {filter.status});
  if (!filter.active_on.IsZero()) {
    // Combined with the status filter, not replacing it: asking for status "ended" together with
    // active_on matches no right.
    s.Where("status = 'active' AND from_on <= ? AND to_on >= ?",
            {filter.active_on, filter.active_on});
  }
  if (!filter.customer_id.empty()) {
    // A subquery instead of a join keeps one row per right, which the page size and the id cursor
    // depend on. It repeats the marina condition for the holders table.
    s.Where("id IN (SELECT right_id FROM berth_right_holders WHERE marina_id = ? AND "
            "customer_id = ?)",
            {scope.ID(), filter.customer_id});
  }
  if (!after.empty()) s.Where("id > ?", {after});
  // One row beyond the page shows whether another page follows: with n = 2 and three matching
  // rights, three rows are fetched, two are returned and a cursor is set. The strict "id > ?"
  // above then resumes after the last returned id.
  s.Add(" ORDER BY id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanRight), n,
                [](const BerthRight& r) { return r.id; });
}

std::vector<BerthRight> RightsOfBerth(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view berth_id) {
  if (!ValidID(berth_id)) return {};
  Statement s = SelectRights(scope);
  s.Where("berth_id = ?", {berth_id});
  s.Add(" ORDER BY from_on, id");
  return internal::QueryAll(ctx, runner, s, ScanRight);
}

std::vector<BerthRight> RightsActiveOn(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, calendar::Date day,
                                       const std::optional<std::vector<std::string>>& berth_ids) {
  std::vector<std::string> berths;
  // No list means every berth, while a list whose ids are all malformed means no berth. Falling
  // through in the second case would send an empty IN list.
  if (berth_ids) {
    berths = ValidIDs(*berth_ids);
    if (berths.empty()) return {};
  }
  Statement s = SelectRights(scope);
  // Status is wider than in the active_on filter of ListBerthRights: a transferred or ended right
  // still counts for the days its span covers.
  s.Where("status IN ('active','transferred','ended') AND from_on <= ? AND to_on >= ?",
          {day, day});
  if (berth_ids) s.Where("berth_id IN (?)", {internal::IDList(berths)});
  s.Add(" ORDER BY berth_id, from_on");
  return internal::QueryAll(ctx, runner, s, ScanRight);
}

std::vector<BerthRight> RightsInYear(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, int year) {
  Statement s = SelectRights(scope);
  // Two spans overlap when each starts no later than the other ends. A right from 2024-07-01 to
  // 2025-01-01 therefore belongs to both 2024 and 2025.
  s.Where("status <> 'cancelled' AND from_on <= ? AND to_on >= ?",
          {calendar::Date::FromCivil(year, 12, 31), calendar::Date::FromCivil(year, 1, 1)});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanRight);
}

int64_t CountBerthRights(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  auto row = runner.QueryRow(ctx, "SELECT COUNT(*) FROM berth_rights WHERE marina_id = ?",
                             {scope.ID()});
  return row ? row->Int(0) : 0;
}

// Holders are taken by value, so stamping the marina and right on them leaves the caller's list
// untouched; callers may leave both fields empty.
void ReplaceRightHolders(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view right_id, std::vector<BerthRightHolder> holders) {
  if (!ValidID(right_id)) throw Error(kErrNotFound);
  // Deleting first lets the new list name the same customers again without colliding with the old
  // rows.
  runner.Exec(ctx, "DELETE FROM berth_right_holders WHERE marina_id = ? AND right_id = ?",
              {scope.ID(), right_id});
  if (holders.empty()) return;
  std::vector<std::vector<Value>> rows;
  for (BerthRightHolder& h : holders) {
    h.marina_id = scope.ID();
    h.right_id = std::string(right_id);
    rows.push_back({h.id, h.marina_id, h.right_id, h.customer_id, h.share_millis, h.created_at,
                    h.updated_at});
  }
  runner.Exec(ctx, internal::InsertRows("berth_right_holders", kHolderColumns, rows));
}

std::vector<BerthRightHolder> HoldersOfRights(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              const std::vector<std::string>& right_ids) {
  // Malformed ids are dropped and the remaining ones still queried, unlike the single-id
  // functions, which throw.
  std::vector<std::string> valid = ValidIDs(right_ids);
  if (valid.empty()) return {};
  Statement s = Select(kHolderColumns, "berth_right_holders");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("right_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY right_id, share_millis DESC, id");
  return internal::QueryAll(ctx, runner, s, ScanHolder);
}

void ReplaceRightVessels(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view right_id, std::vector<BerthRightVessel> vessels) {
  if (!ValidID(right_id)) throw Error(kErrNotFound);
  runner.Exec(ctx, "DELETE FROM berth_right_vessels WHERE marina_id = ? AND right_id = ?",
              {scope.ID(), right_id});
  if (vessels.empty()) return;
  std::vector<std::vector<Value>> rows;
  for (BerthRightVessel& v : vessels) {
    v.marina_id = scope.ID();
    v.right_id = std::string(right_id);
    rows.push_back({v.id, v.marina_id, v.right_id, v.vessel_id, v.is_primary, v.fit,
                    v.fit_override, v.created_at, v.updated_at});
  }
  // Goes through InsertUnique, where the holders use a plain Exec: a duplicate vessel or second
  // primary reaches the caller as kErrConflict, not as the raw database error.
  internal::InsertUnique(ctx, runner,
                         internal::InsertRows("berth_right_vessels", kRightVesselColumns, rows));
}

std::vector<BerthRightVessel> VesselsOfRights(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              const std::vector<std::string>& right_ids) {
  std::vector<std::string> valid = ValidIDs(right_ids);
  if (valid.empty()) return {};
  Statement s = Select(kRightVesselColumns, "berth_right_vessels");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("right_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY right_id, is_primary DESC, id");
  return internal::QueryAll(ctx, runner, s, ScanRightVessel);
}

void LinkRightAllocation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view right_id, std::string_view allocation_id, Time at) {
  runner.Exec(ctx,
              "INSERT INTO berth_right_allocations (allocation_id, marina_id, right_id, "
              "created_at) VALUES (?, ?, ?, ?)",
              {allocation_id, scope.ID(), right_id, at});
}

std::map<std::string, std::vector<Allocation>> AllocationsOfRights(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& right_ids, bool active_only) {
  std::map<std::string, std::vector<Allocation>> out;
  std::vector<std::string> valid = ValidIDs(right_ids);
  if (valid.empty()) return out;
  Statement s(fmt::format("SELECT {}, l.right_id FROM allocations AS a JOIN "
                          "berth_right_allocations AS l ON l.allocation_id = a.id",
                          ColumnList(kAllocationColumns, "a")));
  s.Where("l.marina_id = ?", {scope.ID()});
  s.Where("l.right_id IN (?)", {internal::IDList(valid)});
  if (active_only) s.Where("a.status = 'active'");
  s.Add(" ORDER BY a.first_night, a.id");
  // l.right_id is selected after the allocation columns, so its index equals their number and
  // ScanAllocation can read its own columns from index 0.
  size_t right_at = kAllocationColumns.size();
  runner.QueryEach(ctx, s, [&](const Row& r) {
    // Rows arrive sorted by first night across all rights; appending keeps that order within each
    // right's list.
    out[r.Text(right_at)].push_back(ScanAllocation(r));
  });
  return out;
}

// Works in two steps: find the ids of unmerged customers matching a code, then load those
// customers and index them. A customer found by VAT number is also entered under its fiscal code,
// so the result can hold keys that were not asked for.
std::map<std::string, Customer> CustomersByTaxIDs(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& codes) {
  std::map<std::string, Customer> out;
  if (codes.empty()) return out;
  std::vector<Value> list(codes.begin(), codes.end());
  Value in = Value::List(list);
  std::vector<std::string> ids;
  runner.QueryEach(ctx,
                   Statement("SELECT id FROM customers WHERE marina_id = ? AND merged_into_id IS "
                             "NULL AND (UPPER(fiscal_code) IN (?) OR UPPER(vat_number) IN (?)) "
                             "ORDER BY id",
                             {scope.ID(), in, in}),
                   [&](const Row& r) { ids.push_back(r.Text(0)); });
  if (ids.empty()) return out;
  // Upper-cases ASCII letters so that the keys match the caller's codes: a stored "it01234567890"
  // is found under "IT01234567890".
  auto upper = [](std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
  };
  // CustomersByIDs answers in id order, so the first customer to claim a code keeps it.
  for (const Customer& c : CustomersByIDs(ctx, runner, scope, ids)) {
    for (const std::string* code : {&c.fiscal_code, &c.vat_number}) {
      if (!code->empty()) out.try_emplace(upper(*code), c);
    }
  }
  return out;
}

// Adds up one count per table, so one mandate and two instalments give 3. A malformed id gives 0
// without a query, as no row can name it.
int64_t RightDependents(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view right_id) {
  if (!ValidID(right_id)) return 0;
  int64_t total = 0;
  for (std::string_view table : {"management_mandates", "right_transfers", "management_fee_lines",
                                 "holder_installments", "common_charge_allocations", "charges"}) {
    auto row = runner.QueryRow(
        ctx, fmt::format("SELECT COUNT(*) FROM {} WHERE marina_id = ? AND right_id = ?", table),
        {scope.ID(), right_id});
    total += row ? row->Int(0) : 0;
  }
  return total;
}

void DeleteBerthRight(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  // Only the right itself is named; its holders, vessels and links go by the schema's cascades.
  // ExpectOne turns a delete that hit no row into an error.
  ExpectOne(runner.Exec(ctx, "DELETE FROM berth_rights WHERE marina_id = ? AND id = ?",
                        {scope.ID(), id}));
}

}  // namespace vorlo::store
