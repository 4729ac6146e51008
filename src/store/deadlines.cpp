/*
 * Builds the SQL for deadlines, their policies and a few marina columns, and runs it on the
 * caller's Runner. Deadline reads share one column list and one scanner that picks fields by
 * position. Updates of a deadline name the version the caller last read and raise it in the same
 * statement, so a second writer holding the same version matches no row. Listing pages by
 * position: the last row of a full page becomes a cursor, which the next call decodes into a lower
 * bound on due date and id. Reads, updates and deletes for a marina filter on the scope's id,
 * while inserts take the marina id from the record.
 */
#include "store/deadlines.h"

#include <algorithm>

#include "base/base64.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// ScanDeadline reads by index in this order and DeadlineValues supplies values in it, so the three
// must change together. For example, "version" is the twelfth name and is read as r.Int(11); a
// column inserted before it would shift every later field.
constexpr std::string_view kDeadlineColumns[] = {
    "id",       "marina_id", "source_type", "source_id", "kind",    "customer_id", "vessel_id",
    "due_on",   "status",    "note",        "notified_at", "version", "created_at", "updated_at"};

// Lists what an update may write, in the order of the values in UpdateDeadlineColumns. The version
// is absent because the statement raises it itself, and the source and marina are absent because
// an update does not move a deadline to another one.
constexpr std::string_view kDeadlineEditable[] = {"kind",   "customer_id", "vessel_id", "due_on",
                                                  "status", "note",        "updated_at"};

// notified_at must stay last, since its value is appended after the seven shared ones.
constexpr std::string_view kDeadlineNotifiedEditable[] = {
    "kind", "customer_id", "vessel_id", "due_on", "status", "note", "updated_at", "notified_at"};

// ReplaceDeadlinePolicies writes in this order and ScanDeadlinePolicy reads in it, with channels
// at the end as index 6. A new column also needs one more placeholder per row in that insert.
constexpr std::string_view kDeadlinePolicyColumns[] = {
    "id", "marina_id", "kind", "lead_days", "created_at", "updated_at", "channels"};

// Decoding refuses cursors that do not start with this text, so changing it invalidates every
// cursor already handed out.
constexpr std::string_view kDeadlineCursorPrefix = "d1:";

Deadline ScanDeadline(const Row& r) {
  Deadline d;
  d.id = r.Text(0);
  d.marina_id = r.Text(1);
  d.source_type = r.Text(2);
  d.source_id = r.Text(3);
  d.kind = r.Text(4);
  d.customer_id = r.Text(5);
  d.vessel_id = r.Text(6);
  d.due_on = r.DateAt(7);
  d.status = r.Text(8);
  d.note = r.Text(9);
  d.notified_at = r.JsonAt(10);
  d.version = r.Int(11);
  d.created_at = r.TimeAt(12);
  d.updated_at = r.TimeAt(13);
  return d;
}

DeadlinePolicy ScanDeadlinePolicy(const Row& r) {
  DeadlinePolicy p;
  p.id = r.Text(0);
  p.marina_id = r.Text(1);
  p.kind = r.Text(2);
  p.lead_days = r.JsonAt(3);
  p.created_at = r.TimeAt(4);
  p.updated_at = r.TimeAt(5);
  p.channels = r.JsonAt(6);
  return p;
}

std::vector<Value> DeadlineValues(const Deadline& d) {
  return {d.id,         d.marina_id, d.source_type, d.source_id, d.kind, Value::OrNull(d.customer_id),
          Value::OrNull(d.vessel_id), d.due_on, d.status, d.note, d.notified_at, d.version,
          d.created_at, d.updated_at};
}

// The versioned update over `columns` (the seven editable columns, optionally notified_at).
void UpdateDeadlineColumns(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected_version, Deadline& d, bool with_notified) {
  // A malformed id cannot name a row, so it is answered as not found without a query.
  if (!ValidID(d.id)) throw Error(kErrNotFound);
  std::vector<Value> values = {d.kind,   Value::OrNull(d.customer_id), Value::OrNull(d.vessel_id),
                               d.due_on, d.status, d.note, d.updated_at};
  if (with_notified) values.emplace_back(d.notified_at);
  Statement s = with_notified ? Update("deadlines", kDeadlineNotifiedEditable, std::move(values))
                              : Update("deadlines", kDeadlineEditable, std::move(values));
  // Added before the conditions so that it extends the SET list. The database computes the new
  // version in the same statement that checks the old one, leaving no gap between check and write.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {d.id});
  s.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, s).rows_affected != 1) {
    // Zero affected rows can mean a missing row or a stale version. This read is made only for its
    // exception: it throws kErrNotFound when the row is gone, and if it returns, the row exists
    // and the version must be what failed to match.
    GetDeadline(ctx, runner, scope, d.id);
    throw Error(kErrVersionMismatch);
  }
  // Reached only after a successful write, so a failed update leaves the record's version as it
  // was. With 3 expected and matched, both row and record end at 4.
  d.version = expected_version + 1;
}

// The urgency condition of the filter (see DeadlineFilter): overdue is before today; due soon
// is from today up to the kind's limit (the general limit for kinds without one); later is the
// rest. The three never overlap.
void AddUrgency(Statement& s, const DeadlineFilter& f) {
  // Overdue depends on today alone; the due-soon limits play no part.
  if (f.urgency == "overdue") {
    s.Where("due_on < ?", {f.today});
    return;
  }
  // std::map iterates its kinds in ascending byte order.
  std::string cond = "(";
  // Collected in the order of the placeholders: a kind and its date for each map entry, then the
  // list of those kinds, then the general limit.
  std::vector<Value> args;
  std::vector<std::string> kinds;
  for (const auto& [kind, by] : f.due_soon_by_kind) {
    if (!kinds.empty()) cond += " OR ";
    cond += "(kind = ? AND due_on <= ?)";
    args.emplace_back(kind);
    args.emplace_back(by);
    kinds.push_back(kind);
  }
  // Kinds with their own limit are excluded from the general one, or a kind with a short limit
  // would still count as due soon up to the general date. With no such kinds the general limit
  // stands alone, which avoids a NOT IN over an empty list.
  if (!kinds.empty()) {
    cond += " OR (kind NOT IN (?) AND due_on <= ?)";
    args.push_back(internal::IDList(kinds));
  } else {
    cond += "(due_on <= ?)";
  }
  args.emplace_back(f.due_soon_by);
  cond += ")";
  // The outer parentheses of cond make NOT cover all its alternatives. Say today is 10 June, the
  // general limit 17 June and the limit for "contract_end" 10 July: a contract end due 1 July is
  // due soon, while another kind due that day is later.
  std::string full = f.urgency == "due_soon" ? "due_on >= ? AND " + cond
                                             : "due_on >= ? AND NOT " + cond;
  // The placeholder for today leads the finished text, so its value has to go in front of those
  // already collected.
  args.insert(args.begin(), Value(f.today));
  s.Where(full);
  s.AddArgs(args);
}

}  // namespace

void InsertDeadline(const Context& ctx, Runner& runner, const Deadline& d) {
  internal::InsertUnique(ctx, runner, Insert("deadlines", kDeadlineColumns, DeadlineValues(d)));
}

Deadline GetDeadline(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kDeadlineColumns, "deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // A deadline of another marina gives the same not-found answer as an id that does not exist.
  return internal::QueryOne(ctx, runner, s, ScanDeadline);
}

std::vector<Deadline> DeadlinesOfSource(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view source_type,
                                        std::string_view source_id) {
  Statement s = Select(kDeadlineColumns, "deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("source_type = ?", {source_type});
  s.Where("source_id = ?", {source_id});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanDeadline);
}

void DeleteDeadlinesOfSource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view source_type, std::string_view source_id,
                             std::string_view kept_kind) {
  Statement s = Delete("deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("source_type = ?", {source_type});
  s.Where("source_id = ?", {source_id});
  if (!kept_kind.empty()) s.Where("kind <> ?", {kept_kind});
  runner.Exec(ctx, s);
}

void DeleteDeadlinesOfCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view customer_id) {
  Statement s = Delete("deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("customer_id = ?", {customer_id});
  runner.Exec(ctx, s);
}

void UpdateDeadline(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected_version, Deadline& d) {
  // notified_at is left out of this write, so a change the caller made to it in the record does
  // not reach the row.
  UpdateDeadlineColumns(ctx, runner, scope, expected_version, d, false);
}

void UpdateDeadlineAndNotified(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               int64_t expected_version, Deadline& d) {
  UpdateDeadlineColumns(ctx, runner, scope, expected_version, d, true);
}

std::string EncodeDeadlineCursor(const Deadline& d) {
  std::string raw(kDeadlineCursorPrefix);
  raw += d.due_on.String();
  raw += '|';
  raw += d.id;
  // The URL alphabet without padding lets the cursor stand in a query string without escaping.
  return Base64Encode(raw, kBase64RawURL);
}

std::optional<std::pair<calendar::Date, std::string>> DecodeDeadlineCursor(
    std::string_view cursor) {
  if (cursor.empty()) return std::nullopt;
  auto bytes = Base64Decode(cursor, kBase64RawURL);
  if (!bytes) throw Error(kErrInvalidCursor);
  std::string raw(bytes->begin(), bytes->end());
  if (!raw.starts_with(kDeadlineCursorPrefix)) throw Error(kErrInvalidCursor);
  std::string_view rest = std::string_view(raw).substr(kDeadlineCursorPrefix.size());
  // Splits at the first bar. Everything after it must be a valid id, so trailing text is rejected
  // by the id check below.
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos) throw Error(kErrInvalidCursor);
  std::string_view id = rest.substr(bar + 1);
  if (!ValidID(id)) throw Error(kErrInvalidCursor);
  calendar::Date day;
  // A date that does not parse is reported as a cursor error, so callers have one error to handle
  // for every malformed cursor.
  try {
    day = calendar::Parse(rest.substr(0, bar));
  } catch (const Error&) {
    throw Error(kErrInvalidCursor);
  }
  // The id is a view into the local raw string and has to be copied before the function returns.
  return std::make_pair(day, std::string(id));
}

Page<Deadline> ListDeadlines(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             int64_t limit, const DeadlineFilter& filter) {
  int lim = ClampLimit(limit);
  // Decoded before the id checks, so a bad cursor is an error even when a malformed id would have
  // given an empty page.
  auto after = DecodeDeadlineCursor(filter.cursor);
  if ((!filter.customer_id.empty() && !ValidID(filter.customer_id)) ||
      (!filter.vessel_id.empty() && !ValidID(filter.vessel_id))) {
    return {};
  }
  Statement s = Select(kDeadlineColumns, "deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  if (!filter.statuses.empty()) s.Where("status IN (?)", {internal::IDList(filter.statuses)});
  if (!filter.kind.empty()) s.Where("kind = ?", {filter.kind});
  if (!filter.customer_id.empty()) s.Where("customer_id = ?", {filter.customer_id});
  if (!filter.vessel_id.empty()) s.Where("vessel_id = ?", {filter.vessel_id});
  if (filter.customer_vessels) {
    // Malformed vessel ids are dropped here instead of emptying the page. If none remain, the
    // filter narrows to the customer alone, so a customer without vessels still gets the deadlines
    // that name it.
    std::vector<std::string> vessels = ValidIDs(filter.customer_vessels->vessel_ids);
    if (vessels.empty()) {
      s.Where("customer_id = ?", {filter.customer_vessels->customer_id});
    } else {
      s.Where("(customer_id = ? OR vessel_id IN (?))",
              {filter.customer_vessels->customer_id, internal::IDList(vessels)});
    }
  }
  if (!filter.due_before.IsZero()) s.Where("due_on <= ?", {filter.due_before});
  if (!filter.due_after.IsZero()) s.Where("due_on >= ?", {filter.due_after});
  if (!filter.urgency.empty()) AddUrgency(s, filter);
  if (after) {
    // Due dates repeat, so the id breaks ties, and the condition must follow the ORDER BY below.
    // After a cursor at 30 June with id B, a row of 30 June with id C or any row of 1 July
    // qualifies, but 30 June with id A does not.
    s.Where("(due_on > ? OR (due_on = ? AND id > ?))", {after->first, after->first, after->second});
  }
  // Reads one row more than the page holds, to learn whether another page exists without a count
  // query.
  s.Add(" ORDER BY due_on, id LIMIT ?", {lim + 1});
  std::vector<Deadline> rows = internal::QueryAll(ctx, runner, s, ScanDeadline);
  Page<Deadline> page;
  // With a limit of 50, 51 rows mean there is more: the extra row is cut and the cursor names the
  // 50th, so the next page starts with the row just dropped. Exactly 50 rows give no cursor.
  if (rows.size() > static_cast<size_t>(lim)) {
    rows.resize(static_cast<size_t>(lim));
    page.next_cursor = EncodeDeadlineCursor(rows.back());
  }
  page.items = std::move(rows);
  return page;
}

std::vector<DeadlinePolicy> ListDeadlinePolicies(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope) {
  Statement s = Select(kDeadlinePolicyColumns, "deadline_policies");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY kind");
  return internal::QueryAll(ctx, runner, s, ScanDeadlinePolicy);
}

void ReplaceDeadlinePolicies(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const std::vector<DeadlinePolicy>& policies) {
  // The deletion goes by the scope while the new rows carry their own marina_id, so the caller has
  // to fill in the same marina. A failure between the two statements would leave no policies
  // unless a transaction undoes the deletion.
  runner.Exec(ctx, "DELETE FROM deadline_policies WHERE marina_id = ?", {scope.ID()});
  // An empty list simply clears the marina's policies; without this return the insert would end in
  // VALUES with no row.
  if (policies.empty()) return;
  Statement s("INSERT INTO deadline_policies (");
  s.Add(ColumnList(kDeadlinePolicyColumns));
  s.Add(") VALUES ");
  // Writes all policies in one statement. Two of them give two groups of seven placeholders and 14
  // arguments, in the order of kDeadlinePolicyColumns.
  for (size_t i = 0; i < policies.size(); ++i) {
    const DeadlinePolicy& p = policies[i];
    s.Add(i == 0 ? "(?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?)",
          {p.id, p.marina_id, p.kind, p.lead_days, p.created_at, p.updated_at, p.channels});
  }
  runner.Exec(ctx, s);
}

std::string MarinaTimezone(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  auto row = runner.QueryRow(ctx, "SELECT timezone FROM marinas WHERE id = ? LIMIT 1",
                             {scope.ID()});
  if (!row) throw Error(kErrNotFound);
  return row->Text(0);
}

std::shared_ptr<const calendar::Location> MarinaLocation(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope) {
  // Covers both steps, the read of the zone name and its loading, so a missing marina and an
  // unusable name end in the same nullptr. Callers that must tell them apart need MarinaTimezone.
  try {
    return calendar::LoadLocation(MarinaTimezone(ctx, runner, scope));
  } catch (const Error&) {
    return nullptr;
  }
}

std::vector<Deadline> EngineDeadlines(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope,
                                      const std::vector<std::string>& kinds) {
  // No kinds means no rows, answered before an IN over an empty list is built.
  if (kinds.empty()) return {};
  Statement s = Select(kDeadlineColumns, "deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("kind IN (?)", {internal::IDList(kinds)});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanDeadline);
}

bool InsertDeadlineIfAbsent(const Context& ctx, Runner& runner, const Deadline& d) {
  Statement s = Insert("deadlines", kDeadlineColumns, DeadlineValues(d));
  // No conflict target is named, so a clash on the id and one on the source and kind are both
  // skipped. The affected row count is then 0, which makes the result false.
  s.Add(" ON CONFLICT DO NOTHING");
  return runner.Exec(ctx, s).rows_affected == 1;
}

// Touches only notified_at, the version and updated_at, so the deadline's other fields cannot be
// overwritten from an old copy. The caller's own record is not changed: after a true result its
// version is one behind the row.
bool SetDeadlineNotified(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         int64_t expected_version, std::string_view id, const JSON& notified,
                         Time now) {
  if (!ValidID(id)) return false;
  Statement s("UPDATE deadlines SET notified_at = ?, version = version + 1, updated_at = ?",
              {notified, UTC(now)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  s.Where("version = ?", {expected_version});
  return runner.Exec(ctx, s).rows_affected == 1;
}

std::vector<Deadline> OpenDeadlinesDue(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, calendar::Date date) {
  Statement s = Select(kDeadlineColumns, "deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status = ?", {"open"});
  // There is no lower bound, so open deadlines long overdue are returned along with those due on
  // the date itself.
  s.Where("due_on <= ?", {date});
  s.Add(" ORDER BY due_on, id");
  return internal::QueryAll(ctx, runner, s, ScanDeadline);
}

std::vector<std::string> ActiveMarinaIDs(const Context& ctx, Runner& runner) {
  std::vector<std::string> out;
  runner.QueryEach(ctx, "SELECT id FROM marinas WHERE archived_at IS NULL ORDER BY id", {},
                   [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

JSON MarinaSettings(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  auto row = runner.QueryRow(ctx, "SELECT settings FROM marinas WHERE id = ? LIMIT 1",
                             {scope.ID()});
  if (!row) throw Error(kErrNotFound);
  return row->JsonAt(0);
}

}  // namespace vorlo::store
