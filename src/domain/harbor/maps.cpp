/*
 * Lists, deletes and reorders a marina's maps, writing an audit entry and a change event for each
 * delete and reorder. Every operation first authorizes the principal, and the scope this returns
 * limits the store calls that follow. Listing runs in a read transaction, while the two changes do
 * their checks, row writes, audit entry and event in one transaction, so a throw at any step
 * undoes them together.
 */
#include "domain/harbor/maps.h"

#include <algorithm>

#include "base/json.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/harbor/errors.h"
#include "store/db/errors.h"

namespace vorlo::harbor {
namespace {

// A JSON column that holds a value: neither empty nor the text null.
bool Holds(const store::JSON& j) { return !j.empty() && j.Compact().bytes() != "null"; }

}  // namespace

Summary SummaryOf(const store::Map& m, const store::MapCounts& c) {
  Summary s;
  s.id = m.id;
  s.kind = m.kind;
  s.name = m.name;
  s.icon = m.icon;
  s.width_cm = m.width_cm;
  s.height_cm = m.height_cm;
  s.sort_order = m.sort_order;
  s.version = m.version;
  s.counts = Counts{c.structures,     c.berths,    c.dynamic_areas,
                    c.land_resources, c.pedestals, c.decorations};
  s.georeferenced = Holds(m.georef);
  s.has_background = Holds(m.background) && !m.background_file_id.empty();
  s.updated_at = m.updated_at;
  return s;
}

std::vector<Summary> MapService::ListMaps(const Context& ctx, const auth::Principal& p,
                                          std::string_view marina_id) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<store::Map> maps = store::ListMaps(c, tx, scope);
    // The empty map id asks for the counts of all the marina's maps at once, which saves a query
    // per map; DeleteMap passes an id instead.
    auto counts = store::CountMapElements(c, tx, scope, "");
    std::vector<Summary> out;
    out.reserve(maps.size());
    for (const store::Map& m : maps) {
      auto it = counts.find(m.id);
      // A map without element rows may have no entry in the counts, so it gets zeros.
      out.push_back(SummaryOf(m, it == counts.end() ? store::MapCounts{} : it->second));
    }
    return out;
  });
}

void MapService::DeleteMap(const Context& ctx, const auth::Principal& p,
                           std::string_view marina_id, std::string_view map_id,
                           int64_t expected_version) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The lock comes before the checks, so the version and counts they read still hold when the
    // row is deleted.
    store::Map m = store::LockMap(c, tx, scope, map_id);
    if (m.version != expected_version) throw Error(kErrVersionMismatch);
    auto counts = store::CountMapElements(c, tx, scope, m.id);
    if (auto it = counts.find(m.id); it != counts.end()) {
      const store::MapCounts& n = it->second;
      // Only bookable elements block the delete: 4 structures and 2 pedestals give a sum of 0 and
      // pass, 1 berth gives 1 and throws.
      if (n.berths + n.dynamic_areas + n.land_resources > 0) throw Error(kErrMapNotEmpty);
    }
    try {
      // The store checks the version again and reports a mismatch with its own sentinel. It is
      // translated here so that callers see the same error as from the check above; other errors
      // pass unchanged.
      store::DeleteMap(c, tx, scope, expected_version, m.id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      throw;
    }
    json::Writer diff;
    diff.BeginObject().Key("version").Int(expected_version).EndObject();
    Audit(c, tx, p, scope, "map.delete", m.id, diff.Take());
    event::MapChangedData data;
    data.map_id = m.id;
    data.change = "deleted";
    d_.outbox->Write(c, tx, scope, "config.map_changed", data);
  });
}

void MapService::ReorderMaps(const Context& ctx, const auth::Principal& p,
                             std::string_view marina_id,
                             const std::vector<std::string>& map_ids) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<std::string> stored;
    for (const store::Map& m : store::ListMaps(c, tx, scope)) stored.push_back(m.id);
    // Sorting copies compares the ids regardless of order and keeps duplicates: stored {a, c}
    // accepts {c, a} but refuses {c} and {c, c}. `map_ids` itself stays unsorted, because its
    // order is what gets stored.
    std::vector<std::string> given = map_ids;
    std::sort(stored.begin(), stored.end());
    std::sort(given.begin(), given.end());
    if (stored != given) throw auth::MakeValidationError("map_ids", "must_list_every_map");
    store::SetMapSortOrders(c, tx, scope, map_ids, store::UTC(d_.clock->Now()));
    json::Writer diff;
    diff.BeginObject().Key("count").Int(static_cast<int64_t>(map_ids.size())).EndObject();
    Audit(c, tx, p, scope, "map.reorder", "", diff.Take());
    // A reorder concerns the whole list, so the event carries no map id and the audit entry an
    // empty one.
    event::MapChangedData data;
    data.change = "reordered";
    d_.outbox->Write(c, tx, scope, "config.map_changed", data);
  });
}

// Writes through the caller's runner, so the entry belongs to the transaction of the change it
// records.
void MapService::Audit(const Context& ctx, store::Runner& r, const auth::Principal& p,
                       const store::MarinaScope& scope, std::string_view action,
                       std::string_view id, std::string diff) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = p.Actor();
  e.action = action;
  e.entity_type = "map";
  e.entity_id = id;
  e.diff = std::move(diff);
  d_.audit->Write(ctx, r, e);
}

}  // namespace vorlo::harbor
