// The dispatcher moves committed events from the outbox to everybody who consumes them. Each
// run claims due events under a lease, hands every event to every sink in wiring order, marks
// it dispatched or due again, and publishes dispatched marina events with a topic to the live
// bus. Delivery to sinks is at least once: a failure in any sink brings the whole event back
// later, to all sinks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "clock/clock.h"
#include "ext/event.h"
#include "store/db/db.h"

namespace vorlo::event {

inline constexpr int64_t kDispatchLimit = 200;
inline constexpr std::chrono::seconds kDispatchLease{60};

// The wait before the next attempt after a failure, given the attempts before it: 30 s doubled
// once per earlier attempt, 6 h once the doubling reaches 6 h.
Duration RetryDelay(int64_t earlier_attempts);

class Dispatcher {
 public:
  // `bus` may be null (nothing is published).
  Dispatcher(store::DB& db, const clock::Clock& clock,
             std::vector<std::shared_ptr<ext::EventSink>> sinks,
             std::shared_ptr<ext::EventBus> bus, log::Logger log);

  // From now on, each live event is announced to the relays of every process (LiveRelay) in
  // the transaction that marks it dispatched, instead of being published to the bus here.
  // PostgreSQL only.
  void AnnounceLive() { announce_ = true; }

  // One run over at most `limit` due events; returns how many were dispatched. Throws
  // "event: claim outbox: ...", "event: mark retry: ..." or "event: mark dispatched: ..."; the
  // events claimed but not reached wait for their lease to pass.
  int64_t DispatchPending(const Context& ctx, int64_t limit);

 private:
  store::DB& db_;
  const clock::Clock& clock_;
  std::vector<std::shared_ptr<ext::EventSink>> sinks_;
  std::shared_ptr<ext::EventBus> bus_;
  log::Logger log_;
  bool announce_ = false;
};

}  // namespace vorlo::event
