// The two halves of serving that replace a thread per connection. Private to the server.
//
// A Loop is one epoll set with its own thread: connections that wait for their client (the
// first bytes of a request, the rest of a header, the TLS handshake, the next request on a
// kept-alive connection) are parked on it with a deadline and cost no thread meanwhile.
// A Pool runs the handlers, which block on the database, on a bounded set of threads with a
// bounded queue in front of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorlo::http::server::internal {

using SteadyTime = std::chrono::steady_clock::time_point;

// Something parked on a loop: a descriptor to watch and what to do when it is ready or its
// deadline passes. Both calls run on the loop's thread, once per Park.
//
// A waiter is watched in one of two ways, chosen before its first Park. By default each Park
// arms the descriptor once (EPOLLONESHOT), which costs a system call per Park. An edge waiter
// (`edge_` true) stays in the epoll set, edge-triggered, from its first Park until Forget: the
// loop notes the readiness that arrives while it is not parked and a Park that wants it is
// ready at once. Such a waiter parks for EPOLLIN only once a read found nothing (or took less
// than it asked for, on a plain socket) and for EPOLLOUT only once a write was refused, since
// readiness that came before that is not noted again; a Park may then be ready without
// anything to do, which the waiter must take as nothing to do. Not for TLS, whose own buffer
// holds bytes that the descriptor no longer shows.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual int wait_fd() const = 0;
  virtual uint64_t wait_id() const = 0;
  virtual void OnReady() = 0;
  virtual void OnTimeout() = 0;

  // Watched edge-triggered for as long as it is in the epoll set; set before the first Park.
  bool edge_ = false;
  // The loop's bookkeeping: whether the descriptor is in the loop's epoll set.
  bool registered_ = false;
};

// Whether the calling thread runs a Loop (server::OnEventLoop).
bool OnLoopThread();

class Loop {
 public:
  // Throws Error when the epoll set cannot be made.
  Loop();
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Parks `w` until its descriptor is ready for `events` (EPOLLIN or EPOLLOUT) or `deadline`
  // passes; the loop keeps `w` alive meanwhile. Thread-safe; `w` must not be parked already.
  void Park(std::shared_ptr<Waiter> w, uint32_t events, SteadyTime deadline);
  // Takes the waiter's descriptor out of the epoll set; call before closing it, on a waiter
  // that is not parked.
  void Forget(Waiter& w);
  // Has the waiter with id `id` time out at once: now when it is parked, else as soon as it is
  // parked next. Thread-safe; for a live stream whose feed has something new to send.
  void Poke(uint64_t id);
  // Wakes Run so that it asks `done` again. Thread-safe.
  void Wake();
  // Waits for parked waiters and their deadlines until `done` returns true after a wake-up.
  // What the waiters log during one turn is written together before the loop waits again.
  void Run(const std::function<bool()>& done);
  // Returns once the loop has ended the turn it is in (and written that turn's log lines), or
  // after `limit` when it does not (it has stopped). Not on the loop's own thread.
  void Sync(std::chrono::milliseconds limit);

  // Number of waiters parked now.
  size_t parked() const;

 private:
  struct Entry {
    std::shared_ptr<Waiter> waiter;
    SteadyTime deadline;
    uint32_t events;
  };
  void ParkEdge(std::shared_ptr<Waiter> w, uint32_t events, SteadyTime deadline);
  // Enters a parked waiter and its deadline, and takes them out, with the nodes of waiters
  // parked before: a waiter parked per request costs no allocation. Under mu_.
  void EnterLocked(uint64_t id, Entry entry);
  void LeaveLocked(std::unordered_map<uint64_t, Entry>::iterator it);
  // Wake, unless called on this loop's own thread, which looks again before it waits.
  void WakeFromElsewhere();
  int epfd_ = -1;
  int wake_ = -1;
  mutable std::mutex mu_;
  std::unordered_map<uint64_t, Entry> parked_;
  std::set<std::pair<SteadyTime, uint64_t>> deadlines_;
  std::vector<std::unordered_map<uint64_t, Entry>::node_type> spare_parked_;
  std::vector<std::set<std::pair<SteadyTime, uint64_t>>::node_type> spare_deadlines_;
  std::set<uint64_t> poked_;  // poked while not parked
  // Edge waiters in the epoll set, with the events seen while they were not parked for them.
  std::unordered_map<uint64_t, uint32_t> edge_;
  // Edge waiters parked while their readiness was noted already: handed over on the next turn.
  std::vector<std::shared_ptr<Waiter>> due_;
  SteadyTime next_wake_ = SteadyTime::max();
  // Turns ended, and whether a Sync waits for the next one.
  uint64_t turns_ = 0;
  int syncing_ = 0;
  bool running_ = false;
  std::condition_variable turn_cv_;
};

// A bounded handler pool. Workers start on demand, up to `max_workers`, and stay until Close;
// at most `max_queue` tasks wait for a worker. Thread-safe.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(int max_workers, size_t max_queue) : max_workers_(max_workers), max_queue_(max_queue) {}

  // Queues a task (which must not throw). False when the queue is full or the pool closed.
  bool Submit(std::function<void()> task);
  // Called from a task that runs for long (a live stream): its worker stops counting against
  // the pool, which may start another in its place, and ends with the task. A no-op outside
  // a pool's worker.
  static void LeaveCurrent();
  // Refuses new tasks; the workers end once the queue is empty.
  void Close();

  int workers() const;
  // Whether no task waits for a worker.
  bool QueueEmpty() const;

 private:
  void Work();
  bool StartWorkerLocked();

  const int max_workers_;
  const size_t max_queue_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  int workers_ = 0;
  int idle_ = 0;
  bool closed_ = false;
};

}  // namespace vorlo::http::server::internal
