// The refusals of the utilities service; the HTTP error map binds each to its problem.
#pragma once

#include "base/error.h"

namespace vorlo::utility {

inline constexpr Sentinel kErrVersionMismatch{"utility: version mismatch"};
inline constexpr Sentinel kErrCodeTaken{"utility: code taken"};
inline constexpr Sentinel kErrElementInvalid{"utility: element invalid"};
inline constexpr Sentinel kErrConsumptionFrozen{"utility: consumption frozen"};
// Ends a contract's charging transaction whose rows another run claimed; the run retries once
// and then reports the contract as not due. Never leaves the service.
inline constexpr Sentinel kErrClaimedByAnotherRun{
    "utility: consumptions claimed by another run"};
inline constexpr Sentinel kErrReadingCharged{"utility: reading charged"};
inline constexpr Sentinel kErrInvalidTransition{"utility: invalid transition"};
// A recompute found a bound of a charged or excluded interval void or gone. Voiding answers it
// as kErrReadingCharged.
inline constexpr Sentinel kErrFrozenBoundLost{"utility: a frozen interval lost a bound"};
inline constexpr Sentinel kErrNotImplemented{"utility: not implemented"};
// Reading photos and their links need the file store and the key ring.
inline constexpr Sentinel kErrFileStoreNotWired{"utility: file store not wired"};
inline constexpr Sentinel kErrKeyRingNotWired{"utility: key ring not wired"};

}  // namespace vorlo::utility
