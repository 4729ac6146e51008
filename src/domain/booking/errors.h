// The error values of the booking service and its two error records. Four values are the very
// sentinels of the occupancy ledger, the online settings and online collection, so that callers
// of the booking service test for them without knowing where they arise.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "domain/collect/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/onlineconf/errors.h"

namespace vorlo::booking {

inline constexpr Sentinel kErrUnavailable{"booking: unavailable"};
inline constexpr Sentinel kErrRules{"booking: rules"};
inline constexpr Sentinel kErrBusy{"booking: busy"};
inline constexpr Sentinel kErrLinkInvalid{"booking: link invalid"};
inline constexpr Sentinel kErrIdempotencyMismatch{"booking: idempotency mismatch"};
inline constexpr Sentinel kErrConsentRequired{"booking: consent required"};
inline constexpr Sentinel kErrCancellationNotAllowed{"booking: cancellation not allowed"};
inline constexpr Sentinel kErrRefundChanged{"booking: refund changed"};
inline constexpr Sentinel kErrPriceChanged{"booking: price changed"};
inline constexpr Sentinel kErrNothingDue{"booking: nothing due"};
inline constexpr Sentinel kErrNotImplemented{"booking: not implemented"};

// The same values as their owners', not copies.
inline constexpr const Sentinel& kErrQuotaExhausted = occupancy::kErrOnlineQuotaExhausted;
inline constexpr const Sentinel& kErrHoldExpired = occupancy::kErrHoldExpired;
inline constexpr const Sentinel& kErrTextOutdated = onlineconf::kErrTextOutdated;
inline constexpr const Sentinel& kErrNoProvider = collect::kErrProviderDisabled;

// No category can take the stay; the codes of those that still could (possibly none).
struct UnavailableError : ErrorPayload {
  std::vector<std::string> available_categories;
};
// "booking: unavailable", which is kErrUnavailable.
Error MakeUnavailable(std::vector<std::string> available_categories);

// A booking rule the request breaks: one field and one code.
struct RulesError : ErrorPayload {
  std::string field;
  std::string code;
};
// "booking: rules: <field> <code>", which is kErrRules.
Error MakeRules(std::string field, std::string code);
[[noreturn]] void ThrowRules(std::string field, std::string code);

}  // namespace vorlo::booking
