/*
 * Stores a marina's waitlist entries and answers a few lookups on berths, berth groups and
 * customers. Entries are written under a version test and listed in waiting order: highest
 * priority first, then oldest, then by id. The page cursor holds just an id, so listing reads that
 * entry again to find its place in the order. As with vessels, the column arrays, the scanner and
 * the value list must keep the same order.
 */
#include "store/waitlist.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// 19 columns, read by position in ScanWaitlistEntry. InsertWaitlistEntry puts its values together
// in this order.
constexpr std::string_view kWaitlistColumns[] = {
    "id",       "marina_id", "customer_id",     "vessel_id",  "loa_cm",
    "beam_cm",  "draft_cm",  "term",            "group_ids",  "requested_from",
    "priority", "status",    "offered_quote_id", "offered_at", "notes",
    "created_by_user_id", "version", "created_at", "updated_at"};

// The columns an update overwrites, in the order of WaitlistWritten. created_by_user_id is among
// them, so the entry passed to an update must be filled completely, best from a fresh read.
constexpr std::string_view kWaitlistWritten[] = {
    "customer_id", "vessel_id", "loa_cm",           "beam_cm",    "draft_cm",
    "term",        "group_ids", "requested_from",   "priority",   "status",
    "offered_quote_id", "offered_at", "notes",      "created_by_user_id", "updated_at"};

// The indexes are positions in kWaitlistColumns. A NULL draft_cm reads as 0, which WaitlistWritten
// turns back into NULL.
WaitlistEntry ScanWaitlistEntry(const Row& r) {
  WaitlistEntry e;
  e.id = r.Text(0);
  e.marina_id = r.Text(1);
  e.customer_id = r.Text(2);
  e.vessel_id = r.Text(3);
  e.loa_cm = r.Int(4);
  e.beam_cm = r.Int(5);
  e.draft_cm = r.Int(6);
  e.term = r.Text(7);
  e.group_ids = r.StringsAt(8);
  e.requested_from = r.DateAt(9);
  e.priority = r.Int(10);
  e.status = r.Text(11);
  e.offered_quote_id = r.Text(12);
  e.offered_at = r.TimeAt(13);
  e.notes = r.Text(14);
  e.created_by_user_id = r.Text(15);
  e.version = r.Int(16);
  e.created_at = r.TimeAt(17);
  e.updated_at = r.TimeAt(18);
  return e;
}

// Lengths, term, group ids and the requested date are written as held; only the optional columns
// turn an empty value into NULL. updated_at must stay last, as InsertWaitlistEntry inserts in
// front of it.
std::vector<Value> WaitlistWritten(const WaitlistEntry& e) {
  return {e.customer_id,
          Value::OrNull(e.vessel_id),
          e.loa_cm,
          e.beam_cm,
          e.draft_cm == 0 ? Value() : Value(e.draft_cm),
          e.term,
          e.group_ids,
          e.requested_from,
          e.priority,
          e.status,
          Value::OrNull(e.offered_quote_id),
          Value::OrNull(e.offered_at),
          e.notes,
          Value::OrNull(e.created_by_user_id),
          e.updated_at};
}

}  // namespace

void InsertWaitlistEntry(const Context& ctx, Runner& runner, const WaitlistEntry& e) {
  std::vector<Value> values = {e.id, e.marina_id};
  for (Value& v : WaitlistWritten(e)) values.push_back(std::move(v));
  // Slips version and created_at in before updated_at: 2 ids, 15 written values and these 2 make
  // the 19 columns.
  values.insert(values.end() - 1, {e.version, e.created_at});
  runner.Exec(ctx, Insert("waitlist_entries", kWaitlistColumns, std::move(values)));
}

WaitlistEntry GetWaitlistEntry(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kWaitlistColumns, "waitlist_entries");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanWaitlistEntry);
}

// A missing row, one of another marina and a stale version all give kErrVersionMismatch, because
// unlike UpdateVessel this doesn't read the row again.
void UpdateWaitlistEntry(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         int64_t expected, WaitlistEntry& e, Time now) {
  // Set before the values are collected so that the row gets it. It stays changed in `e` even when
  // the update then fails.
  e.updated_at = UTC(now);
  Statement s = Update("waitlist_entries", kWaitlistWritten, WaitlistWritten(e));
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {e.id});
  s.Where("version = ?", {expected});
  if (runner.Exec(ctx, s).rows_affected == 0) throw Error(kErrVersionMismatch);
  e.version = expected + 1;
}

// Pages by position in the waiting order. If the cursor's entry gets a new priority between two
// calls, the next page starts from its new place.
Page<WaitlistEntry> ListWaitlistEntries(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, int64_t limit,
                                        std::string_view status, std::string_view term,
                                        std::string_view cursor) {
  int lim = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  Statement s = Select(kWaitlistColumns, "waitlist_entries");
  s.Where("marina_id = ?", {scope.ID()});
  if (!status.empty()) s.Where("status = ?", {status});
  if (!term.empty()) s.Where("term = ?", {term});
  if (!after.empty()) {
    // The cursor holds only the id: the waiting order needs the entry's priority and age too.
    WaitlistEntry last;
    try {
      // Looked up without the status and term filters, so an entry that has since changed status
      // still works as a cursor.
      last = GetWaitlistEntry(ctx, runner, scope, after);
    } catch (const Error& e) {
      // Only a missing entry means a bad cursor; other database errors pass through unchanged.
      if (!errors::Is(e, kErrNotFound)) throw;
      throw Error(kErrInvalidCursor);
    }
    // Mirrors the ORDER BY below, and the two must change together. After an entry with priority 5
    // from 10:00, one with priority 5 from 11:00 qualifies by age and one with priority 1 from
    // 09:00 by its lower priority.
    s.Where(
        "(priority < ? OR (priority = ? AND (created_at > ? OR (created_at = ? AND id > ?))))",
        {last.priority, last.priority, last.created_at, last.created_at, after});
  }
  s.Add(" ORDER BY priority DESC, created_at, id LIMIT ?", {lim + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanWaitlistEntry), lim, &WaitlistEntry::id);
}

// The query sets no order and unknown berths are left out, so match the results by id.
std::vector<BerthDims> BerthDimsByIDs(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope,
                                      const std::vector<std::string>& berth_ids) {
  std::vector<std::string> valid = ValidIDs(berth_ids);
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        // A berth without a recorded depth gives 0, so callers should read 0 as "not known" and
        // not as a measured depth.
        Statement s(
            "SELECT id, max_loa_cm, max_beam_cm, COALESCE(depth_cm, 0) AS depth_cm FROM berths");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        return s;
      },
      [](const Row& r) { return BerthDims{r.Text(0), r.Int(1), r.Int(2), r.Int(3)}; });
}

std::vector<std::string> BerthGroupIDs(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view berth_id) {
  // PostgreSQL would refuse a malformed id as a UUID; no group holds one.
  if (!ValidID(berth_id)) return {};
  Statement s("SELECT group_id FROM berth_group_members");
  s.Where("marina_id = ?", {scope.ID()});
  // resource_id alone doesn't say what kind of resource it names, so the type has to be tested as
  // well.
  s.Where("resource_type = 'berth'");
  s.Where("resource_id = ?", {berth_id});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

// The limit is bound as given, without ClampLimit. Sorting by id makes repeated calls return the
// same customers as long as the table doesn't change.
std::vector<std::string> SeedCustomerIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, int64_t limit) {
  Statement s("SELECT id FROM customers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

}  // namespace vorlo::store
