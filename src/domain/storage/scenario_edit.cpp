// Working on a draft scenario: saving placements and pins, the tray of boats brought in from
// other places, an optimiser run saved as an edit, the comparison with the real state or
// another scenario, and the allocations the tray accepts.
#include <algorithm>
#include <set>

#include "domain/auth/errors.h"
#include "domain/storage/scenario_state.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/occupancy_reads.h"

namespace vorlo::storage {
namespace {

// A rotation of 900 is a quarter turn, so only 0, 900, 1800 and 2700 pass. 450 fails the remainder
// test, and 3600 fails the range test although it is a multiple of 900.
bool WholeQuarterTurn(int64_t rotation) {
  return rotation >= 0 && rotation <= 2700 && rotation % 900 == 0;
}

// The three columns are set or cleared together, because ItemPlacement treats an item with one of
// them missing as unplaced. The pin is not touched here; SaveItems sets it separately.
void Place(store::ScenarioItem& item, const std::optional<geo::Placement>& at) {
  item.x_cm = at ? std::optional<int64_t>(at->x) : std::nullopt;
  item.y_cm = at ? std::optional<int64_t>(at->y) : std::nullopt;
  item.rotation_dd = at ? std::optional<int64_t>(at->rotation) : std::nullopt;
}

// Each placed layout entry on the area, keyed by allocation; an unplaced one has no end.
std::map<std::string, std::optional<MoveEnd>> LayoutEnds(const ScenarioState& st) {
  // ScenarioLayout leaves out items whose allocation the snapshot lacks, so those have no key here
  // at all, which is different from a key with an empty end.
  std::map<std::string, std::optional<MoveEnd>> out;
  for (const EvalItem& e : ScenarioLayout(st)) {
    std::optional<MoveEnd> end;
    if (e.at) end = MoveEnd{"dynamic_area", st.sc.area_id, e.at};
    out[e.it.allocation.id] = end;
  }
  return out;
}

// Two empty ends are equal, and an empty one differs from a set one. Placements go through
// SamePlacement, so a boat turned by half a turn on the same spot is no difference.
bool SameEnd(const std::optional<MoveEnd>& a, const std::optional<MoveEnd>& b) {
  if (!a || !b) return !a && !b;
  return a->resource_type == b->resource_type && a->resource_id == b->resource_id &&
         SamePlacement(a->at, b->at);
}

}  // namespace

// The whole edit runs as a callback of mutate. Entries are checked one by one and good ones are
// written into the state at once, while problems collect in v and are thrown after the loop. Items
// that the request does not name keep their placement and pin.
ScenarioDetail Service::SaveItems(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view scenario_id,
                                  int64_t expected_version,
                                  const std::vector<LayoutItem>& items) const {
  return mutate(ctx, p, marina_id, scenario_id, expected_version,
                [&](const Context&, store::Tx&, const store::MarinaScope&, ScenarioState& st) {
                  std::map<std::string, store::ScenarioItem*> held;
                  // The map holds pointers into st.items, so the callback may change fields of the
                  // items but must not add, remove or sort them while the map is in use.
                  for (store::ScenarioItem& it : st.items) held[it.allocation_id] = &it;
                  std::map<std::string, const SnapshotItem*> snap;
                  for (const SnapshotItem& it : st.snap.items) snap[it.allocation.id] = &it;
                  auth::ValidationError v;
                  std::set<std::string> seen;
                  for (const LayoutItem& li : items) {
                    auto h = held.find(li.allocation_id);
                    // An id the scenario does not hold and an id sent twice get the same code. The
                    // first entry of a repeated id has already been written by then, but the error
                    // thrown at the end still refuses the request.
                    if (h == held.end() || !seen.insert(li.allocation_id).second) {
                      v.Add("items.allocation_id", "invalid");
                      continue;
                    }
                    const std::string field = "items." + li.allocation_id;
                    // Taking a boat off the layout skips every check below, so a boat that has
                    // gone from the snapshot can still be unplaced, though not placed.
                    if (li.at) {
                      auto s = snap.find(li.allocation_id);
                      if (s == snap.end()) {
                        v.Add(field, "stale");
                        continue;
                      }
                      const SnapshotItem& it = *s->second;
                      // An odd angle such as 450 is refused before the geometry sees it, with the
                      // same code as a footprint that leaves the area.
                      if (!WholeQuarterTurn(li.at->rotation)) {
                        v.Add(field, "outside");
                        continue;
                      }
                      try {
                        // The footprint itself is thrown away; the call is made for the error it
                        // raises. A blocked cell keeps a code of its own, and other errors of this
                        // type are reported as outside.
                        geo::FootprintOf({it.fit.loa, it.fit.beam}, *li.at, st.area.la);
                      } catch (const Error& e) {
                        v.Add(field, errors::Is(e, geo::kErrPlacementOnBlockedCell)
                                         ? "blocked_cell"
                                         : "outside");
                        continue;
                      }
                      // The fit is tested for the last night of the stay. A failed fit passes only
                      // when the boat carries an override and the result says that it may be
                      // overridden. Boats are not compared with each other in this loop;
                      // ValidateOnCurrent does that.
                      geo::fit::Result fr = CheckFit(st.area, it, it.allocation.last_night);
                      if (!fr.ok && !(it.fit_override && fr.overridable)) {
                        v.Add(field, "fit");
                        continue;
                      }
                    }
                    Place(*h->second, li.at);
                    // A pin needs a placement to hold on to, so a request to pin an unplaced boat
                    // is stored as not pinned.
                    h->second->pinned = li.pinned && li.at.has_value();
                  }
                  // Thrown only now, so that one answer names every bad entry instead of just the
                  // first.
                  v.ThrowIfAny();
                });
}

// Brings in a boat that stands ashore somewhere else. After the checks, the items, the base
// versions and the snapshot have to change together, because the layout and the staleness test
// join them by allocation id.
ScenarioDetail Service::AddTrayItem(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, std::string_view scenario_id,
                                    int64_t expected_version,
                                    std::string_view allocation_id) const {
  return mutate(
      ctx, p, marina_id, scenario_id, expected_version,
      [&](const Context& c, store::Tx& tx, const store::MarinaScope& scope, ScenarioState& st) {
        const std::string id(allocation_id);
        for (const store::ScenarioItem& it : st.items) {
          if (it.allocation_id == id) throw auth::MakeValidationError("allocation_id", "duplicate");
        }
        std::vector<store::Allocation> found = store::AllocationsByIDs(c, tx, scope, {id});
        if (found.empty()) throw Error(auth::kErrNotFound);
        const store::Allocation& a = found.front();
        // Only an active stay of a real boat can be moved, so blocks, maintenance and allocations
        // without a vessel are refused. TrayCandidates filters by the same rules, and the two
        // should stay in step.
        if (a.status != "active" || a.vessel_id.empty() || a.kind == "block" ||
            a.kind == "maintenance") {
          throw auth::MakeValidationError("allocation_id", "invalid");
        }
        if (a.resource_type == "berth") throw auth::MakeValidationError("allocation_id", "not_ashore");
        // Both ends of the window count. With a window from 10 to 20, a stay whose last night is
        // 10 or whose first night is 20 is accepted; a last night of 9 or a first night of 21 is
        // not.
        if (a.last_night < st.sc.from_on || a.first_night > st.sc.to_on) {
          throw auth::MakeValidationError("allocation_id", "outside_window");
        }
        // No coordinates are filled in, so the boat enters the scenario unplaced and waits for
        // SaveItems or Optimize to give it a spot.
        store::ScenarioItem item;
        item.scenario_id = st.sc.id;
        item.marina_id = st.sc.marina_id;
        item.allocation_id = a.id;
        item.vessel_id = a.vessel_id;
        item.origin = "tray";
        st.items.push_back(std::move(item));
        // The new item was appended at the end, so the list is put back in allocation id order.
        std::sort(st.items.begin(), st.items.end(), [](const auto& x, const auto& y) {
          return x.allocation_id < y.allocation_id;
        });
        // This version is what StaleIDs later compares with the current one. Without an entry the
        // lookup falls back to 0, and a boat with any other version would count as stale. The
        // encoded copy on the row must follow the map.
        st.base[a.id] = a.version;
        st.sc.base = EncodeBase(st.base);
        // The snapshot is read again with the new id in the list. ScenarioLayout skips an item
        // that the snapshot does not hold, so the boat could otherwise drop out of the layout.
        std::vector<std::string> ids;
        for (const store::ScenarioItem& it : st.items) ids.push_back(it.allocation_id);
        st.snap = ReadSnapshot(c, tx, scope, st.area, st.sc.from_on, st.sc.to_on, ids);
      });
}

ScenarioDetail Service::RemoveTrayItem(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, std::string_view scenario_id,
                                       int64_t expected_version,
                                       std::string_view allocation_id) const {
  return mutate(ctx, p, marina_id, scenario_id, expected_version,
                [&](const Context&, store::Tx&, const store::MarinaScope&, ScenarioState& st) {
                  auto it = std::find_if(st.items.begin(), st.items.end(), [&](const auto& x) {
                    return x.allocation_id == allocation_id;
                  });
                  if (it == st.items.end()) throw Error(auth::kErrNotFound);
                  // A boat of the area can be unplaced, never removed.
                  if (it->origin != "tray") {
                    throw auth::MakeValidationError("allocation_id", "not_tray");
                  }
                  // The base entry goes first because its key is read through the iterator, which
                  // is no longer valid after the item is erased. The snapshot is not read again:
                  // the layout is built from st.items, so the boat leaves it anyway.
                  st.base.erase(it->allocation_id);
                  st.items.erase(it);
                  st.sc.base = EncodeBase(st.base);
                });
}

// The search runs on a state read before mutate is called, and only its result is written inside
// mutate. Passing row.version there ties the write to the state that the search started from.
ScenarioDetail Service::Optimize(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, std::string_view scenario_id,
                                 int64_t expected_version, std::optional<uint64_t> seed,
                                 int max_iter) const {
  // Only the search gets the context with the time budget. Reads and the save use the caller's
  // context, so a search that uses up its time does not take the save down with it.
  auto [bctx, cancel] = ctx.WithTimeout(d_.optimize_budget);
  // Calls the cancel function on every way out of the method, exceptions included.
  struct Release {
    CancelFunc& f;
    ~Release() { f(); }
  } release{cancel};
  store::MarinaScope scope = manage(ctx, p, marina_id);
  store::StorageScenario row = ScenarioRow(ctx, *d_.db, scope, scenario_id, false);
  // Comes before the search, so a request that is refused here costs no optimiser time.
  RequireDraft(row, expected_version);
  ScenarioState st = LoadScenario(ctx, *d_.db, scope, row);
  // A seed from the caller wins over the stored one. The seed used is saved on the scenario below,
  // so a later call without a seed starts from it again.
  const uint64_t used = seed ? *seed : static_cast<uint64_t>(row.seed);
  // Extras are not in the layout, so the run keeps them where they stand.
  optimizer::Result r = RunArrange(bctx, st.area, st.snap, ScenarioLayout(st), used, max_iter);
  std::map<std::string, std::optional<geo::Placement>> proposed;
  for (const optimizer::ItemResult& ir : r.items) proposed[ir.id] = ir.at;

  ScenarioDetail d = mutate(ctx, p, marina_id, scenario_id, row.version,
                            [&](const Context&, store::Tx&, const store::MarinaScope&,
                                ScenarioState& cur) {
                              cur.sc.seed = static_cast<int64_t>(used);
                              // Items the optimiser did not return keep their placement. One
                              // returned without a placement becomes unplaced, and pins stay as
                              // they were.
                              for (store::ScenarioItem& it : cur.items) {
                                if (auto f = proposed.find(it.allocation_id); f != proposed.end()) {
                                  Place(it, f->second);
                                }
                              }
                            });
  // Indicators and access come from the detail that mutate returned, not from the optimiser, so
  // they describe the scenario as saved.
  ArrangeResult run;
  run.items = r.items;
  run.indicators = d.indicators;
  run.access = d.access;
  run.seed = used;
  run.iterations = r.iterations;
  run.stopped_by = r.stopped_by;
  d.run = std::move(run);
  return d;
}

Comparison Service::Compare(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view scenario_id, std::string_view with,
                            std::optional<Date> date) const {
  store::MarinaScope scope = read(ctx, p, marina_id);
  store::StorageScenario row = ScenarioRow(ctx, *d_.db, scope, scenario_id, false);
  ScenarioState st = LoadScenario(ctx, *d_.db, scope, row);
  Comparison out;
  out.scenario_id = row.id;
  out.with = with.empty() ? "real" : std::string(with);
  // Without a date, or with a zero one, the first day of the window is used. The date only goes
  // into the result; the evaluations below do not take it.
  out.date = date && !date->IsZero() ? *date : row.from_on;
  // Extras are not in the layout, so they are added as obstacles here; otherwise the indicators
  // would treat their cells as free.
  out.left = Evaluate(st.area, SnapWithExtras(st), ScenarioLayout(st)).ind;
  std::map<std::string, std::optional<MoveEnd>> left = LayoutEnds(st);
  std::map<std::string, std::optional<MoveEnd>> right;
  std::set<std::string> compared;
  // Against the real state only the scenario's own entries are compared, so extras give no
  // difference. Against another scenario the ids of both sides are joined further down.
  for (const auto& [id, end] : left) compared.insert(id);
  if (out.with == "real") {
    out.right = Evaluate(st.area, st.snap, RealLayout(st.snap)).ind;
    for (const SnapshotItem& it : st.snap.items) {
      // This end names the place the boat really occupies, which can be a berth or another area. A
      // tray boat placed in the scenario therefore differs by resource, whatever its coordinates
      // are.
      right[it.allocation.id] =
          MoveEnd{it.allocation.resource_type, it.allocation.resource_id, it.Placement()};
    }
  } else {
    store::StorageScenario other_row = ScenarioRow(ctx, *d_.db, scope, out.with, false);
    if (other_row.area_id != row.area_id) throw auth::MakeValidationError("with", "other_area");
    ScenarioState other = LoadScenario(ctx, *d_.db, scope, other_row);
    out.right = Evaluate(other.area, SnapWithExtras(other), ScenarioLayout(other)).ind;
    right = LayoutEnds(other);
    for (const auto& [id, end] : right) compared.insert(id);
  }
  std::map<std::string, std::string> vessel_of;
  // Vessels are looked up in this scenario's snapshot only. A boat known just to the other
  // scenario can be missing here, and its difference then carries an empty vessel id.
  for (const SnapshotItem& it : st.snap.items) vessel_of[it.allocation.id] = it.allocation.vessel_id;
  for (const std::string& id : compared) {
    std::optional<MoveEnd> l, r;
    // An id missing on one side leaves that end empty, just like an unplaced boat. A boat unplaced
    // in one scenario and absent from the other is therefore no difference.
    if (auto f = left.find(id); f != left.end()) l = f->second;
    if (auto f = right.find(id); f != right.end()) r = f->second;
    if (SameEnd(l, r)) continue;
    auto v = vessel_of.find(id);
    out.diffs.push_back({id, v == vessel_of.end() ? "" : v->second, l, r});
  }
  return out;
}

std::vector<TrayCandidate> Service::TrayCandidates(const Context& ctx, const Principal& p,
                                                   std::string_view marina_id,
                                                   std::string_view scenario_id) const {
  store::MarinaScope scope = read(ctx, p, marina_id);
  store::StorageScenario row = ScenarioRow(ctx, *d_.db, scope, scenario_id, false);
  if (row.status != "draft") throw Error(kErrScenarioNotDraft);
  std::set<std::string> held;
  for (const store::ScenarioItem& it : store::ScenarioItems(ctx, *d_.db, scope, row.id)) {
    held.insert(it.allocation_id);
  }
  std::vector<store::Allocation> found;
  // Berths are not asked for, which matches the refusal of berth allocations in AddTrayItem.
  for (const char* type : {"dynamic_area", "land_resource"}) {
    store::AllocationFilter f;
    f.resource_type = type;
    f.status = "active";
    f.from = row.from_on;
    f.to = row.to_on;
    for (store::Allocation& a : store::ListAllocations(ctx, *d_.db, scope, f)) {
      if (held.count(a.id) || a.vessel_id.empty() || a.kind == "block" ||
          a.kind == "maintenance") {
        continue;
      }
      // Boats already on the scenario's own area are not tray material; only those on other areas
      // or on land resources are offered.
      if (a.resource_type == "dynamic_area" && a.resource_id == row.area_id) continue;
      found.push_back(std::move(a));
    }
  }
  // The ids are collected first so that resources and vessels take one read each, not one per
  // candidate.
  std::vector<std::string> resources, vessels;
  for (const store::Allocation& a : found) {
    resources.push_back(a.resource_id);
    vessels.push_back(a.vessel_id);
  }
  std::map<std::string, store::ResourceRef> refs = store::ResourceRefs(ctx, *d_.db, scope, resources);
  std::map<std::string, store::Vessel> by_vessel;
  for (store::Vessel& v : store::VesselsByIDs(ctx, *d_.db, scope, vessels)) {
    // The key is copied out before the vessel is moved into the map, so it is never read from a
    // moved object.
    std::string id = v.id;
    by_vessel.emplace(std::move(id), std::move(v));
  }
  std::vector<TrayCandidate> out;
  for (store::Allocation& a : found) {
    TrayCandidate c;
    if (auto r = refs.find(a.resource_id); r != refs.end()) c.resource_code = r->second.code;
    if (auto v = by_vessel.find(a.vessel_id); v != by_vessel.end()) c.vessel = v->second;
    // Moved last, because the two lookups above still read the allocation's ids. A candidate whose
    // resource or vessel was not found stays in the list without those details.
    c.allocation = std::move(a);
    out.push_back(std::move(c));
  }
  // The allocation id breaks ties, so the order does not depend on how the two reads returned
  // their rows.
  std::sort(out.begin(), out.end(), [](const TrayCandidate& x, const TrayCandidate& y) {
    if (x.resource_code != y.resource_code) return x.resource_code < y.resource_code;
    if (x.allocation.first_night != y.allocation.first_night) {
      return x.allocation.first_night < y.allocation.first_night;
    }
    return x.allocation.id < y.allocation.id;
  });
  return out;
}

}  // namespace vorlo::storage
