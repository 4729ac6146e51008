// Safe repetition of creating requests. A POST may carry an "Idempotency-Key": the first request
// with a key in a caller's scope runs and its answer is stored, a repetition of the same request
// gets the stored answer again, a different request with that key is refused, and a repetition
// while the first still runs is told to wait. The offline guard before it admits replays from
// the clients' offline queue on the operations marked for it.
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"
#include "clock/clock.h"
#include "http/middleware/middleware.h"
#include "http/middleware/policy.h"

namespace vorlo::crypto {
class KeyRing;
}  // namespace vorlo::crypto

namespace vorlo::http::middleware {

// A claim as the middleware sees it.
struct IdempotencyRecord {
  std::string id;
  std::string request_hash;  // lower-case hex
  bool completed = false;
  int status = 0;
  std::string content_type;
  std::string body;  // as stored: the answer sealed by the middleware
  Time updated_at{};
};

// Where claims live (the database's idempotency keys). Implementations are safe on many threads;
// every operation throws the store's Error on failure.
class IdempotencyStore {
 public:
  struct ClaimResult {
    IdempotencyRecord record;
    bool claimed = false;  // a new claim was made for this request
  };
  virtual ~IdempotencyStore() = default;
  // Claims (scope, key) for a request, or returns the existing unexpired claim.
  virtual ClaimResult Claim(const Context& ctx, std::string_view scope, std::string_view key,
                            std::string_view request_hash, Time now, Time expires) = 0;
  // Stores the answer (its body as given, already sealed) and marks the claim completed.
  virtual void Complete(const Context& ctx, std::string_view id, int status,
                        std::string_view content_type, std::string_view body, Time now) = 0;
  // Removes a claim still in progress, so the request may be sent again.
  virtual void Release(const Context& ctx, std::string_view id) = 0;
  // Takes over an in-progress claim whose last change is still `seen`; true when this caller won.
  virtual bool TakeOver(const Context& ctx, std::string_view id, Time seen, Time now) = 0;
};

struct IdempotencyOptions {
  IdempotencyStore* store = nullptr;
  const clock::Clock* clock = nullptr;
  const Policies* policies = nullptr;
  // Seals every stored answer body: answers may show a secret once (a new API key, say) and
  // carry personal data, which must not lie in clear in the database until the row expires.
  // Required.
  const crypto::KeyRing* keys = nullptr;
};

// The largest answer stored for replay (1 MiB); larger answers are delivered but not stored.
inline constexpr size_t kMaxStoredAnswer = 1048576;

// Per-operation middleware: admits "Vorlo-Offline-Queued-At" only on offline operations, at most
// 10 minutes ahead of the clock and with an idempotency key. `policies` and `clock` must outlive
// the handler.
Middleware OfflineGuard(const Policies& policies, const clock::Clock& clock);

// Per-operation middleware, last before the handler. Operations that stream their body (a stream
// size in their policy) are left to their handler: their bodies are never buffered here. A
// stored answer is sealed under "idempotency:" + scope + ":" + key, so that it opens only in
// its own row; one that does not open is answered with "internal_error" and never run again.
// Panics without `options.keys`; `options.keys` must outlive the handler.
Middleware Idempotency(IdempotencyOptions options);

// True when the offline guard marked the request's operation as an offline operation.
bool IsOfflineRoute(const Context& ctx);

// Reads an RFC 3339 date-time ("2024-05-01T10:00:00.123Z", "…+02:00"), fractions up to
// nanoseconds (kept to microseconds). Returns false when the text is not one.
bool ParseRFC3339(std::string_view text, Time* out);

}  // namespace vorlo::http::middleware
