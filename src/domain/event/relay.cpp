/*
 * Carries dispatched outbox events to this process's live bus and reads back those that followed a
 * resume point. Start takes the newest dispatched id as position and spawns the thread, whose loop
 * opens a session, catches up from that position and then handles announced ids. Both paths end in
 * PublishRows, which advances the position and drops repeated ids. An exception ends the session,
 * and the next round resumes from the same position.
 */
#include "domain/event/relay.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "domain/event/envelope.h"
#include "domain/event/registry.h"
#include "store/db/listener.h"

namespace vorlo::event {
namespace {

// How many published ids a relay remembers to skip a second announcement of one event.
constexpr size_t kRecentIDs = 4096;
// How many events one catch-up read takes.
constexpr int64_t kCatchUpBatch = 500;

}  // namespace

bool IsLive(const ext::Event& event) {
  if (event.marina_id.empty()) return false;
  auto info = Lookup(event.type);
  return info && !info->topic.empty();
}

// The limit counts rows before the live filter: with a limit of 4 and five rows following, two of
// them live, the answer is nullopt. One row beyond the limit is requested to detect this.
std::optional<std::vector<ext::EventPtr>> ArchivedSince(const Context& ctx, store::DB& db,
                                                        std::string_view marina_id,
                                                        std::string_view last_event_id,
                                                        size_t limit) {
  std::vector<store::OutboxEvent> seen = store::OutboxEventsByIDs(ctx, db, {std::string(last_event_id)});
  if (seen.size() != 1 || seen[0].marina_id != marina_id || seen[0].dispatched_at == Time{}) {
    return std::nullopt;
  }
  std::vector<store::OutboxEvent> rows = store::DispatchedOutboxEventsAfter(
      ctx, db, last_event_id, marina_id, static_cast<int64_t>(limit) + 1);
  std::vector<ext::EventPtr> out;
  for (const store::OutboxEvent& row : rows) {
    ext::Event e = FromRow(row);
    if (IsLive(e)) out.push_back(std::make_shared<const ext::Event>(std::move(e)));
  }
  if (rows.size() > limit) return std::nullopt;
  return out;
}

LiveRelay::LiveRelay(store::DB& db, std::string url, std::shared_ptr<ext::EventBus> bus,
                     log::Logger log, std::chrono::milliseconds retry)
    : db_(db), url_(std::move(url)), bus_(std::move(bus)), log_(std::move(log)), retry_(retry) {}

LiveRelay::~LiveRelay() { Stop(); }

void LiveRelay::Start() {
  // The flag is never reset, so a second Start does nothing, even after Stop.
  if (started_.exchange(true)) return;
  try {
    last_id_ = store::NewestDispatchedOutboxID(Context(), db_);
    positioned_ = true;
  } catch (const std::exception& e) {
    // The thread takes its position once the database answers.
    log_.Warn("live relay: outbox position unknown", {{"error", e}});
  }
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  // Until the first session listens, an announcement would be lost to this process; wait a
  // moment for it (the thread catches up from the outbox after any later reconnect anyway).
  for (int i = 0; i < 200 && backend_.load() == 0 && !thread_.get_stop_token().stop_requested();
       ++i) {
    // At most 200 rounds of 10 ms, so Start returns after about 2 seconds even without a session.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Does nothing before Start or when repeated. It joins, so it must not be called on the relay's
// own thread.
void LiveRelay::Stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void LiveRelay::PublishRows(std::vector<store::OutboxEvent> rows) {
  std::sort(rows.begin(), rows.end(),
            [](const store::OutboxEvent& a, const store::OutboxEvent& b) { return a.id < b.id; });
  for (const store::OutboxEvent& row : rows) {
    if (row.dispatched_at == Time{}) continue;
    // Moves forward only, and before the checks below: a full batch of events that are not live
    // would otherwise be read again forever by the catch-up loop.
    if (row.id > last_id_) last_id_ = row.id;
    if (recent_.contains(row.id)) continue;
    recent_.insert(row.id);
    recent_order_.push_back(row.id);
    // The set answers membership and the deque keeps arrival order, so the 4097th id pushes out
    // the first.
    if (recent_order_.size() > kRecentIDs) {
      recent_.erase(recent_order_.front());
      recent_order_.pop_front();
    }
    ext::Event e = FromRow(row);
    if (!IsLive(e)) continue;
    try {
      bus_->Publish(Context(), std::make_shared<const ext::Event>(std::move(e)));
      ++published_;
    } catch (const std::exception& ex) {
      log_.Warn("live relay publish failed", {{"event_id", row.id}, {"error", ex}});
    }
  }
}

void LiveRelay::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    try {
      // Listening starts before the catch-up read, so what is dispatched during that read is still
      // announced; rows seen both ways are dropped by id.
      store::Listener listener(url_, kLiveChannel);
      backend_ = listener.BackendPID();
      if (!positioned_) {
        last_id_ = store::NewestDispatchedOutboxID(Context(), db_);
        positioned_ = true;
      }
      // Whatever was dispatched while no session listened: on the first connect what raced
      // with it, after a lost session what the process missed.
      for (;;) {
        std::vector<store::OutboxEvent> missed =
            store::DispatchedOutboxEventsAfter(Context(), db_, last_id_, "", kCatchUpBatch);
        // A full batch may have more behind it: 1000 missed rows take reads of 500, 500 and 0.
        const bool more = static_cast<int64_t>(missed.size()) == kCatchUpBatch;
        PublishRows(std::move(missed));
        if (!more) break;
      }
      while (!stop.stop_requested()) {
        std::vector<std::string> ids = listener.Wait(std::chrono::milliseconds(250));
        if (ids.empty()) continue;
        PublishRows(store::OutboxEventsByIDs(Context(), db_, ids));
      }
    } catch (const std::exception& e) {
      backend_ = 0;
      if (stop.stop_requested()) break;
      log_.Warn("live relay: listening again", {{"error", e}});
      std::mutex mu;
      std::condition_variable_any cv;
      std::unique_lock lock(mu);
      // Nothing notifies this variable and the predicate stays false, so only the retry delay or a
      // stop request ends the wait.
      cv.wait_for(lock, stop, retry_, [] { return false; });
    }
  }
  backend_ = 0;
}

}  // namespace vorlo::event
