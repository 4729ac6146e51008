/*
 * Builds the typed refusals of the ledger, pairing a sentinel for matching with a payload that
 * carries the details. Going the other way, PlacementReasonOf turns layout and planning errors
 * into the reason words that MakePlacementError takes.
 */
#include "domain/occupancy/errors.h"

#include <memory>

#include "domain/occupancy/engine/plan.h"
#include "geo/area.h"

namespace vorlo::occupancy {
namespace {

// The payload is stored under its concrete type P, so a reader can recover the exact struct.
template <class P>
Error WithPayloadOf(Error base, P payload) {
  return base.WithPayload(std::make_shared<P>(std::move(payload)));
}

}  // namespace

Error MakeConflictError(ConflictError c) { return WithPayloadOf(Error(kErrResourceTaken), c); }

Error MakeFitError(geo::fit::Result r) {
  FitError f;
  f.result = std::move(r);
  return WithPayloadOf(Error(kErrFitBlocked), f);
}

// The reason goes into both the text and the payload. The text makes this a new error, so the
// sentinel is attached again; without it a test for kErrPlacementInvalid would not match. The
// vessel id is left empty here.
Error MakePlacementError(std::string reason, std::string allocation_id) {
  PlacementError p;
  p.reason = reason;
  p.allocation_id = std::move(allocation_id);
  return WithPayloadOf(
      Error(std::string(kErrPlacementInvalid.text()) + ": " + reason).WithSentinel(
          kErrPlacementInvalid),
      p);
}

Error MakeClosureError(ClosureError c) { return WithPayloadOf(Error(kErrClosedForArrivals), c); }

Error MakeReleaseError(std::string reason) {
  ReleaseError r;
  r.reason = reason;
  return WithPayloadOf(
      Error(std::string(kErrReleaseInvalid.text()) + ": " + reason).WithSentinel(
          kErrReleaseInvalid),
      r);
}

// Several causes share a word: an invalid area reads as outside_area, and a missing area as
// placement_required.
std::string PlacementReasonOf(const Error& e) {
  if (errors::Is(e, geo::kErrPlacementNotSnapped)) return "unsnapped";
  if (errors::Is(e, geo::kErrPlacementOutsideArea)) return "outside_area";
  if (errors::Is(e, geo::kErrInvalidArea)) return "outside_area";
  if (errors::Is(e, geo::kErrPlacementOnBlockedCell)) return "blocked_cell";
  if (errors::Is(e, geo::kErrInvalidVesselDimensions)) return "invalid_vessel";
  if (errors::Is(e, engine::kErrPlacementRequired)) return "placement_required";
  if (errors::Is(e, engine::kErrAreaRequired)) return "placement_required";
  if (errors::Is(e, engine::kErrPlacementNotAllowed)) return "placement_not_allowed";
  return {};
}

}  // namespace vorlo::occupancy
