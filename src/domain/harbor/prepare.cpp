/*
 * Checks a request to save a map document, completes it and turns the result into database rows.
 * Prepare hands the request to a Preparer, whose Run checks the meta and then walks the element
 * lists; each step checks one element, settles its identity and appends its counterpart to the
 * layout model. Field errors gather in one shared list and are thrown together at the end, except
 * that an oversized document stops earlier. RowsOf swaps keys for final identifiers and reads the
 * layout model by position, so it needs a document that came out of Prepare.
 */
#include "domain/harbor/prepare.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/utf8.h"
#include "geo/area.h"
#include "geo/generate.h"
#include "store/db/types.h"

namespace vorlo::harbor {
namespace {

// Both ends are allowed: a coordinate of 100000000 passes and 100000001 is out of range, and the
// negative side is treated alike.
constexpr int64_t kCoordLimit = 100000000;
constexpr int64_t kSizeLimit = 1000000;

// Compares whole strings, case included. Number fields go through std::to_string first so that
// they can use the same helper.
bool OneOf(std::string_view v, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}
bool InRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }
bool CoordOK(Point p) { return InRange(p.x, -kCoordLimit, kCoordLimit) && InRange(p.y, -kCoordLimit, kCoordLimit); }
// 0, or a positive size up to the limit.
bool ZeroOrSize(int64_t v) { return v == 0 || InRange(v, 1, kSizeLimit); }

// Builds the paths under which errors are reported, counting from 0: the first berth is berths[0],
// and nested use gives paths such as structures[2].sides[1].
std::string Idx(std::string_view field, size_t i) { return fmt::format("{}[{}]", field, i); }

// The field checker: every check appends to one list.
class Checker {
 public:
  // Holds only a reference, so the error list must outlive the checker. Several checkers may
  // append to one list, as Run's own and the one in CheckMeta do.
  explicit Checker(auth::ValidationError& ve) : ve_(ve) {}

  void Add(std::string field, std::string code) { ve_.Add(std::move(field), std::move(code)); }

  // A list longer than `max` gets one error and its points are not looked at, so a huge list
  // cannot flood the error list. Otherwise each bad point gets its own error under its index.
  void Points(const std::string& field, const std::vector<Point>& pts, size_t max) {
    if (pts.size() > max) {
      Add(field, "too_many");
      return;
    }
    for (size_t i = 0; i < pts.size(); ++i) {
      if (!CoordOK(pts[i])) Add(Idx(field, i), "out_of_range");
    }
  }

  // Reports at most one error per text. A required text that is blank after trimming is
  // `required`; the trimming serves that test alone and the text stays as it came. An optional
  // empty text passes.
  void Text(const std::string& field, std::string_view text, size_t max, bool required) {
    if (required && TrimSpace(text).empty()) {
      Add(field, "required");
      return;
    }
    bool bad = !ValidUTF8(text);
    // The length is counted only once the bytes are known to be valid UTF-8.
    if (!bad) {
      bad = CountRunes(text) > max;
      // The bytes are read as unsigned, because with a signed char the bytes of multi-byte
      // characters would be negative and count as below 32. A line feed passes, a tab (9) does
      // not.
      for (unsigned char c : text) {
        if ((c < 32 && c != '\n') || c == 127) bad = true;
      }
    }
    if (bad) Add(field, "invalid");
  }

  // A missing `en` is no error, and one that is given may be empty; only `it` can be required.
  void I18n(const std::string& field, const I18nText& t, bool required) {
    Text(field + ".it", t.it, 200, required);
    if (t.en) Text(field + ".en", *t.en, 200, false);
  }

  void Code(const std::string& field, std::string_view code) {
    if (!geo::ValidCode(code)) Add(field, "invalid");
  }

  // Up to 20 tags, and none may be blank, since each is checked as a required text of at most 32
  // characters.
  void Tags(const std::string& field, const std::vector<std::string>& tags) {
    if (tags.size() > 20) {
      Add(field, "too_many");
      return;
    }
    for (size_t i = 0; i < tags.size(); ++i) Text(Idx(field, i), tags[i], 32, true);
  }

  // A span may have no length (to_cm equal to from_cm) but may not run backwards, start below 0 or
  // have a depth under 1. Unlike in Points, a list that is too long is still checked entry by
  // entry.
  void DepthProfile(const std::string& field, const std::vector<DepthSpan>& spans) {
    if (spans.size() > 100) Add(field, "too_many");
    for (size_t i = 0; i < spans.size(); ++i) {
      const DepthSpan& d = spans[i];
      if (d.from_cm < 0 || d.to_cm < d.from_cm || d.depth_cm < 1) Add(Idx(field, i), "invalid");
    }
  }

  void Range(const std::string& field, int64_t v, int64_t lo, int64_t hi) {
    if (!InRange(v, lo, hi)) Add(field, "out_of_range");
  }
  // Lets 0 through as a value not given. Where 0 must fail, the steps call Range with a lower
  // bound of 1.
  void Size(const std::string& field, int64_t v) {
    if (!ZeroOrSize(v)) Add(field, "out_of_range");
  }
  void Coord(const std::string& field, Point p) {
    if (!CoordOK(p)) Add(field, "out_of_range");
  }

 private:
  auth::ValidationError& ve_;
};

// Takes 1 to 64 ASCII letters, digits, underscores, colons and hyphens: p-1 passes, while a key
// with a space, a line feed or an accented letter fails. The spelled-out ranges keep the answer
// independent of the locale.
bool ValidKey(std::string_view key) {
  if (key.empty() || key.size() > 64) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == ':' || c == '-';
  });
}

// Casts the rotation without a check. The callers have already reported a value outside 0 to 3599,
// and a model built from one is dropped when Run throws.
geo::Rect RectOf(Point anchor, int64_t width, int64_t length, int64_t rotation) {
  return geo::Rect{anchor, width, length, static_cast<geo::Angle>(rotation)};
}

std::vector<geo::DepthSpan> DepthOf(const std::vector<DepthSpan>& v) {
  std::vector<geo::DepthSpan> out;
  out.reserve(v.size());
  for (const DepthSpan& d : v) out.push_back({d.from_cm, d.to_cm, d.depth_cm});
  return out;
}

// Works on one request and is used once, because Run moves the result out of p_. The steps share
// the error list, the key map and the set of ids already used, so a key must be unique across
// element types and not only within its own list.
class Preparer {
 public:
  // Takes over the request but keeps `existing`, `groups` and `background` by reference, so they
  // must live until Run returns.
  Preparer(SaveRequest req, const Existing& existing, const std::set<std::string>& groups,
           const BackgroundLookup& background)
      : existing_(existing), groups_(groups), background_(background), c_(ve_) {
    p_.req = std::move(req);
  }

  Prepared Run() {
    Meta& meta = p_.req.meta;
    Elements& el = p_.req.elements;
    // Only appends, so meta errors are thrown together with those of the elements.
    CheckMeta(ve_, meta);
    // Refusing an oversized document before the element loops keeps the work and the error list
    // bounded. Exactly 20000 elements pass; with 20001 the throw carries the meta errors found so
    // far and this one.
    if (el.Count() > kMaxElements) {
      ve_.Add("elements", "too_many");
      ve_.ThrowIfAny();
    }
    if (meta.background) {
      std::optional<BackgroundFile> f;
      // Calling an empty std::function would throw std::bad_function_call, so without a lookup the
      // file counts as not found.
      if (background_) f = background_(meta.background->file_id);
      if (f) {
        // The stored file decides content type and pixel size; whatever the request said about
        // them is overwritten.
        meta.background->content_type = f->content_type;
        meta.background->width_px = f->width_px;
        meta.background->height_px = f->height_px;
      } else {
        c_.Add("background.file_id", "unknown_element");
      }
    }
    // The model is built even while errors are pending. It cannot reach the caller then, because
    // ThrowIfAny comes before the return.
    geo::Map& m = p_.layout;
    m.width = meta.width_cm;
    m.height = meta.height_cm;
    m.grid = meta.grid_cm;
    m.water = meta.water_polygons;
    m.land = meta.land_polygons;
    if (meta.concession_outline) m.concession = *meta.concession_outline;

    // The order of these loops fixes the order of the errors. When two elements use one key, the
    // later one in this order is reported as the duplicate.
    for (size_t i = 0; i < el.structures.size(); ++i) StructureStep(i, el.structures[i]);
    for (size_t i = 0; i < el.pedestals.size(); ++i) PedestalStep(i, el.pedestals[i]);
    for (size_t i = 0; i < el.berths.size(); ++i) BerthStep(i, el.berths[i]);
    for (size_t i = 0; i < el.dynamic_areas.size(); ++i) AreaStep(i, el.dynamic_areas[i]);
    for (size_t i = 0; i < el.land_resources.size(); ++i) LandStep(i, el.land_resources[i]);
    for (size_t i = 0; i < el.decorations.size(); ++i) DecorationStep(i, el.decorations[i]);
    ve_.ThrowIfAny();
    // Both kinds of identity go into one map: a saved id leads to itself, a key to its new
    // identifier. Identity refuses a key equal to a saved id, so the second loop overwrites
    // nothing from the first.
    for (const std::string& id : seen_) p_.ids[id] = id;
    for (const auto& [key, id] : p_.id_map) p_.ids[key] = id;
    return std::move(p_);
  }

 private:
  // Settles how an element is named and returns its reference for the layout model: the saved id,
  // or the key of a new element. Exactly one of the two must be given. Errors are appended and not
  // thrown, so the step can go on checking the other fields; after a conflict or a key error the
  // reference is empty.
  std::string Identity(const std::string& path, std::string_view type, const std::string& id,
                       const std::string& key) {
    if (!id.empty() && !key.empty()) {
      c_.Add(path + ".id", "conflict");
      return "";
    }
    if (!id.empty()) {
      auto it = existing_.find(id);
      // An id saved under another type is treated like one that does not exist, so a saved berth's
      // id on a structure gives unknown_element.
      if (it == existing_.end() || it->second != type) {
        c_.Add(path + ".id", "unknown_element");
      } else if (seen_.count(id) > 0) {
        c_.Add(path + ".id", "duplicate");
      }
      seen_.insert(id);
      return id;
    }
    if (key.empty()) {
      c_.Add(path + ".key", "required");
      return "";
    }
    if (!ValidKey(key)) {
      c_.Add(path + ".key", "invalid");
      return "";
    }
    // Saved ids and keys end up in the same map when references are resolved, so a key equal to a
    // saved id would be ambiguous. The test covers the saved elements that the request leaves out
    // as well.
    if (existing_.count(key) > 0) {
      c_.Add(path + ".key", "collides_with_id");
      return "";
    }
    if (p_.id_map.count(key) > 0) {
      c_.Add(path + ".key", "duplicate");
      return "";
    }
    // Storing the identifier at once is also what makes a second use of the key a duplicate. The
    // key itself is returned, since the request's references, such as a berth's structure_id,
    // still use it.
    p_.id_map[key] = store::NewID();
    return key;
  }

  // A group named twice is accepted here; Memberships drops the repeat later. When the list is too
  // long, its ids are still looked up.
  void Groups(const std::string& path, const std::vector<std::string>& ids) {
    if (ids.size() > 50) c_.Add(path + ".group_ids", "too_many");
    for (size_t i = 0; i < ids.size(); ++i) {
      if (groups_.count(ids[i]) == 0) c_.Add(Idx(path + ".group_ids", i), "unknown_element");
    }
  }

  // The element steps share one pattern: settle the identity, check the fields, then append
  // exactly one element to the layout model whatever the checks found. That keeps the model's
  // lists in step with the request's by position.
  void StructureStep(size_t i, Structure& s) {
    std::string p = Idx("structures", i);
    std::string ref = Identity(p, "structure", s.id, s.key);
    if (!OneOf(s.kind, {"quay", "pier", "finger", "breakwater", "channel", "walkway"})) {
      c_.Add(p + ".kind", "invalid");
    }
    c_.Code(p + ".code", s.code);
    c_.Text(p + ".name", s.name, 100, false);
    c_.Points(p + ".points", s.points, 10000);
    c_.Size(p + ".width_cm", s.width_cm);
    c_.DepthProfile(p + ".depth_profile", s.depth_profile);
    if (s.bollard_spacing_cm < 0) c_.Add(p + ".bollard_spacing_cm", "out_of_range");
    for (size_t k = 0; k < s.sides.size(); ++k) {
      if (!OneOf(s.sides[k], {"left", "right", "head"})) c_.Add(Idx(p + ".sides", k), "invalid");
    }
    // The rectangle is optional, but once given its width and length must be at least 1, while the
    // structure's own width_cm may be 0.
    if (s.rect) {
      c_.Coord(p + ".rect.anchor", s.rect->anchor);
      c_.Range(p + ".rect.width_cm", s.rect->width_cm, 1, kSizeLimit);
      c_.Range(p + ".rect.length_cm", s.rect->length_cm, 1, kSizeLimit);
      c_.Range(p + ".rect.rotation_dd", s.rect->rotation_dd, 0, 3599);
    }
    geo::Structure g;
    g.ref = ref;
    g.kind = s.kind;
    g.code = s.code;
    g.points = s.points;
    g.closed = s.closed;
    g.width = s.width_cm;
    if (s.rect) {
      g.rect = RectOf(s.rect->anchor, s.rect->width_cm, s.rect->length_cm, s.rect->rotation_dd);
    }
    // The reference is copied as the request wrote it, id or key, and this step does not check
    // that it names an element. RowsOf resolves it through the `ids` map.
    g.parent = s.parent_id;
    g.sides = s.sides;
    g.floating = s.floating;
    g.depth = DepthOf(s.depth_profile);
    p_.layout.structures.push_back(std::move(g));
  }

  void PedestalStep(size_t i, Pedestal& d) {
    std::string p = Idx("pedestals", i);
    std::string ref = Identity(p, "pedestal", d.id, d.key);
    c_.Code(p + ".code", d.code);
    c_.Coord(p + ".position", d.position);
    if (d.sockets.size() > 32 || d.meters.size() > 32) c_.Add(p + ".sockets", "too_many");
    geo::Pedestal g;
    for (size_t k = 0; k < d.sockets.size(); ++k) {
      const Socket& s = d.sockets[k];
      std::string sp = Idx(p + ".sockets", k);
      c_.Text(sp + ".code", s.code, 16, true);
      if (!OneOf(s.kind, {"power", "water"})) c_.Add(sp + ".kind", "invalid");
      // A rating of 0 counts as not given and passes; another value must be one of the four
      // listed.
      if (s.amps != 0 && !OneOf(std::to_string(s.amps), {"16", "32", "63", "125"})) {
        c_.Add(sp + ".amps", "invalid");
      }
      if (!s.phase.empty() && !OneOf(s.phase, {"single", "three"})) {
        c_.Add(sp + ".phase", "invalid");
      }
      // The model gets the sockets but not the meters, which are checked below and reach the rows
      // from the request.
      g.sockets.push_back({s.code, s.kind, s.amps, s.phase});
    }
    for (size_t k = 0; k < d.meters.size(); ++k) {
      std::string mp = Idx(p + ".meters", k);
      if (!OneOf(d.meters[k].kind, {"power", "water"})) c_.Add(mp + ".kind", "invalid");
      c_.Text(mp + ".serial", d.meters[k].serial, 64, true);
    }
    g.ref = ref;
    g.code = d.code;
    g.at = d.position;
    p_.layout.pedestals.push_back(std::move(g));
  }

  void BerthStep(size_t i, Berth& b) {
    std::string p = Idx("berths", i);
    std::string ref = Identity(p, "berth", b.id, b.key);
    c_.Code(p + ".code", b.code);
    if (!OneOf(b.side, {"left", "right", "head", "none"})) c_.Add(p + ".side", "invalid");
    if (!OneOf(b.mooring_type, {"mooring_line", "finger", "alongside", "piles", "buoy"})) {
      c_.Add(p + ".mooring_type", "invalid");
    }
    c_.Coord(p + ".anchor", b.anchor);
    c_.Range(p + ".rotation_dd", b.rotation_dd, 0, 3599);
    c_.Range(p + ".width_cm", b.width_cm, 1, kSizeLimit);
    c_.Range(p + ".length_cm", b.length_cm, 1, kSizeLimit);
    c_.Size(p + ".max_loa_cm", b.max_loa_cm);
    c_.Size(p + ".max_beam_cm", b.max_beam_cm);
    c_.Size(p + ".depth_cm", b.depth_cm);
    c_.Size(p + ".max_air_draft_cm", b.max_air_draft_cm);
    c_.Size(p + ".swing_radius_cm", b.swing_radius_cm);
    if (b.max_displacement_kg < 0) c_.Add(p + ".max_displacement_kg", "out_of_range");
    // Size lets 0 through, so a buoy's need for a radius is a check of its own. Other mooring
    // types may leave it at 0.
    if (b.mooring_type == "buoy" && b.swing_radius_cm == 0) {
      c_.Add(p + ".swing_radius_cm", "required");
    }
    if (b.power_a != 0 && !OneOf(std::to_string(b.power_a), {"16", "32", "63", "125"})) {
      c_.Add(p + ".power_a", "invalid");
    }
    if (!b.power_phase.empty() && !OneOf(b.power_phase, {"single", "three"})) {
      c_.Add(p + ".power_phase", "invalid");
    }
    c_.Text(p + ".pedestal_socket", b.pedestal_socket, 16, false);
    c_.Text(p + ".price_class", b.price_class, 32, false);
    c_.Tags(p + ".attributes", b.attributes);
    Groups(p, b.group_ids);
    // A 0 stands for not given. It is replaced after the checks and before the model is filled, so
    // model and rows carry the same values. A berth 1200 long and 400 wide gets 1200 and 350; a
    // width of 40 would give -10, which is raised to 1.
    if (b.max_loa_cm == 0) b.max_loa_cm = b.length_cm;
    if (b.max_beam_cm == 0) b.max_beam_cm = std::max<int64_t>(b.width_cm - 50, 1);

    geo::Berth g;
    g.ref = ref;
    g.code = b.code;
    g.structure = b.structure_id;
    g.side = b.side;
    g.position = b.position;
    g.rect = RectOf(b.anchor, b.width_cm, b.length_cm, b.rotation_dd);
    g.mooring = b.mooring_type;
    g.swing_radius = b.swing_radius_cm;
    g.max_loa = b.max_loa_cm;
    g.max_beam = b.max_beam_cm;
    g.depth = b.depth_cm;
    g.max_air_draft = b.max_air_draft_cm;
    g.overhang_allowed = b.overhang_allowed;
    g.pedestal = b.pedestal_id;
    g.pedestal_socket = b.pedestal_socket;
    g.price_class = b.price_class;
    g.active = b.active;
    p_.layout.berths.push_back(std::move(g));
  }

  void AreaStep(size_t i, DynamicArea& a) {
    std::string p = Idx("dynamic_areas", i);
    std::string ref = Identity(p, "dynamic_area", a.id, a.key);
    bool surface = a.kind == "surface";
    if (!OneOf(a.kind, {"linear", "surface"})) c_.Add(p + ".kind", "invalid");
    c_.Code(p + ".code", a.code);
    // A surface gets cells of 100 and a margin of 60; other areas get cells of 50 and a margin of
    // 50, or 100 when moored alongside. The defaults must be set before the range checks, which
    // dereference both fields. A margin given as 0 is kept, since only a missing value is filled.
    if (!a.cell_cm) a.cell_cm = surface ? 100 : 50;
    if (!a.margin_cm) a.margin_cm = surface ? 60 : (a.mooring_mode == "alongside" ? 100 : 50);
    c_.Range(p + ".cell_cm", *a.cell_cm, 10, 1000);
    c_.Range(p + ".margin_cm", *a.margin_cm, 0, 1000);
    c_.Size(p + ".max_loa_cm", a.max_loa_cm);
    c_.Size(p + ".max_beam_cm", a.max_beam_cm);
    c_.Size(p + ".max_height_cm", a.max_height_cm);
    if (a.max_weight_kg < 0) c_.Add(p + ".max_weight_kg", "out_of_range");
    // Other rotations may be anything from 0 to 3599; the grid takes only these four, 900 apart.
    if (!OneOf(std::to_string(a.grid_rotation_dd), {"0", "900", "1800", "2700"})) {
      c_.Add(p + ".grid_rotation_dd", "invalid");
    }
    for (size_t k = 0; k < a.supports.size(); ++k) {
      if (!OneOf(a.supports[k], {"cradle", "trailer", "rack"})) {
        c_.Add(Idx(p + ".supports", k), "invalid");
      }
    }
    if (a.blocked_cells.size() > 250000 || a.exits.size() > 250000) {
      c_.Add(p + ".blocked_cells", "too_many");
    }
    c_.DepthProfile(p + ".depth_profile", a.depth_profile);
    c_.Text(p + ".price_class", a.price_class, 32, false);
    Groups(p, a.group_ids);
    // The two kinds exclude each other's fields: a linear area needs both ends, a mooring mode and
    // a side, a surface needs an outline. With an unknown kind neither set of rules runs, so the
    // error on the kind is not followed by others that depend on it.
    if (a.kind == "linear") {
      if (!a.from_cm || !a.to_cm) c_.Add(p + ".from_cm", "required");
      if (!OneOf(a.mooring_mode, {"stern_to", "alongside"})) c_.Add(p + ".mooring_mode", "invalid");
      if (!OneOf(a.side, {"left", "right", "head"})) c_.Add(p + ".side", "invalid");
      if (!a.outline.empty()) c_.Add(p + ".outline", "not_allowed");
    } else if (surface) {
      if (a.outline.empty()) c_.Add(p + ".outline", "required");
      c_.Points(p + ".outline", a.outline, 10000);
      // One error stands for whichever of the five linear fields was given.
      if (!a.structure_id.empty() || !a.side.empty() || !a.mooring_mode.empty() || a.from_cm ||
          a.to_cm) {
        c_.Add(p + ".structure_id", "not_allowed");
      }
    }
    geo::DynamicArea g;
    g.ref = ref;
    g.code = a.code;
    g.kind = a.kind;
    g.structure = a.structure_id;
    g.side = a.side;
    // Copied only when both ends are there, because dereferencing an empty optional is undefined.
    // A missing end has already been reported.
    if (a.kind == "linear" && a.from_cm && a.to_cm) {
      g.from = *a.from_cm;
      g.to = *a.to_cm;
    }
    g.mode = a.mooring_mode;
    g.outline = a.outline;
    g.grid_rotation = static_cast<geo::Angle>(a.grid_rotation_dd);
    g.cell = *a.cell_cm;
    g.margin = *a.margin_cm;
    g.max_loa = a.max_loa_cm;
    g.max_beam = a.max_beam_cm;
    g.max_height = a.max_height_cm;
    g.blocked = a.blocked_cells;
    g.exits = a.exits;
    // RowsOf reads this list by index to count the cells, so areas must be appended in request
    // order and without gaps.
    p_.layout.areas.push_back(std::move(g));
  }

  void LandStep(size_t i, LandResource& l) {
    std::string p = Idx("land_resources", i);
    std::string ref = Identity(p, "land_resource", l.id, l.key);
    if (!OneOf(l.kind,
               {"parking", "box", "storeroom", "locker", "cradle", "trailer_spot", "custom"})) {
      c_.Add(p + ".kind", "invalid");
    }
    c_.Code(p + ".code", l.code);
    c_.Coord(p + ".anchor", l.anchor);
    c_.Range(p + ".rotation_dd", l.rotation_dd, 0, 3599);
    c_.Range(p + ".width_cm", l.width_cm, 1, kSizeLimit);
    c_.Range(p + ".length_cm", l.length_cm, 1, kSizeLimit);
    c_.Text(p + ".price_class", l.price_class, 32, false);
    c_.Tags(p + ".attributes", l.attributes);
    Groups(p, l.group_ids);
    // The values are matched by position, so their order has to follow the fields of the layout's
    // land resource.
    p_.layout.land_resources.push_back(
        {ref, l.code, l.kind, RectOf(l.anchor, l.width_cm, l.length_cm, l.rotation_dd)});
  }

  void DecorationStep(size_t i, Decoration& d) {
    std::string p = Idx("decorations", i);
    std::string ref = Identity(p, "decoration", d.id, d.key);
    if (!OneOf(d.kind, {"symbol", "text", "depth_label", "north_arrow", "scale_bar"})) {
      c_.Add(p + ".kind", "invalid");
    }
    if (d.kind == "symbol" && d.asset.empty()) c_.Add(p + ".asset", "required");
    c_.Text(p + ".asset", d.asset, 64, false);
    c_.Text(p + ".variant", d.variant, 32, false);
    if (d.label) c_.I18n(p + ".label", *d.label, false);
    // Some place is needed, but points without a position will do.
    if (!d.position && d.points.empty()) c_.Add(p + ".position", "required");
    c_.Points(p + ".points", d.points, 1000);
    if (d.rotation_dd) c_.Range(p + ".rotation_dd", *d.rotation_dd, 0, 3599);
    c_.Size(p + ".size_cm", d.size_cm);
    if (d.position) c_.Coord(p + ".position", *d.position);
    geo::Decoration g;
    g.ref = ref;
    g.kind = d.kind;
    g.asset = d.asset;
    // A decoration placed by points alone gets a default Point in the model; in the request its
    // position stays missing.
    g.at = d.position.value_or(Point{});
    g.rotation = static_cast<geo::Angle>(d.rotation_dd.value_or(0));
    g.size = d.size_cm;
    g.points = d.points;
    p_.layout.decorations.push_back(std::move(g));
  }

  const Existing& existing_;
  const std::set<std::string>& groups_;
  const BackgroundLookup& background_;
  // The checker is built from this list, so the list is declared first: members are initialised in
  // the order of their declaration.
  auth::ValidationError ve_;
  Checker c_;
  Prepared p_;
  // Ids of saved elements met so far, across the element lists. New keys are tracked in the id_map
  // of p_.
  std::set<std::string> seen_;
};

}  // namespace

// Appends errors in a fixed order, which callers see in the final list, and leaves the throwing to
// them.
void CheckMeta(auth::ValidationError& ve, const Meta& m) {
  Checker c(ve);
  if (!OneOf(m.kind, {"water", "yard", "shed", "parking", "boxes", "other"})) {
    c.Add("kind", "invalid");
  }
  c.I18n("name", m.name, true);
  c.Text("icon", m.icon, 32, true);
  c.Range("width_cm", m.width_cm, 100, 500000);
  c.Range("height_cm", m.height_cm, 100, 500000);
  c.Range("grid_cm", m.grid_cm, 1, 10000);
  if (m.water_polygons.size() > 100 || m.land_polygons.size() > 100) {
    c.Add("water_polygons", "too_many");
  }
  for (size_t i = 0; i < m.water_polygons.size(); ++i) {
    c.Points(Idx("water_polygons", i), m.water_polygons[i], 10000);
  }
  for (size_t i = 0; i < m.land_polygons.size(); ++i) {
    c.Points(Idx("land_polygons", i), m.land_polygons[i], 10000);
  }
  if (m.concession_outline) c.Points("concession_outline", *m.concession_outline, 10000);
  // Content type and pixel size are not checked here, because Run takes them from the stored file.
  if (m.background) {
    const Background& b = *m.background;
    c.Range("background.scale_mcm_per_px", b.scale_mcm_per_px, 1, 1000000000);
    c.Range("background.rotation_dd", b.rotation_dd, 0, 3599);
    c.Range("background.opacity_pct", b.opacity_pct, 0, 100);
    c.Coord("background.origin", b.origin);
  }
  if (m.georef) {
    const auto& pts = m.georef->points;
    // The early return keeps GeorefOf, which reads three points, from running on a shorter list.
    // This is the last block of the function, so no other field goes unchecked.
    if (pts.size() != 3) {
      c.Add("georef.points", "invalid");
      return;
    }
    for (size_t i = 0; i < pts.size(); ++i) {
      std::string p = Idx("georef.points", i);
      if (!CoordOK({pts[i].x, pts[i].y})) c.Add(p, "out_of_range");
      c.Range(p + ".lat_e7", pts[i].lat_e7, -900000000, 900000000);
      c.Range(p + ".lon_e7", pts[i].lon_e7, -1800000000, 1800000000);
    }
    // The georeference is computed just to see whether it throws, and the result is dropped.
    // Points such as (0,0), (100,100) and (200,200) lie on one line and are reported as collinear.
    try {
      GeorefOf(*m.georef);
    } catch (const Error&) {
      c.Add("georef.points", "collinear");
    }
  }
}

void CheckName(auth::ValidationError& ve, const std::string& field, const I18nText& name) {
  Checker(ve).I18n(field, name, true);
}

geo::Georef GeorefOf(const Georef& g) {
  std::array<geo::ControlPoint, 3> pts;
  for (size_t i = 0; i < 3; ++i) {
    // With at() a list shorter than three throws instead of being read past its end.
    const ControlPoint& c = g.points.at(i);
    pts[i] = geo::ControlPoint{c.x, c.y, c.lat_e7, c.lon_e7};
  }
  return geo::NewGeoref(pts);
}

// The type words must be those the element steps pass to Identity, which compares them as strings.
// With another spelling, saved elements of that type would come back as unknown_element.
Existing ExistingOf(const store::MapElements& rows) {
  Existing out;
  for (const auto& r : rows.structures) out[r.id] = "structure";
  for (const auto& r : rows.pedestals) out[r.id] = "pedestal";
  for (const auto& r : rows.berths) out[r.id] = "berth";
  for (const auto& r : rows.areas) out[r.id] = "dynamic_area";
  for (const auto& r : rows.land_resources) out[r.id] = "land_resource";
  for (const auto& r : rows.decorations) out[r.id] = "decoration";
  return out;
}

Prepared Prepare(SaveRequest req, const Existing& existing, const std::set<std::string>& groups,
                 const BackgroundLookup& background) {
  return Preparer(std::move(req), existing, groups, background).Run();
}

namespace {

// Resolves a reference from one element to another, given as id or key. An empty reference, or one
// that names no element of the request, gives an empty string.
std::string Final(const Prepared& p, const std::string& ref) {
  if (ref.empty()) return "";
  auto it = p.ids.find(ref);
  return it == p.ids.end() ? "" : it->second;
}

// Gives an element's own identifier: a saved id stays as it is, and a key is replaced by the
// identifier that Identity made for it.
std::string FinalID(const Prepared& p, const std::string& id, const std::string& key) {
  if (!id.empty()) return id;
  auto it = p.id_map.find(key);
  return it == p.id_map.end() ? "" : it->second;
}

// Adds one row for each distinct group. The ids are sorted in a copy because std::unique removes
// only neighbouring repeats: g1, g1 becomes one membership.
void Memberships(Rows& out, const std::vector<std::string>& group_ids, std::string_view type,
                 const std::string& resource_id, Time now) {
  std::vector<std::string> ids = group_ids;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (const std::string& g : ids) {
    store::BerthGroupMember m;
    m.id = store::NewID();
    m.group_id = g;
    m.resource_type = std::string(type);
    m.resource_id = resource_id;
    m.created_at = now;
    out.members.push_back(std::move(m));
  }
}

// Serves the row types through the three fields they share. Both times come from the same `now`,
// so the rows of one call carry one instant.
template <class R>
void Stamp(R& r, std::string id, Time now) {
  r.id = std::move(id);
  r.created_at = now;
  r.updated_at = now;
}

}  // namespace

// Takes the values from the request inside `p`, where the defaults are already written in, and
// uses the layout model only to count the cells of areas. Rows keep the order of the request.
Rows RowsOf(const Prepared& p, Time now) {
  Rows out;
  const Elements& el = p.req.elements;
  for (const Structure& s : el.structures) {
    store::HarborStructure r;
    Stamp(r, FinalID(p, s.id, s.key), now);
    r.kind = s.kind;
    r.code = s.code;
    r.name = s.name;
    r.width_cm = s.width_cm;
    // A parent may stand later in the list than its child, since Prepare gave out the identifiers
    // before the first row is built.
    r.parent_id = Final(p, s.parent_id);
    r.geometry = store::JSON(column::StructureGeometryJSON(s));
    r.attributes = store::JSON(column::StructureAttributesJSON(s));
    out.elements.structures.push_back(std::move(r));
  }
  for (const Pedestal& d : el.pedestals) {
    store::Pedestal r;
    Stamp(r, FinalID(p, d.id, d.key), now);
    r.code = d.code;
    r.x_cm = d.position.x;
    r.y_cm = d.position.y;
    r.sockets = store::JSON(column::SocketsJSON(d.sockets));
    r.meters = store::JSON(column::MetersJSON(d.meters));
    out.elements.pedestals.push_back(std::move(r));
  }
  for (const Berth& b : el.berths) {
    store::Berth r;
    Stamp(r, FinalID(p, b.id, b.key), now);
    r.structure_id = Final(p, b.structure_id);
    r.pedestal_id = Final(p, b.pedestal_id);
    r.code = b.code;
    r.side = b.side;
    r.position = b.position;
    r.anchor_x_cm = b.anchor.x;
    r.anchor_y_cm = b.anchor.y;
    r.rotation_dd = b.rotation_dd;
    r.width_cm = b.width_cm;
    r.length_cm = b.length_cm;
    r.max_loa_cm = b.max_loa_cm;
    r.max_beam_cm = b.max_beam_cm;
    r.depth_cm = b.depth_cm;
    r.max_air_draft_cm = b.max_air_draft_cm;
    r.max_displacement_kg = b.max_displacement_kg;
    r.mooring_type = b.mooring_type;
    r.swing_radius_cm = b.swing_radius_cm;
    r.overhang_allowed = b.overhang_allowed;
    r.pedestal_socket = b.pedestal_socket;
    r.power_a = b.power_a;
    r.power_phase = b.power_phase;
    r.water = b.water;
    r.wifi = b.wifi;
    r.price_class = b.price_class;
    r.attributes = store::Strings(b.attributes);
    r.online_sellable = b.online_sellable;
    r.active = b.active;
    // Has to come before the move below, after which r.id can no longer be relied on.
    Memberships(out, b.group_ids, "berth", r.id, now);
    out.elements.berths.push_back(std::move(r));
  }
  // The loop runs by index because the area's layout model is found at the same position.
  for (size_t i = 0; i < el.dynamic_areas.size(); ++i) {
    const DynamicArea& a = el.dynamic_areas[i];
    store::DynamicArea r;
    Stamp(r, FinalID(p, a.id, a.key), now);
    r.structure_id = Final(p, a.structure_id);
    r.kind = a.kind;
    r.code = a.code;
    r.side = a.side;
    r.from_cm = a.from_cm;
    r.to_cm = a.to_cm;
    r.mooring_mode = a.mooring_mode;
    // AreaStep has filled both values, so the 0 is only a fallback.
    r.cell_cm = a.cell_cm.value_or(0);
    r.margin_cm = a.margin_cm.value_or(0);
    r.max_loa_cm = a.max_loa_cm;
    r.max_beam_cm = a.max_beam_cm;
    r.max_height_cm = a.max_height_cm;
    r.max_weight_kg = a.max_weight_kg;
    r.grid_rotation_dd = a.grid_rotation_dd;
    r.price_class = a.price_class;
    r.active = a.active;
    r.supports = store::Strings(a.supports);
    r.depth_profile = store::JSON(column::DepthsJSON(a.depth_profile));
    r.blocked_cells = store::JSON(column::IntsJSON(a.blocked_cells));
    r.exits = store::JSON(column::IntsJSON(a.exits));
    if (a.kind == "surface") r.outline = store::JSON(column::PointsJSON(a.outline));
    // A surface is stored as not sellable online even when the request asks for it.
    r.online_sellable = a.online_sellable && a.kind == "linear";
    try {
      r.cell_count = geo::CellCount(geo::AreaOf(p.layout.areas.at(i)));
    } catch (const Error& e) {
      // The index tells which area of the request failed, and the original error is kept inside
      // the new one.
      throw errors::Wrap(fmt::format("harbor: area {}", i), e);
    }
    Memberships(out, a.group_ids, "dynamic_area", r.id, now);
    out.elements.areas.push_back(std::move(r));
  }
  for (const LandResource& l : el.land_resources) {
    store::LandResource r;
    Stamp(r, FinalID(p, l.id, l.key), now);
    r.kind = l.kind;
    r.code = l.code;
    r.x_cm = l.anchor.x;
    r.y_cm = l.anchor.y;
    r.rotation_dd = l.rotation_dd;
    r.width_cm = l.width_cm;
    r.length_cm = l.length_cm;
    r.price_class = l.price_class;
    r.attributes = store::Strings(l.attributes);
    r.active = l.active;
    Memberships(out, l.group_ids, "land_resource", r.id, now);
    out.elements.land_resources.push_back(std::move(r));
  }
  for (const Decoration& d : el.decorations) {
    store::MapDecoration r;
    Stamp(r, FinalID(p, d.id, d.key), now);
    r.kind = d.kind;
    r.asset = d.asset;
    r.variant = d.variant;
    r.depth_cm = d.depth_cm;
    r.geometry = store::JSON(column::DecorationGeometryJSON(d));
    // A missing label is written as the JSON of an empty text, so the column is filled either way.
    r.label = store::JSON(column::TextJSON(d.label.value_or(I18nText{})));
    out.elements.decorations.push_back(std::move(r));
  }
  return out;
}

}  // namespace vorlo::harbor
