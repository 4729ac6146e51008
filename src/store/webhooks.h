// Outgoing webhook endpoints of a marina and the delivery queue. An endpoint keeps its signing
// secret sealed with the key ring (and, for a while after a rotation, the previous one), its
// subscription and a counter of consecutive failed deliveries. A delivery row is one event for
// one endpoint: queued by the fan-out, claimed under a lease by the delivery job, and saved
// after each attempt as delivered, due again, or failed.
//
// Single-row reads, the delete and the updates of one marina's rows answer kErrNotFound for a
// malformed id without querying. Database errors pass unchanged; no function opens a
// transaction of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct WebhookEndpoint {
  std::string id;
  std::string marina_id;
  std::string url;
  std::string description;
  std::string secret_enc;                // sealed under "webhook:" + id
  std::string previous_secret_enc;       // sealed under "webhook:" + id + ":previous"; empty is NULL
  Time previous_secret_expires_at{};     // zero is NULL
  Strings events;                        // "*" alone, or distinct public event types
  bool active = true;
  int64_t consecutive_failures = 0;
  Time disabled_at{};                    // zero is NULL
  std::string disabled_reason;           // "manual" or "consecutive_failures"; empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
};

inline constexpr std::string_view kDeliveryPending = "pending";
inline constexpr std::string_view kDeliveryDelivered = "delivered";
inline constexpr std::string_view kDeliveryFailed = "failed";

struct WebhookDelivery {
  std::string id;
  std::string marina_id;
  std::string endpoint_id;
  std::string event_id;
  std::string event_type;
  std::string status{kDeliveryPending};
  int64_t attempts = 0;
  int64_t last_status_code = 0;  // zero is NULL: no response
  std::string last_error;        // empty is NULL
  std::string response_excerpt;  // empty is NULL
  Time first_attempt_at{};       // zero is NULL
  Time next_attempt_at{};        // always written
  Time locked_until{};           // zero is NULL
  Time delivered_at{};           // zero is NULL
  Time failed_at{};              // zero is NULL
  Time created_at{};
  Time updated_at{};
};

// Endpoints.
void InsertWebhookEndpoint(const Context& ctx, Runner& runner, const WebhookEndpoint& e);
// The marina's endpoints ordered by id.
std::vector<WebhookEndpoint> ListWebhookEndpoints(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope);
WebhookEndpoint GetWebhookEndpoint(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id);
// Writes URL, description, events, active flag, failure count, disabled time and reason and
// update time where the version is `expected`, and sets e.version to expected + 1. When nothing
// matched: kErrNotFound when the endpoint is gone, else kErrVersionMismatch.
void UpdateWebhookEndpoint(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected, WebhookEndpoint& e);
// Stores both secrets and the previous one's expiry and raises the version.
void RotateWebhookSecret(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, std::string_view secret_enc,
                         std::string_view previous_secret_enc, Time previous_expires_at, Time now);
void DeleteWebhookEndpoint(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id);
// The marina's active endpoints ordered by id.
std::vector<WebhookEndpoint> ActiveWebhookEndpoints(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope);
// The endpoints with these ids in any marina, in no particular order; malformed ids skipped.
std::vector<WebhookEndpoint> WebhookEndpointsByIDs(const Context& ctx, Runner& runner,
                                                   const std::vector<std::string>& ids);
// Resets the failure count to 0 where it is not already 0 (the update time moves only then).
void RecordWebhookSuccess(const Context& ctx, Runner& runner, std::string_view id, Time now);
// Adds one failure and returns the new count; kErrNotFound when the endpoint is gone.
int64_t RecordWebhookFailure(const Context& ctx, Runner& runner, std::string_view id, Time now);
// Deactivates an active endpoint with the reason and raises its version; false when it was not
// active (or is gone).
bool DisableWebhookEndpoint(const Context& ctx, Runner& runner, std::string_view id,
                            std::string_view reason, Time now);

// Deliveries.
// Queues the delivery; false (and nothing written) when the endpoint already has a delivery of
// that event.
bool InsertWebhookDelivery(const Context& ctx, Runner& runner, const WebhookDelivery& d);
// Leases up to `limit` due deliveries (pending, next attempt reached, no live lease), the
// earliest due first, in one statement; returns them sorted by id. Concurrent claims take
// disjoint rows (SKIP LOCKED on PostgreSQL, the write queue on SQLite).
std::vector<WebhookDelivery> ClaimWebhookDeliveries(const Context& ctx, Runner& runner, Time now,
                                                    Duration lease, int64_t limit);
// Stores the outcome of an attempt by id and releases the lease (locked_until is always NULL).
void SaveWebhookAttempt(const Context& ctx, Runner& runner, WebhookDelivery& d);
// One page of the endpoint's deliveries, newest first; kErrInvalidCursor for a bad cursor.
Page<WebhookDelivery> ListWebhookDeliveries(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, int64_t limit,
                                            std::string_view endpoint_id, std::string_view status,
                                            std::string_view cursor);
WebhookDelivery GetWebhookDelivery(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view endpoint_id, std::string_view id);
// Makes the delivery pending again with no attempts, due at `now`; the last status code, error
// and excerpt stay. Applies in every status.
void ResetWebhookDelivery(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view id, Time now);
// Deletes finished deliveries created before `cutoff`, across marinas; pending ones stay.
int64_t PurgeWebhookDeliveries(const Context& ctx, Runner& runner, Time cutoff);

}  // namespace vorlo::store
