// The error values of the collection service, and ProviderError, the failure of a provider
// call carrying the provider's short code. The five wrapped values also are the store's
// conflict, so callers that test for a conflict find them too.
#pragma once

#include <string>

#include "base/error.h"

namespace vorlo::collect {

inline constexpr Sentinel kErrChargesNotOpen{"collect: charges not open"};
inline constexpr Sentinel kErrCustomerRequired{"collect: customer required"};
inline constexpr Sentinel kErrInvalidWebhookSignature{"collect: invalid webhook signature"};
inline constexpr Sentinel kErrLinkInvalid{"collect: link invalid"};
inline constexpr Sentinel kErrNotImplemented{"collect: not implemented"};
inline constexpr Sentinel kErrProviderDisabled{"collect: provider disabled"};
inline constexpr Sentinel kErrProviderError{"collect: provider error"};
inline constexpr Sentinel kErrProviderRefundUnsupported{"collect: provider refund unsupported"};
inline constexpr Sentinel kErrProviderUnknown{"collect: provider unknown"};
inline constexpr Sentinel kErrRetryLater{"collect: retry later"};
inline constexpr Sentinel kErrVersionMismatch{"collect: version mismatch"};
inline constexpr Sentinel kErrWebhookSecretMissing{"collect: webhook secret missing"};
inline constexpr Sentinel kErrKeyRingNotWired{"collect: key ring not wired"};

// The wrapped ones: "<prefix>: store: conflict", each also kErrConflict of the store.
inline constexpr Sentinel kErrPaymentRequestClosed{"collect: payment request closed"};
inline constexpr Sentinel kErrReminderItemDecided{"collect: reminder item already decided"};
inline constexpr Sentinel kErrMandateClosed{"collect: mandate closed"};
inline constexpr Sentinel kErrExclusionRemoved{"collect: exclusion removed"};
inline constexpr Sentinel kErrPaymentInFlight{"collect: payment in flight"};

// The error of a wrapped value: its text followed by ": store: conflict".
Error ConflictError(const Sentinel& which);

// A failed provider call: "collect: provider error: <code>", which is kErrProviderError.
struct ProviderError : ErrorPayload {
  std::string code;
};
Error MakeProviderError(std::string code);

}  // namespace vorlo::collect
