// Booking channels: one connection per marina and channel (settings under a version, and the
// synchronisation state that the pull and push jobs keep outside that version), the journal of
// events received from channels (each applied once) and the reservations they sent (one per
// channel reference). Credentials and the webhook secret are stored sealed by the caller and
// are never opened here. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "channel_connections". Empty texts marked "empty is NULL" and zero times are NULL.
struct ChannelConnection {
  std::string id;
  std::string marina_id;
  std::string channel_code;
  bool enabled = false;
  std::string credentials_enc;     // sealed; empty is NULL
  std::string webhook_secret_enc;  // sealed; empty is NULL
  JSON category_map{"{}"};
  bool push_enabled = false;
  bool push_dirty = false;
  std::string pull_cursor;
  Time last_push_at{};
  Time last_full_push_at{};
  Time last_pull_at{};
  std::string last_error;  // "" or a short code, never a payload
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ChannelConnection&) const = default;
};

// A row of "channel_events".
struct ChannelEvent {
  std::string id;
  std::string marina_id;
  std::string channel_code;
  std::string event_id;
  std::string reservation_id;  // empty is NULL
  std::string status;          // "applied" or "ignored"
  Time received_at{};
  Time created_at{};

  bool operator==(const ChannelEvent&) const = default;
};

// A row of "channel_reservations".
struct ChannelReservation {
  std::string id;
  std::string marina_id;
  std::string channel_code;
  std::string external_ref;
  std::string contract_id;  // empty is NULL
  std::string status;       // "received", "booked", "rejected", "cancelled"
  std::string reject_reason;  // empty is NULL
  std::string payload_sha256;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ChannelReservation&) const = default;
};

// kErrNotFound when the marina has no connection to the channel.
ChannelConnection GetChannelConnection(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view channel_code);
// As GetChannelConnection, the row locked until the transaction ends on PostgreSQL.
ChannelConnection LockChannelConnection(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view channel_code);
std::map<std::string, ChannelConnection> ChannelConnections(const Context& ctx, Runner& runner,
                                                            const MarinaScope& scope);
// Enabled connections of every marina, by marina, then channel.
std::vector<ChannelConnection> EnabledChannelConnections(const Context& ctx, Runner& runner);
// Inserts as filled; a second connection to one channel fails with the unique violation.
void InsertChannelConnection(const Context& ctx, Runner& runner, const ChannelConnection& c);
// Writes the settings (enabled, sealed secrets, category map, push flags) and updated_at (= now)
// at version `expected` and raises it; c.version becomes expected + 1. kErrVersionMismatch for
// a stale version or a missing connection.
void UpdateChannelConnection(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             int64_t expected, ChannelConnection& c, Time now);
// Marks the marina's enabled, pushing, clean connections dirty; version and updated_at stay.
void MarkChannelsDirty(const Context& ctx, Runner& runner, std::string_view marina_id);
// Records a pull: its time and error code, and the new cursor only when it succeeded.
void SetChannelPullState(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view connection_id, std::string_view cursor,
                         std::string_view error_code, Time now);
// Takes the dirty mark at the start of a push, in one conditional update: true when the
// connection was dirty. A change marked while the push runs marks it again, so it is not lost
// when the push ends.
bool BeginChannelPush(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view connection_id);
// Records a push: its error code; on success also stamps the push (and the full push when
// `full`). The dirty mark is BeginChannelPush's: a failed push that had taken it
// (`restore_dirty`) sets it again, for the next run.
void SetChannelPushState(const Context& ctx, Runner& runner, const MarinaScope& scope, bool full,
                         std::string_view connection_id, std::string_view error_code, Time now,
                         bool restore_dirty = false);
// What the journal already holds of a message of the marina's channel: its event id, and a
// reservation of its reference. One read; the inserts below stay what decides.
struct ChannelMessageSeen {
  bool event = false;
  bool reservation = false;
};
ChannelMessageSeen ChannelMessageSeenOf(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view channel_code,
                                        std::string_view event_id,
                                        std::string_view external_ref);
// Journals the event; false when the marina's channel already sent that event id.
bool InsertChannelEvent(const Context& ctx, Runner& runner, const ChannelEvent& e);
// Settles the event's outcome; an empty reservation id leaves the stored one.
void SetChannelEventOutcome(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view event_id, std::string_view status,
                            std::string_view reservation_id);
// Inserts the reservation; false when the channel's reference is already there.
bool InsertChannelReservation(const Context& ctx, Runner& runner, const ChannelReservation& r);
// The reservation of the channel reference, locked until the transaction ends on PostgreSQL;
// kErrNotFound when none.
ChannelReservation LockChannelReservation(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view channel_code,
                                          std::string_view external_ref);
// Writes status, reject reason, contract and updated_at (= now); touching no row is no error.
void UpdateChannelReservation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              ChannelReservation& r, Time now);
// The channel code of a reservation that made the contract; kErrNotFound when none (also for
// a malformed id, without a statement).
std::string ChannelCodeOfContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view contract_id);
// One page of reservations, newest first; kErrInvalidCursor before any statement.
Page<ChannelReservation> ListChannelReservations(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, int64_t limit,
                                                 std::string_view channel_code,
                                                 std::string_view status,
                                                 std::string_view cursor);

}  // namespace vorlo::store
