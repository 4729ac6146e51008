/*
 * Runs one pass over the outbox: due rows are claimed in a transaction of their own, each is
 * rebuilt as an event and given to the sinks one after another, and the outcome is written back
 * per row. Failures are collected, not thrown, so one bad sink or event does not hold up the rest;
 * a database error while claiming or marking ends the pass. Live delivery comes last and depends
 * on the row having been marked dispatched.
 */
#include "domain/event/dispatcher.h"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "domain/event/envelope.h"
#include "domain/event/relay.h"
#include "store/db/listener.h"
#include "store/outbox.h"

namespace vorlo::event {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// The sink's failure, or nullopt when it accepted the event. Anything thrown that is not an
// Error is the sink's own fault and must not stop the run either.
std::optional<Error> CallSink(const Context& ctx, ext::EventSink& sink, const ext::Event& event) {
  // Declared outside the try so the handlers can prefix the failure with it; it stays empty if
  // Name itself throws.
  std::string name;
  try {
    name = sink.Name();
    sink.Handle(ctx, event);
    return std::nullopt;
  } catch (const Error& e) {
    return errors::Wrap(name, e);
  } catch (const std::exception& e) {
    return Error(fmt::format("{}: sink panicked: {}", name, e.what()));
  } catch (...) {
    return Error(fmt::format("{}: sink panicked: unknown exception", name));
  }
}

}  // namespace

Duration RetryDelay(int64_t earlier_attempts) {
  Duration delay = seconds(30);
  for (int64_t i = 0; i < earlier_attempts; ++i) {
    delay *= 2;
    // Returning at the cap keeps the doubling from overflowing and the loop short for huge counts.
    // After 9 earlier attempts the delay is 15360 s; the tenth doubling gives 30720 s, above 21600
    // s, so 6 h is returned.
    if (delay >= hours(6)) return hours(6);
  }
  return delay >= hours(6) ? Duration(hours(6)) : delay;
}

Dispatcher::Dispatcher(store::DB& db, const clock::Clock& clock,
                       std::vector<std::shared_ptr<ext::EventSink>> sinks,
                       std::shared_ptr<ext::EventBus> bus, log::Logger log)
    : db_(db), clock_(clock), sinks_(std::move(sinks)), bus_(std::move(bus)), log_(std::move(log)) {}

int64_t Dispatcher::DispatchPending(const Context& ctx, int64_t limit) {
  // Read once, so the claim, the retry time and the dispatched mark of the whole run share one
  // instant, however long the sinks take.
  Time now = store::UTC(clock_.Now());
  std::vector<store::OutboxEvent> rows;
  try {
    // The claim commits before any sink is called, so no transaction stays open while sinks work;
    // the lease alone holds the rows meanwhile.
    rows = db_.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      return store::ClaimOutboxEvents(c, tx, now, kDispatchLease, limit);
    });
  } catch (const Error& e) {
    throw errors::Wrap("event: claim outbox", e);
  }

  int64_t dispatched = 0;
  for (const store::OutboxEvent& row : rows) {
    ext::Event event = FromRow(row);
    std::vector<Error> failures;
    for (const auto& sink : sinks_) {
      // A failure does not break the loop: later sinks still get the event now, and will get it
      // again on the retry. A sink must therefore cope with seeing the same event id twice.
      if (auto err = CallSink(ctx, *sink, event)) failures.push_back(std::move(*err));
    }

    if (!failures.empty()) {
      std::string text;
      for (const Error& f : failures) {
        if (!text.empty()) text += '\n';
        text += f.what();
      }
      Error joined = failures.size() == 1 ? failures.front() : errors::Join(text, failures);
      // The row was read before this failure is counted, so its attempts are the earlier ones: 0
      // on the first failure, which gives 30 s, while the log shows 1.
      Duration delay = RetryDelay(row.attempts);
      log_.Warn("event dispatch failed", {{"event_id", event.id},
                                          {"event_type", event.type},
                                          {"attempts", row.attempts + 1},
                                          {"error", text}});
      try {
        store::MarkOutboxRetry(ctx, db_, row.id, store::UTC(now + delay), joined.what(), now);
      } catch (const Error& e) {
        throw errors::Wrap("event: mark retry", e);
      }
      // Skips the dispatched mark, the publishing and the count for this event only; the next row
      // is still tried.
      continue;
    }

    const bool live = IsLive(event);
    try {
      if (announce_ && live) {
        // One transaction for both: PostgreSQL delivers a notification at commit, so relays hear
        // of the row only once its mark is visible, and a rollback announces nothing.
        db_.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
          store::MarkOutboxDispatched(c, tx, row.id, now);
          store::Notify(c, tx, kLiveChannel, row.id);
        });
      } else {
        store::MarkOutboxDispatched(ctx, db_, row.id, now);
      }
    } catch (const Error& e) {
      throw errors::Wrap("event: mark dispatched", e);
    }
    if (bus_ && live && !announce_) {
      try {
        // Subscribers may hold the event after this iteration, so they share a copy on the heap
        // and not the local one.
        bus_->Publish(ctx, std::make_shared<const ext::Event>(event));
      } catch (const std::exception& e) {
        // The row is already marked dispatched, so a failed publish is only logged: the event is
        // not retried and still counts.
        log_.Warn("event publish failed", {{"event_id", event.id}, {"error", e}});
      }
    }
    ++dispatched;
  }
  return dispatched;
}

}  // namespace vorlo::event
