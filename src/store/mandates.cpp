/*
 * Stores management mandates and the revenue rows kept for them, one row per mandate and
 * allocation. Mandate reads start from SelectMandates, which binds the scope's marina before a
 * function adds its own conditions, and mandate and revenue rows are decoded by column position in
 * ScanMandate and ScanRevenue. UpsertMandateRevenue keeps a pair's figures current across repeated
 * accruals, and MarkMandateRevenuesSettled stamps each row once. The public reads check ids before
 * building a statement: a single-record read throws kErrNotFound for a malformed id, a list read
 * returns nothing or leaves it out.
 */
#include "store/mandates.h"

#include <optional>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/rights_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract shared with ScanMandate, which reads by index, and with the value list
// in InsertMandate. A column added in the middle shifts every later index in both.
constexpr std::string_view kMandateColumns[] = {
    "id",       "marina_id", "right_id", "from_on",  "to_on",
    "owner_share_bp", "min_guaranteed_cents", "channels", "settlement", "status",
    "ended_on", "created_by_user_id", "version", "created_at", "updated_at"};
// The columns an update may change, in the order of UpdateMandate's values. Share, guarantee,
// channels and settlement are absent, so changing them on a record and calling UpdateMandate
// leaves the stored ones as they were.
constexpr std::string_view kMandateWritten[] = {"status", "to_on", "ended_on", "updated_at"};
constexpr std::string_view kRevenueColumns[] = {
    "id",          "marina_id",     "mandate_id",        "allocation_id",
    "contract_id", "nights",        "revenue_cents",     "owner_share_cents",
    "through_on",  "settled_at",    "created_at",        "updated_at"};

ManagementMandate ScanMandate(const Row& r) {
  ManagementMandate m;
  m.id = r.Text(0);
  m.marina_id = r.Text(1);
  m.right_id = r.Text(2);
  m.from_on = r.DateAt(3);
  m.to_on = r.DateAt(4);
  m.owner_share_bp = r.Int(5);
  m.min_guaranteed_cents = r.Int(6);
  m.channels = r.StringsAt(7);
  m.settlement = r.Text(8);
  m.status = r.Text(9);
  m.ended_on = r.DateAt(10);
  m.created_by_user_id = r.Text(11);
  m.version = r.Int(12);
  m.created_at = r.TimeAt(13);
  m.updated_at = r.TimeAt(14);
  return m;
}

// Fills the struct by position, so kRevenueColumns, the fields of MandateRevenue and these indexes
// must stay in one order. Several neighbours share a type, and a swap of, say, revenue_cents and
// owner_share_cents would still compile.
MandateRevenue ScanRevenue(const Row& r) {
  return {r.Text(0), r.Text(1),  r.Text(2),   r.Text(3),   r.Text(4),   r.Int(5),
          r.Int(6),  r.Int(7),   r.DateAt(8), r.TimeAt(9), r.TimeAt(10), r.TimeAt(11)};
}

Statement SelectMandates(const MarinaScope& scope) {
  Statement s = Select(kMandateColumns, "management_mandates");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

// Finds the row of a mandate and allocation pair, or nullopt. The marina comes from the record,
// not from a scope, so the caller must have set rev.marina_id beforehand.
std::optional<MandateRevenue> StoredRevenue(const Context& ctx, Runner& runner,
                                            const MandateRevenue& rev) {
  Statement s = Select(kRevenueColumns, "mandate_revenues");
  s.Where("marina_id = ?", {rev.marina_id});
  s.Where("mandate_id = ?", {rev.mandate_id});
  s.Where("allocation_id = ?", {rev.allocation_id});
  auto row = runner.QueryRow(ctx, s);
  if (!row) return std::nullopt;
  return ScanRevenue(*row);
}

}  // namespace

void InsertMandate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   ManagementMandate& m) {
  // The scope decides the marina, whatever the caller put in the record, and the record is updated
  // so that it equals the stored row afterwards.
  m.marina_id = scope.ID();
  runner.Exec(ctx, Insert("management_mandates", kMandateColumns,
                          {m.id, m.marina_id, m.right_id, m.from_on, m.to_on, m.owner_share_bp,
                           m.min_guaranteed_cents, m.channels, m.settlement, m.status,
                           m.ended_on, Value::OrNull(m.created_by_user_id), m.version,
                           m.created_at, m.updated_at}));
}

ManagementMandate GetMandate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  // Refusing a malformed id here gives the same error as an unknown one and spares the database a
  // value that PostgreSQL would reject as a UUID.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectMandates(scope);
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanMandate);
}

ManagementMandate LockMandate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectMandates(scope);
  s.Where("id = ?", {id});
  // Must come after the last condition, since the clause ends the statement. SQLite has no FOR
  // UPDATE; there the read goes out without a row lock.
  if (IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanMandate);
}

void UpdateMandate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   ManagementMandate& m, int64_t expected) {
  internal::VersionedUpdate(ctx, runner, scope, expected, "management_mandates", m.id,
                            kMandateWritten, {m.status, m.to_on, m.ended_on, m.updated_at});
  // Reached only when the update did not throw. On a stale `expected` the record keeps its old
  // version; after a success it can be passed on to a further update.
  m.version = expected + 1;
}

Page<ManagementMandate> ListMandates(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, const MandateFilter& filter,
                                     int64_t limit, std::string_view cursor) {
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s = SelectMandates(scope);
  if (!filter.right_id.empty()) {
    // A malformed right id matches no mandate, so the answer is an empty page without a cursor,
    // not an error.
    if (!ValidID(filter.right_id)) return {};
    s.Where("right_id = ?", {filter.right_id});
  }
  if (!filter.status.empty()) s.Where("status = ?", {filter.status});
  if (!after.empty()) s.Where("id > ?", {after});
  // One row more than the page holds tells whether another page follows. With a limit of 1, two
  // rows are asked for: if both come back, the page keeps the first and carries a cursor. Ordering
  // by id is what makes the `id > ?` condition above resume at the right place.
  s.Add(" ORDER BY id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanMandate), n,
                [](const ManagementMandate& m) { return m.id; });
}

std::vector<ManagementMandate> MandatesOfRights(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                const std::vector<std::string>& right_ids) {
  std::vector<std::string> valid = ValidIDs(right_ids);
  // With no id left there is nothing to match, and an empty IN list would be a syntax error on
  // PostgreSQL.
  if (valid.empty()) return {};
  Statement s = SelectMandates(scope);
  s.Where("right_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY from_on, id");
  return internal::QueryAll(ctx, runner, s, ScanMandate);
}

std::vector<ManagementMandate> AllMandates(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope) {
  Statement s = SelectMandates(scope);
  s.Add(" ORDER BY from_on, id");
  return internal::QueryAll(ctx, runner, s, ScanMandate);
}

std::vector<ManagementMandate> OverlappingMandates(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   std::string_view right_id,
                                                   calendar::Date first, calendar::Date last,
                                                   std::string_view except_id) {
  if (!ValidID(right_id)) return {};
  Statement s = SelectMandates(scope);
  s.Where("right_id = ?", {right_id});
  // Two inclusive ranges meet when each starts no later than the other ends, hence `last` is bound
  // before `first`. A mandate of 30 June to 15 July meets 1 to 30 June, because 30 June <= 30 June
  // and 15 July >= 1 June.
  s.Where("status <> 'cancelled' AND from_on <= ? AND to_on >= ?", {last, first});
  if (!except_id.empty()) {
    if (ValidID(except_id)) s.Where("id <> ?", {except_id});
  }
  return internal::QueryAll(ctx, runner, s, ScanMandate);
}

std::vector<ManagementMandate> MandatesToAccrue(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope, calendar::Date day) {
  Statement s = SelectMandates(scope);
  // The parentheses keep the OR inside the marina condition; without them the second half would
  // reach other marinas' rows. An active mandate qualifies whatever its dates, and any other
  // status, cancelled included, qualifies while its last night is not before `day`.
  s.Where("(status = 'active' OR to_on >= ?)", {day});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanMandate);
}

std::vector<std::string> MarinasWithMandates(const Context& ctx, Runner& runner) {
  std::vector<std::string> out;
  runner.QueryEach(ctx, Statement("SELECT DISTINCT marina_id FROM management_mandates"),
                   [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

std::vector<SoldAllocation> SoldAllocationsOn(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, std::string_view berth_id,
                                              calendar::Date first, calendar::Date last) {
  if (!ValidID(berth_id)) return {};
  std::vector<SoldAllocation> out;
  // The inner joins drop an allocation that has no contract line. `last` is bound before `first`,
  // as in OverlappingMandates, so an allocation touching the range by a single night is included.
  runner.QueryEach(
      ctx,
      Statement("SELECT a.id, a.status, a.first_night, a.last_night, c.id, c.kind, c.year, "
                "c.number, c.term, c.status, c.starts_on, c.ends_on, c.total_cents "
                "FROM allocations AS a JOIN contract_lines AS l ON l.id = a.contract_line_id "
                "JOIN contracts AS c ON c.id = l.contract_id "
                "WHERE a.marina_id = ? AND a.resource_type = 'berth' AND a.resource_id = ? AND "
                "a.status = 'active' AND a.kind IN ('transit','contract') AND "
                "a.first_night <= ? AND a.last_night >= ? ORDER BY a.first_night, a.id",
                {scope.ID(), berth_id, last, first}),
      [&](const Row& r) {
        // Filled by position: the SELECT list above and the fields of SoldAllocation must change
        // together.
        out.push_back({r.Text(0), r.Text(1), r.DateAt(2), r.DateAt(3), r.Text(4), r.Text(5),
                       r.Int(6), r.Int(7), r.Text(8), r.Text(9), r.DateAt(10), r.DateAt(11),
                       r.Int(12)});
      });
  return out;
}

bool UpsertMandateRevenue(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          MandateRevenue& rev) {
  // Must precede StoredRevenue, which filters by the record's marina.
  rev.marina_id = scope.ID();
  std::optional<MandateRevenue> stored = StoredRevenue(ctx, runner, rev);
  if (!stored) {
    Statement ins = Insert(
        "mandate_revenues", kRevenueColumns,
        {rev.id, rev.marina_id, rev.mandate_id, rev.allocation_id, Value::OrNull(rev.contract_id),
         rev.nights, rev.revenue_cents, rev.owner_share_cents, rev.through_on,
         Value::OrNull(rev.settled_at), rev.created_at, rev.updated_at});
    // A plain insert would fail on a duplicate pair, and on PostgreSQL that error would abort the
    // caller's whole transaction. This way a lost race shows as zero affected rows and the code
    // goes on to compare and update.
    ins.Add(" ON CONFLICT (mandate_id, allocation_id) DO NOTHING");
    if (runner.Exec(ctx, ins).rows_affected > 0) return true;
    // Another accrual inserted the pair first: its row stands, and these figures are
    // compared with it and written over it like any later accrual's.
    stored = StoredRevenue(ctx, runner, rev);
    // The insert gave way to an existing pair, yet this marina's read finds none, so there is no
    // row to compare with or update.
    if (!stored) throw Error(kErrConflict);
  }
  // updated_at and settled_at are left out of the comparison, so repeating an accrual with equal
  // figures at a later time writes nothing and hands back the stored row.
  if (stored->nights == rev.nights && stored->revenue_cents == rev.revenue_cents &&
      stored->owner_share_cents == rev.owner_share_cents && stored->through_on == rev.through_on &&
      stored->contract_id == rev.contract_id) {
    rev = *stored;
    return false;
  }
  // The new record arrives with its own fresh id. It must take the stored one before the UPDATE,
  // whose WHERE uses rev.id, and it keeps the stored settlement time, which the UPDATE does not
  // touch.
  rev.id = stored->id;
  rev.created_at = stored->created_at;
  rev.settled_at = stored->settled_at;
  ExpectOne(runner.Exec(
      ctx,
      "UPDATE mandate_revenues SET contract_id = ?, nights = ?, revenue_cents = ?, "
      "owner_share_cents = ?, through_on = ?, updated_at = ? WHERE marina_id = ? AND id = ?",
      {Value::OrNull(rev.contract_id), rev.nights, rev.revenue_cents, rev.owner_share_cents,
       rev.through_on, rev.updated_at, rev.marina_id, rev.id}));
  return true;
}

std::vector<MandateRevenue> RevenuesOfMandates(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& mandate_ids) {
  std::vector<std::string> valid = ValidIDs(mandate_ids);
  if (valid.empty()) return {};
  Statement s = Select(kRevenueColumns, "mandate_revenues");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("mandate_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY mandate_id, id");
  return internal::QueryAll(ctx, runner, s, ScanRevenue);
}

std::vector<MandateRevenue> MandateRevenues(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, std::string_view mandate_id,
                                            calendar::Date day, bool unsettled_only) {
  if (!ValidID(mandate_id)) return {};
  Statement s = Select(kRevenueColumns, "mandate_revenues");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("mandate_id = ?", {mandate_id});
  // A zero date means no upper bound; binding it would compare through_on with the zero date
  // instead.
  if (!day.IsZero()) s.Where("through_on <= ?", {day});
  if (unsettled_only) s.Where("settled_at IS NULL");
  s.Add(" ORDER BY through_on, id");
  return internal::QueryAll(ctx, runner, s, ScanRevenue);
}

int64_t MarkMandateRevenuesSettled(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   const std::vector<std::string>& ids, Time at) {
  if (ids.empty()) return 0;
  // Malformed ids match nothing; PostgreSQL would refuse them as UUIDs, so they are left out.
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return 0;
  Time t = UTC(at);
  // The `settled_at IS NULL` condition keeps the first settlement time when a row is named again
  // and leaves that row out of the count. Two ids of which one is already settled return 1.
  return runner
      .Exec(ctx,
            Statement("UPDATE mandate_revenues SET settled_at = ?, updated_at = ? WHERE "
                      "marina_id = ? AND id IN (?) AND settled_at IS NULL",
                      {t, t, scope.ID(), internal::IDList(valid)}))
      .rows_affected;
}

}  // namespace vorlo::store
