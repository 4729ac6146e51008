/*
 * Builds contexts as a chain of states, each pointing to its parent. Cancellation travels down
 * through stop sources, deadlines are copied into the child when it is made, and values are found
 * by walking up the chain. Err looks at the stop source and the clock at the moment of the call,
 * and Done, ThrowIfDone and SleepFor rest on it.
 */
#include "base/context.h"

#include <condition_variable>
#include <mutex>

namespace vorlo {

struct Context::State {
  std::shared_ptr<const State> parent;
  // Cancellation: every cancellable context owns a stop source; a callback on the parent's
  // token forwards the parent's cancellation to it.
  std::shared_ptr<std::stop_source> source;
  // Declared after source and so destroyed first, which unregisters the callback from the parent.
  std::shared_ptr<std::stop_callback<std::function<void()>>> forward;
  std::optional<SteadyTime> deadline;
  const void* key = nullptr;
  std::shared_ptr<const void> value;
};

void CancelFunc::operator()() const {
  if (source_) source_->request_stop();
}

Context::Context() : state_(std::make_shared<const State>()) {}
Context::Context(std::shared_ptr<const State> state) : state_(std::move(state)) {}

std::pair<Context, CancelFunc> Context::WithCancel() const {
  auto state = std::make_shared<State>();
  state->parent = state_;
  state->source = std::make_shared<std::stop_source>();
  state->deadline = state_->deadline;
  std::stop_token parent_token = StopToken();
  // A parent that can never be stopped, such as the background context, needs no callback.
  if (parent_token.stop_possible()) {
    std::weak_ptr<std::stop_source> weak = state->source;
    // If the parent is already cancelled, the callback runs at once in this constructor, so the
    // child starts out cancelled. The weak pointer keeps the callback from extending the source's
    // life.
    state->forward = std::make_shared<std::stop_callback<std::function<void()>>>(
        parent_token, std::function<void()>([weak] {
          if (auto source = weak.lock()) source->request_stop();
        }));
  }
  CancelFunc cancel(state->source);
  return {Context(std::move(state)), std::move(cancel)};
}

std::pair<Context, CancelFunc> Context::WithDeadline(SteadyTime deadline) const {
  auto [child, cancel] = WithCancel();
  // The state was created non-const and no other thread has seen it yet, so it may still be
  // changed here.
  auto state = std::const_pointer_cast<State>(child.state_);
  if (!state->deadline || deadline < *state->deadline) state->deadline = deadline;
  return {std::move(child), std::move(cancel)};
}

std::pair<Context, CancelFunc> Context::WithTimeout(std::chrono::nanoseconds timeout) const {
  return WithDeadline(std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout));
}

Context Context::WithoutCancel() const {
  auto state = std::make_shared<State>();
  state->parent = state_;
  return Context(std::move(state));
}

Context Context::WithRawValue(const void* key, std::shared_ptr<const void> value) const {
  auto state = std::make_shared<State>();
  state->parent = state_;
  // Shares the parent's source instead of making one, so both are cancelled together without a
  // callback.
  state->source = state_->source;
  state->deadline = state_->deadline;
  state->key = key;
  state->value = std::move(value);
  return Context(std::move(state));
}

const void* Context::RawValue(const void* key) const {
  // Goes from the nearest state upward, so the latest value under a key wins. Keys are compared by
  // address, not by name.
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->key == key) return s->value.get();
  }
  return nullptr;
}

std::stop_token Context::StopToken() const {
  return state_->source ? state_->source->get_token() : std::stop_token();
}

std::optional<Context::SteadyTime> Context::Deadline() const { return state_->deadline; }

std::optional<Error> Context::Err() const {
  // Cancellation is tested first, so it is the reason given when the deadline has passed too.
  if (state_->source && state_->source->stop_requested()) return Error(kErrCanceled);
  if (state_->deadline && std::chrono::steady_clock::now() >= *state_->deadline) {
    return Error(kErrDeadlineExceeded);
  }
  return std::nullopt;
}

bool Context::Done() const { return Err().has_value(); }

void Context::ThrowIfDone() const {
  if (auto err = Err()) throw *err;
}

bool Context::SleepFor(std::chrono::nanoseconds duration) const {
  auto until = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  std::stop_token token = StopToken();
  // The predicate stays false, so spurious wake-ups do not end the wait; only the time limit or
  // the stop token does.
  cv.wait_until(lock, token, until, [] { return false; });
  return !Done();
}

}  // namespace vorlo
