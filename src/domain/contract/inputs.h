// Checks and date rules shared by the operations that create or change contracts: the stay
// (arrival and departure), the placement segments covering it, the fit override built from a
// user's reason, the end of a marina day and the default end of a mooring term. The checks add
// (field, code) pairs to the caller's ValidationError and never stop the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/contract/who.h"
#include "domain/occupancy/service.h"

namespace vorlo::store {
class Runner;
class MarinaScope;
}  // namespace vorlo::store

namespace vorlo::contract {

inline constexpr std::string_view kResourceBerth = "berth";
inline constexpr std::string_view kResourceDynamicArea = "dynamic_area";
inline constexpr std::string_view kResourceLandResource = "land_resource";

// The placement of a stay on one resource for an inclusive range of nights. In error paths the
// position is "x_cm" and the nights "first_night" and "last_night".
struct Segment {
  std::string resource_type;  // kResourceBerth, kResourceDynamicArea or kResourceLandResource
  std::string resource_id;
  std::optional<int64_t> x;            // cm, dynamic areas
  std::optional<int64_t> y;            // cm
  std::optional<int64_t> rotation_dd;  // tenths of a degree
  calendar::Date first;
  calendar::Date last;
  bool operator==(const Segment&) const = default;
};

// The reason a user gives for placing a vessel that does not fit.
struct FitOverrideInput {
  std::string reason;
};

// Arrival and departure present, departure after arrival, at most `max_nights` nights.
void CheckStay(auth::ValidationError& errors, calendar::Date arrival, calendar::Date departure,
               std::string_view arrival_field, std::string_view departure_field,
               int64_t max_nights);

// One to `max_segments` well-formed segments that follow each other night after night from the
// arrival night to the night before departure.
void CheckSegments(auth::ValidationError& errors, std::string_view field,
                   const std::vector<Segment>& segments, calendar::Date arrival,
                   calendar::Date departure, size_t max_segments);

// The override with the trimmed reason and the acting user (and API key), or nullopt without
// an input. Whether the reason may be empty and the principal may override is the caller's.
std::optional<occupancy::FitOverride> MakeFitOverride(const Who& who,
                                                      const FitOverrideInput* input);

// The last second of `day` in `zone` (nullptr means UTC): the next day's start minus one second.
Time EndOfDay(calendar::Date day, const calendar::Location* zone);

// "annual": start + 12 months; "monthly": start + 1 month; any other term has no default.
std::optional<calendar::Date> DefaultEndsOn(std::string_view term, calendar::Date start);

// The same day `months` later, or the last day of that month when it is shorter.
calendar::Date AddMonthsClamped(calendar::Date day, int64_t months);

// The end date of a seasonal term starting on `start`: the day after the season window of the
// first active price list for `contract_type` whose validity holds the start. nullopt when there
// is none, the list's settings have no window (or do not decode) or the window ends before the
// start.
std::optional<calendar::Date> SeasonEnd(const Context& ctx, store::Runner& runner,
                                        const store::MarinaScope& scope, calendar::Date start,
                                        std::string_view contract_type = "seasonal");

}  // namespace vorlo::contract
