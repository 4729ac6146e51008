#include "http/server/loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/log.h"

namespace vorlo::http::server::internal {

namespace {

// The id of the wake-up descriptor in the epoll set; connection ids start at 1.
constexpr uint64_t kWakeId = 0;
// Marks the id of an edge waiter in the epoll set; connection ids stay far below it.
constexpr uint64_t kEdgeBit = uint64_t{1} << 63;
// Events that end any wait: the peer hung up or the descriptor failed.
constexpr uint32_t kAlwaysReady = EPOLLERR | EPOLLHUP | EPOLLRDHUP;
// The loop that runs on this thread, if any.
thread_local Loop* running_loop = nullptr;
// The longest a loop sleeps before it looks at its deadlines again: a waiter parked with a
// later deadline (a kept-alive connection's idle time) then needs no wake-up of the loop.
constexpr auto kMaxSleep = std::chrono::milliseconds(1000);
// The bookkeeping nodes of waiters that left the loop, kept for the next ones parked.
constexpr size_t kMaxSpare = 256;

}  // namespace

Loop::Loop() {
  epfd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epfd_ < 0 || wake_ < 0) {
    int e = errno;
    if (epfd_ >= 0) ::close(epfd_);
    if (wake_ >= 0) ::close(wake_);
    throw Error(fmt::format("http: event loop set-up: {}", std::strerror(e)));
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeId;
  ::epoll_ctl(epfd_, EPOLL_CTL_ADD, wake_, &ev);
}

Loop::~Loop() {
  ::close(epfd_);
  ::close(wake_);
}

void Loop::Park(std::shared_ptr<Waiter> w, uint32_t events, SteadyTime deadline) {
  if (w->edge_) return ParkEdge(std::move(w), events, deadline);
  int fd = w->wait_fd();
  uint64_t id = w->wait_id();
  bool add = !w->registered_;
  w->registered_ = true;
  bool earlier;
  {
    // Entered before the descriptor is armed: its event may come at once.
    std::lock_guard lock(mu_);
    if (!poked_.empty() && poked_.erase(id) > 0) deadline = SteadyTime{};
    EnterLocked(id, Entry{std::move(w), deadline, events});
    earlier = deadline < next_wake_;
    if (earlier) next_wake_ = deadline;
  }
  // One-shot: an event takes the waiter off the loop, and whoever has it next parks it again.
  epoll_event ev{};
  ev.events = events | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.u64 = id;
  if (::epoll_ctl(epfd_, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev) != 0) {
    // Cannot be watched (out of memory for the set): let the deadline handle it soon.
    std::lock_guard lock(mu_);
    auto it = parked_.find(id);
    if (it != parked_.end()) {
      deadlines_.erase({it->second.deadline, id});
      it->second.deadline = SteadyTime{};
      deadlines_.emplace(SteadyTime{}, id);
    }
    next_wake_ = SteadyTime{};
    earlier = true;
  }
  if (earlier) WakeFromElsewhere();
}

void Loop::ParkEdge(std::shared_ptr<Waiter> w, uint32_t events, SteadyTime deadline) {
  uint64_t id = w->wait_id();
  if (!w->registered_) {
    // Known to the loop before it is added: what arrives meanwhile is noted as seen.
    {
      std::lock_guard lock(mu_);
      edge_.emplace(id, 0);
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = id | kEdgeBit;
    if (::epoll_ctl(epfd_, EPOLL_CTL_ADD, w->wait_fd(), &ev) == 0) {
      w->registered_ = true;
    } else {
      deadline = SteadyTime{};  // cannot be watched: the deadline handles it soon
    }
  }
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    if (!poked_.empty() && poked_.erase(id) > 0) deadline = SteadyTime{};
    auto seen = edge_.find(id);
    if (seen != edge_.end()) {
      uint32_t got = std::exchange(seen->second, 0);
      if ((got & (events | kAlwaysReady)) != 0) {
        due_.push_back(std::move(w));
        wake = true;
      }
    }
    if (w) {
      EnterLocked(id, Entry{std::move(w), deadline, events});
      wake = deadline < next_wake_;
      if (wake) next_wake_ = deadline;
    }
  }
  if (wake) WakeFromElsewhere();
}

void Loop::EnterLocked(uint64_t id, Entry entry) {
  SteadyTime deadline = entry.deadline;
  if (spare_parked_.empty()) {
    parked_.emplace(id, std::move(entry));
  } else {
    auto node = std::move(spare_parked_.back());
    spare_parked_.pop_back();
    node.key() = id;
    node.mapped() = std::move(entry);
    parked_.insert(std::move(node));
  }
  if (spare_deadlines_.empty()) {
    deadlines_.emplace(deadline, id);
  } else {
    auto node = std::move(spare_deadlines_.back());
    spare_deadlines_.pop_back();
    node.value() = {deadline, id};
    deadlines_.insert(std::move(node));
  }
}

void Loop::LeaveLocked(std::unordered_map<uint64_t, Entry>::iterator it) {
  auto deadline = deadlines_.extract({it->second.deadline, it->first});
  auto entry = parked_.extract(it);
  entry.mapped().waiter.reset();
  if (spare_parked_.size() < kMaxSpare) spare_parked_.push_back(std::move(entry));
  if (deadline && spare_deadlines_.size() < kMaxSpare) {
    spare_deadlines_.push_back(std::move(deadline));
  }
}

void Loop::Forget(Waiter& w) {
  {
    std::lock_guard lock(mu_);
    poked_.erase(w.wait_id());
    edge_.erase(w.wait_id());
  }
  if (!w.registered_) return;
  w.registered_ = false;
  ::epoll_ctl(epfd_, EPOLL_CTL_DEL, w.wait_fd(), nullptr);
}

void Loop::Poke(uint64_t id) {
  {
    std::lock_guard lock(mu_);
    auto it = parked_.find(id);
    if (it == parked_.end()) {
      poked_.insert(id);
      return;
    }
    deadlines_.erase({it->second.deadline, id});
    it->second.deadline = SteadyTime{};
    deadlines_.emplace(SteadyTime{}, id);
    next_wake_ = SteadyTime{};
  }
  WakeFromElsewhere();
}

void Loop::Wake() {
  uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
}

size_t Loop::parked() const {
  std::lock_guard lock(mu_);
  return parked_.size();
}

void Loop::Sync(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  uint64_t now = turns_;
  ++syncing_;
  Wake();
  turn_cv_.wait_for(lock, limit, [&] { return turns_ > now || !running_; });
  --syncing_;
}

bool OnLoopThread() { return running_loop != nullptr; }

void Loop::WakeFromElsewhere() {
  // The loop's own thread looks at its deadlines and due waiters before it waits again.
  if (running_loop != this) Wake();
}

void Loop::Run(const std::function<bool()>& done) {
  running_loop = this;
  {
    std::lock_guard lock(mu_);
    running_ = true;
  }
  struct Leave {
    Loop* loop;
    ~Leave() {
      running_loop = nullptr;
      std::lock_guard lock(loop->mu_);
      loop->running_ = false;
      loop->turn_cv_.notify_all();
    }
  } leave{this};
  // The log lines of one turn (the access log's, mostly) are written together before the loop
  // waits, and at the end of Run.
  log::Batch log_batch;
  std::vector<epoll_event> events(256);
  std::vector<std::shared_ptr<Waiter>> ready;
  std::vector<std::shared_ptr<Waiter>> expired;
  for (;;) {
    int timeout_ms = -1;
    log_batch.Flush();
    bool synced = false;
    {
      std::lock_guard lock(mu_);
      ++turns_;
      synced = syncing_ > 0;
      auto now = std::chrono::steady_clock::now();
      next_wake_ = now + kMaxSleep;
      if (!deadlines_.empty() && deadlines_.begin()->first < next_wake_) {
        next_wake_ = deadlines_.begin()->first;
      }
      if (!due_.empty()) next_wake_ = SteadyTime{};
      auto left = next_wake_ - now;
      timeout_ms = left <= std::chrono::nanoseconds::zero()
                       ? 0
                       : static_cast<int>(
                             std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    if (synced) turn_cv_.notify_all();
    int n = ::epoll_wait(epfd_, events.data(), static_cast<int>(events.size()), timeout_ms);
    if (n < 0 && errno != EINTR) return;
    bool woken = false;
    {
      std::lock_guard lock(mu_);
      for (auto& w : due_) ready.push_back(std::move(w));
      due_.clear();
      for (int i = 0; i < n; ++i) {
        const epoll_event& ev = events[static_cast<size_t>(i)];
        uint64_t id = ev.data.u64 & ~kEdgeBit;
        if (ev.data.u64 == kWakeId) {
          woken = true;
          continue;
        }
        auto it = parked_.find(id);
        if ((ev.data.u64 & kEdgeBit) != 0 &&
            (it == parked_.end() || (ev.events & (it->second.events | kAlwaysReady)) == 0)) {
          // Away (being served, or on a handler thread) or waiting for something else: noted
          // for its next Park, as the edge does not come again. Gone when forgotten.
          if (auto e = edge_.find(id); e != edge_.end()) e->second |= ev.events;
          continue;
        }
        if (it == parked_.end()) continue;  // its deadline came first
        ready.push_back(std::move(it->second.waiter));
        LeaveLocked(it);
      }
      auto now = std::chrono::steady_clock::now();
      while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        auto due = deadlines_.extract(deadlines_.begin());
        auto it = parked_.find(due.value().second);
        if (spare_deadlines_.size() < kMaxSpare) spare_deadlines_.push_back(std::move(due));
        if (it == parked_.end()) continue;
        expired.push_back(std::move(it->second.waiter));
        LeaveLocked(it);  // its deadline is out already
      }
    }
    if (woken) {
      uint64_t v;
      (void)!::read(wake_, &v, sizeof v);
    }
    for (auto& w : ready) w->OnReady();
    ready.clear();
    for (auto& w : expired) w->OnTimeout();
    expired.clear();
    if (woken && done()) return;
  }
}

// ---------------------------------------------------------------------------------------------
// The handler pool.

namespace {

// The pool whose worker runs on this thread, and whether its task has left the pool.
thread_local Pool* current_pool = nullptr;
thread_local bool current_left = false;

}  // namespace

bool Pool::Submit(std::function<void()> task) {
  std::lock_guard lock(mu_);
  if (closed_ || queue_.size() >= max_queue_) return false;
  queue_.push_back(std::move(task));
  if (idle_ > static_cast<int>(queue_.size()) - 1) {
    cv_.notify_one();
    return true;
  }
  if (workers_ < max_workers_ && !StartWorkerLocked() && workers_ == 0) {
    queue_.pop_back();
    return false;
  }
  if (idle_ > 0) cv_.notify_one();
  return true;
}

bool Pool::StartWorkerLocked() {
  try {
    std::thread([self = shared_from_this()] { self->Work(); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  ++workers_;
  return true;
}

void Pool::LeaveCurrent() {
  Pool* p = current_pool;
  if (p == nullptr || current_left) return;
  current_left = true;
  std::lock_guard lock(p->mu_);
  --p->workers_;
  if (!p->queue_.empty() && p->idle_ == 0 && p->workers_ < p->max_workers_) {
    p->StartWorkerLocked();
  }
}

void Pool::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

bool Pool::QueueEmpty() const {
  std::lock_guard lock(mu_);
  return queue_.empty();
}

int Pool::workers() const {
  std::lock_guard lock(mu_);
  return workers_;
}

void Pool::Work() {
  current_pool = this;
  std::unique_lock lock(mu_);
  for (;;) {
    while (queue_.empty() && !closed_) {
      ++idle_;
      cv_.wait(lock);
      --idle_;
    }
    if (queue_.empty()) break;  // closed
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // Tasks answer their own failures; one that escapes must not end the worker.
    }
    task = nullptr;
    lock.lock();
    if (current_left) break;  // this worker became a stream's and no longer counts
  }
  if (!current_left) --workers_;
  current_pool = nullptr;
  current_left = false;
}

}  // namespace vorlo::http::server::internal
