/*
 * Converts occupancy settings, allocations, releases and closures into API records, and a settings
 * update back into the domain's settings. The local helpers hold the shared rules: empty text and
 * zero times become absent members, and lists are mapped one to one in their order. Calendar days
 * leave as text through String(), while points in time stay Time values. Allocations and releases
 * combine a stored row with details that their view brings along.
 */
#include "http/view/occupancy.h"

#include "domain/occupancy/allocation_views.h"

namespace vorlo::http::view {
namespace {

// view.h is left out on purpose, as in the other area views: its helpers would meet these in
// a unity batch.
std::optional<std::string> OccText(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// A zero time stands for "not set" in columns such as expires_at and revoked_at, and must not go
// out as a real moment.
std::optional<Time> OccTime(Time t) {
  if (IsZero(t)) return std::nullopt;
  return t;
}

// Out appears only in the result, so callers have to name it; the input type and the function are
// deduced. Each input gives exactly one output, which is why the size can be reserved up front.
template <class Out, class In, class F>
std::vector<Out> OccMap(const std::vector<In>& in, F&& view) {
  std::vector<Out> out;
  out.reserve(in.size());
  for (const In& e : in) out.push_back(view(e));
  return out;
}

}  // namespace

api::OccupancySettings OccupancySettings(const occupancy::Settings& s) {
  return {.absent_days_threshold = s.absent_days_threshold,
          .arrival_grace_minutes = s.arrival_grace_minutes,
          .default_arrival_time = s.default_arrival_time,
          .default_departure_time = s.default_departure_time,
          .desk_hold_hours = s.desk_hold_hours,
          .draft_hold_days = s.draft_hold_days,
          .max_segments = s.max_segments,
          .quote_validity_days = s.quote_validity_days,
          .release_policy = api::ReleasePolicy(s.release_policy),
          .reprice_on_move = s.reprice_on_move,
          .safety_clearance_cm = s.safety_clearance_cm,
          .version = s.version,
          .waste_threshold_bp = s.waste_threshold_bp};
}

occupancy::Settings OccupancySettingsIn(const api::OccupancySettingsUpdate& u) {
  // The version is not filled in here, so the returned settings carry the default one.
  occupancy::Settings s;
  s.safety_clearance_cm = u.safety_clearance_cm;
  s.waste_threshold_bp = u.waste_threshold_bp;
  s.draft_hold_days = u.draft_hold_days;
  s.desk_hold_hours = u.desk_hold_hours;
  s.quote_validity_days = u.quote_validity_days;
  s.max_segments = u.max_segments;
  s.absent_days_threshold = u.absent_days_threshold;
  s.arrival_grace_minutes = u.arrival_grace_minutes;
  s.default_arrival_time = u.default_arrival_time;
  s.default_departure_time = u.default_departure_time;
  s.reprice_on_move = u.reprice_on_move;
  // Unwraps the API's policy type into the plain value that the domain settings hold, the reverse
  // of the wrapping in OccupancySettings.
  s.release_policy = u.release_policy.value();
  return s;
}

std::vector<api::NightRange> NightRanges(const std::vector<occupancy::engine::NightRange>& in) {
  // Both ends are printed as they stand, with no shift of the last night to a departure day.
  return OccMap<api::NightRange>(in, [](const occupancy::engine::NightRange& r) {
    return api::NightRange{.from = r.from.String(), .to = r.to.String()};
  });
}

api::Allocation Allocation(const occupancy::AllocationView& v) {
  const store::Allocation& a = v.row;
  api::Allocation out;
  out.id = a.id;
  // The contract id comes from the view and the line id from the row. Either one is absent when
  // empty.
  out.contract_id = OccText(v.contract_id);
  out.contract_line_id = OccText(a.contract_line_id);
  out.vessel_id = OccText(a.vessel_id);
  out.resource_type = api::ResourceType(a.resource_type);
  out.resource_id = a.resource_id;
  out.resource_code = OccText(v.resource_code);
  out.map_id = a.map_id;
  // A placement exists only with its x; then all three members are written.
  if (a.x_cm) {
    // With x = 500, no y and a rotation of 900 the answer is 500, 0, 900. Without an x, a stored y
    // or rotation is not shown at all.
    out.x_cm = *a.x_cm;
    out.y_cm = a.y_cm.value_or(0);
    out.rotation_dd = a.rotation_dd.value_or(0);
  }
  out.first_night = a.first_night.String();
  out.last_night = a.last_night.String();
  out.kind = api::AllocationKind(a.kind);
  out.status = api::AllocationStatus(a.status);
  out.expires_at = OccTime(a.expires_at);
  // An allocation without an override leaves the member unset. When there is one, its codes are
  // wrapped one by one into the API's type.
  if (auto fo = occupancy::FitOverrideOf(a.fit_override)) {
    // The API key that made an override is not shown.
    out.fit_override = api::FitOverride{
        .codes = OccMap<api::FitCode>(fo->codes, [](const std::string& c) { return api::FitCode(c); }),
        .reason = fo->reason,
        .user_id = fo->user_id};
  }
  out.block_reason = OccText(a.block_reason);
  out.moved_from_id = OccText(a.moved_from_id);
  out.released = NightRanges(v.released);
  out.version = a.version;
  return out;
}

std::vector<api::Allocation> Allocations(const std::vector<occupancy::AllocationView>& in) {
  // The function is passed by its bare name, which compiles only while Allocation has a single
  // overload; a second one would call for a lambda. The same holds for Release and Closure below.
  return OccMap<api::Allocation>(in, Allocation);
}

api::Release Release(const occupancy::ReleaseView& v) {
  const store::Release& r = v.row;
  api::Release out;
  out.id = r.id;
  out.allocation_id = r.allocation_id;
  out.contract_id = r.contract_id;
  out.resource_type = api::ResourceType(r.resource_type);
  out.resource_id = r.resource_id;
  out.resource_code = OccText(v.resource_code);
  out.from_night = r.from_night.String();
  out.to_night = r.to_night.String();
  out.status = api::ReleaseStatus(r.status);
  out.source = api::ReleaseSource(r.source);
  // Absent when the row names no allocation for the resale; the nights and the credit below are
  // passed on either way.
  out.resold_allocation_id = OccText(r.resold_allocation_id);
  out.resold_nights = r.resold_nights;
  out.credit_cents = r.credit_cents;
  // Notes show, empty ones too, only to a caller who may read customer data.
  if (v.show_notes) out.notes = r.notes;
  out.created_at = r.created_at;
  // Stays absent as long as the row holds no revocation time.
  out.revoked_at = OccTime(r.revoked_at);
  out.version = r.version;
  return out;
}

std::vector<api::Release> Releases(const std::vector<occupancy::ReleaseView>& in) {
  return OccMap<api::Release>(in, Release);
}

api::Closure Closure(const store::Closure& c) {
  api::Closure out;
  out.id = c.id;
  out.scope_type = api::ClosureScope(c.scope_type);
  out.scope_id = OccText(c.scope_id);
  // The API type is built only from non-empty text, so a closure that names no resource type
  // leaves the member unset, just as an empty scope id does.
  if (!c.resource_type.empty()) out.resource_type = api::ResourceType(c.resource_type);
  out.from_date = c.from_date.String();
  out.to_date = c.to_date.String();
  out.reason = c.reason;
  out.version = c.version;
  return out;
}

std::vector<api::Closure> Closures(const std::vector<store::Closure>& in) {
  return OccMap<api::Closure>(in, Closure);
}

}  // namespace vorlo::http::view
