// The live events of several processes on one PostgreSQL database. The dispatcher that marks
// an event dispatched announces its outbox id on the channel "vorlo_live" in the same
// transaction; the relay of every process listens there, reads each announced event once and
// publishes it to its own live bus, in outbox order and once each. A relay that loses its
// session reconnects and publishes what was dispatched meanwhile, from the outbox. On SQLite
// (one process) nothing of this runs: the dispatcher publishes to the bus itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "ext/event.h"
#include "store/db/db.h"
#include "store/outbox.h"

namespace vorlo::event {

inline constexpr std::string_view kLiveChannel = "vorlo_live";

// Whether the event goes to the live bus: it has a marina and its type a topic.
bool IsLive(const ext::Event& event);

// The live events of the marina dispatched after the one with identifier `last_event_id`,
// oldest first, read from the outbox: at most `limit`, and nullopt when that event is not a
// dispatched event of the marina or more than `limit` followed it (the client reloads then).
std::optional<std::vector<ext::EventPtr>> ArchivedSince(const Context& ctx, store::DB& db,
                                                        std::string_view marina_id,
                                                        std::string_view last_event_id,
                                                        size_t limit);

class LiveRelay {
 public:
  // `url` is the database's PostgreSQL URL; `db` a handle on the same database.
  LiveRelay(store::DB& db, std::string url, std::shared_ptr<ext::EventBus> bus, log::Logger log,
            std::chrono::milliseconds retry = std::chrono::seconds(1));
  ~LiveRelay();  // stops
  LiveRelay(const LiveRelay&) = delete;
  LiveRelay& operator=(const LiveRelay&) = delete;

  // Starts the relay's thread: it listens from the newest event dispatched by then. Returns
  // once it listens (or failed to, and retries in the background).
  void Start();
  void Stop();

  // Events published so far (tests wait for a count).
  int64_t Published() const { return published_.load(); }
  // The listening session's server process, 0 while none is open (tests end it).
  int BackendPID() const { return backend_.load(); }

 private:
  void Run(std::stop_token stop);
  // Publishes the events among `rows` not published before, in identifier order.
  void PublishRows(std::vector<store::OutboxEvent> rows);

  store::DB& db_;
  const std::string url_;
  std::shared_ptr<ext::EventBus> bus_;
  log::Logger log_;
  const std::chrono::milliseconds retry_;
  std::string last_id_;  // the newest id published or skipped; the relay thread's alone
  bool positioned_ = false;  // last_id_ read from the outbox (set before the thread reads it)
  std::set<std::string> recent_;
  std::deque<std::string> recent_order_;
  std::atomic<int64_t> published_ = 0;
  std::atomic<int> backend_ = 0;
  std::atomic<bool> started_ = false;
  std::jthread thread_;
};

}  // namespace vorlo::event
