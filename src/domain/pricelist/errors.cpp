/*
 * Builds the two refusals that carry details, each with a count in its text, a sentinel to match
 * on and a typed payload.
 */
#include "domain/pricelist/errors.h"

#include <fmt/format.h>

#include <memory>

namespace vorlo::pricelist {

Error MakeOverlapError(std::vector<Conflict> conflicts) {
  auto payload = std::make_shared<OverlapError>();
  // The count is taken before the vector is moved into the payload; afterwards its size is
  // unspecified.
  std::string text = fmt::format("pricelist: overlaps {} active price lists", conflicts.size());
  payload->conflicts = std::move(conflicts);
  return Error(std::move(text)).WithSentinel(kErrPriceListOverlap).WithPayload(std::move(payload));
}

Error MakeInvalidError(std::vector<pricing::Issue> issues) {
  auto payload = std::make_shared<InvalidError>();
  std::string text = fmt::format("pricelist: {} blocking issues", issues.size());
  payload->issues = std::move(issues);
  return Error(std::move(text)).WithSentinel(kErrPriceListInvalid).WithPayload(std::move(payload));
}

}  // namespace vorlo::pricelist
