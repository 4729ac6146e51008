/*
 * Reads and writes three kinds of marina data in SQL: one settings row, the numbered booking
 * texts, and the online quota of berth groups with its usage. Columns and values are paired by
 * position, so a column list, its scan function and its value list must change together. The
 * settings are saved under an expected version, which lets one of two competing editors win. A
 * publisher of texts locks the kind, asks for the next version and inserts it, all in one
 * transaction. Quota changes are plain updates, and the group queries at the end count members by
 * type.
 */
#include "store/online_settings.h"

#include "store/berth_groups.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// ScanOnlineSettings reads by index in this order, and the insert supplies its values in it. The
// layout is the marina id at 0, the 21 settings at 1 to 21, then version, created_at and
// updated_at at 22 to 24. A new setting therefore goes before version, and the later indexes move
// up.
constexpr std::string_view kOnlineSettingsColumns[] = {
    "marina_id",         "min_nights",         "max_nights",          "min_advance_hours",
    "max_advance_days",  "arrival_from",       "arrival_to",          "closed_weekdays",
    "payment_mode",      "deposit_bp",         "cancellation_tiers",  "refund_as",
    "approval",          "required_fields",    "reveal_berth",        "late_payment_recovery",
    "allow_without_provider", "max_live_holds", "arrival_info",       "theme_preset",
    "hide_header_in_embed", "show_feet",       "version",             "created_at",
    "updated_at"};

// Every column a save rewrites: all but the marina, the version and the creation time.
constexpr std::string_view kOnlineSettingsWritten[] = {
    "min_nights",        "max_nights",         "min_advance_hours",   "max_advance_days",
    "arrival_from",      "arrival_to",         "closed_weekdays",     "payment_mode",
    "deposit_bp",        "cancellation_tiers", "refund_as",           "approval",
    "required_fields",   "reveal_berth",       "late_payment_recovery", "allow_without_provider",
    "max_live_holds",    "arrival_info",       "theme_preset",        "hide_header_in_embed",
    "show_feet",         "updated_at"};

// The order is used three times: by ScanBookingText, by the value list in InsertBookingText, and
// by the aliased select in CurrentBookingTexts.
constexpr std::string_view kBookingTextColumns[] = {
    "id",     "marina_id", "kind",         "version",             "texts",
    "sha256", "published_at", "published_by_user_id", "created_at"};

// The values of the written columns, in kOnlineSettingsWritten order.
std::vector<Value> OnlineSettingsValues(const OnlineBookingSettings& s) {
  // updated_at must stay last: the insert path pops it off the end to make room for the version
  // and creation time.
  return {s.min_nights,         s.max_nights,         s.min_advance_hours,
          s.max_advance_days,   s.arrival_from,       s.arrival_to,
          s.closed_weekdays,    s.payment_mode,       s.deposit_bp,
          s.cancellation_tiers, s.refund_as,          s.approval,
          s.required_fields,    s.reveal_berth,       s.late_payment_recovery,
          s.allow_without_provider, s.max_live_holds, s.arrival_info,
          s.theme_preset,       s.hide_header_in_embed, s.show_feet,
          s.updated_at};
}

OnlineBookingSettings ScanOnlineSettings(const Row& r) {
  OnlineBookingSettings s;
  s.marina_id = r.Text(0);
  s.min_nights = r.Int(1);
  s.max_nights = r.Int(2);
  s.min_advance_hours = r.Int(3);
  s.max_advance_days = r.Int(4);
  s.arrival_from = r.Text(5);
  s.arrival_to = r.Text(6);
  s.closed_weekdays = r.JsonAt(7);
  s.payment_mode = r.Text(8);
  s.deposit_bp = r.Int(9);
  s.cancellation_tiers = r.JsonAt(10);
  s.refund_as = r.Text(11);
  s.approval = r.JsonAt(12);
  s.required_fields = r.JsonAt(13);
  s.reveal_berth = r.Text(14);
  s.late_payment_recovery = r.Bool(15);
  s.allow_without_provider = r.Bool(16);
  s.max_live_holds = r.Int(17);
  s.arrival_info = r.JsonAt(18);
  s.theme_preset = r.Text(19);
  s.hide_header_in_embed = r.Bool(20);
  s.show_feet = r.Bool(21);
  s.version = r.Int(22);
  s.created_at = r.TimeAt(23);
  s.updated_at = r.TimeAt(24);
  return s;
}

BookingText ScanBookingText(const Row& r) {
  BookingText t;
  t.id = r.Text(0);
  t.marina_id = r.Text(1);
  t.kind = r.Text(2);
  t.version = r.Int(3);
  t.texts = r.JsonAt(4);
  t.sha256 = r.Text(5);
  t.published_at = r.TimeAt(6);
  // A NULL publisher reads back as an empty string, the counterpart of the OrNull in
  // InsertBookingText.
  t.published_by_user_id = r.Text(7);
  t.created_at = r.TimeAt(8);
  return t;
}

}  // namespace

OnlineBookingSettings GetOnlineBookingSettings(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope) {
  Statement s = Select(kOnlineSettingsColumns, "online_booking_settings");
  s.Where("marina_id = ?", {scope.ID()});
  return internal::QueryOne(ctx, runner, s, ScanOnlineSettings);
}

// The expected version picks the path: 0 inserts, anything else updates. The version and
// created_at already in s are not sent by an update, so a stale s.version does no harm; the
// expected argument decides.
void SaveOnlineBookingSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               int64_t expected, OnlineBookingSettings& s, Time now) {
  s.marina_id = scope.ID();
  s.updated_at = UTC(now);
  if (expected != 0) {
    Statement u = Update("online_booking_settings", kOnlineSettingsWritten, OnlineSettingsValues(s));
    // Add appends raw text, so this has to come before the first Where to land in the SET list.
    // The database does the increment, and the version condition below guarantees that the result
    // is expected + 1.
    u.Add(", version = version + 1");
    u.Where("marina_id = ?", {scope.ID()});
    u.Where("version = ?", {expected});
    // With the row at version 3 and an expected 2 nothing matches, no row is affected, and control
    // falls through to the mismatch.
    if (runner.Exec(ctx, u).rows_affected > 0) {
      s.version = expected + 1;
      return;
    }
    // The row read here is discarded. A missing row and a row at another version both end as
    // kErrVersionMismatch, while a different error from the read is passed on as it is.
    try {
      GetOnlineBookingSettings(ctx, runner, scope);
    } catch (const Error& e) {
      if (!errors::Is(e, kErrNotFound)) throw;
    }
    throw Error(kErrVersionMismatch);
  }
  s.version = 1;
  s.created_at = s.updated_at;
  std::vector<Value> values = OnlineSettingsValues(s);
  values.pop_back();  // updated_at goes last, after the three columns a save never rewrites
  // The values now run marina id, 21 settings, version, created_at, updated_at: 25 values for the
  // 25 names in kOnlineSettingsColumns.
  values.insert(values.begin(), s.marina_id);
  values.insert(values.end(), {s.version, s.created_at, s.updated_at});
  try {
    runner.Exec(ctx, Insert("online_booking_settings", kOnlineSettingsColumns, std::move(values)));
  } catch (const Error& e) {
    // The row already exists, perhaps inserted by a concurrent first save. To the caller that is
    // the same as a stale version: reload and save again.
    if (IsUniqueViolation(e)) throw Error(kErrVersionMismatch);
    throw;
  }
}

std::vector<BookingText> ListBookingTexts(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view kind) {
  Statement s = Select(kBookingTextColumns, "booking_texts");
  s.Where("marina_id = ?", {scope.ID()});
  // Without the condition the statement returns the texts of every kind, which is why the order
  // below starts with the kind.
  if (!kind.empty()) s.Where("kind = ?", {kind});
  s.Add(" ORDER BY kind ASC, version DESC");
  return internal::QueryAll(ctx, runner, s, ScanBookingText);
}

// The subquery finds, for each row, the highest version of the same marina and kind, and the row
// stays if it has that version. From terms 1, terms 2 and privacy 1 it returns privacy 1 and terms
// 2. Both sides read the same table, so the columns need the alias to be unambiguous.
std::vector<BookingText> CurrentBookingTexts(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope) {
  Statement s("SELECT " + ColumnList(kBookingTextColumns, "booking_text") +
              " FROM booking_texts AS booking_text");
  s.Where("booking_text.marina_id = ?", {scope.ID()});
  s.Where(
      "booking_text.version = (SELECT MAX(t2.version) FROM booking_texts AS t2 WHERE "
      "t2.marina_id = booking_text.marina_id AND t2.kind = booking_text.kind)");
  s.Add(" ORDER BY booking_text.kind ASC");
  return internal::QueryAll(ctx, runner, s, ScanBookingText);
}

// The number is not reserved. Two transactions can read the same maximum, so call
// LockBookingTextKind first and insert in the same transaction.
int64_t NextBookingTextVersion(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view kind) {
  auto row = runner.QueryRow(
      ctx, "SELECT MAX(version) FROM booking_texts WHERE marina_id = ? AND kind = ?",
      {scope.ID(), kind});
  // MAX over no rows still returns one row, holding NULL, so the null check is what catches a kind
  // without versions. After versions 1 and 2 the result is 3.
  if (!row || row->IsNull(0)) return 1;
  return row->Int(0) + 1;
}

void LockBookingTextKind(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view kind) {
  if (!IsPostgres(runner)) return;
  // Marina and kind are both in the key, so publishers of other kinds or marinas do not queue
  // here. hashtext shortens the key to an integer; two keys that collide merely wait for each
  // other.
  std::string key = "booking_texts:" + scope.ID() + ":" + std::string(kind);
  // The lock is released at commit or rollback. Outside a transaction it would end with this
  // statement and protect nothing that follows.
  runner.Exec(ctx, "SELECT pg_advisory_xact_lock(hashtext(?))", {key});
}

void InsertBookingText(const Context& ctx, Runner& runner, const BookingText& t) {
  // The marina comes from the record, not from a scope, so the caller must fill t.marina_id. An
  // empty publisher is stored as NULL.
  internal::InsertUnique(
      ctx, runner,
      Insert("booking_texts", kBookingTextColumns,
             {t.id, t.marina_id, t.kind, t.version, t.texts, t.sha256, t.published_at,
              Value::OrNull(t.published_by_user_id), t.created_at}));
}

void UpdateOnlineQuota(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view group_id, std::string_view kind, int64_t value,
                       Time now) {
  if (!ValidID(group_id)) throw Error(kErrNotFound);
  // The marina condition makes a group of another marina match no row, which ExpectOne reports
  // like a missing group.
  ExpectOne(runner.Exec(ctx,
                        "UPDATE berth_groups SET online_quota_kind = ?, online_quota_value = ?, "
                        "updated_at = ? WHERE marina_id = ? AND id = ?",
                        {kind, value, UTC(now), scope.ID(), group_id}));
}

void RecapOnlineQuotaUsage(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view group_id, calendar::Date first, int64_t cap,
                           Time now) {
  // A malformed id can match no usage row, so there is nothing to re-cap and no error, unlike in
  // UpdateOnlineQuota.
  if (!ValidID(group_id)) return;
  // The cap never drops below what is already used: with a new cap of 4, a night with 6 used gets
  // 6 and a night with 1 used gets 4. The cap is bound twice because it fills two placeholders.
  runner.Exec(ctx,
              "UPDATE online_quota_usage SET cap = CASE WHEN used > ? THEN used ELSE ? END, "
              "updated_at = ? WHERE marina_id = ? AND group_id = ? AND night >= ?",
              {cap, cap, UTC(now), scope.ID(), group_id, first});
}

std::vector<OnlineQuotaUsage> OnlineQuotaUsageRange(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    calendar::Date first, calendar::Date last) {
  // If first is later than last, the two night conditions exclude each other and the result is
  // empty.
  Statement s = Select(kQuotaUsageRecordColumns, "online_quota_usage");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("night >= ?", {first});
  s.Where("night <= ?", {last});
  s.Add(" ORDER BY group_id, night");
  return internal::QueryAll(ctx, runner, s, ScanQuotaUsage);
}

std::set<std::string> GroupsWithAreas(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope) {
  std::set<std::string> out;
  for (const auto& [group, counts] : GroupMemberCounts(ctx, runner, scope)) {
    auto it = counts.find("dynamic_area");
    // A group can lack the type altogether or list it with a count of 0; neither puts it in the
    // set.
    if (it != counts.end() && it->second > 0) out.insert(group);
  }
  return out;
}

std::map<std::string, int64_t> ActiveMemberBerths(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope) {
  std::map<std::string, int64_t> out;
  // The inner join drops members whose berth is missing or belongs to another marina, and the
  // active filter runs before the grouping. A group with one active and one inactive berth counts
  // 1; one with just inactive berths yields no row, so callers must read an absent key as 0.
  runner.QueryEach(ctx,
                   Statement("SELECT m.group_id, COUNT(*) AS n FROM berth_group_members AS m "
                             "JOIN berths AS b ON b.id = m.resource_id AND b.marina_id = m.marina_id "
                             "WHERE m.marina_id = ? AND m.resource_type = 'berth' AND b.active = ? "
                             "GROUP BY m.group_id",
                             {scope.ID(), true}),
                   [&](const Row& r) { out[r.Text(0)] = r.Int(1); });
  return out;
}

}  // namespace vorlo::store
