#include "store/outbox.h"

#include <algorithm>

#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

constexpr std::string_view kOutboxColumns[] = {
    "id",       "organization_id", "marina_id",    "type",      "version",
    "payload",  "occurred_at",     "attempts",     "next_attempt_at", "locked_until",
    "last_error", "dispatched_at", "created_at",   "updated_at"};

OutboxEvent ScanEvent(const Row& row) {
  OutboxEvent e;
  e.id = row.Text(0);
  e.organization_id = row.Text(1);
  e.marina_id = row.Text(2);
  e.type = row.Text(3);
  e.version = row.Int(4);
  e.payload = row.JsonAt(5);
  e.occurred_at = row.TimeAt(6);
  e.attempts = row.Int(7);
  e.next_attempt_at = row.TimeAt(8);
  e.locked_until = row.TimeAt(9);
  e.last_error = row.Text(10);
  e.dispatched_at = row.TimeAt(11);
  e.created_at = row.TimeAt(12);
  e.updated_at = row.TimeAt(13);
  return e;
}

}  // namespace

void InsertOutboxEvent(const Context& ctx, Runner& runner, const OutboxEvent& e) {
  runner.Exec(ctx, Insert("outbox_events", kOutboxColumns,
                          {e.id, Value::OrNull(e.organization_id), Value::OrNull(e.marina_id),
                           e.type, e.version, e.payload, e.occurred_at, e.attempts,
                           Value::OrNull(e.next_attempt_at), Value::OrNull(e.locked_until),
                           Value::OrNull(e.last_error), Value::OrNull(e.dispatched_at),
                           e.created_at, e.updated_at}));
}

void InsertOutboxEvent(const Context& ctx, Runner& runner, OutboxEvent&& e) {
  std::vector<Value> values;
  values.reserve(std::size(kOutboxColumns));
  values.emplace_back(std::move(e.id));
  values.push_back(Value::TakeOrNull(e.organization_id));
  values.push_back(Value::TakeOrNull(e.marina_id));
  values.emplace_back(std::move(e.type));
  values.emplace_back(e.version);
  values.emplace_back(e.payload);
  values.emplace_back(e.occurred_at);
  values.emplace_back(e.attempts);
  values.push_back(Value::OrNull(e.next_attempt_at));
  values.push_back(Value::OrNull(e.locked_until));
  values.push_back(Value::TakeOrNull(e.last_error));
  values.push_back(Value::OrNull(e.dispatched_at));
  values.emplace_back(e.created_at);
  values.emplace_back(e.updated_at);
  runner.Exec(ctx, Insert("outbox_events", kOutboxColumns, std::move(values)));
}

std::vector<OutboxEvent> ClaimOutboxEvents(const Context& ctx, Runner& runner, Time now,
                                           Duration lease, int64_t limit) {
  // The due rows are read in two parts, each through outbox_events_due_idx: the rows that never
  // failed, in id order, and the rows whose retry time has come. The oldest `limit` of both are
  // leased. One condition over both would walk the pending rows in id order past every row
  // waiting for a later retry, and a sink that keeps failing leaves ever more of those.
  // PostgreSQL takes no row locks in a UNION, so each part locks (skipping the rows another
  // claim holds) in a subquery of its own; the extra rows a part locks are released at commit.
  // SQLite would rather walk outbox_events_pending_idx in id order than sort the due retries,
  // which is the very walk past the waiting rows; it is told the index.
  bool pg = IsPostgres(runner);
  std::string lock = pg ? " FOR UPDATE SKIP LOCKED" : "";
  std::string from = pg ? "outbox_events " : "outbox_events INDEXED BY outbox_events_due_idx ";
  std::string sql =
      "UPDATE outbox_events SET locked_until = ?, updated_at = ? "
      "WHERE id IN (SELECT id FROM ("
      "SELECT id FROM (SELECT id FROM " + from +
      "WHERE dispatched_at IS NULL AND next_attempt_at IS NULL "
      "AND (locked_until IS NULL OR locked_until <= ?) ORDER BY id LIMIT ?" + lock + ") fresh "
      "UNION ALL "
      "SELECT id FROM (SELECT id FROM " + from +
      "WHERE dispatched_at IS NULL AND next_attempt_at <= ? "
      "AND (locked_until IS NULL OR locked_until <= ?) ORDER BY id LIMIT ?" + lock + ") retried"
      ") due ORDER BY id LIMIT ?) RETURNING ";
  sql += ColumnList(kOutboxColumns);
  std::vector<OutboxEvent> events;
  runner.QueryEach(ctx,
                   Statement(sql, {UTC(now + lease), now, now, limit, now, now, limit, limit}),
                   [&](const Row& row) { events.push_back(ScanEvent(row)); });
  // RETURNING gives the rows in no defined order.
  std::sort(events.begin(), events.end(),
            [](const OutboxEvent& a, const OutboxEvent& b) { return a.id < b.id; });
  return events;
}

void MarkOutboxDispatched(const Context& ctx, Runner& runner, std::string_view id, Time now) {
  runner.Exec(ctx,
              "UPDATE outbox_events SET dispatched_at = ?, locked_until = NULL, "
              "last_error = NULL, updated_at = ? WHERE id = ?",
              {now, now, std::string(id)});
}

void MarkOutboxRetry(const Context& ctx, Runner& runner, std::string_view id,
                     Time next_attempt_at, std::string_view error_text, Time now) {
  runner.Exec(ctx,
              "UPDATE outbox_events SET attempts = attempts + 1, next_attempt_at = ?, "
              "locked_until = NULL, last_error = ?, updated_at = ? WHERE id = ?",
              {next_attempt_at, CutUTF8(error_text, kOutboxErrorMaxBytes), now,
               std::string(id)});
}

std::vector<OutboxEvent> OutboxEventsByIDs(const Context& ctx, Runner& runner,
                                           const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  std::vector<OutboxEvent> events;
  if (valid.empty()) return events;
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(kOutboxColumns, "outbox_events");
        s.Where("id IN (?)", {list});
        return s;
      },
      ScanEvent);
}

std::string NewestDispatchedOutboxID(const Context& ctx, Runner& runner) {
  std::optional<Row> row = runner.QueryRow(
      ctx, "SELECT id FROM outbox_events WHERE dispatched_at IS NOT NULL ORDER BY id DESC LIMIT 1",
      {});
  return row ? row->Text(0) : std::string();
}

std::vector<OutboxEvent> DispatchedOutboxEventsAfter(const Context& ctx, Runner& runner,
                                                     std::string_view after_id,
                                                     std::string_view marina_id, int64_t limit) {
  std::vector<OutboxEvent> events;
  if ((!after_id.empty() && !ValidID(after_id)) || (!marina_id.empty() && !ValidID(marina_id))) {
    return events;
  }
  Statement s = Select(kOutboxColumns, "outbox_events");
  s.Where("dispatched_at IS NOT NULL AND marina_id IS NOT NULL");
  if (!after_id.empty()) s.Where("id > ?", {std::string(after_id)});
  if (!marina_id.empty()) s.Where("marina_id = ?", {std::string(marina_id)});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  runner.QueryEach(ctx, s, [&](const Row& row) { events.push_back(ScanEvent(row)); });
  return events;
}

std::string_view CutUTF8(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t cut = max_bytes;
  // Step back over continuation bytes: the character they belong to would not fit.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace vorlo::store
