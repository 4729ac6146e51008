/*
 * Stores the events and reservations counted per window and key, each row with its own expiry. No
 * limit is decided here; callers read the state and act on it. To make reading and then writing
 * atomic on Postgres, take the key's lock first and do both in the same transaction.
 */
#include "store/auth_throttle.h"

namespace vorlo::store {

// The advisory lock is held until the transaction ends, so it protects nothing beyond one
// statement outside a transaction. Two keys with the same hash merely wait for each other. On
// other databases this does nothing.
void LockThrottleKey(const Context& ctx, Runner& runner, std::string_view window,
                     std::string_view key) {
  if (!IsPostgres(runner)) return;
  runner.Exec(ctx, "SELECT pg_advisory_xact_lock(hashtext(?))",
              {"auth_throttle:" + std::string(window) + ":" + std::string(key)});
}

// Rows expiring exactly at `now` are left out, matching SweepThrottle, which deletes them. Events
// come back oldest first.
ThrottleState ReadThrottle(const Context& ctx, Runner& runner, std::string_view window,
                           std::string_view key, Time now) {
  ThrottleState out;
  runner.QueryEach(ctx,
                   Statement("SELECT kind, at FROM auth_throttle WHERE window_name = ? AND key = ? "
                             "AND expires_at > ? ORDER BY at, id",
                             {std::string(window), std::string(key), now}),
                   [&](const Row& r) {
                     if (r.Text(0) == "event") {
                       out.events.push_back(r.TimeAt(1));
                     } else {
                       // Any kind other than "event" is counted as a reservation.
                       ++out.reservations;
                     }
                   });
  return out;
}

void InsertThrottleRow(const Context& ctx, Runner& runner, std::string_view id,
                       std::string_view window, std::string_view key, std::string_view kind,
                       Time at, Time expires_at) {
  runner.Exec(ctx,
              "INSERT INTO auth_throttle (id, window_name, key, kind, at, expires_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              {std::string(id), std::string(window), std::string(key), std::string(kind), at,
               expires_at});
}

// Removes the oldest reservation, with id breaking ties. When there is none the subquery yields
// NULL, which matches no row.
void DeleteOneThrottleReservation(const Context& ctx, Runner& runner, std::string_view window,
                                  std::string_view key) {
  runner.Exec(ctx,
              "DELETE FROM auth_throttle WHERE id = (SELECT id FROM auth_throttle WHERE "
              "window_name = ? AND key = ? AND kind = 'reservation' ORDER BY at, id LIMIT 1)",
              {std::string(window), std::string(key)});
}

// Reservations under the same key stay.
void DeleteThrottleEvents(const Context& ctx, Runner& runner, std::string_view window,
                          std::string_view key) {
  runner.Exec(ctx,
              "DELETE FROM auth_throttle WHERE window_name = ? AND key = ? AND kind = 'event'",
              {std::string(window), std::string(key)});
}

int64_t SweepThrottle(const Context& ctx, Runner& runner, Time now) {
  return runner.Exec(ctx, "DELETE FROM auth_throttle WHERE expires_at <= ?", {now}).rows_affected;
}

}  // namespace vorlo::store
