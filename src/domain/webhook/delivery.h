// Carrying public events to webhook subscribers. The fan-out sink, the dispatcher's first sink,
// queues one delivery per subscribed active endpoint of the event's marina (or of every
// marina of the organisation for an organisation-wide event). The deliverer claims due
// deliveries, posts each as a signed request through the egress client, and records the
// outcome: delivered, due again on the retry schedule, or failed (at once when no retry can
// help, or after 24 hours). Twenty failed attempts in a row disable an endpoint.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/log.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/webhook/ports.h"
#include "domain/webhook/service.h"
#include "ext/event.h"
#include "store/db/db.h"
#include "store/outbox.h"
#include "store/webhooks.h"

namespace vorlo::webhook {

inline constexpr int64_t kDeliverLimit = 50;
inline constexpr std::chrono::seconds kDeliveryLease{60};
inline constexpr std::chrono::seconds kDeliveryTimeout{10};
inline constexpr size_t kExcerptBytes = 1024;
inline constexpr size_t kMaxBodyBytes = 262144;
inline constexpr size_t kMaxErrorBytes = 300;
inline constexpr int64_t kDisableAfterFailures = 20;
inline constexpr std::chrono::hours kGiveUpAfter{24};

class FanOutSink final : public ext::EventSink {
 public:
  // `wake` is the webhook service's signal, raised after a commit that queued deliveries.
  FanOutSink(store::DB& db, const clock::Clock& clock, std::shared_ptr<jobs::WakeSignal> wake)
      : db_(db), clock_(clock), wake_(std::move(wake)) {}
  void Handle(const Context& ctx, const ext::Event& event) override;
  std::string Name() const override { return "webhooks"; }

 private:
  store::DB& db_;
  const clock::Clock& clock_;
  std::shared_ptr<jobs::WakeSignal> wake_;
};

class Deliverer {
 public:
  // `version` is the program's version text for the User-Agent.
  Deliverer(store::DB& db, const clock::Clock& clock, crypto::KeyRing keys,
            std::shared_ptr<Egress> egress, const audit::Writer& audit, log::Logger log,
            std::string version);

  // One run over at most `limit` due deliveries; returns how many succeeded. Throws
  // "webhook: claim: ..." and "webhook: save attempt: ...".
  int64_t DeliverDue(const Context& ctx, int64_t limit);

 private:
  struct Outcome {
    int status = 0;
    std::string excerpt;
    std::string error;
    bool final = false;
  };
  Outcome Send(const Context& ctx, const store::WebhookEndpoint& ep,
               const store::OutboxEvent& row, const store::WebhookDelivery& d);

  store::DB& db_;
  const clock::Clock& clock_;
  crypto::KeyRing keys_;
  std::shared_ptr<Egress> egress_;
  const audit::Writer& audit_;
  log::Logger log_;
  std::string version_;
};

}  // namespace vorlo::webhook
