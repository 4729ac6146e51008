// The refusals of the dry-storage service; the HTTP error map binds each to its problem.
#pragma once

#include "base/error.h"

namespace vorlo::storage {

inline constexpr Sentinel kErrTargetInvalid{"storage: target invalid"};
inline constexpr Sentinel kErrNoSpace{"storage: no space"};
inline constexpr Sentinel kErrAreaExitsInvalid{"storage: area exits invalid"};
inline constexpr Sentinel kErrPinnedItemInvalid{"storage: pinned item invalid"};
inline constexpr Sentinel kErrTooManyItems{"storage: too many items"};
inline constexpr Sentinel kErrScenarioWindowInvalid{"storage: scenario window invalid"};
inline constexpr Sentinel kErrScenarioNotDraft{"storage: scenario not draft"};
inline constexpr Sentinel kErrMovementNotPending{"storage: movement not pending"};
// Carries a ConflictsError (service.h) with every conflict of the scenario.
inline constexpr Sentinel kErrScenarioConflicts{"storage: scenario conflicts"};
inline constexpr Sentinel kErrVersionMismatch{"storage: version mismatch"};
inline constexpr Sentinel kErrNotImplemented{"storage: not implemented"};

}  // namespace vorlo::storage
