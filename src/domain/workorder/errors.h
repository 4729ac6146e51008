// The refusals of the work-order service; the HTTP error map binds each to its problem.
#pragma once

#include "base/error.h"

namespace vorlo::workorder {

// Being inline constexpr, each sentinel is one object shared by all sources that include this
// header. Code wraps it as Error(sentinel) to throw it, as files.cpp does.
inline constexpr Sentinel kErrVersionMismatch{"workorder: version mismatch"};
inline constexpr Sentinel kErrInvalidTransition{"workorder: invalid transition"};
inline constexpr Sentinel kErrOrderClosed{"workorder: work order closed"};
inline constexpr Sentinel kErrOrderHasCharges{"workorder: work order has charges"};
inline constexpr Sentinel kErrTaskHasTimeEntries{"workorder: task has time entries"};
inline constexpr Sentinel kErrDependencyViolation{"workorder: dependency violation"};
inline constexpr Sentinel kErrDurationTooLong{"workorder: duration too long"};
inline constexpr Sentinel kErrOfflineTimeOutOfRange{"workorder: offline time out of range"};
inline constexpr Sentinel kErrTimerAlreadyRunning{"workorder: timer already running"};
inline constexpr Sentinel kErrNoEmployee{"workorder: caller has no employee"};
inline constexpr Sentinel kErrReturnExceedsIssued{"workorder: return exceeds issued"};
inline constexpr Sentinel kErrNothingToBill{"workorder: nothing to bill"};
inline constexpr Sentinel kErrNoPrice{"workorder: no price"};
inline constexpr Sentinel kErrNotImplemented{"workorder: not implemented"};
// Raised when a file link is to be signed or checked without a key ring; uploading and listing
// task files do not need one.
inline constexpr Sentinel kErrKeyRingNotWired{"workorder: key ring not wired"};
// Raised by uploads and downloads only. Listing files, signing a link and replaying an upload by
// its client reference work without a store.
inline constexpr Sentinel kErrFileStoreNotWired{"workorder: file store not wired"};

}  // namespace vorlo::workorder
