/*
 * Stores thousandths tables and their entries per berth, and finds berths by code or by id. A
 * table row changes under a version: the caller reads or locks it, then updates or deletes it with
 * the version it saw. Entries carry no version and are replaced as a whole set. Reads for many ids
 * drop malformed ones first and return maps, where a missing key means that nothing was found.
 * Writes that a trigger refuses on a frozen table come back as store errors through
 * MapRightsImmutable.
 */
#include "store/millesimal.h"

#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/management_fees.h"
#include "store/map_rows.h"
#include "store/rights_sql.h"

namespace vorlo::store {
namespace {

// The order here is a contract: InsertMillesimalTable lists its values in it and
// ScanMillesimalTable reads by position, so a new column must be added in all three places.
constexpr std::string_view kMillesimalTableColumns[] = {
    "id",          "marina_id", "name",    "code",       "status",
    "activated_at", "archived_at", "version", "created_at", "updated_at"};
// The columns an update may change, in the order of the values in UpdateMillesimalTable. Code is
// not among them, so a table keeps the code it was inserted with.
constexpr std::string_view kMillesimalTableWritten[] = {"name", "status", "activated_at",
                                                        "archived_at", "updated_at"};
constexpr std::string_view kMillesimalEntryColumns[] = {
    "id", "marina_id", "table_id", "berth_id", "millis", "created_at", "updated_at"};

// Fills the struct by position, so the order of its members must match the columns too. Two
// swapped text columns would still compile.
MillesimalTable ScanMillesimalTable(const Row& r) {
  return {r.Text(0),   r.Text(1),   r.Text(2), r.Text(3),   r.Text(4),
          r.TimeAt(5), r.TimeAt(6), r.Int(7),  r.TimeAt(8), r.TimeAt(9)};
}

MillesimalEntry ScanMillesimalEntry(const Row& r) {
  return {r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Int(4), r.TimeAt(5), r.TimeAt(6)};
}

}  // namespace

// The scope decides the marina, whatever the caller had put in marina_id. Id, version and times
// are stored as given and must be set beforehand.
void InsertMillesimalTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           MillesimalTable& table) {
  table.marina_id = scope.ID();
  internal::InsertUnique(
      ctx, runner,
      Insert("millesimal_tables", kMillesimalTableColumns,
             {table.id, table.marina_id, table.name, table.code, table.status,
              Value::OrNull(table.activated_at), Value::OrNull(table.archived_at),
              table.version, table.created_at, table.updated_at}));
}

MillesimalTable GetMillesimalTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id) {
  // A malformed id gets the same answer as an absent row, without a query.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kMillesimalTableColumns, "millesimal_tables");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanMillesimalTable);
}

MillesimalTable LockMillesimalTable(const Context& ctx, Runner& runner,
                                    const MarinaScope& scope, std::string_view id) {
  // Lock first, read second: the values returned are then those of the locked row. Reading first
  // would leave a gap in which another transaction could change it. The lock lasts only as long as
  // the caller's transaction.
  internal::LockRow(ctx, runner, "millesimal_tables", id, scope);
  return GetMillesimalTable(ctx, runner, scope, id);
}

void UpdateMillesimalTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           MillesimalTable& table, int64_t expected) {
  internal::VersionedUpdate(ctx, runner, scope, expected, "millesimal_tables", table.id,
                            kMillesimalTableWritten,
                            {table.name, table.status, Value::OrNull(table.activated_at),
                             Value::OrNull(table.archived_at), table.updated_at});
  // Reached only when the update succeeded, so after a version error the caller's table still
  // holds its old version. From expected 1 it becomes 2, ready for a next update.
  table.version = expected + 1;
}

void DeleteMillesimalTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  // This test comes before the version test, so a table in use gives kErrConflict even when the
  // expected version is stale.
  auto used = runner.QueryRow(
      ctx, "SELECT COUNT(*) FROM common_charge_items WHERE marina_id = ? AND table_id = ?",
      {scope.ID(), id});
  if (used && used->Int(0) > 0) throw Error(kErrConflict);
  int64_t deleted = 0;
  try {
    deleted = runner
                  .Exec(ctx,
                        "DELETE FROM millesimal_tables WHERE marina_id = ? AND id = ? AND "
                        "version = ?",
                        {scope.ID(), id, expected})
                  .rows_affected;
  } catch (const Error& e) {
    throw MapRightsImmutable(e);
  }
  // No row deleted has two causes. The read below throws kErrNotFound when the table is gone; if
  // it returns, the table exists with another version, and the mismatch is reported.
  if (deleted > 0) return;
  GetMillesimalTable(ctx, runner, scope, id);
  throw Error(kErrVersionMismatch);
}

std::vector<MillesimalTable> ListMillesimalTables(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope) {
  Statement s = Select(kMillesimalTableColumns, "millesimal_tables");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY code");
  return internal::QueryAll(ctx, runner, s, ScanMillesimalTable);
}

std::map<std::string, MillesimalTableStats> MillesimalStats(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& table_ids) {
  std::map<std::string, MillesimalTableStats> out;
  std::vector<std::string> valid = ValidIDs(table_ids);
  // An empty list ends here, since there is nothing to ask for and IN needs at least one value.
  if (valid.empty()) return out;
  // Grouping yields a row only for tables that have entries. Shares of 0, 400 and 600 give count 3
  // and sum 1000; a table without entries is simply absent, and the caller must read that as zero.
  runner.QueryEach(ctx,
                   Statement("SELECT table_id, count(*) AS n, coalesce(sum(millis), 0) AS "
                             "sum_millis FROM millesimal_entries WHERE marina_id = ? AND "
                             "table_id IN (?) GROUP BY table_id",
                             {scope.ID(), internal::IDList(valid)}),
                   [&](const Row& r) {
                     MillesimalTableStats st{r.Text(0), r.Int(1), internal::SumAt(r, 2)};
                     out[st.table_id] = st;
                   });
  return out;
}

// Deletes the old set, then inserts the new one. Both steps need one transaction: if the insert
// fails, only a rollback brings the old entries back. The shares are not added up here;
// MillesimalStats gives their sum.
void ReplaceMillesimalEntries(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view table_id, std::vector<MillesimalEntry> entries) {
  if (!ValidID(table_id)) throw Error(kErrNotFound);
  try {
    // The old rows must go first, or a berth present in both sets would clash with its own earlier
    // entry. On a frozen table the guard refuses this step as soon as there are entries to delete.
    runner.Exec(ctx, "DELETE FROM millesimal_entries WHERE marina_id = ? AND table_id = ?",
                {scope.ID(), table_id});
  } catch (const Error& e) {
    throw MapRightsImmutable(e);
  }
  std::vector<std::vector<Value>> values;
  values.reserve(entries.size());
  // Marina and table come from the arguments, so callers may leave both empty. Each entry needs
  // its own id and times.
  for (MillesimalEntry& e : entries) {
    e.marina_id = scope.ID();
    e.table_id = std::string(table_id);
    values.push_back({e.id, e.marina_id, e.table_id, e.berth_id, e.millis, e.created_at,
                      e.updated_at});
  }
  // A unique violation means a berth listed twice. Other errors go through MapRightsImmutable,
  // which matters for a frozen table without entries: the delete above finds nothing, and the
  // guard speaks only here.
  internal::InsertChunked(ctx, runner, "millesimal_entries", kMillesimalEntryColumns, values,
                          [](const Error& e) {
                            return IsUniqueViolation(e) ? Error(kErrConflict)
                                                        : MapRightsImmutable(e);
                          });
}

std::map<std::string, std::vector<MillesimalEntry>> EntriesOfTables(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& table_ids) {
  std::map<std::string, std::vector<MillesimalEntry>> out;
  std::vector<std::string> valid = ValidIDs(table_ids);
  if (valid.empty()) return out;
  Statement s = Select(kMillesimalEntryColumns, "millesimal_entries");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("table_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY table_id, berth_id");
  runner.QueryEach(ctx, s, [&](const Row& r) {
    MillesimalEntry e = ScanMillesimalEntry(r);
    // Moving is fine although the key is read from the same entry: std::move is only a cast, and
    // the key is looked up before push_back takes the contents.
    out[e.table_id].push_back(std::move(e));
  });
  return out;
}

std::map<std::string, Berth> RightsBerthCodes(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              std::set<std::string>* shared) {
  using Family = internal::ElementFamily<Berth>;
  std::map<std::string, Berth> out;
  Statement s = Select(Family::kColumns, "berths");
  s.Where("marina_id = ?", {scope.ID()});
  runner.QueryEach(ctx, s, [&](const Row& r) {
    Berth b = Family::Scan(r);
    std::string code = b.code;
    // Must run before the insertion below, or every code would count as shared. The set is only
    // added to, never cleared, so a caller should pass an empty one.
    if (shared != nullptr && out.count(code) > 0) shared->insert(code);
    // The later row replaces the earlier one. The query has no ORDER BY, so which of two berths
    // sharing a code remains is not defined.
    out.insert_or_assign(std::move(code), std::move(b));
  });
  return out;
}

std::map<std::string, Berth> RightsBerthsByIDs(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& berth_ids) {
  using Family = internal::ElementFamily<Berth>;
  std::map<std::string, Berth> out;
  std::vector<std::string> valid = ValidIDs(berth_ids);
  if (valid.empty()) return out;
  // The statement is built in a callback from the list it receives, so the marina filter is part
  // of whatever the helper runs. Ids of other marinas are left out without an error; a caller that
  // needs them all must compare the result with its request.
  internal::QueryEachByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(Family::kColumns, "berths");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        return s;
      },
      [&](const Row& r) {
        Berth b = Family::Scan(r);
        std::string id = b.id;
        // The id is copied out first because the berth is moved in the same call.
        out.emplace(std::move(id), std::move(b));
      });
  return out;
}

}  // namespace vorlo::store
