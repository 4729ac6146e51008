/*
 * Builds the refusal of a deletion as one Error, matched through kErrInUse, with the count in a
 * shared payload.
 */
#include "domain/catalog/errors.h"

#include <fmt/format.h>

#include <memory>

namespace vorlo::catalog {

Error MakeInUseError(int64_t references) {
  auto payload = std::make_shared<InUseError>();
  payload->references = references;
  return Error(fmt::format("catalog: in use ({} references)", references))
      .WithSentinel(kErrInUse)
      .WithPayload(std::move(payload));
}

}  // namespace vorlo::catalog
