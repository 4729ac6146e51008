#include "domain/occupancy/service.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "geo/geo_json.h"
#include "domain/event/outbox.h"
#include "domain/occupancy/errors.h"
#include "store/db/errors.h"
#include "store/map_rows.h"
#include "store/occupancy_reads.h"
#include "store/organizations.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

constexpr int64_t kMaxBlockNights = 400;
constexpr size_t kMaxReasonChars = 200;
constexpr size_t kMaxReleaseNotesChars = 2000;

// A bookable element as the ledger sees it.
struct LedgerResource {
  std::string type;
  std::string id;
  std::string code;
  std::string map_id;
  std::string structure_id;
  bool active = true;
  std::optional<geo::Area> area;
};

size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) {
    --e;
  }
  return std::string(s.substr(b, e - b));
}

// The computational form of a stored area. Stored JSON is read leniently: a broken outline or
// list reads as empty, which AreaOf then refuses as an invalid area where it matters.
geo::DynamicArea GeoAreaOf(const store::DynamicArea& d) {
  geo::DynamicArea g;
  g.code = d.code;
  g.kind = d.kind;
  g.side = d.side;
  g.from = d.from_cm.value_or(0);
  g.to = d.to_cm.value_or(0);
  g.mode = d.mooring_mode;
  g.grid_rotation = d.grid_rotation_dd;
  g.cell = d.cell_cm;
  g.margin = d.margin_cm;
  g.max_loa = d.max_loa_cm;
  g.max_beam = d.max_beam_cm;
  g.max_height = d.max_height_cm;
  try {
    if (!d.outline.empty()) {
      auto doc = nlohmann::json::parse(d.outline.bytes());
      const auto& points = doc.is_object() && doc.contains("points") ? doc["points"] : doc;
      if (points.is_array()) {
        for (const auto& pt : points) g.outline.push_back(geo::ParsePointJSON(pt.dump()));
      }
    }
  } catch (const std::exception&) {
    g.outline.clear();
  }
  try {
    if (!d.blocked_cells.empty()) {
      auto doc = nlohmann::json::parse(d.blocked_cells.bytes());
      if (doc.is_array()) {
        for (const auto& c : doc) {
          if (c.is_number_integer()) g.blocked.push_back(c.get<int64_t>());
        }
      }
    }
  } catch (const std::exception&) {
    g.blocked.clear();
  }
  return g;
}

LedgerResource LoadResource(const Context& ctx, store::Runner& runner,
                            const store::MarinaScope& scope, std::string_view type,
                            std::string_view id) {
  LedgerResource r;
  r.type = std::string(type);
  if (type == "berth") {
    store::Berth b = store::BerthByID(ctx, runner, scope, id);
    r.id = b.id, r.code = b.code, r.map_id = b.map_id, r.structure_id = b.structure_id;
    r.active = b.active;
  } else if (type == "land_resource") {
    store::LandResource l = store::LandResourceByID(ctx, runner, scope, id);
    r.id = l.id, r.code = l.code, r.map_id = l.map_id, r.active = l.active;
  } else if (type == "dynamic_area") {
    store::DynamicArea d = store::DynamicAreaByID(ctx, runner, scope, id);
    r.id = d.id, r.code = d.code, r.map_id = d.map_id, r.structure_id = d.structure_id;
    r.active = d.active;
    try {
      r.area = geo::AreaOf(GeoAreaOf(d));
    } catch (const Error& e) {
      std::string reason = PlacementReasonOf(e);
      if (reason.empty()) throw;
      throw MakePlacementError(reason);
    }
  } else {
    throw Error(store::kErrNotFound);
  }
  return r;
}

// The first closure covering the resource on the night, by from date then id.
std::optional<store::Closure> ClosureOn(const Context& ctx, store::Runner& runner,
                                        const store::MarinaScope& scope,
                                        const LedgerResource& r, Date night) {
  auto closures = store::ListClosures(ctx, runner, scope, night, night);
  std::optional<std::map<std::string, std::string>> parents;
  std::optional<std::vector<std::string>> groups;
  for (const store::Closure& c : closures) {
    if (c.scope_type == "marina") return c;
    if (c.scope_type == "map" && c.scope_id == r.map_id) return c;
    if (c.scope_type == "resource" && c.scope_id == r.id) return c;
    if (c.scope_type == "group") {
      if (!groups) {
        auto all = store::GroupsOfResources(ctx, runner, scope, r.map_id);
        auto it = all.find(r.id);
        groups = it == all.end() ? std::vector<std::string>{} : it->second;
      }
      if (std::find(groups->begin(), groups->end(), c.scope_id) != groups->end()) return c;
    }
    if (c.scope_type == "structure" && !r.structure_id.empty()) {
      if (c.scope_id == r.structure_id) return c;
      if (!parents) parents = store::StructureParents(ctx, runner, scope);
      auto it = parents->find(r.structure_id);
      if (it != parents->end() && it->second == c.scope_id) return c;
    }
  }
  return std::nullopt;
}

// The conflict behind a short night insert.
Error ConflictOf(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                 const store::Allocation& a, const std::vector<store::OccRow>& planned) {
  Date first = planned.front().night, last = planned.front().night;
  std::set<int64_t> planned_cells;
  std::set<std::tuple<std::string, int64_t, Date>> keys;
  for (const store::OccRow& r : planned) {
    first = std::min(first, r.night);
    last = std::max(last, r.night);
    planned_cells.insert(r.cell);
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
  q.exclude = {a.id};
  ConflictError c;
  c.resource_type = a.resource_type;
  c.resource_id = a.resource_id;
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
  if (!any) {
    c.from = first;
    c.to = last;
  }
  c.allocation_ids.assign(ids.begin(), ids.end());
  if (a.resource_type == "dynamic_area") c.cells.assign(cells.begin(), cells.end());
  return MakeConflictError(std::move(c));
}

Settings SettingsOf(const store::OccupancySettings& s) {
  Settings out;
  out.safety_clearance_cm = s.safety_clearance_cm;
  out.waste_threshold_bp = s.waste_threshold_bp;
  out.draft_hold_days = s.draft_hold_days;
  out.desk_hold_hours = s.desk_hold_hours;
  out.quote_validity_days = s.quote_validity_days;
  out.max_segments = s.max_segments;
  out.absent_days_threshold = s.absent_days_threshold;
  out.arrival_grace_minutes = s.arrival_grace_minutes;
  out.default_arrival_time = s.default_arrival_time;
  out.default_departure_time = s.default_departure_time;
  out.reprice_on_move = s.reprice_on_move;
  out.release_policy = s.release_policy;
  out.version = s.version;
  return out;
}

void WriteAudit(const Context& ctx, store::Runner& tx, const audit::Writer& w,
                const store::MarinaScope& scope, const auth::Principal& p, std::string action,
                std::string entity_type, std::string entity_id, std::string diff) {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = p.Actor();
  e.action = std::move(action);
  e.entity_type = std::move(entity_type);
  e.entity_id = std::move(entity_id);
  e.diff = std::move(diff);
  w.Write(ctx, tx, e);
}

Error VersionMismatchOf(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  return e;
}

std::vector<engine::NightRange> ActiveRanges(const std::vector<store::Release>& releases,
                                             std::string_view allocation_id) {
  std::vector<engine::NightRange> out;
  for (const store::Release& r : releases) {
    if (r.allocation_id == allocation_id && r.status == "active") {
      out.push_back({r.from_night, r.to_night});
    }
  }
  std::sort(out.begin(), out.end(),
            [](const engine::NightRange& x, const engine::NightRange& y) { return x.from < y.from; });
  return out;
}

}  // namespace

int ParseMinutes(std::string_view t) {
  if (t.size() != 5 || t[2] != ':') return -1;
  for (size_t i : {0, 1, 3, 4}) {
    if (t[i] < '0' || t[i] > '9') return -1;
  }
  int h = (t[0] - '0') * 10 + (t[1] - '0');
  int m = (t[3] - '0') * 10 + (t[4] - '0');
  if (h > 23 || m > 59) return -1;
  return h * 60 + m;
}

Settings Service::LoadSettings(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope, Time now) {
  return SettingsOf(store::ContractOccupancySettings(ctx, runner, scope, now));
}

calendar::Date Service::Today(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope, Time now) const {
  store::Marina m = store::GetMarina(ctx, runner, scope);
  std::shared_ptr<const calendar::Location> loc;
  try {
    loc = calendar::LoadLocation(m.timezone.empty() ? "Europe/Rome" : m.timezone);
  } catch (const Error&) {
    loc = calendar::LoadLocation("UTC");
  }
  return calendar::In(now, loc.get());
}

Settings Service::GetSettings(const Context& ctx, const auth::Principal& p,
                              std::string_view marina_id) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  return LoadSettings(ctx, *d_.db, scope, d_.clock->Now());
}

Settings Service::UpdateSettings(const Context& ctx, const auth::Principal& p,
                                 std::string_view marina_id, int64_t expected_version,
                                 const Settings& s) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  auth::ValidationError ve;
  auto range = [&](std::string field, int64_t v, int64_t lo, int64_t hi) {
    if (v < lo || v > hi) ve.Add(std::move(field), "out_of_range");
  };
  range("safety_clearance_cm", s.safety_clearance_cm, 0, 300);
  range("waste_threshold_bp", s.waste_threshold_bp, 0, 10000);
  range("draft_hold_days", s.draft_hold_days, 1, 60);
  range("desk_hold_hours", s.desk_hold_hours, 1, 168);
  range("quote_validity_days", s.quote_validity_days, 1, 120);
  range("max_segments", s.max_segments, 0, 2);
  range("absent_days_threshold", s.absent_days_threshold, 1, 365);
  range("arrival_grace_minutes", s.arrival_grace_minutes, 0, 1440);
  if (ParseMinutes(s.default_arrival_time) < 0) ve.Add("default_arrival_time", "invalid");
  if (ParseMinutes(s.default_departure_time) < 0) ve.Add("default_departure_time", "invalid");
  if (s.release_policy != "never" && s.release_policy != "with_consent") {
    ve.Add("release_policy", "invalid");
  }
  ve.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    store::OccupancySettings row;
    try {
      row = store::GetOccupancySettings(c, tx, scope);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      row = store::DefaultOccupancySettings(scope.ID(), now);
      store::InsertOccupancySettings(c, tx, scope, row);
    }
    row.safety_clearance_cm = s.safety_clearance_cm;
    row.waste_threshold_bp = s.waste_threshold_bp;
    row.draft_hold_days = s.draft_hold_days;
    row.desk_hold_hours = s.desk_hold_hours;
    row.quote_validity_days = s.quote_validity_days;
    row.max_segments = s.max_segments;
    row.absent_days_threshold = s.absent_days_threshold;
    row.arrival_grace_minutes = s.arrival_grace_minutes;
    row.default_arrival_time = s.default_arrival_time;
    row.default_departure_time = s.default_departure_time;
    row.reprice_on_move = s.reprice_on_move;
    row.release_policy = s.release_policy;
    row.updated_at = now;
    try {
      store::UpdateOccupancySettings(c, tx, scope, row, expected_version);
    } catch (const Error& e) {
      throw VersionMismatchOf(e);
    }
    json::Writer diff;
    diff.BeginObject().Key("version").Int(row.version).EndObject();
    WriteAudit(c, tx, *d_.audit, scope, p, "occupancy_settings.update", "occupancy_settings",
               scope.ID(), diff.Take());
    event::OccupancyConfigChangedData data;
    data.version = row.version;
    data.change = "settings";
    d_.outbox->Write(c, tx, scope, "config.occupancy_changed", data);
    return SettingsOf(row);
  });
}

std::vector<store::Closure> Service::ListClosures(const Context& ctx, const auth::Principal& p,
                                                  std::string_view marina_id, Date from,
                                                  Date to) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  return store::ListClosures(ctx, *d_.db, scope, from, to);
}

store::Closure Service::CreateClosure(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id, ClosureInput in) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  in.reason = Trim(in.reason);
  auth::ValidationError ve;
  const std::string& st = in.scope_type;
  if (st == "marina") {
    if (!in.scope_id.empty()) ve.Add("scope_id", "not_allowed");
  } else if (st == "map" || st == "group" || st == "structure" || st == "resource") {
    if (in.scope_id.empty()) ve.Add("scope_id", "required");
  } else {
    ve.Add("scope_type", "invalid");
  }
  if (st == "resource") {
    if (in.resource_type != "berth" && in.resource_type != "dynamic_area" &&
        in.resource_type != "land_resource") {
      ve.Add("resource_type", "required");
    }
  } else {
    in.resource_type.clear();
  }
  if (in.reason.empty() || CharCount(in.reason) > kMaxReasonChars) ve.Add("reason", "invalid");
  if (in.to < in.from) ve.Add("to_date", "before_from");
  ve.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    if (st != "marina" &&
        !store::ClosureScopeExists(c, tx, scope, st, in.scope_id, in.resource_type)) {
      throw Error(store::kErrNotFound);
    }
    store::Closure row;
    row.id = store::NewID();
    row.scope_type = st;
    row.scope_id = st == "marina" ? "" : in.scope_id;
    row.resource_type = in.resource_type;
    row.from_date = in.from;
    row.to_date = in.to;
    row.reason = in.reason;
    row.created_by_user_id = p.user_id;
    row.created_at = row.updated_at = now;
    store::InsertClosure(c, tx, scope, row);
    json::Writer diff;
    diff.BeginObject()
        .Key("scope_type").String(row.scope_type)
        .Key("from").String(row.from_date.String())
        .Key("to").String(row.to_date.String())
        .EndObject();
    WriteAudit(c, tx, *d_.audit, scope, p, "closure.create", "closure", row.id, diff.Take());
    event::OccupancyConfigChangedData data;
    data.closure_id = row.id;
    data.change = "closure";
    d_.outbox->Write(c, tx, scope, "config.occupancy_changed", data);
    return row;
  });
}

void Service::DeleteClosure(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, std::string_view closure_id,
                            int64_t expected_version) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    try {
      store::DeleteClosure(c, tx, scope, closure_id, expected_version);
    } catch (const Error& e) {
      throw VersionMismatchOf(e);
    }
    WriteAudit(c, tx, *d_.audit, scope, p, "closure.delete", "closure", std::string(closure_id),
               "");
    event::OccupancyConfigChangedData data;
    data.closure_id = std::string(closure_id);
    data.change = "closure";
    d_.outbox->Write(c, tx, scope, "config.occupancy_changed", data);
  });
}

void Service::InsertPlan(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const store::Allocation& a, Time now,
                         const std::vector<store::OccRow>& rows) const {
  if (rows.empty()) return;
  store::ReclaimExpiredHolds(
      ctx, tx, scope,
      store::HoldReclaim{a.resource_type, a.resource_id, rows.front().night, rows.back().night,
                         now});
  int64_t n = store::InsertOccupancyRows(ctx, tx, scope, a, rows);
  if (n < static_cast<int64_t>(rows.size())) throw ConflictOf(ctx, tx, scope, a, rows);
}

store::Allocation Service::AllocateTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, Time now,
                                      NewAllocation in) const {
  const engine::AllocSpec& spec = in.spec;
  if (spec.last < spec.first) throw auth::MakeValidationError("last_night", "before_first_night");
  LedgerResource r = LoadResource(ctx, tx, scope, spec.resource_type, spec.resource_id);
  if (!r.active) throw MakePlacementError("placement_not_allowed");
  if (in.arrival) {
    if (auto c = ClosureOn(ctx, tx, scope, r, spec.first)) {
      ClosureError ce;
      ce.closure_id = c->id;
      ce.from_date = c->from_date;
      ce.to_date = c->to_date;
      throw MakeClosureError(std::move(ce));
    }
  }
  geo::Vessel footprint{0, 0};
  if (in.kind == "block") {
    if (in.block_reason.empty()) throw auth::MakeValidationError("reason", "required");
    if (in.block_size) footprint = *in.block_size;
  } else if (in.kind == "maintenance" && in.vessel_id.empty()) {
    // A vessel-less job reserves the resource as it is.
  } else {
    if (in.vessel_id.empty()) throw auth::MakeValidationError("vessel_id", "required");
    auto [loa, beam] = store::VesselSize(ctx, tx, scope, in.vessel_id);
    footprint = geo::Vessel{loa, beam};
  }
  std::vector<store::OccRow> rows;
  try {
    rows = engine::Plan(r.area ? &*r.area : nullptr, footprint.loa, footprint.beam, spec);
  } catch (const Error& e) {
    std::string reason = PlacementReasonOf(e);
    if (reason.empty()) throw;
    throw MakePlacementError(reason);
  }
  store::Allocation a;
  a.id = store::NewID();
  a.resource_type = spec.resource_type;
  a.resource_id = spec.resource_id;
  a.map_id = r.map_id;
  a.first_night = spec.first;
  a.last_night = spec.last;
  a.kind = in.kind;
  a.status = "active";
  a.block_reason = in.block_reason;
  a.created_by_user_id = in.user_id;
  a.version = 1;
  a.created_at = a.updated_at = store::UTC(now);
  a.contract_line_id = in.contract_line_id;
  if (in.kind != "block") a.vessel_id = in.vessel_id;
  a.moved_from_id = in.moved_from_id;
  a.expires_at = in.expires_at;
  if (spec.placement) {
    a.x_cm = spec.placement->x;
    a.y_cm = spec.placement->y;
    a.rotation_dd = spec.placement->rotation;
  }
  store::InsertAllocation(ctx, tx, scope, a);
  InsertPlan(ctx, tx, scope, a, now, rows);
  return a;
}

void Service::CancelTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       store::Allocation& a, std::string_view status, Time now) const {
  store::DeleteAllocationRows(ctx, tx, scope, a, {}, {});
  int64_t version = a.version;
  a.status = std::string(status);
  store::UpdateAllocation(ctx, tx, scope, a, version, now);
}

void Service::TruncateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         store::Allocation& a, Date night, Time now) const {
  if (night <= a.first_night) {
    CancelTx(ctx, tx, scope, a, "cancelled", now);
    return;
  }
  if (night > a.last_night) return;
  store::DeleteAllocationRows(ctx, tx, scope, a, night, {});
  int64_t version = a.version;
  a.last_night = night.AddDays(-1);
  store::UpdateAllocation(ctx, tx, scope, a, version, now);
}

std::vector<store::OccRow> Service::PlanOf(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope,
                                           const store::Allocation& a, Date first,
                                           Date last) const {
  engine::AllocSpec spec;
  spec.resource_type = a.resource_type;
  spec.resource_id = a.resource_id;
  spec.first = first;
  spec.last = last;
  if (a.resource_type != "dynamic_area") return engine::Plan(nullptr, 0, 0, spec);
  if (a.vessel_id.empty()) {
    // Blocks and vessel-less jobs keep the cells they were planned with; those are read from a
    // night they still hold, so they cannot be re-planned once all rows are gone.
    throw MakePlacementError("placement_not_allowed", a.id);
  }
  LedgerResource r = LoadResource(ctx, tx, scope, a.resource_type, a.resource_id);
  auto [loa, beam] = store::VesselSize(ctx, tx, scope, a.vessel_id);
  spec.placement = geo::Placement{a.x_cm.value_or(0), a.y_cm.value_or(0),
                                  a.rotation_dd.value_or(0)};
  try {
    return engine::Plan(r.area ? &*r.area : nullptr, loa, beam, spec);
  } catch (const Error& e) {
    std::string reason = PlacementReasonOf(e);
    if (reason.empty()) throw;
    throw MakePlacementError(reason, a.id);
  }
}

AllocationView Service::CreateBlock(const Context& ctx, const auth::Principal& p,
                                    std::string_view marina_id, BlockInput in) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  in.reason = Trim(in.reason);
  auth::ValidationError ve;
  if (in.reason.empty() || CharCount(in.reason) > kMaxReasonChars) ve.Add("reason", "required");
  if (in.to < in.from) {
    ve.Add("to", "before_from");
  } else if (in.from.DaysUntil(in.to) + 1 > kMaxBlockNights) {
    ve.Add("to", "too_long");
  }
  bool area = in.resource_type == "dynamic_area";
  if (area && (in.loa_cm <= 0 || in.beam_cm <= 0)) ve.Add("loa_cm", "required");
  ve.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    NewAllocation na;
    na.kind = "block";
    na.spec.resource_type = in.resource_type;
    na.spec.resource_id = in.resource_id;
    na.spec.placement = in.placement;
    na.spec.first = in.from;
    na.spec.last = in.to;
    na.block_reason = in.reason;
    if (area) na.block_size = geo::Vessel{in.loa_cm, in.beam_cm};
    na.user_id = p.user_id;
    store::Allocation a = AllocateTx(c, tx, scope, now, na);
    json::Writer diff;
    diff.BeginObject()
        .Key("resource_id").String(in.resource_id)
        .Key("from").String(in.from.String())
        .Key("to").String(in.to.String())
        .EndObject();
    WriteAudit(c, tx, *d_.audit, scope, p, "block.create", "allocation", a.id, diff.Take());
    event::OccupancyAllocatedData data;
    data.allocation_ids = {a.id};
    data.resource_type = a.resource_type;
    data.resource_ids = {a.resource_id};
    data.map_id = a.map_id;
    data.kind = "block";
    data.from = a.first_night;
    data.to = a.last_night;
    d_.outbox->Write(c, tx, scope, "occupancy.allocated", data);
    AllocationView v;
    v.row = a;
    auto refs = store::ResourceRefs(c, tx, scope, {a.resource_id});
    if (auto it = refs.find(a.resource_id); it != refs.end()) v.resource_code = it->second.code;
    return v;
  });
}

void Service::DeleteBlock(const Context& ctx, const auth::Principal& p,
                          std::string_view marina_id, std::string_view allocation_id,
                          int64_t expected_version) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    auto locked = store::LockAllocations(c, tx, scope, {std::string(allocation_id)});
    store::Allocation a = locked.at(0);
    if (a.kind != "block" || a.status != "active") throw Error(kErrAllocationNotActive);
    if (a.version != expected_version) throw Error(kErrVersionMismatch);
    Date today = Today(c, tx, scope, now);
    if (a.last_night < today) throw Error(kErrAllocationNotActive);
    Date freed_from = a.first_night, freed_to = a.last_night;
    if (today > a.first_night) {
      freed_from = today;
      TruncateTx(c, tx, scope, a, today, now);
    } else {
      CancelTx(c, tx, scope, a, "cancelled", now);
    }
    json::Writer diff;
    diff.BeginObject()
        .Key("status").String(a.status)
        .Key("last_night").String(a.last_night.String())
        .EndObject();
    WriteAudit(c, tx, *d_.audit, scope, p, "block.delete", "allocation", a.id, diff.Take());
    event::OccupancyReleasedData data;
    data.allocation_ids = {a.id};
    data.resource_ids = {a.resource_id};
    data.map_id = a.map_id;
    data.from = freed_from;
    data.to = freed_to;
    data.reason = "block_removed";
    d_.outbox->Write(c, tx, scope, "occupancy.released", data);
  });
}

ReleaseView Service::CreateRelease(const Context& ctx, const auth::Principal& p,
                                   std::string_view marina_id, std::string_view allocation_id,
                                   Date from, Date to, std::string_view source,
                                   std::string_view notes) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  if (source != "customer_phone" && source != "customer_desk" && source != "dock" &&
      source != "office") {
    throw auth::MakeValidationError("source", "invalid");
  }
  if (to < from) throw auth::MakeValidationError("to_night", "before_from");
  if (CharCount(notes) > kMaxReleaseNotesChars) throw auth::MakeValidationError("notes", "too_long");
  bool show_notes = p.Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    Date today = Today(c, tx, scope, now);
    store::Allocation a =
        store::LockAllocations(c, tx, scope, {std::string(allocation_id)}).at(0);
    if (a.status != "active") throw MakeReleaseError("not_active");
    if (a.kind != "contract") throw MakeReleaseError("not_contract");
    if (from < today) throw MakeReleaseError("past_night");
    if (from < a.first_night || to > a.last_night) throw MakeReleaseError("outside_allocation");
    for (const store::Release& r : store::ActiveReleasesOf(c, tx, scope, {a.id})) {
      if (r.to_night >= from && r.from_night <= to) throw MakeReleaseError("overlapping");
    }
    auto contracts = store::ContractsOfAllocations(c, tx, scope, {a.id});
    auto it = contracts.find(a.id);
    if (it == contracts.end()) throw MakeReleaseError("not_contract");
    store::DeleteAllocationRows(c, tx, scope, a, from, to);
    store::UpdateAllocation(c, tx, scope, a, a.version, now);
    store::Release r;
    r.id = store::NewID();
    r.allocation_id = a.id;
    r.contract_id = it->second;
    r.resource_type = a.resource_type;
    r.resource_id = a.resource_id;
    r.from_night = from;
    r.to_night = to;
    r.status = "active";
    r.source = std::string(source);
    r.notes = std::string(notes);
    r.created_by_user_id = p.user_id;
    r.created_at = r.updated_at = now;
    store::InsertRelease(c, tx, scope, r);
    json::Writer diff;
    diff.BeginObject()
        .Key("allocation_id").String(a.id)
        .Key("from").String(from.String())
        .Key("to").String(to.String())
        .Key("source").String(r.source)
        .EndObject();
    WriteAudit(c, tx, *d_.audit, scope, p, "release.create", "release", r.id, diff.Take());
    event::ReleaseData rd;
    rd.release_id = r.id;
    rd.allocation_id = a.id;
    rd.resource_ids = {a.resource_id};
    rd.map_id = a.map_id;
    rd.from = from;
    rd.to = to;
    d_.outbox->Write(c, tx, scope, "release.created", rd);
    event::OccupancyReleasedData od;
    od.allocation_ids = {a.id};
    od.resource_ids = {a.resource_id};
    od.map_id = a.map_id;
    od.from = from;
    od.to = to;
    od.reason = "release";
    d_.outbox->Write(c, tx, scope, "occupancy.released", od);
    ReleaseView v{r, {}, show_notes};
    auto refs = store::ResourceRefs(c, tx, scope, {a.resource_id});
    if (auto ref = refs.find(a.resource_id); ref != refs.end()) v.resource_code = ref->second.code;
    return v;
  });
}

RevokeResult Service::RevokeRelease(const Context& ctx, const auth::Principal& p,
                                    std::string_view marina_id, std::string_view release_id,
                                    int64_t expected_version, std::optional<Date> from_in,
                                    std::optional<Date> to_in) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  bool show_notes = p.Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    Date today = Today(c, tx, scope, now);
    store::Release r = store::GetRelease(c, tx, scope, release_id);
    if (r.version != expected_version) throw Error(kErrVersionMismatch);
    if (r.status != "active") throw MakeReleaseError("not_active");
    Date from;
    if (from_in) {
      if (*from_in < today) throw MakeReleaseError("past_nights");
      from = *from_in;
    } else {
      from = std::max(r.from_night, today);
    }
    Date to = to_in ? *to_in : r.to_night;
    if (to < today) throw MakeReleaseError("past_nights");
    if (to < from || from < r.from_night || to > r.to_night) {
      throw MakeReleaseError("outside_release");
    }
    store::Allocation a = store::LockAllocations(c, tx, scope, {r.allocation_id}).at(0);
    if (a.status != "active") throw MakeReleaseError("not_active");
    InsertPlan(c, tx, scope, a, now, PlanOf(c, tx, scope, a, from, to));
    std::optional<store::Release> remaining;
    Date old_to = r.to_night;
    if (from == r.from_night && to == r.to_night) {
      r.status = "revoked";
      r.revoked_at = now;
    } else if (from == r.from_night) {
      r.from_night = to.AddDays(1);
    } else {
      r.to_night = from.AddDays(-1);
      if (to < old_to) {
        store::Release rest = r;
        rest.id = store::NewID();
        rest.from_night = to.AddDays(1);
        rest.to_night = old_to;
        rest.version = 1;
        rest.created_at = rest.updated_at = now;
        rest.resold_allocation_id.clear();
        rest.resold_nights = 0;
        rest.credit_cents = 0;
        remaining = rest;
      }
    }
    try {
      store::UpdateRelease(c, tx, scope, r, expected_version, now);
    } catch (const Error& e) {
      throw VersionMismatchOf(e);
    }
    if (remaining) store::InsertRelease(c, tx, scope, *remaining);
    store::UpdateAllocation(c, tx, scope, a, a.version, now);
    json::Writer diff;
    diff.BeginObject()
        .Key("from").String(from.String())
        .Key("to").String(to.String())
        .Key("status").String(r.status)
        .EndObject();
    WriteAudit(c, tx, *d_.audit, scope, p, "release.revoke", "release", r.id, diff.Take());
    event::OccupancyAllocatedData data;
    data.allocation_ids = {a.id};
    data.resource_type = a.resource_type;
    data.resource_ids = {a.resource_id};
    data.map_id = a.map_id;
    data.kind = a.kind;
    data.from = from;
    data.to = to;
    d_.outbox->Write(c, tx, scope, "occupancy.allocated", data);
    std::string code;
    auto refs = store::ResourceRefs(c, tx, scope, {a.resource_id});
    if (auto ref = refs.find(a.resource_id); ref != refs.end()) code = ref->second.code;
    RevokeResult out;
    out.release = ReleaseView{r, code, show_notes};
    out.restored_nights = from.DaysUntil(to) + 1;
    if (remaining) out.remaining = ReleaseView{*remaining, code, show_notes};
    return out;
  });
}

ReleasePage Service::ListReleases(const Context& ctx, const auth::Principal& p,
                                  std::string_view marina_id, std::string_view cursor,
                                  int64_t limit, Date from, Date to,
                                  std::string_view resource_id, std::string_view status) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kContractsRead);
  bool show_notes = p.Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  auto page =
      store::ListReleases(ctx, *d_.db, scope, from, to, resource_id, status, cursor, limit);
  std::vector<std::string> ids;
  for (const store::Release& r : page.items) ids.push_back(r.resource_id);
  auto refs = store::ResourceRefs(ctx, *d_.db, scope, ids);
  ReleasePage out;
  out.next_cursor = page.next_cursor;
  for (store::Release& r : page.items) {
    std::string code;
    if (auto it = refs.find(r.resource_id); it != refs.end()) code = it->second.code;
    out.items.push_back(ReleaseView{std::move(r), std::move(code), show_notes});
  }
  return out;
}

std::vector<store::Violation> CheckPlans(const Context& ctx, store::Runner& runner,
                                         const std::string& marina_id, Time /*now*/) {
  store::MarinaScope scope = store::MarinaScope::Unchecked(marina_id, "");
  std::vector<store::Violation> out;
  std::map<std::string, std::vector<store::SnapshotRow>> rows_of;
  for (store::SnapshotRow& r : store::OccupancyRowsOfMarina(ctx, runner, marina_id)) {
    rows_of[r.allocation_id].push_back(std::move(r));
  }
  std::vector<store::Allocation> allocations = store::ListAllocations(ctx, runner, scope, {});
  std::vector<std::string> ids;
  for (const store::Allocation& a : allocations) ids.push_back(a.id);
  std::vector<store::Release> releases = store::ReleasesOfAllocations(ctx, runner, scope, ids);
  for (const store::Allocation& a : allocations) {
    auto it = rows_of.find(a.id);
    const std::vector<store::SnapshotRow>* rows = it == rows_of.end() ? nullptr : &it->second;
    if (a.status != "active") {
      if (rows) out.push_back({"inactive_rows", {a.id}, fmt::format("{} rows of a {} allocation", rows->size(), a.status)});
      continue;
    }
    // Expected nights: the range minus the active releases; each night carries the same cells.
    auto released = ActiveRanges(releases, a.id);
    std::set<Date> expected;
    for (Date n = a.first_night; n <= a.last_night; n = n.AddDays(1)) {
      bool free = false;
      for (const engine::NightRange& r : released) free = free || (n >= r.from && n <= r.to);
      if (!free) expected.insert(n);
    }
    std::map<Date, std::vector<int64_t>> got;
    bool wrong_resource = false;
    if (rows) {
      for (const store::SnapshotRow& r : *rows) {
        got[r.night].push_back(r.cell);
        if (r.resource != a.resource_id || r.type != a.resource_type) wrong_resource = true;
      }
    }
    std::set<Date> nights;
    for (const auto& [n, cells] : got) nights.insert(n);
    bool same_cells = true;
    for (const auto& [n, cells] : got) same_cells = same_cells && cells == got.begin()->second;
    if (wrong_resource) out.push_back({"row_resource", {a.id}, "rows on another resource"});
    if (nights != expected || !same_cells) {
      out.push_back({"plan_mismatch", {a.id},
                     fmt::format("{} nights held, {} planned", nights.size(), expected.size())});
    }
    rows_of.erase(a.id);
  }
  for (const auto& [id, rows] : rows_of) {
    out.push_back({"orphan_rows", {id}, fmt::format("{} rows without allocation", rows.size())});
  }
  return out;
}

}  // namespace vorlo::occupancy
