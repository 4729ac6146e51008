// The SQLite write queue. SQLite lets one connection write at a time; every write of a handle
// (a write transaction, a bare write statement on the handle, a statement with a RETURNING
// clause) first takes this queue's ticket, first come first served, so the writers of the
// process take SQLite's write lock one after another in arrival order instead of spinning on
// SQLITE_BUSY. Reads take no ticket. PostgreSQL handles have no queue.
//
// A thread that holds the ticket and asks for it again (a nested write transaction, or a
// write on the handle inside its own write transaction) would wait for itself for ever; that
// is a programming error and Acquire throws a Panic at once instead.
//
// Thread-safe: one queue per handle, shared by every thread that uses the handle.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <thread>

#include "base/context.h"

namespace vorlo::store {

class WriteQueue {
 public:
  class Ticket;

  WriteQueue() = default;
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Waits for the ticket. Throws the context's error when it ends first (the waiter leaves
  // the queue and a ticket handed to it at that moment is passed on, never lost), and a Panic
  // when the calling thread already holds the ticket.
  Ticket Acquire(const Context& ctx);

  // Number of writers waiting (for tests and diagnostics).
  size_t Waiting() const;

 private:
  struct Waiter;
  void Release();

  mutable std::mutex mu_;
  bool busy_ = false;
  std::thread::id holder_;
  std::list<Waiter*> waiters_;
};

// The held ticket; gives it back (to the longest waiter, or free) when destroyed or Released.
class WriteQueue::Ticket {
 public:
  Ticket() = default;
  Ticket(Ticket&& other) noexcept : queue_(other.queue_) { other.queue_ = nullptr; }
  Ticket& operator=(Ticket&& other) noexcept;
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket() { Release(); }

  bool held() const { return queue_ != nullptr; }
  void Release();

 private:
  friend class WriteQueue;
  explicit Ticket(WriteQueue* queue) : queue_(queue) {}
  WriteQueue* queue_ = nullptr;
};

}  // namespace vorlo::store
