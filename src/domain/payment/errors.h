// The payments ledger's own refusals, compared by identity, and LimitError: a match that would
// take more than a payment holds or a charge still owes.
#pragma once

#include <string>

#include "base/error.h"

namespace vorlo::payment {

inline constexpr Sentinel kErrIdempotencyReused{
    "payment: idempotency key reused with a different input"};
inline constexpr Sentinel kErrNotAllowedOffline{"payment: not allowed offline"};
inline constexpr Sentinel kErrCashNotWired{"payment: cash sessions not wired"};
inline constexpr Sentinel kErrMatchExceeds{"payment: match exceeds the limit"};
inline constexpr Sentinel kErrNotDeposit{"payment: not a deposit"};
inline constexpr Sentinel kErrMatchReversed{"payment: match already reversed"};
inline constexpr Sentinel kErrCreditInsufficient{"payment: credit insufficient"};
inline constexpr Sentinel kErrReleaseNotResold{"payment: release not resold"};
inline constexpr Sentinel kErrRefundExceeds{"payment: refund exceeds the unallocated amount"};
inline constexpr Sentinel kErrProviderRefundUnsupported{"payment: provider refund unsupported"};
inline constexpr Sentinel kErrNothingToSettle{"payment: nothing to settle"};
inline constexpr Sentinel kErrDocsNotWired{"payment: docs service not wired"};
inline constexpr Sentinel kErrNotImplemented{"payment: not implemented"};
inline constexpr Sentinel kErrVersionMismatch{"payment: version mismatch"};
inline constexpr Sentinel kErrKeyRingNotWired{"payment: key ring not wired"};
inline constexpr Sentinel kErrChargeServiceNotWired{"payment: charge service not wired"};
inline constexpr Sentinel kErrContractServiceNotWired{"payment: contract service not wired"};

// The limit a match would pass: "payment" (its unallocated amount) or "charge" (the charge's
// residual, with the charge's id). Carried by an error that is kErrMatchExceeds.
struct LimitError : ErrorPayload {
  std::string limit;
  std::string charge_id;
};

// "payment: match exceeds the limit: charge <id>", which is kErrMatchExceeds and carries the
// LimitError.
Error MakeLimitError(std::string limit, std::string charge_id = {});

}  // namespace vorlo::payment
