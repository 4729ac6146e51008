// The day view of a map: a fixed number of batched reads in one read transaction, then
// in-memory tables keyed by id, so a map of 4,000 berths costs the statements of one of ten.
#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>

#include "clock/clock.h"
#include "domain/auth/errors.h"
#include "domain/customer/codes.h"
#include "domain/occupancy/allocation_views.h"
#include "domain/occupancy/engine/anomalies.h"
#include "domain/occupancy/service.h"
#include "store/customers.h"
#include "store/occupancy_reads.h"
#include "store/occupancy_search.h"
#include "store/presences.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

constexpr int kDeadlineWarnDays = 30;

// The state of a deadline on the shown day: none gives the fallback, a past date "expired",
// the day itself and the next 30 days "expiring", anything later "ok".
std::string DeadlineState(std::optional<Date> d, Date day, std::string_view fallback) {
  if (!d) return std::string(fallback);
  if (*d < day) return "expired";
  // The thirtieth day still warns: seen on 1 June, 1 July is "expiring" and 2 July is "ok".
  if (day.AddDays(kDeadlineWarnDays) < *d) return "ok";
  return "expiring";
}

// Whole minutes from midnight of the shown day in the marina's zone to now, toward zero.
int MinutesSince(Time now, Date day, const calendar::Location& loc) {
  // Counts elapsed time, not clock time. The result is negative when the shown day has not begun
  // and exceeds a day's minutes when it is past.
  auto d = now - day.Time(&loc);
  return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(d).count());
}

// Returns a copy, or nothing for an unknown key, so the caller can tell a missing date from a real
// one.
template <class M>
std::optional<typename M::mapped_type> Lookup(const M& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// The lookup tables of one view.
struct DayData {
  std::map<std::string, store::Vessel> vessels;
  std::map<std::string, store::VesselPresence> presence;
  std::map<std::string, Date> insurance;
  // Holds vessel ids and customer ids side by side; Deadlines looks up both.
  std::map<std::string, Date> docs;
  // Stays empty when the view is built without names.
  std::map<std::string, store::Customer> customers;

  // The id is returned even when no customer was loaded, so a viewer without access to names gets
  // a brief with an empty display_name.
  std::optional<CustomerBrief> Customer(const std::string& id) const {
    if (id.empty()) return std::nullopt;
    CustomerBrief b{id, std::nullopt};
    if (auto it = customers.find(id); it != customers.end()) {
      b.display_name = customer::DisplayName(it->second);
    }
    return b;
  }

  // Nothing is returned for a vessel without a presence record, which differs from a vessel known
  // to be away.
  std::optional<DayPresence> PresenceOf(const std::string& vessel_id, Date day,
                                        const calendar::Location& loc) const {
    auto it = presence.find(vessel_id);
    if (it == presence.end()) return std::nullopt;
    const store::VesselPresence& vp = it->second;
    DayPresence out{vp.state, vp.since, vp.expected_return_on, 0};
    if (vp.state != "in_port") {
      // Counts calendar days in the marina's zone: away since the 3rd and shown on the 7th gives
      // 4. A shown day before the departure gives 0 rather than a negative count.
      out.away_days = std::max<int64_t>(0, calendar::In(vp.since, &loc).DaysUntil(day));
    }
    return out;
  }

  // The pointer leads into the vessels table and holds as long as that table is not changed. An
  // unknown id gives null, which callers use to recognise allocations without a vessel.
  const store::Vessel* Vessel(const std::string& id) const {
    auto it = vessels.find(id);
    return it == vessels.end() ? nullptr : &it->second;
  }
};

// Removes duplicate ids, then fills each table with one read, so the number of statements does not
// grow with the number of allocations.
DayData LoadDayData(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                    std::vector<std::string> vessel_ids, std::vector<std::string> customer_ids,
                    bool names) {
  vessel_ids = Service::Uniq(std::move(vessel_ids));
  customer_ids = Service::Uniq(std::move(customer_ids));
  DayData d;
  for (store::Vessel& v : store::VesselsByIDs(ctx, runner, scope, vessel_ids)) {
    // Copied first because v is moved from in the same call, which could otherwise empty the key.
    std::string id = v.id;
    d.vessels.emplace(std::move(id), std::move(v));
  }
  d.presence = store::VesselPresences(ctx, runner, scope, vessel_ids);
  d.insurance = store::InsuranceUntil(ctx, runner, scope, vessel_ids);
  d.docs = store::EarliestDocumentExpiries(ctx, runner, scope, vessel_ids, customer_ids);
  if (names) {
    for (store::Customer& c : store::CustomersByIDs(ctx, runner, scope, customer_ids)) {
      std::string id = c.id;
      d.customers.emplace(std::move(id), std::move(c));
    }
  }
  return d;
}

// x_cm decides whether there is a position at all; a missing y or rotation then counts as 0.
std::optional<geo::Placement> PlacementOfRow(const store::Allocation& a) {
  if (!a.x_cm) return std::nullopt;
  return geo::Placement{*a.x_cm, a.y_cm.value_or(0),
                        static_cast<geo::Angle>(a.rotation_dd.value_or(0))};
}

// What the fit step finds for one allocation.
struct FitStep {
  std::optional<DayFit> fit;
  // The defaults raise no alarm, so an allocation without a vessel reports neither a blocking fit
  // nor an insurance problem.
  bool blocking = false;
  bool insurance_ok = true;
  std::optional<VesselInfo> vessel;
};

// Everything one day's view is built from, read once.
struct DayBuild {
  // map and loc are references, so both must outlive this object.
  const store::Map& map;
  Date day;
  Time now;
  const calendar::Location& loc;
  FitSettings settings;
  DayData data;
  // Ids of allocations that already have an arrival recorded; Anomaly reads it.
  std::set<std::string> arrived;
  int default_arrival_mins = 0;

  // Runs the geometric and rule check for the allocation's vessel on the resource and keeps the
  // VesselInfo, whose layout BuildDay needs again to work out the cells.
  FitStep Fit(const store::DayAllocation& da, const Resource& r) const {
    FitStep out;
    const store::Allocation& a = da.allocation;
    const store::Vessel* v = data.Vessel(a.vessel_id);
    if (v == nullptr) return out;
    VesselInfo info = VesselOf(*v, Lookup(data.insurance, v->id));
    std::optional<geo::Placement> at = PlacementOfRow(a);
    geo::fit::Result res =
        geo::fit::Check(info.fit, r.TargetAt(at, info.layout), a.last_night, settings.rules);
    DayFit f;
    f.fill_bp = res.fill_bp;
    // A stored JSON null counts as no override, just like an empty value.
    f.override_given = !a.fit_override.empty() && a.fit_override.bytes() != "null";
    for (const geo::fit::Issue& i : res.blocking) f.blocking_codes.push_back(i.code);
    out.fit = std::move(f);
    out.blocking = !res.ok;
    // Measured against the shown day, whereas the check above uses the last night. Insurance that
    // ends mid-stay can therefore fail the fit while this is still true. Missing insurance counts
    // as not ok.
    out.insurance_ok = info.fit.insurance_until && !(*info.fit.insurance_until < day);
    out.vessel = std::move(info);
    return out;
  }

  DayDeadlines Deadlines(const store::DayAllocation& da) const {
    DayDeadlines d;
    // Only mooring contracts show an end date, and only when one is set.
    if (da.contract_kind == "mooring" && !da.ends_on.IsZero()) d.contract_ends_on = da.ends_on;
    d.insurance = DeadlineState(Lookup(data.insurance, da.allocation.vessel_id), day, "missing");
    std::optional<Date> docs = Lookup(data.docs, da.allocation.vessel_id);
    // Takes the earlier of the vessel's and the customer's document expiry: 10 May and 3 May give
    // 3 May. If just one exists, that one counts.
    if (std::optional<Date> c = Lookup(data.docs, da.customer_id); c && (!docs || *c < *docs)) {
      docs = c;
    }
    d.documents = DeadlineState(docs, day, "ok");
    return d;
  }

  // key names the element that the findings are later attached to: the resource id for a berth or
  // land place, the allocation id on a dynamic area. has_allocation is false for a vessel in port
  // whose allocation does not cover the day.
  engine::AnomalyElement Anomaly(const std::string& key, const store::DayAllocation& da,
                                 bool has_allocation, const FitStep& fit) const {
    engine::AnomalyElement e;
    e.resource_id = key;
    e.allocation_id = da.allocation.id;
    e.has_allocation = has_allocation;
    auto p = data.presence.find(da.allocation.vessel_id);
    e.presence_in_port = p != data.presence.end() && p->second.state == "in_port";
    e.contract_kind = da.contract_kind;
    e.contract_status = da.contract_status;
    e.arrival = da.starts_on;
    e.departure = da.ends_on;
    int mins = ParseMinutes(da.arrival_time);
    // A negative result from ParseMinutes means no usable time, so the marina's default arrival
    // time is used.
    e.expected_arrival_mins = mins < 0 ? default_arrival_mins : mins;
    e.arrived_presence = arrived.count(da.allocation.id) > 0;
    // Fit and insurance are judged only for an allocation that covers the day; otherwise both are
    // set to values that raise nothing.
    e.fit_blocking = has_allocation && fit.blocking;
    e.insurance_ok = !has_allocation || fit.insurance_ok;
    e.hold_lost = da.hold_lost;
    return e;
  }
};

DayRelease DayReleaseOf(const store::Release& r) {
  // The last value tells whether the released nights were resold, read from the presence of a
  // resold allocation id.
  return DayRelease{r.id, r.from_night, r.to_night, !r.resold_allocation_id.empty()};
}

// Whether the closure covers the resource (its resource type is not consulted).
bool ClosureApplies(const store::Closure& c, const Resource& r, std::string_view map_id,
                    const std::map<std::string, std::string>& parents) {
  if (c.scope_type == "marina") return true;
  if (c.scope_type == "map") return c.scope_id == map_id;
  if (c.scope_type == "group") {
    return std::find(r.group_ids.begin(), r.group_ids.end(), c.scope_id) != r.group_ids.end();
  }
  if (c.scope_type == "resource") return c.scope_id == r.id;
  // Covers the resource's own structure and that structure's direct parent, but looks no further
  // up. A resource without a structure is not matched.
  if (c.scope_type == "structure" && !r.structure_id.empty()) {
    if (r.structure_id == c.scope_id) return true;
    auto p = parents.find(r.structure_id);
    return p != parents.end() && p->second == c.scope_id;
  }
  return false;
}

}  // namespace

// First collects ids from the allocations and the vessels in port, then loads the tables for them
// in bulk, then builds one element per resource, and finally attaches the anomalies. sensors may
// be null.
DayView Service::BuildDay(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const store::Map& map, Date day, Time now, const calendar::Location& loc,
                          bool names, const SensorReader* sensors) {
  // data and arrived start empty because the ids they are loaded for are known only after the next
  // reads.
  DayBuild b{map, day, now, loc, LoadFitSettings(ctx, tx, scope, now), {}, {}, 0};
  store::MapResources res = store::LoadMapResources(ctx, tx, scope, map.id, true);
  // Yesterday is included so that an allocation whose last night was yesterday can be shown as
  // today's departure.
  std::vector<store::DayAllocation> allocs =
      store::DayAllocations(ctx, tx, scope, map.id, day.AddDays(-1), day, std::nullopt);
  std::vector<store::Release> releases = store::ReleasesCovering(ctx, tx, scope, day);
  std::vector<store::Closure> closures = store::ListClosures(ctx, tx, scope, day, day);
  std::vector<store::VesselPresence> in_port =
      store::VesselsInState(ctx, tx, scope, "in_port");

  std::vector<std::string> port_vessels;
  for (const store::VesselPresence& vp : in_port) port_vessels.push_back(vp.vessel_id);
  // This read takes no map, so a vessel in port whose stay is on another map counts as covered and
  // is not reported here.
  std::set<std::string> covered;
  for (const store::ContractAllocation& ca :
       store::VesselAllocationsCovering(ctx, tx, scope, port_vessels, day)) {
    covered.insert(ca.allocation.vessel_id);
  }
  // Points into in_port, which must not be changed while these pointers are in use.
  std::vector<const store::VesselPresence*> uncovered;
  std::vector<std::string> vessel_ids, customer_ids, presence_alloc_ids;
  for (const store::VesselPresence& vp : in_port) {
    if (covered.count(vp.vessel_id)) continue;
    uncovered.push_back(&vp);
    vessel_ids.push_back(vp.vessel_id);
    if (!vp.allocation_id.empty()) presence_alloc_ids.push_back(vp.allocation_id);
  }
  std::map<std::string, store::DayAllocation> presence_allocs;
  if (!presence_alloc_ids.empty()) {
    for (store::DayAllocation& da :
         store::DayAllocationsByIDs(ctx, tx, scope, Service::Uniq(presence_alloc_ids))) {
      // A resource on another map has no element here to attach anything to.
      if (da.allocation.map_id != map.id) continue;
      std::string id = da.allocation.id;
      presence_allocs.emplace(std::move(id), std::move(da));
    }
  }
  // Includes the allocations named by presences, because the anomaly elements built for uncovered
  // vessels consult arrived as well.
  std::vector<std::string> arrived_ids = presence_alloc_ids;
  for (const store::DayAllocation& da : allocs) {
    arrived_ids.push_back(da.allocation.id);
    vessel_ids.push_back(da.allocation.vessel_id);
    customer_ids.push_back(da.customer_id);
  }
  b.arrived = store::ArrivedPresenceAllocations(ctx, tx, scope, Service::Uniq(arrived_ids));
  b.data = LoadDayData(ctx, tx, scope, std::move(vessel_ids), std::move(customer_ids), names);

  std::vector<Resource> resources;
  resources.reserve(res.berths.size() + res.areas.size() + res.lands.size());
  for (const store::Berth& x : res.berths) resources.push_back(BerthResource(x));
  for (const store::DynamicArea& x : res.areas) {
    try {
      resources.push_back(AreaResource(x));
    } catch (const Error&) {
      // an area that cannot be laid out is not shown, nor are its allocations
    }
  }
  for (const store::LandResource& x : res.lands) resources.push_back(LandResourceOf(x));
  auto groups = store::GroupsOfResources(ctx, tx, scope, map.id);
  std::unordered_map<std::string_view, const Resource*> by_id;
  by_id.reserve(resources.size());
  // by_id keeps views of the ids and pointers to the elements, so this runs after resources is
  // complete; growing the vector later would invalidate them.
  for (Resource& r : resources) {
    if (auto it = groups.find(r.id); it != groups.end()) r.group_ids = it->second;
    by_id[r.id] = &r;
  }

  std::set<std::string> closed;
  // Read at most once, and only if some closure is set on a structure.
  std::optional<std::map<std::string, std::string>> parents;
  for (const store::Closure& c : closures) {
    if (c.scope_type == "structure" && !parents) {
      parents = store::StructureParents(ctx, tx, scope);
    }
    // Gives the conditional below something to refer to when no parents were loaded, without
    // copying the map.
    static const std::map<std::string, std::string> kNoParents;
    for (const Resource& r : resources) {
      if (ClosureApplies(c, r, map.id, parents ? *parents : kNoParents)) closed.insert(r.id);
    }
  }

  // Lookups by id only: hashed, so a map of thousands of berths costs no tree walks over ids
  // that share their leading characters. The first release of a resource in the read's order
  // is the one a free element shows.
  std::unordered_map<std::string_view, const store::Release*> release_of, release_on;
  for (const store::Release& r : releases) {
    // emplace keeps the first entry for a key, so later releases of the same allocation or
    // resource do not replace it.
    release_of.emplace(r.allocation_id, &r);
    release_on.emplace(r.resource_id, &r);
  }
  // Allocations that another one in this read continues. If one ends on night 9 and its successor
  // starts on night 10, day 10 shows neither a departure for the first nor an arrival for the
  // second.
  std::set<std::string> moved_from;
  std::unordered_map<std::string_view, std::vector<const store::DayAllocation*>> on_resource;
  on_resource.reserve(allocs.size());
  for (const store::DayAllocation& da : allocs) {
    if (!da.allocation.moved_from_id.empty()) moved_from.insert(da.allocation.moved_from_id);
    on_resource[da.allocation.resource_id].push_back(&da);
  }
  // Must be set before the first call to Anomaly, which falls back on it.
  b.default_arrival_mins = ParseMinutes(b.settings.row.default_arrival_time);
  int now_mins = MinutesSince(now, day, loc);

  DayView view;
  view.map_id = map.id;
  view.date = day;
  view.map_version = map.version;
  view.generated_at = now;
  std::vector<engine::AnomalyElement> anomaly_elems;
  view.elements.reserve(resources.size());
  for (const Resource& r : resources) {
    DayElement e;
    e.resource_type = r.type;
    e.resource_id = r.id;
    e.code = r.code;
    // The status goes from weak to strong: an allocation's kind replaces free, a release replaces
    // the kind, and closed is applied only if the element is still free at the end.
    e.status = "free";
    if (r.type == "berth") {
      DayUtilities u;
      // A rating of zero is left unset rather than shown as 0.
      if (r.power_a > 0) u.power_a = r.power_a;
      u.power_phase = r.power_phase;
      u.water = r.water;
      e.utilities = u;
    }
    bool on_area = r.type == "dynamic_area";
    auto list = on_resource.find(r.id);
    if (list != on_resource.end()) {
      for (const store::DayAllocation* dap : list->second) {
        const store::DayAllocation& da = *dap;
        const store::Allocation& a = da.allocation;
        // Both ends count, so the last night is still an occupied day.
        bool covers = !(day < a.first_night) && !(a.last_night < day);
        const store::Release* rel = nullptr;
        if (auto it = release_of.find(a.id); it != release_of.end()) rel = it->second;
        if (!covers) {
          // A departure needs a vessel that left after last night and was not moved on. The
          // allocation adds nothing else to the element, which may already be free or taken by the
          // next guest.
          if (a.last_night == day.AddDays(-1) && !a.vessel_id.empty() &&
              !moved_from.count(a.id)) {
            e.departure_today = true;
          }
          continue;
        }
        // An area can hold several vessels, so each becomes its own placement and the area's
        // element keeps no allocation of its own.
        if (on_area) {
          // Allocations without a vessel on an area are not shown as placements.
          if (a.vessel_id.empty()) continue;
          FitStep fit = b.Fit(da, r);
          AreaPlacement ap;
          ap.area_id = r.id;
          ap.allocation_id = a.id;
          ap.allocation_version = a.version;
          ap.placement = PlacementOfRow(a).value_or(geo::Placement{});
          ap.linear = r.area && r.area->kind == "linear";
          ap.kind = a.kind;
          ap.status = rel != nullptr ? "released" : a.kind;
          ap.contract = ContractBriefOf(da);
          ap.customer = b.data.Customer(da.customer_id);
          ap.presence = b.data.PresenceOf(a.vessel_id, day, loc);
          ap.fit = fit.fit;
          if (const store::Vessel* v = b.data.Vessel(a.vessel_id)) {
            ap.vessel = VesselBriefOf(*v);
            try {
              // fit.vessel is set here because Fit looks up the same vessel in the same table.
              ap.cells = engine::CellsOf(*r.area, fit.vessel->layout.loa,
                                         fit.vessel->layout.beam, ap.placement);
            } catch (const Error&) {
              // A position that cannot be turned into cells still shows the vessel, just without
              // cells.
              ap.cells.clear();
            }
          }
          view.area_placements.push_back(std::move(ap));
          // Keyed by allocation id, so that a finding reaches this vessel and not the whole area.
          anomaly_elems.push_back(b.Anomaly(a.id, da, true, fit));
          continue;
        }
        e.allocation_id = a.id;
        e.allocation_version = a.version;
        e.kind = a.kind;
        e.status = a.kind;
        if (a.kind == "hold" && !IsZero(a.expires_at)) e.hold_expires_at = a.expires_at;
        e.contract = ContractBriefOf(da);
        e.customer = b.data.Customer(da.customer_id);
        // A vessel that was moved here is already in the marina and does not count as an arrival.
        e.arrival_today = a.first_night == day && !a.vessel_id.empty() && a.moved_from_id.empty();
        // Fit, presence, deadlines and anomalies need a vessel, so a block shows just its kind and
        // contract data.
        if (const store::Vessel* v = b.data.Vessel(a.vessel_id)) {
          FitStep fit = b.Fit(da, r);
          e.vessel = VesselBriefOf(*v);
          e.presence = b.data.PresenceOf(a.vessel_id, day, loc);
          e.fit = fit.fit;
          e.deadlines = b.Deadlines(da);
          anomaly_elems.push_back(b.Anomaly(r.id, da, true, fit));
        }
        if (rel != nullptr) {
          // The allocation's details stay on the element; only the status changes and the release
          // is added.
          e.status = "released";
          e.release = DayReleaseOf(*rel);
        }
      }
    }
    // Covers a release on this resource whose allocation was not met in the loop above.
    if (e.status == "free") {
      if (auto it = release_on.find(r.id); it != release_on.end()) {
        e.status = "released";
        e.release = DayReleaseOf(*it->second);
      }
    }
    // A closure does not hide an occupied or released resource.
    if (e.status == "free" && closed.count(r.id)) e.status = "closed";
    view.elements.push_back(std::move(e));
  }

  // A vessel in port without a stay today is tied to its old place if its presence names an
  // allocation on a shown resource of this map. Otherwise it is listed as unplaced.
  for (const store::VesselPresence* vp : uncovered) {
    const store::Vessel* v = b.data.Vessel(vp->vessel_id);
    if (v == nullptr) continue;
    auto pa = presence_allocs.find(vp->allocation_id);
    if (pa != presence_allocs.end()) {
      auto r = by_id.find(pa->second.allocation.resource_id);
      if (r != by_id.end()) {
        const std::string& key =
            r->second->type == "dynamic_area" ? pa->second.allocation.id : r->second->id;
        // An empty FitStep is enough, because Anomaly ignores the fit when has_allocation is
        // false.
        anomaly_elems.push_back(b.Anomaly(key, pa->second, false, FitStep{}));
        continue;
      }
    }
    view.unplaced.push_back(UnplacedVessel{VesselBriefOf(*v), vp->last_presence_id,
                                           "arrived_without_booking"});
  }

  // Without a sensor reader the default facts are passed on, so the anomaly rules run either way.
  SensorFacts facts;
  if (sensors != nullptr) facts = sensors->Facts(ctx, tx, scope, map.id, day, now);
  std::vector<engine::Anomaly> found =
      engine::Anomalies(day, now_mins, static_cast<int>(b.settings.row.arrival_grace_minutes),
                        anomaly_elems, facts.by_resource,
                        static_cast<int>(facts.unexpected_after_minutes));
  // A code is listed once per element, but anomaly_count rises for each finding: two findings with
  // the same code give one entry and a count of 2.
  auto attach = [&](std::vector<std::string>& codes, const std::string& code) {
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    ++view.anomaly_count;
  };
  // These pointers lead into the view's vectors, so both tables are built after the last
  // push_back.
  std::unordered_map<std::string_view, AreaPlacement*> placement_of;
  for (AreaPlacement& ap : view.area_placements) placement_of[ap.allocation_id] = &ap;
  std::unordered_map<std::string_view, DayElement*> element_of;
  element_of.reserve(view.elements.size());
  for (DayElement& e : view.elements) element_of[e.resource_id] = &e;
  // A finding whose key matches neither a placement nor an element is dropped and not counted.
  for (const engine::Anomaly& an : found) {
    if (auto it = placement_of.find(an.resource_id); it != placement_of.end()) {
      attach(it->second->anomalies, an.code);
    } else if (auto el = element_of.find(an.resource_id); el != element_of.end()) {
      attach(el->second->anomalies, an.code);
    }
  }
  return view;
}

DayView Service::GetDay(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                        std::string_view map_id, std::optional<calendar::Date> date) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  // Seeing the map does not include seeing customer names; without this permission the view
  // carries customer ids alone.
  bool names = p.Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  DayView view;
  d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Map map = store::GetMap(c, tx, scope, map_id);
    // Held here for the whole call because BuildDay takes the zone by reference.
    std::shared_ptr<const calendar::Location> loc = MarinaLocation(c, tx, scope);
    Time now = NowUTC();
    // Without a date, today is taken in the marina's zone: 23:30 UTC is already the next day in a
    // zone two hours ahead.
    Date day = date ? *date : calendar::In(now, loc.get());
    view = BuildDay(c, tx, scope, map, day, now, *loc, names, sensor_reader_);
  });
  return view;
}

}  // namespace vorlo::occupancy
