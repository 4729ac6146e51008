// The working forms the ledger checks against: a bookable element with its fit target (a
// berth, a dynamic area laid out as cells, a land resource), a vessel as the fit check and the
// footprint see it, the marina's fit rules, and the three pre-write checks (closures, fit,
// the holders behind a short night insert). Loaders read inside the caller's runner; all
// functions hold no state and are safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "calendar/date.h"
#include "calendar/location.h"
#include "geo/area.h"
#include "geo/fit.h"
#include "domain/occupancy/engine/depth.h"
#include "store/allocations.h"
#include "store/closures.h"
#include "store/db/runner.h"
#include "store/maps.h"
#include "store/occupancy_rows.h"
#include "store/occupancy_settings.h"
#include "store/vessels.h"

namespace vorlo::occupancy {

struct FitOverride;

// A bookable element as the ledger sees it.
struct Resource {
  std::string type;  // "berth", "dynamic_area" or "land_resource"
  std::string id;
  std::string code;
  std::string map_id;
  std::string structure_id;  // empty for land resources and free-standing elements
  bool active = true;
  std::vector<std::string> group_ids;  // ascending
  geo::fit::Target target;             // the static limits
  std::optional<geo::Area> area;       // dynamic areas only
  std::vector<engine::DepthPoint> depth;
  int64_t power_a = 0;
  std::string power_phase;
  bool water = false;
  bool dedicated = false;  // reserved for transits
  bool online = false;

  // The fit target at a placement: on a linear area the depth is the shallowest water along
  // the span the footprint uses; otherwise the static target.
  geo::fit::Target TargetAt(const std::optional<geo::Placement>& at,
                            const geo::Vessel& footprint) const;
};

// A vessel prepared for the fit check and the footprint.
struct VesselInfo {
  std::string id;
  geo::fit::Vessel fit;
  geo::Vessel layout;
};

// The marina's occupancy settings (stored or defaults) and the fit rules built from them.
struct FitSettings {
  store::OccupancySettings row;
  geo::fit::Rules rules;
};

Resource BerthResource(const store::Berth& b);
// Throws geo::kErrInvalidArea when the area cannot be laid out.
Resource AreaResource(const store::DynamicArea& d);
Resource LandResourceOf(const store::LandResource& l);
// The computational area of a stored dynamic area; throws geo::kErrInvalidArea.
geo::Area LayoutArea(const store::DynamicArea& d);

// The element of the given type and id with its group ids. store::kErrNotFound for an unknown
// type (without any read) or element; a dynamic area that cannot be laid out is a
// PlacementError "outside_area".
Resource LoadResource(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                      std::string_view type, std::string_view id);

// `insurance_until` is the vessel's last day of cover, when it has a policy.
VesselInfo VesselOf(const store::Vessel& v, std::optional<calendar::Date> insurance_until);
// store::kErrNotFound for a vessel not of the marina.
VesselInfo LoadVessel(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                      std::string_view vessel_id);

// Stored settings or the defaults at `now`; the harbour's LOA tolerance or 50 cm.
FitSettings LoadFitSettings(const Context& ctx, store::Runner& runner,
                            const store::MarinaScope& scope, Time now);

// The first closure, by from date then id, that covers the resource on the night.
std::optional<store::Closure> ClosureOn(const Context& ctx, store::Runner& runner,
                                        const store::MarinaScope& scope, const Resource& r,
                                        calendar::Date night);

// The fit of the vessel at the placement for a stay ending on `last_night`. A misfit throws
// FitError unless an override is given and the misfit may be overridden; an override without a
// reason then throws kErrFitOverrideReason. The accepted override (its codes the blocking
// codes) is returned in `accepted`.
geo::fit::Result CheckFit(const VesselInfo& v, const Resource& r,
                          const std::optional<geo::Placement>& at, calendar::Date last_night,
                          const std::optional<FitOverride>& override_in,
                          const geo::fit::Rules& rules, std::optional<FitOverride>* accepted);

// The ConflictError explaining why some of `planned` could not be written for `a`.
Error ConflictOf(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                 const store::Allocation& a, const std::vector<store::OccRow>& planned);

// The stored JSON form of an override, and back: an empty column or "null" is none, and a
// malformed one reads as what decoded before the fault.
std::string EncodeFitOverride(const FitOverride& o);
std::optional<FitOverride> DecodeFitOverride(std::string_view raw);

// The marina's time zone (UTC when it names none).
std::shared_ptr<const calendar::Location> MarinaLocation(const Context& ctx,
                                                         store::Runner& runner,
                                                         const store::MarinaScope& scope);
// The calendar day of `now` in the marina's time zone.
calendar::Date MarinaToday(const Context& ctx, store::Runner& runner,
                           const store::MarinaScope& scope, Time now);

}  // namespace vorlo::occupancy
