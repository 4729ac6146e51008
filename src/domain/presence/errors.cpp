/*
 * Builds the allocation-changed refusal, moving the record into a shared payload on the sentinel.
 */
#include "domain/presence/errors.h"

#include <memory>

namespace vorlo::presence {

Error MakeAllocationChangedError(AllocationChangedError e) {
  return Error(kErrAllocationChanged)
      .WithPayload(std::make_shared<AllocationChangedError>(std::move(e)));
}

}  // namespace vorlo::presence
