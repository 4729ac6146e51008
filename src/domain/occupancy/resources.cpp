/*
 * Turns stored berths, dynamic areas, land resources and vessels into the shapes the fit rules and
 * layout code work on, then judges a placement against them. The loaders read rows through the
 * caller's runner and marina scope and pass them to converters that do no reading themselves.
 * CheckFit joins a loaded vessel, a resource, an optional position and the rules from
 * LoadFitSettings. ClosureOn relies on the group ids that LoadResource adds last, so a resource
 * fresh from a converter matches no group closure. The remaining functions describe occupancy
 * clashes, keep fit overrides as JSON and work out the marina's current day.
 */
#include "domain/occupancy/resources.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "calendar/location.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "geo/geo_json.h"
#include "store/berth_groups.h"
#include "store/db/errors.h"
#include "store/occupancy_reads.h"
#include "store/organizations.h"
#include "store/pricing_inputs.h"
#include "store/vessels.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// Stands only while the marina has no harbor settings row; see LoadFitSettings.
constexpr geo::Cm kDefaultLOAToleranceCm = 50;
constexpr geo::Cm kDepthWarnMarginCm = 10;

bool HasAttribute(const std::vector<std::string>& attrs, std::string_view want) {
  return std::find(attrs.begin(), attrs.end(), want) != attrs.end();
}

// Stored JSON columns are read leniently: whatever decoded before a fault is kept.
std::optional<nlohmann::json> ParseColumn(const store::JSON& col) {
  // An empty column and malformed JSON both come back as nullopt, so callers treat them alike. A
  // stored JSON null does parse, and is turned away by the callers' own type checks.
  if (col.empty()) return std::nullopt;
  try {
    return nlohmann::json::parse(col.bytes());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Reading ends at the first bad span: [{"from_cm":0,"depth_cm":300},{"from_cm":500}] yields the
// single point (0, 300). A number written as 300.0 parses as a float and ends it too.
std::vector<engine::DepthPoint> DecodeDepthProfile(const store::JSON& col) {
  std::vector<engine::DepthPoint> out;
  auto doc = ParseColumn(col);
  if (!doc || !doc->is_array()) return out;
  for (const auto& span : *doc) {
    if (!span.is_object()) break;
    auto from = span.find("from_cm");
    auto depth = span.find("depth_cm");
    if (from == span.end() || depth == span.end() || !from->is_number_integer() ||
        !depth->is_number_integer()) {
      break;
    }
    out.push_back({from->get<int64_t>(), depth->get<int64_t>()});
  }
  return out;
}

}  // namespace

// The fit target for one position. Only a linear area with a known position differs from the
// stored target: its depth becomes the shallowest along the stretch the vessel takes up.
geo::fit::Target Resource::TargetAt(const std::optional<geo::Placement>& at,
                                    const geo::Vessel& footprint) const {
  geo::fit::Target t = target;
  if (!area || area->kind != "linear" || !at) return t;
  // With a margin of 50, a vessel of 1200 by 400 placed at x = 300 is checked over 300 to 1550
  // alongside, and over 300 to 750 in any other mode.
  geo::Cm extent = area->margin + (area->mode == "alongside" ? footprint.loa : footprint.beam);
  t.depth = engine::MinDepth(depth, at->x, at->x + extent);
  return t;
}

// Builds the geometry from the row. AreaOf may throw on an invalid area, which LoadResource
// translates for its callers.
geo::Area LayoutArea(const store::DynamicArea& d) {
  geo::DynamicArea g;
  g.code = d.code;
  g.kind = d.kind;
  g.side = d.side;
  // The two ends are taken as a pair; a row with just one of them leaves both at their defaults.
  if (d.from_cm && d.to_cm) {
    g.from = *d.from_cm;
    g.to = *d.to_cm;
  }
  g.mode = d.mooring_mode;
  g.grid_rotation = d.grid_rotation_dd;
  g.cell = d.cell_cm;
  g.margin = d.margin_cm;
  g.max_loa = d.max_loa_cm;
  g.max_beam = d.max_beam_cm;
  g.max_height = d.max_height_cm;
  if (auto doc = ParseColumn(d.outline)) {
    // The outline may be a bare array of points or an object holding them under "points".
    const nlohmann::json* points = &*doc;
    if (doc->is_object() && doc->contains("points")) points = &(*doc)["points"];
    if (points->is_array()) {
      try {
        for (const auto& pt : *points) g.outline.push_back(geo::ParsePointJSON(pt.dump()));
      } catch (const Error&) {
        // What decoded before the fault stays; AreaOf judges the outline.
      }
    }
  }
  if (auto doc = ParseColumn(d.blocked_cells); doc && doc->is_array()) {
    for (const auto& c : *doc) {
      // One bad entry ends the list: [3, 4, "x", 7] blocks cells 3 and 4.
      if (!c.is_number_integer()) break;
      g.blocked.push_back(c.get<int64_t>());
    }
  }
  return geo::AreaOf(g);
}

Resource BerthResource(const store::Berth& b) {
  Resource r;
  r.type = "berth";
  r.id = b.id;
  r.code = b.code;
  r.map_id = b.map_id;
  r.structure_id = b.structure_id;
  r.active = b.active;
  r.target.kind = "berth";
  r.target.max_loa = b.max_loa_cm;
  r.target.max_beam = b.max_beam_cm;
  r.target.length = b.length_cm;
  r.target.width = b.width_cm;
  // Zero means no figure here, so the target's field is left unset instead of becoming a limit of
  // zero. Air draft and power below follow the same rule.
  if (b.depth_cm > 0) r.target.depth = b.depth_cm;
  if (b.max_air_draft_cm > 0) r.target.max_air_draft = b.max_air_draft_cm;
  r.target.multihull_ok = HasAttribute(b.attributes, "multihull_ok");
  r.target.overhang_allowed = b.overhang_allowed;
  if (b.power_a >= 1) r.target.power_a = b.power_a;
  // Keeps the stored figure even when it is zero, unlike the target's copy above.
  r.power_a = b.power_a;
  r.power_phase = b.power_phase;
  r.water = b.water;
  r.dedicated = HasAttribute(b.attributes, "transit_only");
  r.online = b.online_sellable;
  return r;
}

Resource AreaResource(const store::DynamicArea& d) {
  Resource r;
  r.area = LayoutArea(d);
  r.type = "dynamic_area";
  r.id = d.id;
  r.code = d.code;
  r.map_id = d.map_id;
  r.structure_id = d.structure_id;
  r.active = d.active;
  // Every kind other than "surface" is judged as a linear area.
  r.target.kind = d.kind == "surface" ? "surface_area" : "linear_area";
  r.target.max_loa = d.max_loa_cm;
  r.target.max_beam = d.max_beam_cm;
  if (d.kind == "surface" && d.max_height_cm > 0) r.target.max_air_draft = d.max_height_cm;
  r.target.multihull_ok = true;
  // The profile stays on the resource and not in the target, because the depth that counts depends
  // on the position; TargetAt resolves it.
  r.depth = DecodeDepthProfile(d.depth_profile);
  return r;
}

// Length bounds the vessel's LOA and width its beam. No structure id is set, so ClosureOn skips
// structure closures for land.
Resource LandResourceOf(const store::LandResource& l) {
  Resource r;
  r.type = "land_resource";
  r.id = l.id;
  r.code = l.code;
  r.map_id = l.map_id;
  r.active = l.active;
  r.target.kind = "land";
  r.target.max_loa = r.target.length = l.length_cm;
  r.target.max_beam = r.target.width = l.width_cm;
  r.target.land_kind = l.kind;
  return r;
}

// Loads one resource with its groups. An unknown type fails with the same not-found code the
// settings readers below treat as a missing row.
Resource LoadResource(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                      std::string_view type, std::string_view id) {
  Resource r;
  if (type == "berth") {
    r = BerthResource(store::BerthByID(ctx, runner, scope, id));
  } else if (type == "dynamic_area") {
    store::DynamicArea d = store::DynamicAreaByID(ctx, runner, scope, id);
    try {
      r = AreaResource(d);
    } catch (const Error& e) {
      // Only an invalid geometry becomes a placement error; other failures pass through unchanged.
      if (!errors::Is(e, geo::kErrInvalidArea)) throw;
      throw MakePlacementError("outside_area");
    }
  } else if (type == "land_resource") {
    r = LandResourceOf(store::LandResourceByID(ctx, runner, scope, id));
  } else {
    throw Error(store::kErrNotFound);
  }
  // The row itself was read above; only its groups are left to read.
  r.group_ids = store::ResourceGroupIDs(ctx, runner, scope, type, id);
  return r;
}

// Chooses between measured and declared size separately for each dimension. With source
// "measured", a measured LOA of 1234 and a measured beam of 0 against a declared 1200 by 400, the
// vessel counts as 1234 by 400.
VesselInfo VesselOf(const store::Vessel& v, std::optional<calendar::Date> insurance_until) {
  bool measured = v.dimensions_source == "measured";
  auto pick = [&](int64_t measured_value, int64_t declared) {
    return measured && measured_value >= 1 ? measured_value : declared;
  };
  VesselInfo out;
  out.id = v.id;
  out.fit.loa = pick(v.measured_loa_cm, v.loa_cm);
  out.fit.beam = pick(v.measured_beam_cm, v.beam_cm);
  int64_t draft = pick(v.measured_draft_cm, v.draft_cm);
  int64_t air = pick(v.measured_air_draft_cm, v.air_draft_cm);
  // An unknown draft or air draft stays unset, so it isn't mistaken for a real zero.
  if (draft > 0) out.fit.draft = draft;
  if (air > 0) out.fit.air_draft = air;
  out.fit.hull = v.hull_type;
  if (v.power_required_a >= 1) out.fit.power_required_a = v.power_required_a;
  out.fit.insurance_until = insurance_until;
  // Layout uses the same chosen LOA and beam as the fit check, so the space taken and the limits
  // tested agree.
  out.layout = geo::Vessel{out.fit.loa, out.fit.beam};
  return out;
}

VesselInfo LoadVessel(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                      std::string_view vessel_id) {
  store::Vessel v = store::GetVessel(ctx, runner, scope, vessel_id);
  auto insured = store::InsuranceUntil(ctx, runner, scope, {v.id});
  std::optional<calendar::Date> until;
  // A vessel without an entry keeps an empty date.
  if (auto it = insured.find(v.id); it != insured.end()) until = it->second;
  return VesselOf(v, until);
}

// Merges two settings rows, either of which may be missing: LOA tolerance comes from the harbor
// settings, clearance and waste threshold from the occupancy settings. Errors other than not-found
// propagate.
FitSettings LoadFitSettings(const Context& ctx, store::Runner& runner,
                            const store::MarinaScope& scope, Time now) {
  FitSettings out;
  try {
    out.row = store::GetOccupancySettings(ctx, runner, scope);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
    out.row = store::DefaultOccupancySettings(scope.ID(), now);
  }
  // Set before the read, so a missing row leaves the default in place.
  out.rules.loa_tolerance = kDefaultLOAToleranceCm;
  try {
    out.rules.loa_tolerance = store::GetHarborSettings(ctx, runner, scope).loa_tolerance_cm;
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  out.rules.safety_clearance = out.row.safety_clearance_cm;
  out.rules.depth_warn_margin = kDepthWarnMarginCm;
  out.rules.waste_threshold_bp = out.row.waste_threshold_bp;
  return out;
}

// Returns the first closure, in the order the store lists them, that covers the resource on this
// one night, whether through the marina, map, resource, group or structure.
std::optional<store::Closure> ClosureOn(const Context& ctx, store::Runner& runner,
                                        const store::MarinaScope& scope, const Resource& r,
                                        Date night) {
  auto closures = store::ListClosures(ctx, runner, scope, night, night);
  std::optional<std::map<std::string, std::string>> parents;
  for (const store::Closure& c : closures) {
    if (c.scope_type == "marina") return c;
    if (c.scope_type == "map" && c.scope_id == r.map_id) return c;
    if (c.scope_type == "resource" && c.scope_id == r.id) return c;
    if (c.scope_type == "group" &&
        std::find(r.group_ids.begin(), r.group_ids.end(), c.scope_id) != r.group_ids.end()) {
      return c;
    }
    if (c.scope_type == "structure" && !r.structure_id.empty()) {
      if (c.scope_id == r.structure_id) return c;
      // Read at most once per call, and only when a structure closure names something other than
      // the resource's own structure. The lookup climbs a single level, to the direct parent.
      if (!parents) parents = store::StructureParents(ctx, runner, scope);
      auto it = parents->find(r.structure_id);
      if (it != parents->end() && it->second == c.scope_id) return c;
    }
  }
  return std::nullopt;
}

// Three outcomes: a fit returns with nothing accepted, an overridable misfit with a reasoned
// override returns with that override accepted, and any other misfit throws. The accepted pointer
// must not be null.
geo::fit::Result CheckFit(const VesselInfo& v, const Resource& r,
                          const std::optional<geo::Placement>& at, Date last_night,
                          const std::optional<FitOverride>& override_in,
                          const geo::fit::Rules& rules, std::optional<FitOverride>* accepted) {
  // Cleared first so a reused variable can't carry an earlier override into this result.
  accepted->reset();
  geo::fit::Result res = geo::fit::Check(v.fit, r.TargetAt(at, v.layout), last_night, rules);
  if (res.ok) return res;
  if (override_in && res.overridable) {
    if (override_in->reason.empty()) throw Error(kErrFitOverrideReason);
    FitOverride o = *override_in;
    // The caller's codes are replaced by those actually blocking now, so the record shows what was
    // waived. The returned result still has ok false.
    o.codes = geo::fit::BlockingCodeList(res);
    *accepted = std::move(o);
    return res;
  }
  throw MakeFitError(res);
}

// Builds the error naming who holds the planned rows and returns it for the caller to throw. The
// planned rows must not be empty, since the first one seeds the date range.
Error ConflictOf(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                 const store::Allocation& a, const std::vector<store::OccRow>& planned) {
  Date first = planned.front().night, last = planned.front().night;
  std::set<int64_t> planned_cells;
  std::set<std::tuple<std::string, int64_t, Date>> keys;
  for (const store::OccRow& r : planned) {
    first = std::min(first, r.night);
    last = std::max(last, r.night);
    planned_cells.insert(r.cell);
    // The query covers a whole block of nights and cells, wider than the plan. Planning cell 1 on
    // night 5 and cell 2 on night 6 also fetches cell 1 on night 6, which these exact keys filter
    // out.
    keys.insert({r.resource, r.cell, r.night});
  }
  store::OwnerQuery q;
  q.resource_type = a.resource_type;
  q.resource_id = a.resource_id;
  q.from = first;
  q.to = last;
  if (a.resource_type == "dynamic_area") {
    q.cells = std::vector<int64_t>(planned_cells.begin(), planned_cells.end());
  }
  // The allocation's own rows are no conflict with itself.
  q.exclude = {a.id};
  ConflictError c;
  c.resource_type = a.resource_type;
  c.resource_id = a.resource_id;
  // Starts inverted so that the first match sets both ends. For planned nights 1 to 5 and an owner
  // on night 3, from becomes min(5, 3) = 3 and to becomes max(1, 3) = 3.
  c.from = last;
  c.to = first;
  std::set<std::string> ids;
  std::set<int64_t> cells;
  bool any = false;
  for (const store::OccOwner& o : store::OccupancyOwners(ctx, runner, scope, q)) {
    if (!keys.count({o.resource, o.cell, o.night})) continue;
    any = true;
    c.from = std::min(c.from, o.night);
    c.to = std::max(c.to, o.night);
    ids.insert(o.allocation_id);
    cells.insert(o.cell);
  }
  // Without a matching owner the range would stay inverted, so the full planned range is reported,
  // with no allocation ids.
  if (!any) {
    c.from = first;
    c.to = last;
  }
  c.allocation_ids.assign(ids.begin(), ids.end());
  if (a.resource_type == "dynamic_area") c.cells.assign(cells.begin(), cells.end());
  return MakeConflictError(std::move(c));
}

// The keys must stay in step with those DecodeFitOverride looks up.
std::string EncodeFitOverride(const FitOverride& o) {
  json::Writer w;
  w.BeginObject()
      .Key("user_id").String(o.user_id)
      .Key("api_key_id").String(o.api_key_id)
      .Key("reason").String(o.reason)
      .Key("codes").BeginArray();
  for (const std::string& c : o.codes) w.String(c);
  w.EndArray().EndObject();
  return w.Take();
}

// Separates no override from an unreadable one: empty text or "null" gives nullopt, while "[]" or
// broken JSON gives an override with empty fields. Fields of the wrong type are left empty.
std::optional<FitOverride> DecodeFitOverride(std::string_view raw) {
  if (raw.empty() || raw == "null") return std::nullopt;
  FitOverride o;
  try {
    auto doc = nlohmann::json::parse(raw);
    if (!doc.is_object()) return o;
    auto text = [&](const char* key, std::string* out) {
      auto it = doc.find(key);
      if (it != doc.end() && it->is_string()) *out = it->get<std::string>();
    };
    text("user_id", &o.user_id);
    text("api_key_id", &o.api_key_id);
    text("reason", &o.reason);
    if (auto it = doc.find("codes"); it != doc.end() && it->is_array()) {
      for (const auto& c : *it) {
        if (!c.is_string()) break;
        o.codes.push_back(c.get<std::string>());
      }
    }
  } catch (const std::exception&) {
    // Present but unreadable: an override with nothing in it.
  }
  return o;
}

std::shared_ptr<const calendar::Location> MarinaLocation(const Context& ctx,
                                                         store::Runner& runner,
                                                         const store::MarinaScope& scope) {
  store::Marina m = store::GetMarina(ctx, runner, scope);
  return calendar::LoadLocation(m.timezone.empty() ? "UTC" : m.timezone);
}

Date MarinaToday(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                 Time now) {
  // The day depends on the marina's zone: 23:30 UTC on 1 July is already 2 July at UTC+2. The
  // temporary shared pointer lives until the full expression ends, so the raw pointer stays valid
  // during the call.
  return calendar::In(now, MarinaLocation(ctx, runner, scope).get());
}

}  // namespace vorlo::occupancy
