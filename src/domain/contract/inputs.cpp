/*
 * Checks the dates and placements of a contract request and works out its end dates and fit
 * override. The two checks append to a ValidationError owned by the caller, so errors from several
 * calls add up in one list. The other functions return a value, or nullopt where there is nothing
 * to give. No state is kept between calls, and SeasonEnd alone reads the store.
 */
#include "domain/contract/inputs.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "domain/schedule/schedule.h"
#include "pricing/stored_json.h"
#include "store/db/types.h"
#include "store/price_lists.h"

namespace vorlo::contract {

namespace {

std::string_view InputsTrim(std::string_view s) {
  const char* blanks = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(blanks);
  // An all-blank string ends here, which keeps npos out of the length arithmetic below.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

std::string InputsPath(std::string_view prefix, std::string_view leaf) {
  return std::string(prefix) + std::string(leaf);
}

}  // namespace

void CheckStay(auth::ValidationError& errors, calendar::Date arrival, calendar::Date departure,
               std::string_view arrival_field, std::string_view departure_field,
               int64_t max_nights) {
  if (arrival.IsZero()) errors.Add(std::string(arrival_field), "required");
  if (departure.IsZero()) errors.Add(std::string(departure_field), "required");
  // The comparisons below need two real dates, so a missing one yields just its "required" error.
  if (arrival.IsZero() || departure.IsZero()) return;
  // Equal dates are refused too, since a stay has at least one night; exactly `max_nights` nights
  // still pass.
  if (!departure.After(arrival)) {
    errors.Add(std::string(departure_field), "before_arrival");
  } else if (arrival.DaysUntil(departure) > max_nights) {
    errors.Add(std::string(departure_field), "too_long");
  }
}

void CheckSegments(auth::ValidationError& errors, std::string_view field,
                   const std::vector<Segment>& segments, calendar::Date arrival,
                   calendar::Date departure, size_t max_segments) {
  if (segments.empty()) {
    errors.Add(std::string(field), "required");
    return;
  }
  if (segments.size() > max_segments) {
    errors.Add(std::string(field), "too_many");
    return;
  }
  // The night the next segment must start on. For a stay from June 1 to June 11, segments of June
  // 1 to 5 and June 6 to 10 move it to June 6 and then to June 11, which equals the departure.
  calendar::Date expected = arrival;
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    const std::string prefix = fmt::format("{}[{}]", field, i);
    if (s.resource_type != kResourceBerth && s.resource_type != kResourceDynamicArea &&
        s.resource_type != kResourceLandResource) {
      errors.Add(InputsPath(prefix, ".resource_type"), "invalid");
    }
    if (!store::ValidID(s.resource_id)) errors.Add(InputsPath(prefix, ".resource_id"), "invalid");
    // An area needs x, while y and the rotation stay optional. On other types any of the three
    // gives a single error under x_cm.
    if (s.resource_type == kResourceDynamicArea) {
      if (!s.x) errors.Add(InputsPath(prefix, ".x_cm"), "required");
    } else if (s.x || s.y || s.rotation_dd) {
      errors.Add(InputsPath(prefix, ".x_cm"), "not_allowed");
    }
    // A segment without a usable range leaves `expected` where it was, so the next one is measured
    // against the last good night.
    if (s.first.IsZero() || s.last.IsZero() || s.last.Before(s.first)) {
      errors.Add(InputsPath(prefix, ".last_night"), "invalid");
      continue;
    }
    if (s.first != expected) errors.Add(InputsPath(prefix, ".first_night"), "not_contiguous");
    // Taken from this segment even after a gap or overlap, so one break is not reported again on
    // the segments after it.
    expected = s.last.AddDays(1);
  }
  if (expected != departure) errors.Add(std::string(field), "not_covering");
}

std::optional<occupancy::FitOverride> MakeFitOverride(const Who& who,
                                                      const FitOverrideInput* input) {
  if (input == nullptr) return std::nullopt;
  occupancy::FitOverride out;
  out.reason = std::string(InputsTrim(input->reason));
  if (who.principal) {
    out.user_id = who.principal->user_id;
    // Copied for API keys alone, because a principal of another kind may still have this field
    // filled.
    if (who.principal->kind == auth::kKindAPIKey) out.api_key_id = who.principal->api_key_id;
  }
  return out;
}

Time EndOfDay(calendar::Date day, const calendar::Location* zone) {
  // Stepping by calendar day rather than by 24 hours keeps this right when the clocks change.
  return day.AddDays(1).Time(zone) - std::chrono::seconds(1);
}

calendar::Date AddMonthsClamped(calendar::Date day, int64_t months) {
  return schedule::AddMonths(day, months);
}

std::optional<calendar::Date> DefaultEndsOn(std::string_view term, calendar::Date start) {
  if (term == "annual") return AddMonthsClamped(start, 12);
  if (term == "monthly") return AddMonthsClamped(start, 1);
  return std::nullopt;
}

std::optional<calendar::Date> SeasonEnd(const Context& ctx, store::Runner& runner,
                                        const store::MarinaScope& scope, calendar::Date start,
                                        std::string_view contract_type) {
  std::vector<store::PriceList> lists;
  try {
    lists = store::ActivePriceLists(ctx, runner, scope);
  } catch (const Error&) {
    return std::nullopt;
  }
  // The first list that offers the type and holds the start decides; without a usable window
  // there, later lists are not tried.
  for (const store::PriceList& l : lists) {
    const auto& types = l.contract_types;
    if (std::find(types.begin(), types.end(), contract_type) == types.end()) continue;
    // Both ends of the validity count as inside.
    if (start.Before(l.valid_from) || start.After(l.valid_to)) continue;
    pricing::ListSettings settings;
    try {
      settings = pricing::ReadSettings(l.settings.bytes());
    } catch (const Error&) {
      return std::nullopt;
    }
    if (!settings.season_window || settings.season_window->to.Before(start)) return std::nullopt;
    // The window includes its last day: one ending 2025-09-30 gives 2025-10-01.
    return settings.season_window->to.AddDays(1);
  }
  return std::nullopt;
}

}  // namespace vorlo::contract
