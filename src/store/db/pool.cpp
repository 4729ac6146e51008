#include "store/db/conn.h"

namespace vorlo::store::internal {

Pool::~Pool() {
  std::lock_guard lock(mu_);
  idle_.clear();
}

Pool::Lease Pool::Get(const Context& ctx) {
  std::unique_lock lock(mu_);
  std::stop_token token = ctx.StopToken();
  auto deadline = ctx.Deadline();
  while (true) {
    ctx.ThrowIfDone();
    if (limits_.idle_timeout) {
      // Idle connections past their time are closed lazily, on the next checkout.
      auto now = std::chrono::steady_clock::now();
      std::erase_if(idle_, [&](const Idle& idle) {
        bool expired = now - idle.since > *limits_.idle_timeout;
        if (expired) --open_;
        return expired;
      });
    }
    if (!idle_.empty()) {
      std::unique_ptr<Conn> conn = std::move(idle_.back().conn);
      idle_.pop_back();
      // The check reads the socket; not under the lock.
      lock.unlock();
      if (conn->Alive()) return Lease(this, std::move(conn), true);
      conn.reset();
      lock.lock();
      --open_;
      continue;
    }
    if (open_ < limits_.max_open) {
      ++open_;
      lock.unlock();
      try {
        return Lease(this, factory_(), false);
      } catch (...) {
        lock.lock();
        --open_;
        cv_.notify_one();
        throw;
      }
    }
    auto ready = [&] { return !idle_.empty() || open_ < limits_.max_open; };
    if (deadline) {
      cv_.wait_until(lock, token, *deadline, ready);
    } else {
      cv_.wait(lock, token, ready);
    }
  }
}

void Pool::DropIdle() {
  std::vector<Idle> dropped;
  {
    std::lock_guard lock(mu_);
    open_ -= static_cast<int>(idle_.size());
    dropped.swap(idle_);
  }
  cv_.notify_all();
  // Closed here, outside the lock.
}

void Pool::Put(std::unique_ptr<Conn> conn) {
  std::unique_lock lock(mu_);
  if (!conn->Healthy() || static_cast<int>(idle_.size()) >= limits_.max_idle) {
    --open_;
    lock.unlock();
    conn.reset();  // closing may take a round trip; not under the lock
  } else {
    idle_.push_back(Idle{std::move(conn), std::chrono::steady_clock::now()});
    lock.unlock();
  }
  cv_.notify_one();
}

}  // namespace vorlo::store::internal
