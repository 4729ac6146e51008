// Small protections of the HTTP core: fixed-window rate limits per key, the framing rules that
// let a marina's booking and profile pages be shown inside the marina's own web sites and
// nowhere else, the host check of a listener, listener tags and the loopback-only guard of the
// desktop and peripheral APIs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/time.h"
#include "clock/clock.h"
#include "http/middleware/middleware.h"
#include "http/middleware/policy.h"

namespace vorlo::http::middleware {

// Counts requests per key in fixed windows. Thread-safe; windows live in memory only.
class Limiter {
 public:
  // `clock` must outlive the limiter.
  Limiter(const clock::Clock& clock, int limit, Duration window);
  Limiter(const Limiter&) = delete;
  Limiter& operator=(const Limiter&) = delete;

  struct Decision {
    bool allowed = false;
    Duration wait{};  // until the key's window ends, when refused
  };
  Decision Allow(std::string_view key);

 private:
  struct Window {
    Time start{};
    int count = 0;
  };
  const clock::Clock& clock_;
  int limit_;
  Duration window_;
  std::mutex mu_;
  std::unordered_map<std::string, Window> windows_;
};

struct RateLimitOptions {
  // Per-peer limiters by operation id.
  std::map<std::string, std::shared_ptr<Limiter>, std::less<>> by_ip;
  // The limiter per API key; may be null.
  std::shared_ptr<Limiter> api_key;
};

// Per-operation middleware. `policies` must outlive the handler.
Middleware RateLimit(const Policies& policies, RateLimitOptions options);

// The Retry-After seconds for a limiter's wait: below one second 1, otherwise rounded.
int64_t RetryAfterSeconds(Duration wait);

// The origins allowed to frame a marina's pages, by slug, and whether the slug names a marina.
using EmbedOriginsResolver =
    std::function<std::pair<std::vector<std::string>, bool>(const Context&, std::string_view)>;

// Rewrites the framing rules of the answers under "/b/<slug>" and "/p/<slug>" (files under
// assets/ excepted) to the marina's configured origins.
Middleware EmbedFraming(EmbedOriginsResolver resolver);

// Trimmed, trailing "/" removed, lower-cased; valid when scheme, host and optional port only.
std::pair<std::string, bool> ParseEmbedOrigin(std::string_view text);

// Refuses (421) a Host header that is not one of `allowed` (compared normalised, ports
// included). With no allowed names the middleware passes every request.
Middleware HostCheck(const std::vector<std::string>& allowed);
// Host normalisation of the check: trimmed, lower-cased, one trailing "." dropped.
std::string NormalizeHost(std::string_view host);

// Stores the listener kind in the context of every request.
Middleware ListenerTag(std::string kind);

// Answers not_found under `prefix` unless the request came through the loopback listener from a
// loopback address.
Middleware LoopbackOnly(std::string prefix);

}  // namespace vorlo::http::middleware
