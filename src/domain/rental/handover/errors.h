// The errors of the rental handover. IncompleteError carries what still prevents a check-out
// or a check-in; it is kErrIncomplete as well, so callers may test for either.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace vorlo::rental::handover {

inline constexpr Sentinel kErrVersionMismatch{"rental handover: version mismatch"};
inline constexpr Sentinel kErrInvalidTransition{"rental handover: invalid transition"};
inline constexpr Sentinel kErrIncomplete{"rental handover: handover incomplete"};
inline constexpr Sentinel kErrLocked{"rental handover: handover locked"};
inline constexpr Sentinel kErrEngineHoursDecreasing{"rental handover: engine hours decreasing"};
inline constexpr Sentinel kErrLicenceRequired{"rental handover: licence required"};
inline constexpr Sentinel kErrLicenceExpired{"rental handover: licence expired"};
inline constexpr Sentinel kErrPreauthUnavailable{
    "rental handover: pre-authorisation unavailable"};
inline constexpr Sentinel kErrRetentionExceedsDeposit{
    "rental handover: retention exceeds the deposit"};
inline constexpr Sentinel kErrNothingToCollect{"rental handover: nothing to collect"};
inline constexpr Sentinel kErrCustomerRequired{"rental handover: customer required"};
inline constexpr Sentinel kErrOfflineTimeOutOfRange{
    "rental handover: offline time out of range"};

// The item codes still missing, in the order of the missing-items rule.
struct IncompleteError : ErrorPayload {
  std::vector<std::string> missing;
};
inline Error MakeIncompleteError(std::vector<std::string> missing) {
  auto payload = std::make_shared<IncompleteError>();
  payload->missing = std::move(missing);
  return Error(kErrIncomplete).WithPayload(std::move(payload));
}

}  // namespace vorlo::rental::handover
