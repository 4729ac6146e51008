// The berth-rights register's own refusals, compared by identity; the HTTP error map binds each
// to its problem. A record the marina does not have is the store's kErrNotFound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace vorlo::rights {

inline constexpr Sentinel kErrSharesInvalid{"rights: holder shares do not sum to 1000"};
inline constexpr Sentinel kErrTableIncomplete{"rights: millesimal table does not sum to 1000"};
inline constexpr Sentinel kErrTableActive{"rights: millesimal table is active"};
inline constexpr Sentinel kErrMandateOverlap{"rights: mandate overlap"};
inline constexpr Sentinel kErrInvalidTransition{"rights: invalid transition"};
inline constexpr Sentinel kErrVersionMismatch{"rights: version mismatch"};
inline constexpr Sentinel kErrRequirementsNotMet{"rights: transfer requirements not met"};

// Shares that break the rules: Err is kErrSharesInvalid or kErrTableIncomplete, SumMillis the
// sum of the shares given. The error is Err for errors::Is.
struct SumError : ErrorPayload {
  const Sentinel* Err = &kErrSharesInvalid;
  int64_t SumMillis = 0;
};
Error MakeSumError(const Sentinel& err, int64_t sum_millis);

// What an outgoing holder still owes when a transfer is checked.
struct RequirementIssue {
  std::string Code;  // "unsettled_fees" or "unsettled_common_charges"
  std::string CustomerID;
  std::vector<std::string> HolderInstallmentIDs;
  int64_t AmountCents = 0;
  bool operator==(const RequirementIssue&) const = default;
};

// A transfer blocked by its requirement check; the error is kErrRequirementsNotMet.
struct RequirementsError : ErrorPayload {
  std::vector<RequirementIssue> Issues;
};
Error MakeRequirementsError(std::vector<RequirementIssue> issues);

}  // namespace vorlo::rights
