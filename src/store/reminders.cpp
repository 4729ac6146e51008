/*
 * Builds and runs the SQL for the tables reminder_runs, reminder_items and dunning_exclusions. Per
 * table, one column list serves the selects, the inserts of full rows and a scan function that
 * reads the result by position. Lookups by id go through GetMarinaRow, paged lists through
 * ReminderPage, and single inserts that tolerate an existing row through InsertOnce. Item updates
 * and exclusion removals carry the expected prior state in their WHERE clause and report success
 * by the number of rows changed, so a caller must look at the result to know whether its change
 * took effect.
 */
#include "store/reminders.h"

#include <algorithm>

#include "store/db/errors.h"
#include "store/db/insert_batch.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract: ScanReminderRun reads these columns by index and InsertReminderRun
// lists its values in the same sequence. A new column has to be added at the same place in all
// three.
constexpr std::string_view kReminderRunColumnNames[] = {
    "id",         "marina_id",   "run_on",           "status",     "counts",
    "started_at", "finished_at", "created_by_actor", "created_at", "updated_at"};
constexpr Columns kReminderRunColumns = kReminderRunColumnNames;

// ScanReminderItem, InsertReminderItem and InsertReminderItems all depend on this order. The batch
// insert also takes its number of placeholders from the length of this list.
constexpr std::string_view kReminderItemColumnNames[] = {
    "id",         "marina_id",  "run_id",     "charge_id",          "customer_id",
    "level",      "status",     "request_id", "message_id",         "decided_by_user_id",
    "decided_at", "version",    "created_at", "updated_at"};
constexpr Columns kReminderItemColumns = kReminderItemColumnNames;

// Shared by position with ScanExclusion and InsertDunningExclusion. Swapping two text columns here
// alone would exchange their values on reading without any type error.
constexpr std::string_view kExclusionColumnNames[] = {
    "id",   "marina_id",          "customer_id", "charge_id",          "kind",
    "until_on", "note",           "created_by_user_id", "removed_at",  "removed_by_user_id",
    "created_at", "updated_at"};
constexpr Columns kExclusionColumns = kExclusionColumnNames;

// ReminderLevelsSent asks for at most this many charges per statement.
constexpr size_t kReminderLevelChunk = 500;

ReminderRun ScanReminderRun(const Row& r) {
  ReminderRun run;
  run.id = r.Text(0);
  run.marina_id = r.Text(1);
  run.run_on = r.DateAt(2);
  run.status = r.Text(3);
  run.counts = r.JsonAt(4);
  run.started_at = r.TimeAt(5);
  run.finished_at = r.TimeAt(6);
  run.created_by_actor = r.Text(7);
  run.created_at = r.TimeAt(8);
  run.updated_at = r.TimeAt(9);
  return run;
}

ReminderItem ScanReminderItem(const Row& r) {
  ReminderItem it;
  it.id = r.Text(0);
  it.marina_id = r.Text(1);
  it.run_id = r.Text(2);
  it.charge_id = r.Text(3);
  it.customer_id = r.Text(4);
  it.level = r.Text(5);
  it.status = r.Text(6);
  it.request_id = r.Text(7);
  it.message_id = r.Text(8);
  it.decided_by_user_id = r.Text(9);
  it.decided_at = r.TimeAt(10);
  it.version = r.Int(11);
  it.created_at = r.TimeAt(12);
  it.updated_at = r.TimeAt(13);
  return it;
}

DunningExclusion ScanExclusion(const Row& r) {
  DunningExclusion x;
  x.id = r.Text(0);
  x.marina_id = r.Text(1);
  x.customer_id = r.Text(2);
  x.charge_id = r.Text(3);
  x.kind = r.Text(4);
  x.until_on = r.DateAt(5);
  x.note = r.Text(6);
  x.created_by_user_id = r.Text(7);
  x.removed_at = r.TimeAt(8);
  x.removed_by_user_id = r.Text(9);
  x.created_at = r.TimeAt(10);
  x.updated_at = r.TimeAt(11);
  return x;
}

// Puts the marina condition in first, so callers can add further conditions, joined by AND, but
// cannot leave the marina out.
Statement SelectMarinaRows(Columns columns, std::string_view table, const MarinaScope& scope) {
  Statement s = Select(columns, table);
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

// The single row `id` of the marina; kErrNotFound for a malformed id without a statement.
template <class Scan>
auto GetMarinaRow(const Context& ctx, Runner& runner, Columns columns, std::string_view table,
                  const MarinaScope& scope, std::string_view id, Scan scan) {
  // PostgreSQL raises an error when a malformed text is compared with a uuid column, and that
  // would abort the caller's transaction. Checking first turns such an id into an ordinary miss.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectMarinaRows(columns, table, scope);
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, scan);
}

// The keyset page of a list by id descending: decodes the cursor before any statement, lets
// `filter` add its conditions and reads limit + 1 rows.
template <class Scan, class Filter>
auto ReminderPage(const Context& ctx, Runner& runner, Columns columns, std::string_view table,
                  const MarinaScope& scope, std::string_view cursor, int64_t limit, Scan scan,
                  Filter filter) {
  int n = ClampLimit(limit);
  // Decoding may throw, so it comes before any statement is built. An empty result means the first
  // page and adds no condition below.
  std::string after = DecodeCursor(cursor);
  Statement s = SelectMarinaRows(columns, table, scope);
  filter(s);
  // Strictly less, because `after` is the last id already delivered. Rows added with higher ids
  // while a caller pages do not shift the later pages, as they would with an offset. The
  // newest-first order promised in the header rests on ids that sort by creation.
  if (!after.empty()) s.Where("id < ?", {after});
  // The row beyond the page shows whether another page follows: with n = 50 up to 51 rows are
  // read, and the 51st is not part of the page.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  auto rows = internal::QueryAll(ctx, runner, s, scan);
  using T = typename decltype(rows)::value_type;
  return PageOf(std::move(rows), n, &T::id);
}

// Inserts a row unless a unique key already holds it; true when it was added.
bool InsertOnce(const Context& ctx, Runner& runner, Statement insert) {
  // No conflict target is named, so a clash on any unique key, the primary key included, skips the
  // row. Check and foreign key violations still raise errors. A skipped row leaves a PostgreSQL
  // transaction usable, which a unique violation would not.
  insert.Add(" ON CONFLICT DO NOTHING");
  return runner.Exec(ctx, insert).rows_affected == 1;
}

}  // namespace

// Tries the insert first and reads only after a conflict, so there is no gap between a check and
// the insert in which another caller could start the same day. The row's marina_id must be the
// scope's marina: the insert takes it from the row, the read from the scope.
std::pair<ReminderRun, bool> InsertReminderRun(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, const ReminderRun& run) {
  bool created = InsertOnce(
      ctx, runner,
      Insert("reminder_runs", kReminderRunColumns,
             {run.id, run.marina_id, run.run_on, run.status, run.counts, run.started_at,
              Value::OrNull(run.finished_at), run.created_by_actor, run.created_at,
              run.updated_at}));
  if (created) return {run, true};
  // Looked up by day because the existing run normally has a different id from the one offered.
  return {ReminderRunOn(ctx, runner, scope, run.run_on), false};
}

ReminderRun ReminderRunOn(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          calendar::Date day) {
  Statement s = SelectMarinaRows(kReminderRunColumns, "reminder_runs", scope);
  s.Where("run_on = ?", {day});
  return internal::QueryOne(ctx, runner, s, ScanReminderRun);
}

ReminderRun GetReminderRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id) {
  return GetMarinaRow(ctx, runner, kReminderRunColumns, "reminder_runs", scope, id,
                      ScanReminderRun);
}

void FinishReminderRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id, std::string_view status, const JSON& counts,
                       Time now) {
  // A malformed id is treated like a missing run, which is no error here.
  if (!ValidID(id)) return;
  Time t = UTC(now);
  // With no condition on the prior status, a second call overwrites the status, counts and finish
  // time of the first.
  Statement s("UPDATE reminder_runs SET status = ?, counts = ?, finished_at = ?, updated_at = ?",
              {status, counts, t, t});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  runner.Exec(ctx, s);
}

Page<ReminderRun> ListReminderRuns(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view cursor, int64_t limit) {
  return ReminderPage(ctx, runner, kReminderRunColumns, "reminder_runs", scope, cursor, limit,
                      ScanReminderRun, [](Statement&) {});
}

// Takes no scope: the marina is whatever the row says, so the caller must have set it, along with
// the version and both timestamps.
bool InsertReminderItem(const Context& ctx, Runner& runner, const ReminderItem& it) {
  return InsertOnce(
      ctx, runner,
      Insert("reminder_items", kReminderItemColumns,
             {it.id, it.marina_id, Value::OrNull(it.run_id), it.charge_id, it.customer_id,
              it.level, it.status, Value::OrNull(it.request_id), Value::OrNull(it.message_id),
              Value::OrNull(it.decided_by_user_id), Value::OrNull(it.decided_at), it.version,
              it.created_at, it.updated_at}));
}

// Works through the items greedily, taking each batch size as often as it fits before moving to
// the next. If the sizes were 100, 10 and 1, then 123 items would take 1 + 2 + 3 = 6 statements.
// The list must contain the size 1, or a remainder could stay unwritten. Fixed sizes also keep the
// number of different SQL texts small.
std::set<std::string> InsertReminderItems(const Context& ctx, Runner& runner,
                                          const std::vector<ReminderItem>& items) {
  std::set<std::string> inserted;
  const std::string head =
      "INSERT INTO reminder_items (" + ColumnList(kReminderItemColumns) + ") VALUES ";
  std::string one = "(?";
  // Starts at 1 because the opening text already holds the first placeholder: 14 columns give "(?"
  // and 13 times ", ?".
  for (size_t i = 1; i < kReminderItemColumns.size(); ++i) one += ", ?";
  one += ")";
  size_t at = 0;
  for (size_t rows : kInsertBatchRows) {
    // The subtraction cannot wrap around: `at` grows by `rows` only after that many items were
    // found to remain.
    while (items.size() - at >= rows) {
      Statement s(head);
      for (size_t i = at; i < at + rows; ++i) {
        const ReminderItem& it = items[i];
        s.Add(i == at ? one : ", " + one,
              {it.id, it.marina_id, Value::OrNull(it.run_id), it.charge_id, it.customer_id,
               it.level, it.status, Value::OrNull(it.request_id), Value::OrNull(it.message_id),
               Value::OrNull(it.decided_by_user_id), Value::OrNull(it.decided_at), it.version,
               it.created_at, it.updated_at});
      }
      // RETURNING yields the rows really added, so a skipped item is missing from the result. Two
      // items of the same charge and level within one statement are handled too: one is inserted,
      // the other skipped.
      s.Add(" ON CONFLICT DO NOTHING RETURNING id");
      runner.QueryEach(ctx, s, [&](const Row& r) { inserted.insert(r.Text(0)); });
      at += rows;
    }
  }
  return inserted;
}

ReminderItem GetReminderItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  return GetMarinaRow(ctx, runner, kReminderItemColumns, "reminder_items", scope, id,
                      ScanReminderItem);
}

Page<ReminderItem> ListReminderItems(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, const ReminderItemFilter& f,
                                     std::string_view cursor, int64_t limit) {
  return ReminderPage(ctx, runner, kReminderItemColumns, "reminder_items", scope, cursor, limit,
                      ScanReminderItem, [&](Statement& s) {
                        // These conditions are added after the marina's and before the cursor's,
                        // so they narrow the rows before the limit counts them and a filtered page
                        // is still filled.
                        if (!f.run_id.empty()) s.Where("run_id = ?", {f.run_id});
                        if (!f.status.empty()) s.Where("status = ?", {f.status});
                        if (!f.charge_id.empty()) s.Where("charge_id = ?", {f.charge_id});
                      });
}

// Despite the name there is no condition on the status: a skipped or dismissed item counts as much
// as a sent one. The levels of a charge come in no defined order, since the query has no ORDER BY.
std::map<std::string, std::vector<std::string>> ReminderLevelsSent(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& charge_ids) {
  std::map<std::string, std::vector<std::string>> out;
  // Malformed ids are dropped here, so such a charge looks the same in the result as one without
  // items.
  std::vector<std::string> ids = ValidIDs(charge_ids);
  for (size_t at = 0; at < ids.size(); at += kReminderLevelChunk) {
    // The last slice is cut to what is left: 1200 ids give the ranges 0 to 500, 500 to 1000 and
    // 1000 to 1200.
    size_t end = std::min(ids.size(), at + kReminderLevelChunk);
    std::vector<std::string> slice(ids.begin() + static_cast<ptrdiff_t>(at),
                                   ids.begin() + static_cast<ptrdiff_t>(end));
    Statement s("SELECT charge_id, level FROM reminder_items");
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("charge_id IN (?)", {internal::IDList(slice)});
    runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)].push_back(r.Text(1)); });
  }
  return out;
}

// The status condition is the guard between concurrent decisions. If two callers move the same
// queued item and `allowed` holds just "queued", the later update finds the new status, changes no
// row and returns false. The version is raised but not compared, so `it` must carry the stored
// version for its raised copy to match the row.
bool UpdateReminderItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        ReminderItem& it, const std::vector<std::string>& allowed, Time now) {
  if (!ValidID(it.id)) return false;
  Time t = UTC(now);
  Statement s(
      "UPDATE reminder_items SET status = ?, request_id = ?, message_id = ?, "
      "decided_by_user_id = ?, version = version + 1, updated_at = ?",
      {it.status, Value::OrNull(it.request_id), Value::OrNull(it.message_id),
       Value::OrNull(it.decided_by_user_id), t});
  // Continues the SET list, so it has to be added before the first Where. Without a user the
  // stored decided_at stays as it is.
  if (!it.decided_by_user_id.empty()) s.Add(", decided_at = ?", {t});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {it.id});
  s.Where("status IN (?)", {internal::IDList(allowed)});
  // On failure `it` keeps the values the caller wanted, not those stored; read the item again to
  // learn its real state.
  if (runner.Exec(ctx, s).rows_affected != 1) return false;
  // Of the fields written, the version alone is brought up to date in memory; updated_at and
  // decided_at in `it` keep their old values.
  it.version += 1;
  return true;
}

// Versions are raised in the database alone, so copies of these items that the caller holds are
// out of date afterwards.
int64_t SetReminderItemsOutcome(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                const std::vector<std::string>& ids, std::string_view status,
                                std::string_view request_id, std::string_view message_id,
                                const std::vector<std::string>& allowed, Time now) {
  std::vector<std::string> valid = ValidIDs(ids);
  Time t = UTC(now);
  int64_t moved = 0;
  for (size_t at = 0; at < valid.size(); at += kReminderLevelChunk) {
    size_t end = std::min(valid.size(), at + kReminderLevelChunk);
    std::vector<std::string> slice(valid.begin() + static_cast<ptrdiff_t>(at),
                                   valid.begin() + static_cast<ptrdiff_t>(end));
    Statement s(
        "UPDATE reminder_items SET status = ?, request_id = ?, message_id = ?, "
        "decided_by_user_id = NULL, version = version + 1, updated_at = ?",
        {status, Value::OrNull(request_id), Value::OrNull(message_id), t});
    // On SQLite the unary plus keeps the planner off the (marina_id, status) index, which
    // would visit every queued item of the marina for each statement, and on the key.
    s.Where(IsPostgres(runner) ? "marina_id = ?" : "+marina_id = ?", {scope.ID()});
    s.Where("id IN (?)", {internal::IDList(slice)});
    s.Where("status IN (?)", {internal::IDList(allowed)});
    // The total may be below the number of ids, as items in other statuses or other marinas are
    // passed over. It does not tell which ones stayed behind.
    moved += runner.Exec(ctx, s).rows_affected;
  }
  return moved;
}

// Flattens the outcomes into one list of pairs of item and outcome, then joins each slice of it to
// the table in a single UPDATE. Outcomes of 300 and 400 ids make 700 pairs and two statements: the
// first carries all 300 and 200 of the second outcome, the next the remaining 200.
int64_t SetReminderItemsOutcomes(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const std::vector<ReminderItemsOutcome>& outcomes,
                                 const std::vector<std::string>& allowed, Time now) {
  // Points into the caller's `outcomes` instead of copying the texts; the pointers hold because
  // that vector outlives the call and is not changed here.
  struct Move {
    const std::string* id;
    const ReminderItemsOutcome* outcome;
  };
  std::vector<Move> moves;
  for (const ReminderItemsOutcome& o : outcomes) {
    for (const std::string& id : o.ids) {
      if (ValidID(id)) moves.push_back(Move{&id, &o});
    }
  }
  // PostgreSQL types the rows of VALUES from their texts: the uuid columns need their casts.
  const bool pg = IsPostgres(runner);
  const std::string_view row =
      pg ? "(CAST(? AS uuid), ?, CAST(? AS uuid), CAST(? AS uuid))" : "(?, ?, ?, ?)";
  Time t = UTC(now);
  int64_t moved = 0;
  for (size_t at = 0; at < moves.size(); at += kReminderLevelChunk) {
    size_t end = std::min(moves.size(), at + kReminderLevelChunk);
    Statement s = internal::ValuesTable(
        "outcome (id, status, request_id, message_id)", row, end - at, [&](size_t i) {
          // `i` counts within the slice, so the offset is needed: in the second slice, i = 0 is
          // moves[500]. The four values must follow the column names given above and the casts in
          // `row`.
          const Move& m = moves[at + i];
          return std::array<Value, 4>{*m.id, m.outcome->status,
                                      Value::OrNull(m.outcome->request_id),
                                      Value::OrNull(m.outcome->message_id)};
        });
    // The time is bound after the values of the rows because the placeholders are filled in
    // textual order.
    s.Add(
        " UPDATE reminder_items SET status = outcome.status, request_id = outcome.request_id, "
        "message_id = outcome.message_id, decided_by_user_id = NULL, version = "
        "reminder_items.version + 1, updated_at = ? FROM outcome",
        {t});
    // Both sides have an id and a status, so the names need their table; unqualified they would be
    // ambiguous.
    s.Where("reminder_items.id = outcome.id");
    // As in SetReminderItemsOutcome, SQLite is kept off the (marina_id, status) index.
    s.Where(pg ? "reminder_items.marina_id = ?" : "+reminder_items.marina_id = ?", {scope.ID()});
    // Tests the status the item has now, not the new one offered by `outcome`.
    s.Where("reminder_items.status IN (?)", {internal::IDList(allowed)});
    moved += runner.Exec(ctx, s).rows_affected;
  }
  return moved;
}

std::vector<ChargeReminderRow> ChargeReminders(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               std::string_view charge_id) {
  // A malformed id gives the same empty list as a charge without reminders.
  if (!ValidID(charge_id)) return {};
  Statement s("SELECT level, status, created_at FROM reminder_items");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("charge_id = ?", {charge_id});
  // The id settles ties, for example between items written with the same creation time, and so
  // keeps the order stable.
  s.Add(" ORDER BY created_at, id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ChargeReminderRow{r.Text(0), r.Text(1), r.TimeAt(2)};
  });
}

// Unlike the inserts of runs and items, this one has no conflict clause, so a repeated id fails
// with a database error. The unset one of customer_id and charge_id is stored as NULL rather than
// as an empty text.
void InsertDunningExclusion(const Context& ctx, Runner& runner, const DunningExclusion& x) {
  runner.Exec(ctx, Insert("dunning_exclusions", kExclusionColumns,
                          {x.id, x.marina_id, Value::OrNull(x.customer_id),
                           Value::OrNull(x.charge_id), x.kind, x.until_on, x.note,
                           Value::OrNull(x.created_by_user_id), Value::OrNull(x.removed_at),
                           Value::OrNull(x.removed_by_user_id), x.created_at, x.updated_at}));
}

DunningExclusion GetDunningExclusion(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, std::string_view id) {
  return GetMarinaRow(ctx, runner, kExclusionColumns, "dunning_exclusions", scope, id,
                      ScanExclusion);
}

Page<DunningExclusion> ListDunningExclusions(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope,
                                             const DunningExclusionFilter& f,
                                             std::string_view cursor, int64_t limit) {
  return ReminderPage(ctx, runner, kExclusionColumns, "dunning_exclusions", scope, cursor, limit,
                      ScanExclusion, [&](Statement& s) {
                        if (!f.customer_id.empty()) s.Where("customer_id = ?", {f.customer_id});
                        if (!f.charge_id.empty()) s.Where("charge_id = ?", {f.charge_id});
                        if (!f.active_on.IsZero()) {
                          // The parentheses matter: AND binds tighter than OR, so without them a
                          // removed exclusion with a later until_on would still match. The last
                          // day counts, so an until_on of 10 June matches active_on 10 June but
                          // not 11 June. No start is tested: an earlier day also lists exclusions
                          // created after it.
                          s.Where("removed_at IS NULL AND (until_on IS NULL OR until_on >= ?)",
                                  {f.active_on});
                        }
                      });
}

bool RemoveDunningExclusion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id, std::string_view user_id, Time now) {
  if (!ValidID(id)) return false;
  Time t = UTC(now);
  Statement s(
      "UPDATE dunning_exclusions SET removed_at = ?, removed_by_user_id = ?, updated_at = ?",
      {t, Value::OrNull(user_id), t});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // Keeps the user and time of the first removal: a second call changes no row and returns false,
  // as it does for an id of another marina.
  s.Where("removed_at IS NULL");
  return runner.Exec(ctx, s).rows_affected == 1;
}

}  // namespace vorlo::store
