// The outbox writer: how every service announces a change. It writes one event row in the
// caller's own transaction, so an event exists exactly when its change was committed, and
// wakes the dispatcher once that transaction has committed (a rolled-back write wakes nobody;
// many writes in one transaction leave one pending signal).
#pragma once

#include <memory>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "clock/clock.h"
#include "domain/event/payloads.h"
#include "ext/event.h"
#include "jobs/wake.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::event {

// Thread-safe: it holds no mutable state besides the wake signal.
class Outbox {
 public:
  explicit Outbox(const clock::Clock& clock)
      : clock_(clock), wake_(std::make_shared<jobs::WakeSignal>()) {}

  // Writes an event of the scope's marina (no scope: neither marina nor organisation) in the
  // transaction `tx`, which ctx must belong to. `payload` may be null ({} is stored). Throws
  // "event: unknown type %q" for a type the registry lacks, "event: write <type>: <cause>" when
  // the insert fails; nothing is signalled then. Returns the event as sinks will receive it.
  ext::Event Write(const Context& ctx, store::Runner& tx, const store::MarinaScope* scope,
                   std::string_view type, const Payload* payload) const;
  ext::Event Write(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   std::string_view type, const Payload& payload) const {
    return Write(ctx, tx, &scope, type, &payload);
  }
  // An organisation-wide event, with no marina.
  ext::Event WriteOrg(const Context& ctx, store::Runner& tx, std::string_view org_id,
                      std::string_view type, const Payload* payload) const;

  // The signal the "outbox.dispatch" job waits on.
  std::shared_ptr<jobs::WakeSignal> Wake() const { return wake_; }

 private:
  ext::Event WriteRow(const Context& ctx, store::Runner& tx, std::string_view org_id,
                      std::string_view marina_id, std::string_view type,
                      const Payload* payload) const;

  const clock::Clock& clock_;
  std::shared_ptr<jobs::WakeSignal> wake_;
};

}  // namespace vorlo::event
