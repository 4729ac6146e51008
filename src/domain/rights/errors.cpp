/*
 * Builds the register's errors that carry details, pairing a readable message with a typed
 * payload.
 */
#include "domain/rights/errors.h"

#include <fmt/format.h>

#include <memory>

namespace vorlo::rights {

Error MakeSumError(const Sentinel& err, int64_t sum_millis) {
  auto p = std::make_shared<SumError>();
  // Keeps only the address, so err must outlive the error.
  p->Err = &err;
  p->SumMillis = sum_millis;
  return Error(fmt::format("{} (sum {})", err.text(), sum_millis), {Error(err)}).WithPayload(p);
}

Error MakeRequirementsError(std::vector<RequirementIssue> issues) {
  auto p = std::make_shared<RequirementsError>();
  p->Issues = std::move(issues);
  // Counts through p, since issues has been moved from.
  return Error(fmt::format("{}: {} issue(s)", kErrRequirementsNotMet.text(), p->Issues.size()))
      .WithSentinel(kErrRequirementsNotMet)
      .WithPayload(p);
}

}  // namespace vorlo::rights
