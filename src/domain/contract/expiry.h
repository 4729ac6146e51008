// The expiry run: marina by marina, lapsed holds are expired, drafts that lost their hold are
// flagged, and active contracts past their end become expired (or renewed when a signed
// renewal produced their successor), and held transits whose hold is gone expire. Tacit
// renewals and quotes join through hooks their own services install; until then each counts 0.
#pragma once

#include <cstdint>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::contract {

// The counters of a run.
struct ExpiryResult {
  int64_t holds = 0;
  int64_t transits = 0;
  int64_t quotes = 0;
  int64_t drafts_lost = 0;
  int64_t contracts = 0;
  int64_t renewed = 0;
  int64_t tacit = 0;

  ExpiryResult& operator+=(const ExpiryResult& o);
  bool operator==(const ExpiryResult&) const = default;
};

// The steps other services add to a marina's run. Each returns how many records it handled.
class ExpiryHooks {
 public:
  virtual ~ExpiryHooks() = default;
  // Before the expiry transaction, in transactions of its own.
  virtual int64_t TacitRenewalsMarina(const Context& /*ctx*/, const store::MarinaScope& /*scope*/) {
    return 0;
  }
  // Inside the marina's expiry transaction, after the lapsed holds and transits were expired.
  virtual int64_t ExpireQuotesTx(const Context& /*ctx*/, store::Runner& /*tx*/,
                                 const store::MarinaScope& /*scope*/) {
    return 0;
  }
};

// Every selection of a run reads at most this many records per marina.
inline constexpr int64_t kExpiryBatch = 500;

}  // namespace vorlo::contract
