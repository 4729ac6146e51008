// Webhook endpoints of a marina: outside URLs that receive signed copies of the marina's
// public events. The service creates, lists, changes and deletes endpoints, issues and rotates
// their signing secrets (shown in clear only by Create and the rotations, stored only sealed),
// queues test deliveries and redeliveries, lists deliveries and purges old ones. Every
// operation that takes a principal requires "users.manage" on the marina.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "domain/webhook/errors.h"
#include "domain/webhook/ports.h"
#include "jobs/wake.h"
#include "store/db/db.h"
#include "store/webhooks.h"

namespace vorlo::webhook {

using Principal = auth::Principal;

inline constexpr int kMaxEndpoints = 20;
inline constexpr size_t kMaxURLBytes = 2000;
inline constexpr size_t kMaxDescriptionChars = 500;
inline constexpr std::chrono::hours kPreviousSecretValidity{24};
inline constexpr std::string_view kSecretPrefix = "whsec_";
// How long finished deliveries are kept (the "webhooks.retention" job).
inline constexpr std::chrono::hours kRetention{30 * 24};

// The key-ring contexts of an endpoint's current and previous secret.
std::string SecretContext(std::string_view endpoint_id);
std::string PreviousSecretContext(std::string_view endpoint_id);

struct Endpoint {
  std::string id;
  std::string marina_id;
  std::string url;
  std::string description;
  std::vector<std::string> events;
  bool active = true;
  int64_t consecutive_failures = 0;
  Time disabled_at{};
  std::string disabled_reason;
  bool has_previous_secret = false;  // a previous secret is stored and still valid
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};
};

struct CreateInput {
  std::string url;
  std::string description;
  std::vector<std::string> events;
};

struct UpdateInput {
  std::optional<std::string> url;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> events;
  std::optional<bool> active;
};

struct Created {
  std::string secret;
  Endpoint endpoint;
};

struct Rotated {
  std::string secret;
  Time previous_valid_until{};
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  std::optional<crypto::KeyRing> keys;  // required
  const event::Outbox* outbox = nullptr;
  const audit::Writer* audit = nullptr;
  // Both switches set together from the private-targets configuration (WebhookPolicy).
  http::client::EgressPolicy policy;
  log::Logger log;
  // The signal of the "webhooks.deliver" job, shared with the fan-out sink; null: a new one.
  std::shared_ptr<jobs::WakeSignal> wake;
};

class Service {
 public:
  explicit Service(Deps deps);

  std::vector<Endpoint> List(const Context& ctx, const Principal& p, std::string_view marina_id);
  Endpoint Get(const Context& ctx, const Principal& p, std::string_view marina_id,
               std::string_view id);
  Created Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                 const CreateInput& in);
  Endpoint Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                  std::string_view id, int64_t expected_version, const UpdateInput& in);
  void Delete(const Context& ctx, const Principal& p, std::string_view marina_id,
              std::string_view id);
  Rotated RotateSecretUntil(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view id);
  std::string RotateSecret(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view id) {
    return RotateSecretUntil(ctx, p, marina_id, id).secret;
  }
  // Queues a "webhook.test" delivery to this endpoint alone and returns its id.
  std::string SendTest(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view id);
  store::Page<store::WebhookDelivery> ListDeliveries(const Context& ctx, const Principal& p,
                                                     std::string_view marina_id,
                                                     std::string_view endpoint_id, int64_t limit,
                                                     std::string_view status,
                                                     std::string_view cursor);
  void Redeliver(const Context& ctx, const Principal& p, std::string_view marina_id,
                 std::string_view endpoint_id, std::string_view delivery_id);
  // Deletes the finished deliveries created more than `age` ago.
  int64_t PurgeOld(const Context& ctx, Duration age);

  // The signal the "webhooks.deliver" job waits on.
  std::shared_ptr<jobs::WakeSignal> Wake() const { return wake_; }

 private:
  store::MarinaScope Authorize(const Context& ctx, store::Runner& r, const Principal& p,
                               std::string_view marina_id);
  store::WebhookEndpoint Read(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope, std::string_view id);
  void Audit(const Context& ctx, store::Runner& r, const Principal& p,
             const store::MarinaScope& scope, std::string_view action,
             std::string_view entity_type, std::string_view entity_id, std::string diff);
  std::string CheckedURL(std::string_view raw) const;
  Endpoint View(const store::WebhookEndpoint& e, Time now) const;
  void WakeAfterCommit(const Context& ctx) const;

  Deps d_;
  std::shared_ptr<jobs::WakeSignal> wake_;
};

// Event-list validation shared with the tests: "*" alone, or the sorted distinct public types.
std::vector<std::string> NormalizeEvents(const std::vector<std::string>& events);

}  // namespace vorlo::webhook
