/*
 * Keeps booking channel connections, the journal of received events and the reservations in SQL
 * tables, on PostgreSQL or SQLite. Settings are saved under a version check, while pull and push
 * results go to the same connection row without touching the version. For pushes,
 * MarkChannelsDirty sets a mark, BeginChannelPush takes it and SetChannelPushState records the
 * result, putting the mark back if asked after a failure. For incoming messages,
 * ChannelMessageSeenOf gives an early answer, the two inserts settle duplicates through unique
 * keys, and the outcome is then written to the event and the reservation.
 */
#include "store/channels.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract: ScanChannelConnection reads these columns by position, 0 to 16, and
// InsertChannelConnection lists its values in the same order. A column added in the middle shifts
// every later one in both places.
constexpr std::string_view kChannelConnectionColumns[] = {
    "id",           "marina_id",    "channel_code", "enabled",          "credentials_enc",
    "webhook_secret_enc", "category_map", "push_enabled", "push_dirty", "pull_cursor",
    "last_push_at", "last_full_push_at", "last_pull_at", "last_error", "version",
    "created_at",   "updated_at"};

// Paired by position with the values in UpdateChannelConnection. The cursor, the last_* times and
// last_error are left out, so saving settings cannot overwrite what a pull or push recorded.
// push_dirty is in, so a save writes the caller's copy of the mark.
constexpr std::string_view kChannelConnectionSettings[] = {
    "enabled", "credentials_enc", "webhook_secret_enc", "category_map", "push_enabled",
    "push_dirty", "updated_at"};

// Must keep the order of the values in InsertChannelEvent.
constexpr std::string_view kChannelEventColumns[] = {
    "id", "marina_id", "channel_code", "event_id", "reservation_id", "status", "received_at",
    "created_at"};

// Positions 0 to 9 are read by ScanChannelReservation and filled by InsertChannelReservation;
// change all three together.
constexpr std::string_view kChannelReservationColumns[] = {
    "id",     "marina_id",     "channel_code",   "external_ref", "contract_id",
    "status", "reject_reason", "payload_sha256", "created_at",   "updated_at"};

// Works only on rows selected with kChannelConnectionColumns, since each number is a position in
// that list.
ChannelConnection ScanChannelConnection(const Row& r) {
  ChannelConnection c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.channel_code = r.Text(2);
  c.enabled = r.Bool(3);
  c.credentials_enc = r.Text(4);
  c.webhook_secret_enc = r.Text(5);
  c.category_map = r.JsonAt(6);
  c.push_enabled = r.Bool(7);
  c.push_dirty = r.Bool(8);
  c.pull_cursor = r.Text(9);
  c.last_push_at = r.TimeAt(10);
  c.last_full_push_at = r.TimeAt(11);
  c.last_pull_at = r.TimeAt(12);
  c.last_error = r.Text(13);
  c.version = r.Int(14);
  c.created_at = r.TimeAt(15);
  c.updated_at = r.TimeAt(16);
  return c;
}

ChannelReservation ScanChannelReservation(const Row& r) {
  ChannelReservation c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.channel_code = r.Text(2);
  c.external_ref = r.Text(3);
  c.contract_id = r.Text(4);
  c.status = r.Text(5);
  c.reject_reason = r.Text(6);
  c.payload_sha256 = r.Text(7);
  c.created_at = r.TimeAt(8);
  c.updated_at = r.TimeAt(9);
  return c;
}

// Shared body of the plain and the locking read, so both select the same row and differ only in
// the lock.
ChannelConnection ChannelConnectionOf(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view channel_code,
                                      bool lock) {
  Statement s = Select(kChannelConnectionColumns, "channel_connections");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("channel_code = ?", {channel_code});
  s.Add(" LIMIT 1");
  // SQLite has no FOR UPDATE and would reject the statement, so there the locking read is a plain
  // one.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanChannelConnection);
}

// An insert that a unique key may skip: true when the row was written.
bool InsertUnlessPresent(const Context& ctx, Runner& runner, Statement insert,
                         std::string_view conflict_columns) {
  // The conflict target names a single unique key, so only a clash on that key is skipped, with 0
  // rows affected and a false result. A clash on another key, such as a repeated primary key,
  // still raises an error. The columns must match an existing unique key, or the statement itself
  // fails.
  insert.Add(" ON CONFLICT (" + std::string(conflict_columns) + ") DO NOTHING");
  return runner.Exec(ctx, insert).rows_affected == 1;
}

}  // namespace

ChannelConnection GetChannelConnection(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view channel_code) {
  return ChannelConnectionOf(ctx, runner, scope, channel_code, false);
}

ChannelConnection LockChannelConnection(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view channel_code) {
  return ChannelConnectionOf(ctx, runner, scope, channel_code, true);
}

// Keyed by channel code and includes disabled connections; a marina without connections gives an
// empty map.
std::map<std::string, ChannelConnection> ChannelConnections(const Context& ctx, Runner& runner,
                                                            const MarinaScope& scope) {
  std::map<std::string, ChannelConnection> out;
  Statement s = Select(kChannelConnectionColumns, "channel_connections");
  s.Where("marina_id = ?", {scope.ID()});
  runner.QueryEach(ctx, s, [&](const Row& r) {
    ChannelConnection c = ScanChannelConnection(r);
    // The code is copied out before `c` is moved into the map, so the key does not depend on which
    // part of the pair is built first.
    std::string code = c.channel_code;
    out.emplace(std::move(code), std::move(c));
  });
  return out;
}

// Takes no marina scope, as it serves all marinas at once. push_enabled is not looked at, so
// connections that do not push are returned too.
std::vector<ChannelConnection> EnabledChannelConnections(const Context& ctx, Runner& runner) {
  Statement s = Select(kChannelConnectionColumns, "channel_connections");
  s.Where("enabled = ?", {true});
  s.Add(" ORDER BY marina_id, channel_code");
  return internal::QueryAll(ctx, runner, s, ScanChannelConnection);
}

// There is no scope here: marina_id and the starting version come from the struct. Empty secrets
// and unset times go through OrNull, while an empty pull_cursor or last_error is passed as it is.
void InsertChannelConnection(const Context& ctx, Runner& runner, const ChannelConnection& c) {
  runner.Exec(ctx, Insert("channel_connections", kChannelConnectionColumns,
                          {c.id, c.marina_id, c.channel_code, c.enabled,
                           Value::OrNull(c.credentials_enc), Value::OrNull(c.webhook_secret_enc),
                           c.category_map, c.push_enabled, c.push_dirty, c.pull_cursor,
                           Value::OrNull(c.last_push_at), Value::OrNull(c.last_full_push_at),
                           Value::OrNull(c.last_pull_at), c.last_error, c.version, c.created_at,
                           c.updated_at}));
}

void UpdateChannelConnection(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             int64_t expected, ChannelConnection& c, Time now) {
  // Set before the statement runs, so after a version mismatch `c` already carries the new time,
  // while its version is still the old one.
  c.updated_at = UTC(now);
  Statement s = Update("channel_connections", kChannelConnectionSettings,
                       {c.enabled, Value::OrNull(c.credentials_enc),
                        Value::OrNull(c.webhook_secret_enc), c.category_map, c.push_enabled,
                        c.push_dirty, c.updated_at});
  // Works with the version condition below. If two callers both expect 3, the first turns the row
  // to 4; the second then matches no row and gets the mismatch error instead of overwriting the
  // first.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {c.id});
  s.Where("version = ?", {expected});
  // The id is checked first, so a malformed one gives the same error without reaching the
  // database.
  if (!ValidID(c.id) || runner.Exec(ctx, s).rows_affected == 0) {
    throw Error(kErrVersionMismatch);
  }
  c.version = expected + 1;
}

void MarkChannelsDirty(const Context& ctx, Runner& runner, std::string_view marina_id) {
  if (!ValidID(marina_id)) return;
  // Asking for clean rows only means that repeated calls write nothing until a push has taken the
  // mark.
  runner.Exec(ctx,
              "UPDATE channel_connections SET push_dirty = ? WHERE marina_id = ? AND enabled = ? "
              "AND push_enabled = ? AND push_dirty = ?",
              {true, marina_id, true, true, false});
}

void SetChannelPullState(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view connection_id, std::string_view cursor,
                         std::string_view error_code, Time now) {
  if (!ValidID(connection_id)) return;
  // The time is stamped for failed pulls too, so last_pull_at tells when a pull was last recorded,
  // not when one last succeeded. On success the empty error code clears the previous error.
  Statement s("UPDATE channel_connections SET last_pull_at = ?, last_error = ?",
              {UTC(now), error_code});
  // A failed pull keeps its cursor, so the next pull starts again from the same position.
  if (error_code.empty()) s.Add(", pull_cursor = ?", {cursor});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {connection_id});
  runner.Exec(ctx, s);
}

// The affected row count is the answer. If two runs start together on a dirty connection, one
// update changes the row and returns true; the other no longer finds push_dirty set, changes 0
// rows and returns false. A caller that got true and then fails should pass restore_dirty to
// SetChannelPushState, or the pending change is forgotten.
bool BeginChannelPush(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view connection_id) {
  if (!ValidID(connection_id)) return false;
  return runner
             .Exec(ctx,
                   "UPDATE channel_connections SET push_dirty = ? WHERE marina_id = ? AND id = ? "
                   "AND push_dirty = ?",
                   {false, scope.ID(), connection_id, true})
             .rows_affected == 1;
}

void SetChannelPushState(const Context& ctx, Runner& runner, const MarinaScope& scope, bool full,
                         std::string_view connection_id, std::string_view error_code, Time now,
                         bool restore_dirty) {
  if (!ValidID(connection_id)) return;
  Statement s("UPDATE channel_connections SET last_error = ?", {error_code});
  // Success stamps the times and leaves push_dirty alone: a mark set since BeginChannelPush
  // belongs to a newer change and must survive. A failure leaves both times as they were, so they
  // still show the last success, even when a full push was tried.
  if (error_code.empty()) {
    s.Add(", last_push_at = ?", {UTC(now)});
    if (full) s.Add(", last_full_push_at = ?", {UTC(now)});
  } else if (restore_dirty) {
    s.Add(", push_dirty = ?", {true});
  }
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {connection_id});
  runner.Exec(ctx, s);
}

ChannelMessageSeen ChannelMessageSeenOf(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view channel_code,
                                        std::string_view event_id,
                                        std::string_view external_ref) {
  // One statement answers both questions. The marina and channel appear twice in the values
  // because each `?` takes its own, in order. Another message can still be stored right after this
  // read, so a false here does not promise that an insert will succeed.
  auto row = runner.QueryRow(
      ctx,
      "SELECT EXISTS (SELECT 1 FROM channel_events WHERE marina_id = ? AND channel_code = ? AND "
      "event_id = ?), EXISTS (SELECT 1 FROM channel_reservations WHERE marina_id = ? AND "
      "channel_code = ? AND external_ref = ?)",
      {scope.ID(), channel_code, event_id, scope.ID(), channel_code, external_ref});
  if (!row) return {};
  return ChannelMessageSeen{row->Bool(0), row->Bool(1)};
}

// Duplicates are recognised by the channel's event id within the marina and channel, not by the
// row id. The same event sent again under a fresh row id is therefore skipped and returns false.
bool InsertChannelEvent(const Context& ctx, Runner& runner, const ChannelEvent& e) {
  return InsertUnlessPresent(
      ctx, runner,
      Insert("channel_events", kChannelEventColumns,
             {e.id, e.marina_id, e.channel_code, e.event_id, Value::OrNull(e.reservation_id),
              e.status, e.received_at, e.created_at}),
      "marina_id, channel_code, event_id");
}

// Here event_id is the journal row's own id, compared with the `id` column, and not the channel's
// event id held in the event_id column. Passing the latter would not find the row.
void SetChannelEventOutcome(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view event_id, std::string_view status,
                            std::string_view reservation_id) {
  if (!ValidID(event_id)) return;
  Statement s("UPDATE channel_events SET status = ?", {status});
  if (!reservation_id.empty()) s.Add(", reservation_id = ?", {reservation_id});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {event_id});
  runner.Exec(ctx, s);
}

// After a false result nothing was written, and the row already stored can be fetched with
// LockChannelReservation by the same three key columns.
bool InsertChannelReservation(const Context& ctx, Runner& runner, const ChannelReservation& r) {
  return InsertUnlessPresent(
      ctx, runner,
      Insert("channel_reservations", kChannelReservationColumns,
             {r.id, r.marina_id, r.channel_code, r.external_ref, Value::OrNull(r.contract_id),
              r.status, Value::OrNull(r.reject_reason), r.payload_sha256, r.created_at,
              r.updated_at}),
      "marina_id, channel_code, external_ref");
}

ChannelReservation LockChannelReservation(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view channel_code,
                                          std::string_view external_ref) {
  Statement s = Select(kChannelReservationColumns, "channel_reservations");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("channel_code = ?", {channel_code});
  s.Where("external_ref = ?", {external_ref});
  s.Add(" LIMIT 1");
  if (IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanChannelReservation);
}

// There is no version check, so the last write wins. To change a reservation based on its current
// state, read it with LockChannelReservation in the same transaction first. An empty reason or
// contract id overwrites the stored value with NULL, unlike the empty reservation id in
// SetChannelEventOutcome.
void UpdateChannelReservation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              ChannelReservation& r, Time now) {
  // Happens before the id check, so `r` gets the new time even when nothing is written.
  r.updated_at = UTC(now);
  if (!ValidID(r.id)) return;
  runner.Exec(ctx,
              "UPDATE channel_reservations SET status = ?, reject_reason = ?, contract_id = ?, "
              "updated_at = ? WHERE marina_id = ? AND id = ?",
              {r.status, Value::OrNull(r.reject_reason), Value::OrNull(r.contract_id),
               r.updated_at, scope.ID(), r.id});
}

Page<ChannelReservation> ListChannelReservations(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, int64_t limit,
                                                 std::string_view channel_code,
                                                 std::string_view status,
                                                 std::string_view cursor) {
  int lim = ClampLimit(limit);
  // Decoded before the statement is built, so a bad cursor fails without a query.
  std::string after = DecodeCursor(cursor);
  Statement s = Select(kChannelReservationColumns, "channel_reservations");
  // The primary key walked backwards, not an index led by marina_id (SQLite), as in the lists
  // of online bookings and quotes.
  s.Where(IsPostgres(runner) ? "marina_id = ?" : "+marina_id = ?", {scope.ID()});
  if (!channel_code.empty()) s.Where("channel_code = ?", {channel_code});
  if (!status.empty()) s.Where("status = ?", {status});
  // Strictly less, so the last row of the previous page is not repeated. Only the id value is
  // compared, so the cursor keeps working even if its row is gone.
  if (!after.empty()) s.Where("id < ?", {after});
  // One row more than the page holds is requested: with a limit of 20, a 21st row shows that
  // another page follows. The order must stay on `id`, the field the next cursor is made from.
  s.Add(" ORDER BY id DESC LIMIT ?", {lim + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanChannelReservation), lim,
                &ChannelReservation::id);
}

std::string ChannelCodeOfContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view contract_id) {
  if (!ValidID(contract_id)) throw Error(kErrNotFound);
  // Finds a contract only once its id is stored on a reservation, as a NULL contract_id equals
  // nothing in SQL. Without an ORDER BY, which row answers is open if several share the contract.
  auto row = runner.QueryRow(ctx,
                             "SELECT channel_code FROM channel_reservations WHERE marina_id = ? "
                             "AND contract_id = ? LIMIT 1",
                             {scope.ID(), contract_id});
  if (!row) throw Error(kErrNotFound);
  return row->Text(0);
}

}  // namespace vorlo::store
