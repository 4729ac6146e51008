// The refusals of the maintenance service; the HTTP error map binds each to its problem.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"
#include "domain/occupancy/search.h"

namespace vorlo::maintenance {

inline constexpr Sentinel kErrVersionMismatch{"maintenance: version mismatch"};
inline constexpr Sentinel kErrCodeTaken{"maintenance: code taken"};
inline constexpr Sentinel kErrElementInvalid{"maintenance: element invalid"};
inline constexpr Sentinel kErrInvalidTransition{"maintenance: invalid transition"};
inline constexpr Sentinel kErrTaskAlreadyDone{"maintenance: task already done"};
// Ends a completion transaction that replays the stored one; never leaves the service.
inline constexpr Sentinel kErrSameResult{"maintenance: same result"};
// Ends a scheduling transaction that found conflicts; never leaves the service, which answers
// a ConflictsError instead.
inline constexpr Sentinel kErrConflicts{"maintenance: conflicts"};
inline constexpr Sentinel kErrOccupancyConflicts{"maintenance: occupancy conflicts"};
inline constexpr Sentinel kErrFileStoreNotWired{"maintenance: file store not wired"};
inline constexpr Sentinel kErrKeyRingNotWired{"maintenance: key ring not wired"};

// One occupancy that prevents a maintenance window.
struct Conflict {
  std::string allocation_id;
  std::string vessel_id;    // empty when none is known
  std::string contract_id;  // empty when none
  std::string resource_type;
  std::string resource_id;
  calendar::Date from;
  calendar::Date to;
  std::vector<occupancy::Solution> alternatives;  // at most three
};

// The payload of kErrOccupancyConflicts.
struct ConflictsError final : ErrorPayload {
  std::vector<Conflict> conflicts;
};
Error MakeConflictsError(std::vector<Conflict> conflicts);

}  // namespace vorlo::maintenance
