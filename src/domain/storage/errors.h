// The refusals of the dry-storage service; the HTTP error map binds each to its problem.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"

namespace vorlo::storage {

inline constexpr Sentinel kErrTargetInvalid{"storage: target invalid"};
inline constexpr Sentinel kErrNoSpace{"storage: no space"};
inline constexpr Sentinel kErrAreaExitsInvalid{"storage: area exits invalid"};
inline constexpr Sentinel kErrPinnedItemInvalid{"storage: pinned item invalid"};
inline constexpr Sentinel kErrTooManyItems{"storage: too many items"};
inline constexpr Sentinel kErrScenarioWindowInvalid{"storage: scenario window invalid"};
inline constexpr Sentinel kErrScenarioNotDraft{"storage: scenario not draft"};
inline constexpr Sentinel kErrMovementNotPending{"storage: movement not pending"};
// Carries a ConflictsError with every conflict of the scenario.
inline constexpr Sentinel kErrScenarioConflicts{"storage: scenario conflicts"};
inline constexpr Sentinel kErrVersionMismatch{"storage: version mismatch"};
inline constexpr Sentinel kErrNotImplemented{"storage: not implemented"};

// One reason why a scenario cannot be applied.
struct Conflict {
  std::string allocation_id;
  std::string reason;  // "stale", "fit", "unplaced", "overlap" or "resource_taken"
  std::vector<int64_t> cells;
  std::optional<calendar::Date> from;
  std::optional<calendar::Date> to;
  std::vector<std::string> fit_codes;
  std::vector<std::string> with_allocation_id;
};

// The payload of kErrScenarioConflicts: every conflict found.
struct ConflictsError final : ErrorPayload {
  std::vector<Conflict> conflicts;
};
Error MakeConflictsError(std::vector<Conflict> conflicts);

}  // namespace vorlo::storage
