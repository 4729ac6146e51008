// The refusals of the occupancy ledger: fixed sentinels and five typed errors that match them,
// so a caller that tests only for kErrResourceTaken also recognises a conflict. The error map
// turns each into a problem document with the payload's fields as details.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"
#include "domain/occupancy/search.h"
#include "geo/fit.h"

namespace vorlo::occupancy {

inline constexpr Sentinel kErrResourceTaken{"occupancy: resource taken"};
inline constexpr Sentinel kErrFitBlocked{"occupancy: fit blocked"};
inline constexpr Sentinel kErrFitOverrideForbidden{"occupancy: fit override forbidden"};
inline constexpr Sentinel kErrFitOverrideReason{"occupancy: fit override reason required"};
inline constexpr Sentinel kErrPlacementInvalid{"occupancy: placement invalid"};
inline constexpr Sentinel kErrClosedForArrivals{"occupancy: closed for arrivals"};
inline constexpr Sentinel kErrHoldExpired{"occupancy: hold expired"};
inline constexpr Sentinel kErrAllocationNotActive{"occupancy: allocation not active"};
inline constexpr Sentinel kErrVersionMismatch{"occupancy: version mismatch"};
inline constexpr Sentinel kErrUndoUnavailable{"occupancy: undo unavailable"};
inline constexpr Sentinel kErrReleaseInvalid{"occupancy: release invalid"};
inline constexpr Sentinel kErrRepriceForbidden{"occupancy: reprice forbidden"};
inline constexpr Sentinel kErrOnlineQuotaExhausted{"occupancy: online quota exhausted"};

// Planned nights are held by other allocations.
struct ConflictError : ErrorPayload {
  std::string resource_type;
  std::string resource_id;
  calendar::Date from;
  calendar::Date to;
  std::vector<int64_t> cells;               // dynamic areas only, ascending
  std::vector<std::string> allocation_ids;  // distinct, ascending
  std::vector<Solution> alternatives;       // other places for the vessel, when asked for
};

// The vessel does not fit and no override applies.
struct FitError : ErrorPayload {
  geo::fit::Result result;
};

// The placement or the resource does not allow the allocation.
struct PlacementError : ErrorPayload {
  std::string reason;  // "unsnapped", "outside_area", "blocked_cell", "invalid_vessel",
                       // "placement_required", "placement_not_allowed"
  std::string allocation_id;
  std::string vessel_id;
};

// The resource is closed to arrivals on the first night.
struct ClosureError : ErrorPayload {
  std::string closure_id;
  calendar::Date from_date;
  calendar::Date to_date;
};

// A release of nights is not acceptable.
struct ReleaseError : ErrorPayload {
  std::string reason;
};

Error MakeConflictError(ConflictError c);
Error MakeFitError(geo::fit::Result r);
// "occupancy: placement invalid: <reason>".
Error MakePlacementError(std::string reason, std::string allocation_id = {});
Error MakeClosureError(ClosureError c);
// "occupancy: release invalid: <reason>".
Error MakeReleaseError(std::string reason);

// The placement reason of a layout or planning error; empty when the error is of another kind.
std::string PlacementReasonOf(const Error& e);

}  // namespace vorlo::occupancy
