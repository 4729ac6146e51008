/*
 * Builds the two errors that carry data: each function moves its argument into a shared payload
 * and attaches that to the sentinel which identifies the error.
 */
#include "domain/harbor/errors.h"

#include <memory>

namespace vorlo::harbor {

Error MakeMapInvalidError(geo::Report report) {
  auto payload = std::make_shared<MapInvalidError>();
  payload->report = std::move(report);
  return Error(kErrMapInvalid).WithPayload(std::move(payload));
}

Error MakeElementInUseError(std::vector<std::string> references) {
  auto payload = std::make_shared<ElementInUseError>();
  payload->references = std::move(references);
  return Error(kErrElementInUse).WithPayload(std::move(payload));
}

}  // namespace vorlo::harbor
