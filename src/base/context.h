// Context carries cancellation, an optional deadline and request-scoped values through every
// call that waits or does I/O. Contexts are immutable values; deriving one (WithCancel,
// WithDeadline, WithValue) returns a new Context whose parent's cancellation reaches it.
// A Context may be copied and used from several threads.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/error.h"

namespace vorlo {

inline constexpr Sentinel kErrCanceled{"context canceled"};
inline constexpr Sentinel kErrDeadlineExceeded{"context deadline exceeded"};

// Identifies one kind of request value. Declare one key per value kind as a constant:
//   inline constexpr ContextKey<std::string> kRequestIDKey{"request_id"};
template <class T>
struct ContextKey {
  const char* name;
};

class Context;

// Cancels the Context it was made with (and every Context derived from it). Calling it more
// than once is harmless; destroying it does not cancel.
class CancelFunc {
 public:
  CancelFunc() = default;
  void operator()() const;

 private:
  friend class Context;
  explicit CancelFunc(std::shared_ptr<std::stop_source> source) : source_(std::move(source)) {}
  std::shared_ptr<std::stop_source> source_;
};

class Context {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  // The background context: never cancelled, no deadline, no values.
  Context();

  // A child that is cancelled when the returned function is called or the parent is.
  std::pair<Context, CancelFunc> WithCancel() const;
  // A child that also ends at `deadline` (or the parent's, whichever is earlier).
  std::pair<Context, CancelFunc> WithDeadline(SteadyTime deadline) const;
  std::pair<Context, CancelFunc> WithTimeout(std::chrono::nanoseconds timeout) const;
  // A child that keeps the values of this context but neither its cancellation nor its
  // deadline: for work that must outlive the caller's cancellation, such as a shutdown.
  Context WithoutCancel() const;

  // A child carrying `value` under `key`; an earlier value under the same key is shadowed.
  template <class T>
  Context WithValue(const ContextKey<T>& key, T value) const {
    return WithRawValue(&key, std::make_shared<const T>(std::move(value)));
  }

  // The value stored under `key` by this context or an ancestor, or nullptr.
  template <class T>
  const T* Value(const ContextKey<T>& key) const {
    return static_cast<const T*>(RawValue(&key));
  }

  // True once cancelled or past the deadline.
  bool Done() const;
  // The reason the context is done (kErrCanceled or kErrDeadlineExceeded), if it is.
  std::optional<Error> Err() const;
  // Throws Err() when the context is done.
  void ThrowIfDone() const;

  std::optional<SteadyTime> Deadline() const;
  // Fires when the context is cancelled; a deadline does not fire it by itself, so waits
  // combine it with Deadline() (SleepFor does).
  std::stop_token StopToken() const;

  // Waits `duration` or until the context is done, whichever comes first. Returns false
  // when the context ended the wait.
  bool SleepFor(std::chrono::nanoseconds duration) const;

 private:
  struct State;
  explicit Context(std::shared_ptr<const State> state);
  Context WithRawValue(const void* key, std::shared_ptr<const void> value) const;
  const void* RawValue(const void* key) const;

  std::shared_ptr<const State> state_;
};

}  // namespace vorlo
