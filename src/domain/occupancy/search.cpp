// The placement search: the marina's occupancy read into the solver's snapshot in one read
// transaction, solved, and each segment named by its resource's code and map.
#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/auth/errors.h"
#include "domain/occupancy/quota.h"
#include "domain/occupancy/service.h"
#include "store/occupancy_search.h"
#include "store/organizations.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// Counted from the arrival to the night before departure, both included: arrival on day 1 and
// departure on day 401 make 400 nights and pass, day 402 makes 401 and is refused.
constexpr int64_t kMaxSearchNights = 400;
constexpr int kAlternativesLimit = 5;

bool SearchHasAttribute(const store::Strings& attrs, std::string_view name) {
  return std::find(attrs.begin(), attrs.end(), name) != attrs.end();
}

// The release policy a contract's stored policy names; empty when absent or unreadable.
std::string ContractReleasePolicy(const store::JSON& policy) {
  if (policy.empty()) return {};
  // With exceptions off, broken text parses to a discarded value, which fails the object test
  // below, so an unreadable policy ends up as the marina's own setting and not as a failed search.
  nlohmann::json doc = nlohmann::json::parse(policy.bytes(), nullptr, false);
  if (!doc.is_object()) return {};
  auto it = doc.find("release_policy");
  if (it == doc.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The marina's time zone; an empty or unknown zone name is an error.
std::shared_ptr<const calendar::Location> SearchLocation(const Context& ctx,
                                                         store::Runner& runner,
                                                         const store::MarinaScope& scope) {
  store::Marina m = store::GetMarina(ctx, runner, scope);
  if (m.timezone.empty()) throw Error(calendar::kErrInvalidLocation);
  return calendar::LoadLocation(m.timezone);
}

struct SnapshotLoad {
  engine::Snapshot snapshot;
  int64_t considered = 0;
};

// Turns one store read into the solver's snapshot in memory. Candidates come first because the
// closures at the end are matched against `recorded`, and the occupancy rows must be grouped
// before the out candidates, which look up `holders`.
SnapshotLoad LoadSnapshot(const Context& ctx, store::Runner& runner,
                          const store::MarinaScope& scope, const calendar::Location& loc,
                          const SearchInput& in, Time now,
                          const store::OccupancySettings& settings) {
  Date last = in.departure.AddDays(-1);
  store::SearchSnapshot s = store::LoadSearchSnapshot(ctx, runner, scope, in.consider_out,
                                                      in.arrival, last, now, in.vessel_id);
  SnapshotLoad out;
  engine::Snapshot& snap = out.snapshot;
  snap.today = calendar::In(now, &loc);
  struct Recorded {
    std::string map_id;
    std::string structure_id;
    const std::vector<std::string>* groups = nullptr;
  };
  std::map<std::string, Recorded> recorded;
  // groups_of returns references that `recorded` keeps as pointers, so the empty list has to
  // outlive the lambda call, and `s.groups` must stay unchanged until the closures have been
  // matched.
  static const std::vector<std::string> kNoGroups;
  auto groups_of = [&](const std::string& id) -> const std::vector<std::string>& {
    auto it = s.groups.find(id);
    return it == s.groups.end() ? kNoGroups : it->second;
  };
  for (const store::SearchResource& r : s.resources) {
    recorded[r.id] = {r.map_id, r.structure_id, &groups_of(r.id)};
    if (r.type == "land_resource") {
      engine::LandCand l;
      l.id = r.id;
      l.code = r.code;
      l.map_id = r.map_id;
      l.group_ids = groups_of(r.id);
      l.target.kind = "land";
      l.target.max_loa = r.length_cm;
      l.target.max_beam = r.width_cm;
      l.target.length = r.length_cm;
      l.target.width = r.width_cm;
      l.target.land_kind = r.land_kind;
      l.online_sellable = r.online_sellable;
      snap.lands.push_back(std::move(l));
      continue;
    }
    engine::BerthCand b;
    b.id = r.id;
    b.code = r.code;
    b.map_id = r.map_id;
    b.structure_id = r.structure_id;
    b.group_ids = groups_of(r.id);
    b.target.kind = "berth";
    b.target.max_loa = r.max_loa_cm;
    b.target.max_beam = r.max_beam_cm;
    b.target.length = r.length_cm;
    b.target.width = r.width_cm;
    // A 0 in the row means no limit, so the optional stays empty; copying the 0 would turn it into
    // a real limit. Air draft and power below follow the same pattern.
    if (r.depth_cm > 0) b.target.depth = r.depth_cm;
    if (r.max_air_draft_cm > 0) b.target.max_air_draft = r.max_air_draft_cm;
    b.target.multihull_ok = SearchHasAttribute(r.attributes, "multihull_ok");
    b.target.overhang_allowed = r.overhang_allowed;
    if (r.power_a >= 1) b.target.power_a = r.power_a;
    b.water = r.water;
    b.transit_dedicated = SearchHasAttribute(r.attributes, "transit_only");
    b.online_sellable = r.online_sellable;
    snap.berths.push_back(std::move(b));
  }
  for (const store::DynamicArea& d : s.areas) {
    recorded[d.id] = {d.map_id, d.structure_id, &groups_of(d.id)};
    Resource res;
    try {
      res = AreaResource(d);
    } catch (const Error&) {
      continue;  // an area that cannot be laid out offers no place
    }
    // Other kinds of area have no candidate form here, so they are neither offered nor counted in
    // `considered`.
    if (!res.area || res.area->kind != "linear") continue;
    engine::AreaCand a;
    a.id = d.id;
    a.code = d.code;
    a.map_id = d.map_id;
    a.structure_id = d.structure_id;
    a.group_ids = groups_of(d.id);
    a.target = res.target;
    a.mode = res.area->mode;
    a.cell_cm = res.area->cell;
    a.margin_cm = res.area->margin;
    a.length_cm = res.area->length;
    a.cell_count = geo::CellCount(*res.area);
    a.depth_profile = res.depth;
    a.online_sellable = d.online_sellable;
    snap.areas.push_back(std::move(a));
  }
  // Taken before occupancy, closures and quotas are applied, so it is the number of places
  // examined, not of free ones: a full marina with three berths and one linear area still gives 4.
  out.considered = static_cast<int64_t>(snap.berths.size() + snap.areas.size() +
                                        snap.lands.size());

  // Areas are shared per cell and night, so their rows keep the cell; for the other types the
  // night is enough. `holders` is a set, so an allocation with many nights counts once.
  std::map<std::string, std::vector<Date>> nights;
  std::map<std::string, std::set<std::string>> holders;
  std::map<std::string, std::map<Date, std::vector<int64_t>>> cells;
  for (const store::SnapshotRow& r : s.rows) {
    if (r.type == "dynamic_area") {
      cells[r.resource][r.night].push_back(r.cell);
    } else {
      nights[r.resource].push_back(r.night);
      holders[r.resource].insert(r.allocation_id);
    }
  }
  for (auto& [id, list] : nights) snap.busy[id] = engine::GroupNights(list);
  for (auto& [id, by_night] : cells) {
    for (auto& [night, list] : by_night) {
      std::sort(list.begin(), list.end());
      snap.area_busy[id][night] = engine::GroupCells(list);
    }
  }

  // A resource held by a vessel that is away is offered only if its release would free the stay;
  // each test below drops the candidate at the first failure.
  for (const store::OutCandidateRow& o : s.out) {
    std::string policy = ContractReleasePolicy(o.policy);
    if (policy.empty()) policy = settings.release_policy;
    if (policy == "never") continue;
    // The holding must span the stay: for nights 16 to 19, first_night at most 16 and last_night
    // at least 19.
    if (o.first_night > in.arrival || o.last_night < last) continue;
    auto h = holders.find(o.resource_id);
    // A second holder on the resource, such as a hold on one night, would still block it after the
    // release, so the set must contain this allocation alone.
    if (h == holders.end() || h->second != std::set<std::string>{o.allocation_id}) continue;
    // Compared as calendar days in the marina's zone: leaving on the arrival day itself is too
    // late.
    if (!(calendar::In(o.since, &loc) < in.arrival)) continue;
    // A zero date means no known return. Coming back on the departure day is fine because the last
    // night is the day before: with departure on the 20th, a return on the 20th passes and on the
    // 19th fails.
    if (!o.expected_return_on.IsZero() && o.expected_return_on < in.departure) continue;
    snap.out_ok[o.resource_id] = {o.allocation_id, o.contract_id};
  }

  // Filled at the first structure closure and kept for the rest, so searches without one skip the
  // read; the optional tells an empty result from one not yet loaded.
  std::optional<std::map<std::string, std::string>> parents;
  for (const store::Closure& c : s.closures) {
    engine::Closure cl{c.id, {}, c.from_date, c.to_date};
    if (c.scope_type != "marina") {
      if (c.scope_type == "structure" && !parents) {
        parents = store::StructureParents(ctx, runner, scope);
      }
      for (const auto& [id, rec] : recorded) {
        bool covered = false;
        if (c.scope_type == "map") {
          covered = rec.map_id == c.scope_id;
        } else if (c.scope_type == "group") {
          covered = std::find(rec.groups->begin(), rec.groups->end(), c.scope_id) !=
                    rec.groups->end();
        } else if (c.scope_type == "resource") {
          covered = id == c.scope_id;
        } else if (c.scope_type == "structure" && !rec.structure_id.empty()) {
          auto p = parents->find(rec.structure_id);
          // One step up only: the closure covers its own structure and those whose entry in
          // `parents` names it.
          covered = rec.structure_id == c.scope_id ||
                    (p != parents->end() && p->second == c.scope_id);
        }
        if (covered) cl.resource_ids.push_back(id);
      }
      // A marina closure is passed on with an empty list, so a narrower one that matched nothing
      // must be dropped or it would look the same.
      if (cl.resource_ids.empty()) continue;
    }
    snap.closures.push_back(std::move(cl));
  }
  if (!s.previous.empty() && !in.vessel_id.empty()) snap.previous[in.vessel_id] = s.previous;
  return out;
}

void WriteFitIssues(json::Writer& w, const std::vector<geo::fit::Issue>& issues) {
  w.BeginArray();
  for (const geo::fit::Issue& i : issues) {
    w.BeginObject().Key("code").String(i.code);
    // Issues without a measurement, such as a missing insurance, have both numbers at 0 and are
    // written with the code alone.
    if (i.limit != 0 || i.actual != 0) {
      w.Key("limit_cm").Int(i.limit).Key("actual_cm").Int(i.actual);
    }
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

std::vector<Solution> SolutionsOf(const engine::Snapshot& snap,
                                  const std::vector<engine::Solution>& solved) {
  struct Named {
    std::string code;
    std::string map_id;
  };
  std::map<std::string, Named> index;
  for (const auto& b : snap.berths) index[b.id] = {b.code, b.map_id};
  for (const auto& a : snap.areas) index[a.id] = {a.code, a.map_id};
  for (const auto& l : snap.lands) index[l.id] = {l.code, l.map_id};
  std::vector<Solution> out;
  out.reserve(solved.size());
  for (const engine::Solution& s : solved) {
    Solution x;
    x.key = s.key;
    x.score = s.score;
    x.fit = s.fit;
    x.requires_release = s.requires_release;
    for (const engine::Segment& seg : s.segments) {
      SolutionSegment y{seg.resource_type, seg.resource_id, {}, {}, seg.placement, seg.first,
                        seg.last};
      if (auto it = index.find(seg.resource_id); it != index.end()) {
        y.code = it->second.code;
        y.map_id = it->second.map_id;
      }
      x.segments.push_back(std::move(y));
    }
    out.push_back(std::move(x));
  }
  return out;
}

// Members are written in a fixed order, and the optional ones, the placement and requires_release,
// are left out when unset, not written as null.
std::string Solution::MarshalJSON() const {
  json::Writer w;
  w.BeginObject().Key("key").String(key).Key("segments").BeginArray();
  for (const SolutionSegment& s : segments) {
    w.BeginObject()
        .Key("resource_type").String(s.resource_type)
        .Key("resource_id").String(s.resource_id)
        .Key("code").String(s.code)
        .Key("map_id").String(s.map_id);
    if (s.placement) {
      w.Key("x_cm").Int(s.placement->x).Key("y_cm").Int(s.placement->y);
      w.Key("rotation_dd").Int(s.placement->rotation);
    }
    w.Key("first_night").String(s.first.String()).Key("last_night").String(s.last.String());
    w.EndObject();
  }
  w.EndArray().Key("score").Int(score).Key("fit").BeginObject();
  w.Key("ok").Bool(fit.ok).Key("overridable").Bool(fit.overridable);
  w.Key("fill_bp").Int(fit.fill_bp).Key("blocking");
  WriteFitIssues(w, fit.blocking);
  w.Key("warnings");
  WriteFitIssues(w, fit.warnings);
  w.EndObject();
  if (requires_release) {
    w.Key("requires_release").BeginObject();
    w.Key("allocation_id").String(requires_release->allocation_id);
    w.Key("contract_id").String(requires_release->contract_id);
    w.EndObject();
  }
  w.EndObject();
  return w.Take();
}

// Rights are checked before the input, so a caller without them gets the refusal even when the
// request is faulty. A contract search needs a second permission. Validation gathers its faults
// before it throws, then SearchIn does the work.
SearchResult Service::Search(const Context& ctx, const auth::Principal& p,
                             std::string_view marina_id, SearchInput in) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kTransitsDesk);
  if (in.purpose == "contract" &&
      !p.Can(scope.OrgID(), scope.ID(), auth::Permission::kContractsWrite)) {
    throw Error(auth::kErrForbidden);
  }
  auth::ValidationError v;
  if (in.purpose != "transit" && in.purpose != "contract") v.Add("purpose", "invalid");
  if (in.departure <= in.arrival) {
    v.Add("departure", "before_arrival");
  } else if (engine::Nights(in.arrival, in.departure.AddDays(-1)) > kMaxSearchNights) {
    v.Add("departure", "too_long");
  }
  if (in.vessel_id.empty() && !in.vessel) v.Add("vessel_id", "required");
  if (in.channel.empty()) in.channel = "desk";
  if (in.channel != "desk" && in.channel != "api" && in.channel != "online" &&
      in.channel != "external") {
    v.Add("channel", "invalid");
  }
  v.ThrowIfAny();
  return SearchIn(ctx, scope, in);
}

SearchResult Service::SearchIn(const Context& ctx, const store::MarinaScope& scope,
                               const SearchInput& in) const {
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    FitSettings settings = LoadFitSettings(c, tx, scope, now);
    std::shared_ptr<const calendar::Location> loc = SearchLocation(c, tx, scope);
    geo::fit::Vessel vessel;
    // A registered vessel wins over given measurements. With neither, the vessel stays empty;
    // Search refuses that case before it gets here.
    if (!in.vessel_id.empty()) {
      vessel = LoadVessel(c, tx, scope, in.vessel_id).fit;
    } else if (in.vessel) {
      vessel = *in.vessel;
    }
    SnapshotLoad load = LoadSnapshot(c, tx, scope, *loc, in, now, settings.row);
    std::string channel = in.channel.empty() ? "desk" : in.channel;
    if (QuotaChannel(channel)) {
      for (const std::string& g :
           FullQuotaGroups(c, tx, scope, in.arrival, in.departure.AddDays(-1))) {
        load.snapshot.quota_full[g] = true;
      }
    }
    // Order matters: the setting is the default, a request replaces it within 0 to 2 (5 becomes 2,
    // -1 becomes 0), and last every channel but the desk is forced to 0, whatever was asked.
    int64_t allowance = settings.row.max_segments;
    if (in.max_segments) allowance = std::clamp<int64_t>(*in.max_segments, 0, 2);
    if (channel != "desk") allowance = 0;

    engine::Request req;
    req.snapshot = std::move(load.snapshot);
    req.vessel = vessel;
    req.vessel_id = in.vessel_id;
    req.arrival = in.arrival;
    req.departure = in.departure;
    req.purpose = in.purpose;
    req.resource_types = in.resource_types;
    req.prefs = in.prefs;
    req.channel = channel;
    // Clamped so that the narrowing to int cannot overflow; a stored setting has not passed
    // through the 0 to 2 limit above.
    req.max_segments = static_cast<int>(std::clamp<int64_t>(allowance, -1, 1 << 20));
    req.consider_out = in.consider_out;
    req.limit = static_cast<int>(std::clamp<int64_t>(in.limit, 0, 1 << 20));
    SearchResult out;
    out.solutions = SolutionsOf(req.snapshot, engine::Solve(settings.rules, req));
    out.considered = load.considered;
    out.vessel = vessel;
    return out;
  });
}

// Finds other places as a best effort: an Error raised on the way, a missing right included, gives
// an empty list and does not reach the caller. It asks for map view only and calls SearchIn
// directly.
std::vector<Solution> Service::Alternatives(const Context& ctx, const auth::Principal& p,
                                            std::string_view marina_id,
                                            std::string_view vessel_id, calendar::Date first,
                                            calendar::Date last) const {
  try {
    store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
    if (last < first || vessel_id.empty()) return {};
    SearchInput in;
    in.purpose = "contract";
    in.vessel_id = std::string(vessel_id);
    in.arrival = first;
    // `last` is itself a night of the stay, while departure is the day after: nights 16 and 17
    // give departure 18, which LoadSnapshot turns back into 17.
    in.departure = last.AddDays(1);
    in.limit = kAlternativesLimit;
    in.channel = "desk";
    return SearchIn(ctx, scope, in).solutions;
  } catch (const Error&) {
    return {};
  }
}

}  // namespace vorlo::occupancy
