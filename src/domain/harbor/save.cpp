// Reading, creating, saving and validating a map document.
#include <set>

#include "base/json.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/harbor/errors.h"
#include "domain/harbor/maps.h"
#include "domain/harbor/prepare.h"
#include "domain/harbor/save_core.h"
#include "store/db/errors.h"
#include "store/files.h"
#include "store/map_elements.h"

namespace vorlo::harbor {
namespace core {

// Gathers what Prepare needs besides the request: the element rows stored for the map, the ids of
// the berth groups in the scope, and a way to look up background files.
DocContext LoadDocContext(const Context& ctx, store::Runner& runner,
                          const store::MarinaScope& scope, std::string_view map_id) {
  DocContext dc;
  if (!map_id.empty()) dc.rows = store::LoadMapElements(ctx, runner, scope, map_id);
  for (const auto& g : store::ListBerthGroups(ctx, runner, scope)) dc.groups.insert(g.id);
  // The file is read only when the lookup is called, through the same runner, so a call made
  // during Prepare stays inside the caller's transaction.
  dc.background = [&ctx, &runner, &scope](std::string_view id) -> std::optional<BackgroundFile> {
    try {
      store::StoredFile f = store::GetStoredFile(ctx, runner, scope, id);
      // A stored file with another purpose gets the same empty answer as one whose read throws an
      // Error.
      if (f.purpose != "map_background") return std::nullopt;
      return BackgroundFile{f.content_type, f.width_px, f.height_px};
    } catch (const Error&) {
      return std::nullopt;
    }
  };
  return dc;
}

PreparedIn PrepareIn(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                     std::string_view map_id, const SaveRequest& req) {
  DocContext dc = LoadDocContext(ctx, runner, scope, map_id);
  Settings settings = LoadSettings(ctx, runner, scope);
  Prepared p = Prepare(req, ExistingOf(dc.rows), dc.groups, dc.background);
  // dc is moved only after Prepare has used its rows, groups and lookup. The rows travel along
  // because ApplyDocument needs them as the old side of its comparison.
  return PreparedIn{std::move(dc), std::move(p), settings};
}

// Works from the prepared input alone, without a runner, so the dry run in ValidateMap and the
// real save in ApplyDocument judge a layout by the same call.
geo::Report Validate(const PreparedIn& in) {
  return geo::ValidateMap(in.settings.loa_tolerance_cm, kMaxElements, in.prepared.layout);
}

}  // namespace core

using core::PrepareIn;
using core::PreparedIn;
using core::Validate;

namespace {

// A difference in a field not listed here is not passed on by ElementChanges, so a new field that
// affects an area's shape has to be added. The two JSON columns are compared in their Compact()
// form, not as the stored bytes.
bool AreaShapeChanged(const store::DynamicArea& a, const store::DynamicArea& b) {
  return a.kind != b.kind || a.structure_id != b.structure_id || a.side != b.side ||
         a.from_cm != b.from_cm || a.to_cm != b.to_cm || a.mooring_mode != b.mooring_mode ||
         a.cell_cm != b.cell_cm || a.margin_cm != b.margin_cm || a.max_loa_cm != b.max_loa_cm ||
         a.max_beam_cm != b.max_beam_cm || a.max_height_cm != b.max_height_cm ||
         a.grid_rotation_dd != b.grid_rotation_dd || a.outline.Compact() != b.outline.Compact() ||
         a.blocked_cells.Compact() != b.blocked_cells.Compact();
}

// The result points into `rows`, which must outlive it and must not grow or be reordered
// meanwhile. If an id occurs twice, the later row wins.
template <class R>
std::map<std::string, const R*> ByID(const std::vector<R>& rows) {
  std::map<std::string, const R*> out;
  for (const R& r : rows) out[r.id] = &r;
  return out;
}

// New rows of saved elements keep their creation time.
void KeepCreated(const store::MapElements& old_rows, store::MapElements& new_rows) {
  // One map serves all six lists, so an id is matched without regard to its kind. A new row whose
  // id is not found keeps the created_at it arrived with.
  std::map<std::string, Time> created;
  auto collect = [&](const auto& list) {
    for (const auto& r : list) created[r.id] = r.created_at;
  };
  auto apply = [&](auto& list) {
    for (auto& r : list) {
      if (auto it = created.find(r.id); it != created.end()) r.created_at = it->second;
    }
  };
  collect(old_rows.structures);
  collect(old_rows.pedestals);
  collect(old_rows.berths);
  collect(old_rows.areas);
  collect(old_rows.land_resources);
  collect(old_rows.decorations);
  apply(new_rows.structures);
  apply(new_rows.pedestals);
  apply(new_rows.berths);
  apply(new_rows.areas);
  apply(new_rows.land_resources);
  apply(new_rows.decorations);
}

// Leaves out zero counts: with a = 6 and b = 0 only a is written, and if all are zero the object
// is empty.
void WriteCounts(json::Writer& w, std::string_view key, const std::map<std::string, int64_t>& m) {
  w.Key(key).BeginObject();
  for (const auto& [k, v] : m) {
    if (v != 0) w.Key(k).Int(v);
  }
  w.EndObject();
}

}  // namespace

// Walks the old rows and looks each one up among the new, so an added element is not reported, nor
// is one whose compared fields are equal. The two flags of an entry are removed and
// geometry_changed, in that order, and exactly one is set. Structures, pedestals and decorations
// are not compared.
std::vector<ElementChange> ElementChanges(const store::MapElements& old_rows,
                                          const store::MapElements& new_rows) {
  std::vector<ElementChange> out;
  auto berths = ByID(new_rows.berths);
  for (const auto& o : old_rows.berths) {
    auto it = berths.find(o.id);
    if (it == berths.end()) {
      out.push_back({"berth", o.id, true, false});
      continue;
    }
    const store::Berth& n = *it->second;
    // Placement, size and vessel limits count as geometry. Moving an anchor by 1 cm is enough for
    // an entry, while a berth that differs only in other fields gives none.
    if (o.anchor_x_cm != n.anchor_x_cm || o.anchor_y_cm != n.anchor_y_cm ||
        o.rotation_dd != n.rotation_dd || o.width_cm != n.width_cm ||
        o.length_cm != n.length_cm || o.max_loa_cm != n.max_loa_cm ||
        o.max_beam_cm != n.max_beam_cm || o.swing_radius_cm != n.swing_radius_cm) {
      out.push_back({"berth", o.id, false, true});
    }
  }
  auto areas = ByID(new_rows.areas);
  for (const auto& o : old_rows.areas) {
    auto it = areas.find(o.id);
    if (it == areas.end()) {
      out.push_back({"dynamic_area", o.id, true, false});
    } else if (AreaShapeChanged(o, *it->second)) {
      out.push_back({"dynamic_area", o.id, false, true});
    }
  }
  auto lands = ByID(new_rows.land_resources);
  for (const auto& o : old_rows.land_resources) {
    auto it = lands.find(o.id);
    if (it == lands.end()) {
      out.push_back({"land_resource", o.id, true, false});
      continue;
    }
    const store::LandResource& n = *it->second;
    // Land resources are compared by position, rotation and size alone.
    if (o.x_cm != n.x_cm || o.y_cm != n.y_cm || o.rotation_dd != n.rotation_dd ||
        o.width_cm != n.width_cm || o.length_cm != n.length_cm) {
      out.push_back({"land_resource", o.id, false, true});
    }
  }
  return out;
}

// The map row and the document built from it are read in the same read transaction.
Document MapService::GetMap(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, std::string_view map_id) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Map m = store::GetMap(c, tx, scope, map_id);
    return LoadDocument(c, tx, scope, m);
  });
}

// Checks the input before opening a transaction, then inserts a map at version 1 with empty
// polygon lists and no elements. The audit entry and the event are written in the same transaction
// as the row, so a failure in either leaves no map behind.
Document MapService::CreateMap(const Context& ctx, const auth::Principal& p,
                               std::string_view marina_id, const MapCreate& in) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  Meta meta;
  meta.kind = in.kind;
  meta.name = in.name;
  meta.icon = in.icon.empty() ? "map" : in.icon;
  meta.width_cm = in.width_cm;
  meta.height_cm = in.height_cm;
  // A grid of 0 asks for the marina's default; the meta check sees a passing grid then.
  meta.grid_cm = in.grid_cm <= 0 ? 1 : in.grid_cm;
  auth::ValidationError ve;
  CheckMeta(ve, meta);
  // CheckMeta cannot see a negative grid, because meta.grid_cm was replaced by 1 above: for -5 it
  // checks 1 and passes, and this line adds the error. A positive value such as 20000 reaches
  // CheckMeta unchanged.
  if (in.grid_cm < 0) ve.Add("grid_cm", "out_of_range");
  ve.ThrowIfAny();

  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Map m;
    m.id = store::NewID();
    m.kind = meta.kind;
    m.name = store::JSON(column::TextJSON(meta.name));
    m.icon = meta.icon;
    m.width_cm = meta.width_cm;
    m.height_cm = meta.height_cm;
    // Tests in.grid_cm and not meta.grid_cm, since for a request of 0 the latter holds the
    // placeholder 1. Only then are the settings read.
    m.grid_cm = in.grid_cm != 0 ? in.grid_cm : LoadSettings(c, tx, scope).default_grid_cm;
    m.water_polygons = store::JSON("[]");
    m.land_polygons = store::JSON("[]");
    m.sort_order = store::NextMapSortOrder(c, tx, scope);
    m.version = 1;
    m.created_at = store::UTC(d_.clock->Now());
    m.updated_at = m.created_at;
    store::InsertMap(c, tx, scope, m);
    json::Writer diff;
    diff.BeginObject()
        .Key("kind").String(m.kind)
        .Key("width_cm").Int(m.width_cm)
        .Key("height_cm").Int(m.height_cm)
        .EndObject();
    Audit(c, tx, p, scope, "map.create", m.id, diff.Take());
    event::MapChangedData data;
    data.map_id = m.id;
    data.version = 1;
    data.change = "created";
    d_.outbox->Write(c, tx, scope, "config.map_changed", data);
    return LoadDocument(c, tx, scope, m);
  });
}

SaveResult MapService::SaveMap(const Context& ctx, const auth::Principal& p,
                               std::string_view marina_id, std::string_view map_id,
                               int64_t expected_version, const SaveRequest& req) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Map m = store::LockMap(c, tx, scope, map_id);
    // If two clients both read version 1 and the first one saves, the map is at version 2 and the
    // second, still naming 1, is refused here before anything is prepared.
    if (m.version != expected_version) throw Error(kErrVersionMismatch);
    return ApplyDocument(c, tx, p, scope, m, expected_version, req, "map.save", "updated");
  });
}

// Runs in the caller's transaction and relies on its rollback: an error after SaveMapElements must
// also undo the element rows. `m` is overwritten with the new values on the way, so it no longer
// describes the old map afterwards. `action` and `change` only label the audit entry and the
// event.
SaveResult MapService::ApplyDocument(const Context& c, store::Tx& tx, const auth::Principal& p,
                                     const store::MarinaScope& scope, store::Map& m,
                                     int64_t expected_version, const SaveRequest& req,
                                     std::string_view action, std::string_view change) const {
  PreparedIn in = PrepareIn(c, tx, scope, m.id, req);
  geo::Report report = Validate(in);
  if (!report.OK()) throw MakeMapInvalidError(std::move(report));

  // One timestamp is shared by the element rows and the map row.
  Time now = store::UTC(d_.clock->Now());
  Rows rows = RowsOf(in.prepared, now);
  KeepCreated(in.dc.rows, rows.elements);
  std::vector<ElementChange> changes = ElementChanges(in.dc.rows, rows.elements);
  // The guard refuses by throwing and is asked before the first write. It is called even when the
  // list is empty, and a service without a guard skips the question.
  if (guard_ != nullptr) guard_->CheckChanges(c, tx, scope, m.id, changes);

  store::MapSaveCounts counts;
  try {
    counts = store::SaveMapElements(c, tx, scope, m.id, in.dc.rows, rows.elements);
  } catch (const Error& e) {
    // A removed element that another table still names: both identities stay visible.
    if (store::IsForeignKeyViolation(e)) {
      throw errors::Join(std::string(kErrElementInUse.text()) + ": " + e.what(),
                         {Error(kErrElementInUse), e});
    }
    throw;
  }
  // Runs after SaveMapElements, so the elements of this save are already stored when their group
  // memberships are written.
  store::ReplaceGroupMembers(c, tx, scope, m.id, rows.members);

  const Meta& meta = in.prepared.req.meta;
  m.kind = meta.kind;
  m.name = store::JSON(column::TextJSON(meta.name));
  m.icon = meta.icon;
  m.width_cm = meta.width_cm;
  m.height_cm = meta.height_cm;
  m.grid_cm = meta.grid_cm;
  if (meta.background) {
    m.background_file_id = meta.background->file_id;
    m.background = store::JSON(column::BackgroundJSON(*meta.background));
  } else {
    // The file id and the background JSON are cleared together, so neither is left behind without
    // the other.
    m.background_file_id.clear();
    m.background = store::JSON();
  }
  m.georef = meta.georef ? store::JSON(column::GeorefJSON(*meta.georef)) : store::JSON();
  // An outline without points is stored in the same way as a missing one.
  m.concession_outline = meta.concession_outline && !meta.concession_outline->empty()
                             ? store::JSON(column::PointsJSON(*meta.concession_outline))
                             : store::JSON();
  m.water_polygons = store::JSON(column::PolygonsJSON(meta.water_polygons));
  m.land_polygons = store::JSON(column::PolygonsJSON(meta.land_polygons));
  m.updated_at = now;
  try {
    // The expected version is checked again by the update itself. A store mismatch is turned into
    // the harbour error that SaveMap throws, so callers handle one error. The diff, the event and
    // the document read m.version after this call and must stay below it.
    store::UpdateMap(c, tx, scope, m, expected_version);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }

  json::Writer diff;
  diff.BeginObject();
  WriteCounts(diff, "added", counts.added);
  WriteCounts(diff, "updated", counts.updated);
  WriteCounts(diff, "removed", counts.removed);
  diff.Key("version").Int(m.version).EndObject();
  Audit(c, tx, p, scope, action, m.id, diff.Take());
  event::MapChangedData data;
  data.map_id = m.id;
  data.version = m.version;
  data.change = change;
  d_.outbox->Write(c, tx, scope, "config.map_changed", data);

  SaveResult out;
  // The answer is loaded from the store and not copied from the request, so it carries the
  // assigned ids and derived values.
  out.document = LoadDocument(c, tx, scope, m);
  out.id_map = in.prepared.id_map;
  // The report still holds its warnings here, because it is moved away above only on the path that
  // throws.
  out.warnings = std::move(report.warnings);
  return out;
}

// Shares PrepareIn and Validate with a save but writes nothing, takes no expected version and does
// not ask the guard, so a good report does not promise that a save will succeed. Layout errors
// come back in the report, while field errors are still thrown by PrepareIn.
geo::Report MapService::ValidateMap(const Context& ctx, const auth::Principal& p,
                                    std::string_view marina_id, std::string_view map_id,
                                    const SaveRequest& req) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Map m = store::GetMap(c, tx, scope, map_id);
    return Validate(PrepareIn(c, tx, scope, m.id, req));
  });
}

}  // namespace vorlo::harbor
