// Layout generation on a map: one of the six generators run against the map's (or the
// editor's) document, its output turned into new map elements. Nothing is written.
#include "domain/auth/errors.h"
#include "domain/harbor/errors.h"
#include "domain/harbor/maps.h"
#include "domain/harbor/save_core.h"
#include "geo/generators.h"

namespace vorlo::harbor {
namespace {

// A generator failure with field errors becomes the request's validation error, each field
// under "generator."; other failures pass unchanged.
[[noreturn]] void BadParams(const Error& e) {
  // The cast decides the whole path: without a geo::ValidationError there are no fields to rename,
  // so the error goes on to the caller as it came.
  const auto* ge = errors::As<geo::ValidationError>(e);
  if (ge == nullptr) throw e;
  auth::ValidationError ve;
  // The prefix turns a generator's own field name into its path in the request, so a failure on
  // "cols" is reported on "generator.cols". The code is passed on unchanged.
  for (const geo::FieldError& f : ge->Fields()) ve.Add("generator." + f.field, f.code);
  ve.ThrowIfAny();
  // Reached when the generator's error holds no fields, because ThrowIfAny then has nothing to
  // throw. It also keeps the [[noreturn]] promise that the catch blocks in RunGenerator rely on.
  throw e;
}

// Scans for the first structure whose ref equals the given one. A missing or empty ref fails as
// "required", an unmatched one as "unknown_element", both on the full field path the caller
// passes. The result refers into the caller's vector, so it must not outlive it.
const geo::Structure& FindStructure(const std::vector<geo::Structure>& structures,
                                    const std::optional<std::string>& ref,
                                    const std::string& field) {
  if (!ref || ref->empty()) throw auth::MakeValidationError(field, "required");
  for (const geo::Structure& s : structures) {
    if (s.ref == *ref) return s;
  }
  throw auth::MakeValidationError(field, "unknown_element");
}

// A request without numbering leaves geo::Numbering at its defaults. When numbering is given, its
// absent parts become an empty prefix, start 0 and pad 0.
geo::Numbering NumberingOf(const GeneratorSpec& s) {
  geo::Numbering n;
  if (s.numbering) {
    n.scheme = s.numbering->scheme;
    n.prefix = s.numbering->prefix.value_or("");
    n.start = s.numbering->start.value_or(0);
    n.pad = s.numbering->pad.value_or(0);
  }
  return n;
}

// Absent optional parameters become the type's empty value: 0, false, an empty string or an empty
// vector. The generator therefore can't tell an absent length from an explicit 0, and its own
// checks have to judge both alike.
template <class T>
T Or(const std::optional<T>& v, T fallback = T{}) {
  return v ? *v : fallback;
}

// Picks the generator by an exact match on the type. Each branch copies the request's values into
// that generator's parameters and ends in a return or, through BadParams, a throw, so control
// never runs on into the next branch. The structures serve to resolve ids that the request names.
geo::Generated RunGenerator(const GeneratorSpec& s, const std::vector<geo::Structure>& structures,
                            const geo::PriceClassRule& rule) {
  if (s.type == "pier") {
    // The root is optional for a pier, so it is looked up only when given. The found structure is
    // dropped: the call is there to reject an unknown id, and the generator receives just the id
    // text.
    if (s.root_id && !s.root_id->empty()) FindStructure(structures, s.root_id, "generator.root_id");
    geo::PierParams p;
    p.key_prefix = s.key_prefix;
    p.origin = Or(s.origin);
    p.rotation_dd = static_cast<geo::Angle>(Or<int64_t>(s.rotation_dd));
    p.length_cm = Or<int64_t>(s.length_cm);
    p.width_cm = Or<int64_t>(s.width_cm);
    p.floating = Or<bool>(s.floating);
    p.code = Or<std::string>(s.code);
    p.root_id = Or<std::string>(s.root_id);
    p.sides = Or<std::vector<std::string>>(s.sides);
    p.berths_per_side = Or<int64_t>(s.berths_per_side);
    p.start_offset_cm = Or<int64_t>(s.start_offset_cm);
    p.berth_width_cm = Or<int64_t>(s.berth_width_cm);
    p.berth_length_cm = Or<int64_t>(s.berth_length_cm);
    p.berth_width_end_cm = Or<int64_t>(s.berth_width_end_cm);
    p.berth_length_end_cm = Or<int64_t>(s.berth_length_end_cm);
    p.finger_every = Or<int64_t>(s.finger_every);
    p.finger_width_cm = Or<int64_t>(s.finger_width_cm);
    p.finger_length_cm = Or<int64_t>(s.finger_length_cm);
    p.head_berths = Or<int64_t>(s.head_berths);
    p.mooring_type = Or<std::string>(s.mooring_type);
    p.numbering = NumberingOf(s);
    p.depth_cm = Or<int64_t>(s.depth_cm);
    p.price_rule = rule;
    try {
      return geo::GeneratePier(std::move(p));
    } catch (const Error& e) {
      BadParams(e);
    }
  }
  if (s.type == "quay_berths") {
    geo::QuayBerthsParams p;
    // Unlike the pier's root, the quay is required, and the generator gets a copy of the whole
    // structure rather than its id. A bad id throws here, outside the try, already carrying its
    // "generator." path.
    p.quay = FindStructure(structures, s.quay_id, "generator.quay_id");
    p.key_prefix = s.key_prefix;
    p.from_cm = Or<int64_t>(s.from_cm);
    p.to_cm = Or<int64_t>(s.to_cm);
    p.side = Or<std::string>(s.side);
    p.berth_width_cm = Or<int64_t>(s.berth_width_cm);
    p.count = Or<int64_t>(s.count);
    p.berth_length_cm = Or<int64_t>(s.berth_length_cm);
    p.mooring_type = Or<std::string>(s.mooring_type);
    p.numbering = NumberingOf(s);
    p.price_rule = rule;
    try {
      return geo::GenerateQuayBerths(std::move(p));
    } catch (const Error& e) {
      BadParams(e);
    }
  }
  if (s.type == "linear_area") {
    geo::LinearAreaParams p;
    p.structure = FindStructure(structures, s.structure_id, "generator.structure_id");
    p.key_prefix = s.key_prefix;
    p.code = Or<std::string>(s.code);
    p.side = Or<std::string>(s.side);
    p.from_cm = Or<int64_t>(s.from_cm);
    p.to_cm = Or<int64_t>(s.to_cm);
    p.mode = Or<std::string>(s.mode);
    p.cell_cm = Or<int64_t>(s.cell_cm);
    // The default depends on the mode, so p.mode must be set before this line. Without a margin,
    // "alongside" gets 100 and any other mode, an absent one included, gets 50. An explicit 0 is
    // kept as 0, which Or could not distinguish from absence.
    p.margin_cm = s.margin_cm ? *s.margin_cm : (p.mode == "alongside" ? 100 : 50);
    p.max_loa_cm = Or<int64_t>(s.max_loa_cm);
    p.max_beam_cm = Or<int64_t>(s.max_beam_cm);
    try {
      return geo::GenerateLinearArea(std::move(p));
    } catch (const Error& e) {
      BadParams(e);
    }
  }
  if (s.type == "buoy_field") {
    geo::BuoyFieldParams p;
    p.key_prefix = s.key_prefix;
    p.outline = Or<std::vector<Point>>(s.outline);
    p.swing_radius_cm = Or<int64_t>(s.swing_radius_cm);
    p.layout = Or<std::string>(s.layout);
    p.spacing_cm = Or<int64_t>(s.spacing_cm);
    p.max_loa_cm = Or<int64_t>(s.max_loa_cm);
    p.numbering = NumberingOf(s);
    p.price_rule = rule;
    try {
      return geo::GenerateBuoyField(std::move(p));
    } catch (const Error& e) {
      BadParams(e);
    }
  }
  if (s.type == "land_grid") {
    geo::LandGridParams p;
    p.key_prefix = s.key_prefix;
    p.origin = Or(s.origin);
    p.rotation_dd = static_cast<geo::Angle>(Or<int64_t>(s.rotation_dd));
    p.rows = Or<int64_t>(s.rows);
    p.cols = Or<int64_t>(s.cols);
    p.item_width_cm = Or<int64_t>(s.item_width_cm);
    p.item_length_cm = Or<int64_t>(s.item_length_cm);
    p.aisle_cm = Or<int64_t>(s.aisle_cm);
    p.aisle_every = Or<int64_t>(s.aisle_every);
    p.kind = Or<std::string>(s.kind);
    p.numbering = NumberingOf(s);
    try {
      return geo::GenerateLandGrid(std::move(p));
    } catch (const Error& e) {
      BadParams(e);
    }
  }
  if (s.type == "surface_area") {
    geo::SurfaceAreaParams p;
    p.key_prefix = s.key_prefix;
    p.code = Or<std::string>(s.code);
    p.outline = Or<std::vector<Point>>(s.outline);
    p.cell_cm = Or<int64_t>(s.cell_cm);
    p.grid_rotation_dd = static_cast<geo::Angle>(Or<int64_t>(s.grid_rotation_dd));
    p.exits = Or<std::vector<Point>>(s.exits);
    if (s.lanes) {
      for (const LaneSpec& l : *s.lanes) p.lanes.push_back(geo::Lane{l.from, l.to, l.width_cm});
    }
    // As with the linear area, an explicit 0 stays 0 and only an absent margin takes the default,
    // here a fixed 60.
    p.margin_cm = s.margin_cm ? *s.margin_cm : 60;
    p.max_loa_cm = Or<int64_t>(s.max_loa_cm);
    p.max_height_cm = Or<int64_t>(s.max_height_cm);
    try {
      return geo::GenerateSurfaceArea(std::move(p));
    } catch (const Error& e) {
      BadParams(e);
    }
  }
  // An empty or unrecognised type matches no branch and ends up here as a validation error.
  throw auth::MakeValidationError("generator.type", "invalid");
}

std::vector<DepthSpan> DepthsOf(const std::vector<geo::DepthSpan>& v) {
  std::vector<DepthSpan> out;
  for (const geo::DepthSpan& d : v) out.push_back(DepthSpan{d.from, d.to, d.depth});
  return out;
}

// Turns generator output into request elements. Each element's ref becomes its key, and links such
// as parent_id and structure_id are carried over as the generator wrote them. The group goes to
// berths, areas and land resources, but not to structures; an empty group_id leaves the group
// lists empty.
Elements ElementsOf(const std::string& group_id, const geo::Generated& g) {
  std::vector<std::string> groups;
  if (!group_id.empty()) groups.push_back(group_id);
  Elements e;
  for (const geo::Structure& s : g.structures) {
    Structure x;
    x.key = s.ref;
    x.kind = s.kind;
    x.code = s.code;
    x.points = s.points;
    x.closed = s.closed;
    x.width_cm = s.width;
    // A structure without a rectangle leaves rect unset and is described by its points alone.
    if (s.rect) x.rect = RectShape{s.rect->anchor, s.rect->width, s.rect->length, s.rect->rotation};
    x.parent_id = s.parent;
    x.sides = s.sides;
    x.floating = s.floating;
    x.depth_profile = DepthsOf(s.depth);
    e.structures.push_back(std::move(x));
  }
  for (const geo::Berth& b : g.berths) {
    Berth x;
    x.key = b.ref;
    x.code = b.code;
    x.structure_id = b.structure;
    x.side = b.side;
    x.position = b.position;
    x.anchor = b.rect.anchor;
    x.rotation_dd = b.rect.rotation;
    x.width_cm = b.rect.width;
    x.length_cm = b.rect.length;
    x.max_loa_cm = b.max_loa;
    x.max_beam_cm = b.max_beam;
    x.depth_cm = b.depth;
    x.mooring_type = b.mooring;
    x.swing_radius_cm = b.swing_radius;
    x.price_class = b.price_class;
    x.active = true;
    x.group_ids = groups;
    e.berths.push_back(std::move(x));
  }
  for (const geo::DynamicArea& a : g.areas) {
    DynamicArea x;
    x.key = a.ref;
    x.kind = a.kind;
    x.code = a.code;
    x.structure_id = a.structure;
    x.side = a.side;
    x.outline = a.outline;
    x.mooring_mode = a.mode;
    x.cell_cm = a.cell;
    x.margin_cm = a.margin;
    x.max_loa_cm = a.max_loa;
    x.max_beam_cm = a.max_beam;
    x.max_height_cm = a.max_height;
    x.blocked_cells = a.blocked;
    x.exits = a.exits;
    x.grid_rotation_dd = a.grid_rotation;
    // The span along a structure is copied for linear areas alone. Other kinds keep the field
    // defaults instead of taking over whatever from and to the generator's struct holds.
    if (a.kind == "linear") {
      x.from_cm = a.from;
      x.to_cm = a.to;
    }
    x.active = true;
    x.group_ids = groups;
    e.dynamic_areas.push_back(std::move(x));
  }
  for (const geo::LandResource& l : g.land_resources) {
    LandResource x;
    x.key = l.ref;
    x.kind = l.kind;
    x.code = l.code;
    x.anchor = l.rect.anchor;
    x.rotation_dd = l.rect.rotation;
    x.width_cm = l.rect.width;
    x.length_cm = l.rect.length;
    x.active = true;
    x.group_ids = groups;
    e.land_resources.push_back(std::move(x));
  }
  return e;
}

// Copies rather than moves, because Generate still returns the generated elements after merging
// them into the combined document.
template <class T>
void Append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// Runs the generator against a prepared document inside a read transaction and returns the new
// elements with their counts. When the caller sent a document, the result also carries a
// validation report for that document with the new elements added.
GenerateResult MapService::Generate(const Context& ctx, const auth::Principal& p,
                                    std::string_view marina_id, std::string_view map_id,
                                    const GenerateInput& in) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Map m = store::GetMap(c, tx, scope, map_id);
    // A document sent by the editor takes precedence over the stored one, so the generator can
    // attach to structures that have not been saved yet. The map itself is loaded in both cases,
    // which ties the request to a map in this marina's scope.
    SaveRequest base = in.document ? *in.document : LoadDocument(c, tx, scope, m).Request();
    // Preparation supplies both inputs of RunGenerator: the layout's structures, against which ids
    // are resolved, and the settings' price class rule. A base document that can't be prepared
    // fails here, before any generator runs.
    core::PreparedIn prepared = core::PrepareIn(c, tx, scope, m.id, base);
    const GeneratorSpec& spec = in.generator;
    // The group is looked up before generating because ElementsOf copies its id into the elements
    // unchecked.
    if (spec.group_id) {
      try {
        store::GetBerthGroup(c, tx, scope, *spec.group_id);
      } catch (const Error&) {
        throw auth::MakeValidationError("generator.group_id", "unknown_element");
      }
    }
    geo::Generated out = RunGenerator(spec, prepared.prepared.layout.structures,
                                      prepared.settings.price_class_rule);
    GenerateResult result;
    result.elements = ElementsOf(spec.group_id.value_or(""), out);
    result.counts.structures = static_cast<int64_t>(out.structures.size());
    result.counts.berths = static_cast<int64_t>(out.berths.size());
    result.counts.dynamic_areas = static_cast<int64_t>(out.areas.size());
    result.counts.land_resources = static_cast<int64_t>(out.land_resources.size());
    // The combined document is prepared anew, since the earlier layout lacks the generated
    // elements. With 3 berths in the document and 10 generated, validation sees all 13, so the
    // report can also name problems that were there before. Without a document the report keeps
    // its default value.
    if (in.document) {
      SaveRequest combined = *in.document;
      Append(combined.elements.structures, result.elements.structures);
      Append(combined.elements.berths, result.elements.berths);
      Append(combined.elements.dynamic_areas, result.elements.dynamic_areas);
      Append(combined.elements.land_resources, result.elements.land_resources);
      result.report = core::Validate(core::PrepareIn(c, tx, scope, m.id, combined));
    }
    return result;
  });
}

}  // namespace vorlo::harbor
