#include "store/db/write_queue.h"

#include <algorithm>
#include <condition_variable>

namespace vorlo::store {

struct WriteQueue::Waiter {
  std::condition_variable_any cv;
  std::thread::id thread;
  bool fired = false;
};

WriteQueue::Ticket& WriteQueue::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    Release();
    queue_ = other.queue_;
    other.queue_ = nullptr;
  }
  return *this;
}

void WriteQueue::Ticket::Release() {
  if (queue_ != nullptr) {
    WriteQueue* q = queue_;
    queue_ = nullptr;
    q->Release();
  }
}

WriteQueue::Ticket WriteQueue::Acquire(const Context& ctx) {
  std::unique_lock lock(mu_);
  const std::thread::id self = std::this_thread::get_id();
  if (!busy_) {
    busy_ = true;
    holder_ = self;
    return Ticket(this);
  }
  if (holder_ == self) {
    throw Panic(
        "store: write on the thread that holds the SQLite write queue (nested write transaction, "
        "or a write on the handle inside a write transaction; use the transaction instead)");
  }
  ctx.ThrowIfDone();
  Waiter waiter;
  waiter.thread = self;
  auto it = waiters_.insert(waiters_.end(), &waiter);
  std::stop_token token = ctx.StopToken();
  auto deadline = ctx.Deadline();
  auto fired = [&] { return waiter.fired; };
  if (deadline) {
    waiter.cv.wait_until(lock, token, *deadline, fired);
  } else {
    waiter.cv.wait(lock, token, fired);
  }
  if (waiter.fired && !ctx.Done()) return Ticket(this);
  if (!waiter.fired) {
    waiters_.erase(it);
    lock.unlock();
    ctx.ThrowIfDone();
    // Unreachable: the wait ends only when fired or the context is done.
    throw Panic("store: write queue wait ended without the ticket");
  }
  // The ticket reached us as the context ended: pass it on so that it is never lost.
  lock.unlock();
  Release();
  ctx.ThrowIfDone();
  throw Panic("store: write queue wait ended without the ticket");
}

void WriteQueue::Release() {
  std::lock_guard lock(mu_);
  if (waiters_.empty()) {
    busy_ = false;
    holder_ = std::thread::id();
    return;
  }
  // Hand the ticket straight to the longest waiter without clearing busy_, so that no newcomer
  // overtakes the queue between this release and the waiter's wake-up.
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  holder_ = next->thread;
  next->fired = true;
  next->cv.notify_one();
}

size_t WriteQueue::Waiting() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

}  // namespace vorlo::store
