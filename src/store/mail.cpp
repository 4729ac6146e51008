/*
 * Keeps outgoing messages in message_log and runs that table as a work queue. Rows are inserted in
 * bulk, and ClaimMessages marks due ones 'sending' under a lease and hands them to the caller. The
 * caller then reports each through MarkMessageSent or MarkMessageRetry, which finishes the message
 * or queues it again. A claimed row that is never reported can be claimed again once its lease
 * ends, so a worker that stops midway does not strand it.
 */
#include "store/mail.h"

#include <algorithm>

#include "store/db/insert_batch.h"
#include "store/outbox.h"

namespace vorlo::store {
namespace {

// The order is shared: ScanMessage reads by these positions and InsertMessages lists its values in
// the same sequence. A column added or moved here must change in both.
constexpr std::string_view kMessageColumns[] = {
    "id",         "marina_id",       "user_id",      "channel",
    "template",   "locale",          "recipient_hash", "recipient_enc",
    "payload_enc", "dedupe_key",     "status",       "attempts",
    "next_attempt_at", "locked_until", "last_error", "provider_message_id",
    "sent_at",    "created_at",      "updated_at"};

Message ScanMessage(const Row& row) {
  Message m;
  m.id = row.Text(0);
  m.marina_id = row.Text(1);
  m.user_id = row.Text(2);
  m.channel = row.Text(3);
  m.template_name = row.Text(4);
  m.locale = row.Text(5);
  m.recipient_hash = row.Text(6);
  m.recipient_enc = row.Text(7);
  m.payload_enc = row.Text(8);
  m.dedupe_key = row.Text(9);
  m.status = row.Text(10);
  m.attempts = row.Int(11);
  m.next_attempt_at = row.TimeAt(12);
  m.locked_until = row.TimeAt(13);
  m.last_error = row.Text(14);
  m.provider_message_id = row.Text(15);
  m.sent_at = row.TimeAt(16);
  m.created_at = row.TimeAt(17);
  m.updated_at = row.TimeAt(18);
  return m;
}

}  // namespace

// False means that the row was not added because its id or dedupe key is already taken; a database
// failure is not reported this way.
bool InsertMessage(const Context& ctx, Runner& runner, const Message& m) {
  return InsertMessages(ctx, runner, std::span<const Message>(&m, 1)) == 1;
}

int64_t InsertMessages(const Context& ctx, Runner& runner, std::span<const Message> rows) {
  std::vector<Value> values;
  // One flat list holds all rows end to end, 19 values each, so three messages make 57.
  values.reserve(rows.size() * std::size(kMessageColumns));
  for (const Message& m : rows) {
    values.insert(values.end(),
                  {m.id, Value::OrNull(m.marina_id), Value::OrNull(m.user_id), m.channel,
                   m.template_name, m.locale, m.recipient_hash, m.recipient_enc, m.payload_enc,
                   m.dedupe_key, m.status, m.attempts, Value::OrNull(m.next_attempt_at),
                   Value::OrNull(m.locked_until), Value::OrNull(m.last_error),
                   Value::OrNull(m.provider_message_id), Value::OrNull(m.sent_at), m.created_at,
                   m.updated_at});
  }
  // No conflict target: a taken id and a taken dedupe key both mean "already queued".
  return InsertBatch(ctx, runner, "message_log", kMessageColumns, values,
                     " ON CONFLICT DO NOTHING");
}

// A lease runs up to and including its end: claimed at 12:00 for five minutes, a row is passed
// over at 12:04 and taken again at 12:05. The lease should therefore outlast a send, or a second
// worker may pick up the same message. Attempts are not counted here but when the result is
// reported.
std::vector<Message> ClaimMessages(const Context& ctx, Runner& runner, Time now, Duration lease,
                                   int64_t limit) {
  std::string sql =
      "UPDATE message_log SET status = 'sending', locked_until = ?, updated_at = ?\n"
      "WHERE id IN (SELECT id FROM message_log\n"
      "WHERE (status = 'queued' AND (next_attempt_at IS NULL OR next_attempt_at <= ?))\n"
      "OR (status = 'sending' AND (locked_until IS NULL OR locked_until <= ?))\n"
      "ORDER BY id LIMIT ?";
  // The clause belongs inside the subquery, before its closing parenthesis. Concurrent claims then
  // skip rows another transaction has locked instead of waiting for them.
  if (IsPostgres(runner)) sql += " FOR UPDATE SKIP LOCKED";
  sql += ")\nRETURNING ";
  sql += ColumnList(kMessageColumns);
  std::vector<Message> rows;
  runner.QueryEach(ctx, Statement(sql, {UTC(now + lease), now, now, now, limit}),
                   [&](const Row& row) { rows.push_back(ScanMessage(row)); });
  // RETURNING gives the rows in no defined order.
  std::sort(rows.begin(), rows.end(),
            [](const Message& a, const Message& b) { return a.id < b.id; });
  return rows;
}

void MarkMessageSent(const Context& ctx, Runner& runner, std::string_view id,
                     std::string_view provider_message_id, Time now) {
  runner.Exec(ctx,
              "UPDATE message_log SET status = 'sent', attempts = attempts + 1, sent_at = ?, "
              "provider_message_id = ?, locked_until = NULL, last_error = NULL, updated_at = ? "
              "WHERE id = ?",
              {now, Value::OrNull(std::string(provider_message_id)), now, std::string(id)});
}

void MarkMessageRetry(const Context& ctx, Runner& runner, std::string_view id,
                      std::string_view error_text, Time next_attempt_at, Time now) {
  std::string error(CutUTF8(error_text, kMessageErrorMaxBytes));
  // A zero time means no further attempt. The row becomes 'failed', a status ClaimMessages does
  // not select, so it stays out of the queue.
  if (next_attempt_at == Time{}) {
    runner.Exec(ctx,
                "UPDATE message_log SET attempts = attempts + 1, locked_until = NULL, "
                "last_error = ?, updated_at = ?, status = 'failed' WHERE id = ?",
                {error, now, std::string(id)});
    return;
  }
  // Back to 'queued' with the lease cleared; the row is claimable from next_attempt_at on.
  runner.Exec(ctx,
              "UPDATE message_log SET attempts = attempts + 1, locked_until = NULL, "
              "last_error = ?, updated_at = ?, status = 'queued', next_attempt_at = ? "
              "WHERE id = ?",
              {error, now, UTC(next_attempt_at), std::string(id)});
}

std::optional<Message> GetMessage(const Context& ctx, Runner& runner, std::string_view id) {
  // A malformed id gives the same empty answer as an unknown one, without a query.
  if (!ValidID(id)) return std::nullopt;
  Statement s = Select(kMessageColumns, "message_log");
  s.Where("id = ?", {std::string(id)});
  std::optional<Row> row = runner.QueryRow(ctx, s);
  if (!row) return std::nullopt;
  return ScanMessage(*row);
}

}  // namespace vorlo::store
