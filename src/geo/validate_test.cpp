/*
 * Runs the map validator on a small harbour that has no issues, changes one thing or a few at a
 * time, and compares the whole report with the expected text. Builder functions make the quay,
 * pier, berths and other elements; RunCases applies each edit to a fresh harbour, and Lines
 * flattens the report to strings. As the comparison is exact, a case also fails on an extra issue
 * or a changed order. The geometry is chosen so that neighbours just touch, which lets edits of
 * one or two centimetres probe the limits. One test leaves the validator aside and checks the
 * sweep's candidate pairs against a brute-force loop.
 */
#include "geo/validate.h"

#include <gtest/gtest.h>

#include "geo/sweep.h"

namespace vorlo::geo {
namespace {

// One line per issue: "severity code kind [refs] field {params}".
std::vector<std::string> Lines(const Report& r) {
  // Errors come before warnings, and each list keeps the report's own order, so the expected lines
  // also pin down the sorting.
  std::vector<std::string> out;
  for (const auto* list : {&r.errors, &r.warnings}) {
    for (const Issue& i : *list) {
      std::string line = i.severity + " " + i.code + " " + i.kind + " [";
      for (std::size_t k = 0; k < i.refs.size(); ++k) line += (k ? "," : "") + i.refs[k];
      line += "]";
      if (!i.field.empty()) line += " " + i.field;
      if (!i.params.empty()) {
        line += " {";
        for (const auto& [key, v] : i.params) line += key + "=" + std::to_string(v) + ";";
        line += "}";
      }
      out.push_back(line);
    }
  }
  return out;
}

// A straight quay along y = 1000. Its depth span 0 to 10000 covers the full length.
Structure Quay() {
  Structure s;
  s.ref = "q";
  s.kind = "quay";
  s.code = "Q";
  s.points = {{0, 1000}, {10000, 1000}};
  s.width = 0;
  s.sides = {"right"};
  s.depth = {{0, 10000, 400}};
  return s;
}

// Starts on the quay line at x = 5000 and runs 4000 up to y = 5000. With a width of 200 its long
// edges lie at x = 4900 and x = 5100, which the berth, finger and area positions below rely on.
Structure PierS() {
  Structure s;
  s.ref = "p";
  s.kind = "pier";
  s.code = "P";
  s.parent = "q";
  s.points = {{5000, 1000}, {5000, 5000}};
  s.width = 200;
  s.depth = {{0, 4000, 300}};
  return s;
}

// The anchor is the middle of the edge at the pier, so half the width of 400 is added to along.
// For along = 100 the anchor is at y = 1300, and the berth spans y 1100 to 1500 and x 3900 to
// 4900.
Berth BerthAt(const Ref& ref, Cm along) {
  Berth b;
  b.ref = ref;
  b.code = ref;
  b.structure = "p";
  b.side = "right";
  // Pier heading 900: right side is −x; berths stand out towards −x (rotation 1800).
  b.rect = {{4900, 1000 + along + 200}, 400, 1000, 1800};
  b.mooring = "mooring_line";
  // Equal to the rect's length, so the berth passes with any tolerance from zero up.
  b.max_loa = 1000;
  b.price_class = "M";
  return b;
}

// Must validate without any issue, since the cases list only what their edit adds. b1 and b2 share
// the edge y = 1500. Edits address elements by index: structures[0] is the quay and structures[1]
// the pier.
Map Harbour() {
  Map m;
  m.width = 20000;
  m.height = 10000;
  m.structures = {Quay(), PierS()};
  m.berths = {BerthAt("b1", 100), BerthAt("b2", 500)};
  return m;
}

// The second argument is the element limit; 0 selects the default of 20000, as the next test
// shows.
TEST(ValidateMap, CleanHarbourAndEmptyMap) {
  EXPECT_EQ(Lines(ValidateMap(50, 0, Harbour())), std::vector<std::string>{});
  Map empty;
  empty.width = 100;
  empty.height = 500000;
  const Report r = ValidateMap(50, 0, empty);
  EXPECT_TRUE(r.OK());
  EXPECT_TRUE(r.warnings.empty());
}

// Height 99 is bad from the start, yet with 20001 elements only the limit is reported, so that
// check ends the validation early.
TEST(ValidateMap, ElementLimitAndMapSize) {
  Map m;
  m.width = 1000;
  m.height = 99;
  m.decorations.resize(20001);
  for (auto& d : m.decorations) d.kind = "text";
  EXPECT_EQ(Lines(ValidateMap(50, 0, m)),
            std::vector<std::string>{"error too_many_elements map [] {count=20001;max=20000;}"});
  // Exactly 20000 elements pass the limit, and now the map size shows up. The field is width_cm
  // even though the height is at fault.
  m.decorations.pop_back();
  EXPECT_EQ(Lines(ValidateMap(50, 0, m)),
            std::vector<std::string>{"error invalid_geometry map [] width_cm"});
  // An explicit limit replaces the default, and again hides the size error.
  EXPECT_EQ(Lines(ValidateMap(50, 5, m)),
            std::vector<std::string>{"error too_many_elements map [] {count=20000;max=5;}"});
}

// edit changes a fresh harbour in place; want holds the full report in order, and an empty want
// means no issues at all.
struct Case {
  std::string name;
  std::function<void(Map&)> edit;
  std::vector<std::string> want;
};

// The harbour is rebuilt for each case, so edits cannot leak from one to the next. The name is
// printed on failure, as all cases share one EXPECT line.
void RunCases(const std::vector<Case>& cases, Cm tolerance = 50) {
  for (const auto& c : cases) {
    Map m = Harbour();
    c.edit(m);
    EXPECT_EQ(Lines(ValidateMap(tolerance, 0, m)), c.want) << c.name;
  }
}

TEST(ValidateMap, MapPolygonsAndStructures) {
  // Two points do not make a polygon.
  const Polygon bad{{0, 0}, {1, 1}};
  // Covers the whole map, so the berths stay inside water and add no warnings of their own.
  const Polygon water{{0, 0}, {20000, 0}, {20000, 10000}, {0, 10000}};
  // A broken pier also costs its berths their attachment and depth, hence four warnings beside the
  // one error. They get no dangling_reference, because the pier's ref still exists. A broken quay
  // does not spread to the pier that names it as parent.
  RunCases({
      {"polygons", [&](Map& m) { m.water = {water, bad}; m.land = {bad}; m.concession = bad; },
       {"error invalid_geometry map [] concession_outline",
        "error invalid_geometry map [] land_polygons[0]",
        "error invalid_geometry map [] water_polygons[1]"}},
      {"pier without width", [](Map& m) { m.structures[1].width = 0; },
       {"error invalid_geometry structure [p] width_cm", "warning berth_unattached berth [b1]",
        "warning berth_unattached berth [b2]", "warning depth_missing berth [b1]",
        "warning depth_missing berth [b2]"}},
      {"quay with two sides", [](Map& m) { m.structures[0].sides = {"left", "right"}; },
       {"error invalid_geometry structure [q] sides"}},
      {"open channel", [](Map& m) { m.structures[0].kind = "channel"; m.structures[1].parent.clear(); },
       {"error invalid_geometry structure [q] closed"}},
      {"head on a quay", [](Map& m) { m.structures[0].sides = {"head"}; },
       {"error invalid_geometry structure [q] sides"}},
      {"repeated point", [](Map& m) { m.structures[0].points.push_back({10000, 1000}); },
       {"error invalid_geometry structure [q] points"}},
      {"depth profile", [](Map& m) { m.structures[1].depth = {{10, 5, 300}}; },
       {"error invalid_geometry structure [p] depth_profile", "warning berth_unattached berth [b1]",
        "warning berth_unattached berth [b2]", "warning depth_missing berth [b1]",
        "warning depth_missing berth [b2]"}},
      {"rect on a pier", [](Map& m) { m.structures[0].rect = Rect{{10, 10}, 10, 10, 0}; },
       {"error invalid_geometry structure [q] rect"}},
      {"outside", [](Map& m) { m.structures[0].points[0] = {-1, 1000}; },
       {"error element_outside_map structure [q]"}},
      {"pier parent quay missing", [](Map& m) { m.structures[1].parent = "nope"; },
       {"error dangling_reference structure [p] parent_id"}},
      {"quay with a parent", [](Map& m) { m.structures[0].parent = "p"; },
       {"error dangling_reference structure [q] parent_id"}},
  });
}

// Stands on the pier's edge at x = 4900 and reaches out to x = 4200, covering y 2970 to 3030. That
// is beyond b2, which ends at y = 1900.
Structure Finger(const Ref& parent) {
  Structure f;
  f.ref = "f";
  f.kind = "finger";
  f.code = "F";
  f.rect = Rect{{4900, 3000}, 60, 700, 1800};
  f.parent = parent;
  return f;
}

// Only a pier is accepted as parent. An empty parent, a quay and the finger itself all give the
// same dangling_reference.
TEST(ValidateMap, Fingers) {
  RunCases({
      {"finger on pier", [](Map& m) { m.structures.push_back(Finger("p")); }, {}},
      {"finger without parent", [](Map& m) { m.structures.push_back(Finger("")); },
       {"error dangling_reference structure [f] parent_id"}},
      {"finger on quay", [](Map& m) { m.structures.push_back(Finger("q")); },
       {"error dangling_reference structure [f] parent_id"}},
      {"finger on itself", [](Map& m) { m.structures.push_back(Finger("f")); },
       {"error dangling_reference structure [f] parent_id"}},
      {"berth on finger uses pier depth", [](Map& m) {
         // The finger has no depth profile, so the missing depth warning stays away only because
         // the depth is taken from its parent pier.
         m.structures.push_back(Finger("p"));
         m.berths[0].structure = "f";
         // Anchored on the finger's edge at y = 2970 and turned towards −y, so it ends at y =
         // 2370, still short of b2.
         m.berths[0].rect = {{4600, 2970}, 200, 600, 2700};
         // The rect is now only 600 long; the old value of 1000 would exceed 600 + 50.
         m.berths[0].max_loa = 600;
       },
       {}},
  });
}

// A length of 1000 with tolerance 50 accepts a max_loa of exactly 1050. A berth with a broken rect
// yields that one error and no follow-up warnings.
TEST(ValidateMap, Berths) {
  RunCases({
      {"loa with tolerance 50", [](Map& m) { m.berths[0].max_loa = 1050; }, {}},
      {"bad rect", [](Map& m) { m.berths[0].rect.width = 1; },
       {"error invalid_geometry berth [b1] rect"}},
      {"bad swing", [](Map& m) { m.berths[0].mooring = "buoy"; },
       {"error invalid_geometry berth [b1] swing_radius_cm"}},
      {"dangling refs", [](Map& m) {
         // An unknown structure also leaves the berth unattached and without depth. For b2 a
         // socket is set without a pedestal, which counts as an unknown socket.
         m.berths[0].structure = "zz";
         m.berths[0].pedestal = "nope";
         m.berths[1].pedestal_socket = "S1";
       },
       {"error dangling_reference berth [b1] pedestal_id",
        "error dangling_reference berth [b1] structure_id",
        "error pedestal_socket_unknown berth [b2] pedestal_socket",
        "warning berth_unattached berth [b1]", "warning depth_missing berth [b1]"}},
      {"outside map and small", [](Map& m) {
         // From x = 100 the length of 1000 runs to x = −900, off the map. The width of 149 is one
         // below the minimum of 150. The berth still names the pier, so no depth warning is due.
         m.berths[0].rect = {{100, 500}, 149, 1000, 1800};
         m.berths[0].max_loa = 0;
         m.berths[0].price_class.clear();
       },
       {"error element_outside_map berth [b1]",
        "warning berth_below_min_size berth [b1] rect "
        "{length_cm=1000;min_length_cm=300;min_width_cm=150;width_cm=149;}",
        "warning berth_unattached berth [b1]", "warning price_class_missing berth [b1]"}},
      {"attached at 50, not at 51", [](Map& m) {
         // The pier's edge is at x = 4900, so b1 is 50 away and b2 is 51.
         m.berths[0].rect.anchor.x = 4850;
         m.berths[1].rect.anchor.x = 4849;
       },
       {"warning berth_unattached berth [b2]"}},
      {"outside water", [](Map& m) {
         // The left polygon ends at y = 1500, exactly where b1 ends and b2 begins. b1 may touch
         // the border; b2 lies outside, as the right polygon starts only at x = 5000.
         m.water = {{{0, 0}, {5000, 0}, {5000, 1500}, {0, 1500}},
                    {{5000, 0}, {20000, 0}, {20000, 10000}, {5000, 10000}}};
       },
       {"warning berth_outside_water berth [b2]"}},
      {"depth set on berth", [](Map& m) {
         // Without the pier's profile both berths would lack depth; b1 is covered by its own
         // value.
         m.structures[1].depth.clear();
         m.berths[0].depth = 300;
       },
       {"warning depth_missing berth [b2]"}},
  });
  // The same 1050 that passed with tolerance 50 is one too many with 49.
  RunCases({{"loa tolerance 49", [](Map& m) { m.berths[0].max_loa = 1050; },
             {"error loa_exceeds_length berth [b1] max_loa_cm "
              "{length_cm=1000;max_loa_cm=1050;tolerance_cm=49;}"}},
            {"overhang allowed", [](Map& m) {
               // With overhang allowed, even five times the berth's length is accepted.
               m.berths[0].max_loa = 5000;
               m.berths[0].overhang_allowed = true;
             },
             {}}},
           49);
}

// Has a single socket named S1, which the link cases refer to.
Pedestal PedestalAt(const Ref& ref, Point at) {
  Pedestal p;
  p.ref = ref;
  p.code = ref;
  p.at = at;
  p.sockets = {{"S1", "schuko", 16, "1"}};
  return p;
}

TEST(ValidateMap, PedestalsDecorationsLinks) {
  RunCases({
      {"linked", [](Map& m) {
         m.pedestals = {PedestalAt("e1", {4800, 1100})};
         m.berths[0].pedestal = "e1";
         m.berths[0].pedestal_socket = "S1";
       },
       {}},
      {"unknown socket and unlinked", [](Map& m) {
         // e1 is named by a berth, so it is not unlinked even though the socket S9 does not exist
         // on it. e2 is off the map and named by nobody.
         m.pedestals = {PedestalAt("e1", {4800, 1100}), PedestalAt("e2", {-5, 0})};
         // Repeats the name S1 and leaves the other values blank or zero, yet the pedestal gets
         // just one sockets error.
         m.pedestals[1].sockets.push_back({"S1", "", 0, ""});
         m.berths[0].pedestal = "e1";
         m.berths[0].pedestal_socket = "S9";
       },
       {"error element_outside_map pedestal [e2]", "error invalid_geometry pedestal [e2] sockets",
        "error pedestal_socket_unknown berth [b1] pedestal_socket",
        "warning pedestal_unlinked pedestal [e2]"}},
      {"position", [](Map& m) {
         // So far out that the position itself is invalid; element_outside_map is not reported as
         // well.
         m.pedestals = {PedestalAt("e1", {100000001, 0})};
         m.berths[0].pedestal = "e1";
       },
       {"error invalid_geometry pedestal [e1] position"}},
      {"named only by a broken berth", [](Map& m) {
         // A berth with a broken rect still counts as a user of its pedestal, so no
         // pedestal_unlinked appears.
         m.pedestals = {PedestalAt("e1", {4800, 1100})};
         m.berths[0].pedestal = "e1";
         m.berths[0].rect.length = 0;
       },
       {"error invalid_geometry berth [b1] rect"}},
      {"decorations", [](Map& m) {
         // The lower-case crane is a known asset and gives no issue. Its copies each change one
         // thing.
         Decoration d;
         d.kind = "symbol";
         d.asset = "crane";
         d.ref = "d1";
         Decoration caps = d;
         caps.ref = "d2";
         // Asset names are matched by case, so this one is unknown.
         caps.asset = "Crane";
         Decoration empty = d;
         empty.ref = "d3";
         empty.asset.clear();
         Decoration text = d;
         text.ref = "d4";
         text.kind = "text";
         // The asset is checked for symbols but not for text.
         text.asset = "anything";
         Decoration off = text;
         off.ref = "d5";
         // A full turn is already out of range, and it is reported under position.
         off.rotation = 3600;
         m.decorations = {d, caps, empty, text, off};
       },
       {"error asset_unknown decoration [d2] asset", "error asset_unknown decoration [d3] asset",
        "error invalid_geometry decoration [d5] position"}},
  });
}

// Uses the pier's left side, at x = 5100 and beyond, so it stays clear of the berths on the right
// side.
DynamicArea LinearOnPier() {
  DynamicArea a;
  a.ref = "a1";
  a.code = "A1";
  a.kind = "linear";
  a.structure = "p";
  a.side = "left";
  a.from = 100;
  a.to = 2000;
  a.cell = 50;
  a.mode = "stern_to";
  a.max_beam = 500;
  return a;
}

// A square with its low corner at (x0, y0). With size 1000 and cells of 100 it holds 10 × 10 = 100
// cells.
DynamicArea SurfaceAt(const Ref& ref, Cm x0, Cm y0, Cm size) {
  DynamicArea a;
  a.ref = ref;
  a.code = ref;
  a.kind = "surface";
  a.outline = {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
  a.cell = 100;
  return a;
}

TEST(ValidateMap, Areas) {
  RunCases({
      {"linear ok", [](Map& m) { m.areas = {LinearOnPier()}; }, {}},
      {"linear empty stretch", [](Map& m) {
         // A stretch from 100 to 100 is empty and is rejected, although both ends lie on the 4000
         // long pier.
         m.areas = {LinearOnPier()};
         m.areas[0].to = 100;
       },
       {"error area_cells_outside_support dynamic_area [a1] to_cm "
        "{from_cm=100;support_cm=4000;to_cm=100;}"}},
      {"linear side and refs", [](Map& m) {
         // Four areas on the same stretch, each with one fault. No overlap is expected between
         // them, so faulty areas do not reach the overlap check.
         DynamicArea a = LinearOnPier(), b = LinearOnPier(), c = LinearOnPier(),
                     d = LinearOnPier();
         a.side = "head";
         b.ref = b.code = "a2";
         // An empty structure and an unknown one, as in a3, give different codes.
         b.structure.clear();
         c.ref = c.code = "a3";
         c.structure = "zz";
         d.ref = d.code = "a4";
         d.cell = 5;
         m.areas = {a, b, c, d};
       },
       {"error area_cells_outside_support dynamic_area [a1] side",
        "error area_cells_outside_support dynamic_area [a2] structure_id",
        "error dangling_reference dynamic_area [a3] structure_id",
        "error invalid_geometry dynamic_area [a4] cell_cm"}},
      {"linear band outside map", [](Map& m) {
         // From x = 5100 another 16000 would lead to x = 21100, past the map's width of 20000.
         m.areas = {LinearOnPier()};
         m.areas[0].max_beam = 16000;
       },
       {"error element_outside_map dynamic_area [a1]"}},
      {"linear band beyond the plane", [](Map& m) {
         m.areas = {LinearOnPier()};
         // Adding the margin to this value would overflow 64 bits. The expected result is an
         // ordinary error, not a wrapped number that looks valid.
         m.areas[0].max_beam = INT64_MAX;
         m.areas[0].mode = "alongside";
         m.areas[0].margin = 1000;
       },
       {"error invalid_geometry dynamic_area [a1] from_cm"}},
      {"surface ok and kinds", [](Map& m) {
         DynamicArea k = SurfaceAt("s2", 12000, 2000, 1000);
         k.kind = "round";
         m.areas = {SurfaceAt("s1", 10000, 2000, 1000), k};
       },
       {"error invalid_geometry dynamic_area [s2] kind"}},
      {"surface cells", [](Map& m) {
         // c and d are copied before a gets its bad cell, so they do not inherit it. They lie on
         // top of a, but being invalid they cause no overlap. e ends at y = 10500, beyond the
         // map's height of 10000.
         DynamicArea a = SurfaceAt("s1", 10000, 2000, 1000), b = SurfaceAt("s2", 11500, 2000, 1000),
                     c = a, d = a, e = SurfaceAt("s5", 15000, 9500, 1000);
         // Cell numbers run from 0 to 99 here, so 100 is the first one out of range.
         a.blocked = {100};
         b.exits = {100};
         c.ref = c.code = "s3";
         c.grid_rotation = 450;
         d.ref = d.code = "s4";
         // Two points remain, too few for an outline.
         d.outline.pop_back();
         d.outline.pop_back();
         m.areas = {a, b, c, d, e};
       },
       {"error area_cells_outside_support dynamic_area [s1] blocked_cells {cell_count=100;}",
        "error area_cells_outside_support dynamic_area [s2] blocked_cells {cell_count=100;}",
        "error area_cells_outside_support dynamic_area [s5] outline",
        "error invalid_geometry dynamic_area [s3] grid_rotation_dd",
        "error invalid_geometry dynamic_area [s4] outline"}},
      {"surface with no usable cell", [](Map& m) {
         m.areas = {SurfaceAt("s1", 10000, 2000, 1000)};
         // The triangle's legs are 50 long, so no cell of 100 fits inside.
         m.areas[0].outline = {{10000, 2000}, {10050, 2000}, {10000, 2050}};
       },
       {"error area_cells_outside_support dynamic_area [s1] cell_cm"}},
  });
}

// The rect points towards +y: 125 to each side of the anchor in x, and 500 up from it in y.
LandResource LandAt(const Ref& ref, Point anchor) {
  LandResource l;
  l.ref = ref;
  l.code = ref;
  l.kind = "parking";
  l.rect = {anchor, 250, 500, 900};
  return l;
}

// Berth rects may run 1 cm into each other without an issue, but not 2 cm.
TEST(ValidateMap, CodesAndOverlaps) {
  RunCases({
      {"duplicates", [](Map& m) {
         m.berths.push_back(BerthAt("b3", 900));
         // Four elements now share the code b1. Each later one is paired with the first holder,
         // giving three lines rather than all six pairs. Berths and land resources share one set
         // of codes; pedestals have their own.
         m.berths[1].code = "b1";
         m.berths[2].code = "b1";
         m.land_resources = {LandAt("l1", {15000, 5000})};
         m.land_resources[0].code = "b1";
         m.structures[1].code = "b1";  // structures have their own namespace
         m.pedestals = {PedestalAt("e1", {100, 100}), PedestalAt("e2", {200, 100})};
         m.pedestals[1].code = "e1";
         // Both pedestals are linked so that no pedestal_unlinked warning mixes in.
         m.berths[0].pedestal = "e1";
         m.berths[1].pedestal = "e2";
       },
       {"error duplicate_code berth [b1,b2] code", "error duplicate_code berth [b1,b3] code",
        "error duplicate_code berth [b1,l1] code", "error duplicate_code pedestal [e1,e2] code"}},
      {"berths 1 cm into each other", [](Map& m) { m.berths[1].rect.anchor.y -= 1; }, {}},
      {"berths 2 cm into each other", [](Map& m) { m.berths[1].rect.anchor.y -= 2; },
       {"error berth_overlap berth [b1,b2]"}},
      {"land over a band", [](Map& m) {
         m.areas = {LinearOnPier()};
         // Covers x 5275 to 5525 and y 1500 to 2000, beside the pier's left edge. The ref a0 sorts
         // before a1, so the issue carries the land resource's kind.
         m.land_resources = {LandAt("a0", {5400, 1500})};
       },
       {"error occupiable_overlap land_resource [a0,a1]"}},
      {"berth inside a surface", [](Map& m) {
         m.areas = {SurfaceAt("a", 10000, 5000, 3000)};
         // A berth without a structure is unattached and has no depth, hence the two warnings.
         m.berths[0].structure.clear();
         // The berth lies wholly inside the surface, so no outlines cross; containment alone must
         // count as overlap.
         m.berths[0].rect.anchor = {12000, 6000};
       },
       {"error occupiable_overlap dynamic_area [a,b1]", "warning berth_unattached berth [b1]",
        "warning depth_missing berth [b1]"}},
      {"land resources", [](Map& m) {
         // l2 reaches x = 20025, just past the map's edge at 20000.
         m.land_resources = {LandAt("l1", {15000, 5000}), LandAt("l2", {19900, 5000}),
                             LandAt("l3", {15000, 7000})};
         m.land_resources[2].rect.width = 1;
       },
       {"error element_outside_map land_resource [l2]",
        "error invalid_geometry land_resource [l3] rect"}},
      {"surfaces touching and overlapping", [](Map& m) {
         // s1 and s2 share the edge x = 11000, which is allowed. s3 covers only a 1 × 1 cm corner
         // of s2, and that is already an error: surfaces get no tolerance between them.
         m.areas = {SurfaceAt("s1", 10000, 2000, 1000), SurfaceAt("s2", 11000, 2000, 1000),
                    SurfaceAt("s3", 11999, 2999, 1000)};
       },
       {"error occupiable_overlap dynamic_area [s2,s3]"}},
  });
}

// Carries its own depth and names no structure, so it raises neither a depth nor an attachment
// warning. The swing circle is centred on the anchor.
Berth Buoy(const Ref& ref, Point at, Cm radius) {
  Berth b;
  b.ref = ref;
  b.code = ref;
  b.mooring = "buoy";
  b.rect = {at, 100, 300, 0};
  b.swing_radius = radius;
  b.depth = 300;
  b.price_class = "B";
  return b;
}

TEST(ValidateMap, Buoys) {
  RunCases({
      {"touching swings", [](Map& m) {
         // The centres are 1000 apart, the sum of the radii, so the circles only touch.
         m.berths.push_back(Buoy("y1", {12000, 5000}, 500));
         m.berths.push_back(Buoy("y2", {13000, 5000}, 500));
       },
       {}},
      {"swings 1 cm closer", [](Map& m) {
         // y2 is added first to show that the refs in the issue are sorted and do not follow the
         // order in the map.
         m.berths.push_back(Buoy("y2", {12000, 5000}, 500));
         m.berths.push_back(Buoy("y1", {12999, 5000}, 500));
       },
       {"warning buoy_swing_overlap berth [y1,y2]"}},
      {"swing into a berth", [](Map& m) {
         // b2 spans x 3900..4900 and y 1500..1900.
         m.berths.push_back(Buoy("y1", {4400, 1900 + 499}, 500));
       },
       {"warning buoy_berth_overlap berth [b2,y1]"}},
      {"swing touching a berth", [](Map& m) {
         // One centimetre further out than the case before: the distance to the berth equals the
         // radius, and that is no overlap.
         m.berths.push_back(Buoy("y1", {4400, 1900 + 500}, 500));
       },
       {}},
      {"buoy inside land and areas", [](Map& m) {
         // Each buoy sits inside another element, one in l1 and one in s1, yet such pairs are
         // never reported.
         m.land_resources = {LandAt("l1", {15000, 5000})};
         m.areas = {SurfaceAt("s1", 10000, 2000, 2000)};
         m.berths.push_back(Buoy("y1", {15100, 5100}, 50));
         m.berths.push_back(Buoy("y2", {11000, 3000}, 50));
       },
       {}},
  });
}

// The expected pairs have i < j and appear once, so a pair reported twice or in reverse order
// makes the comparison fail.
TEST(Sweep, EachPairOnce) {
  const std::vector<Box> boxes{
      {{0, 0}, {1000, 1000}},       {{1000, 1000}, {2500, 2500}},   // touch at a cell corner
      {{500, 500}, {3500, 600}},    {{-5000, -5000}, {-4000, -4000}},  // outside the map
      {{-4500, -4500}, {-100, -100}}, {{0, 0}, {100000, 100000}},      // one large box
      {{99000, 99000}, {99999, 99999}}};
  std::vector<std::pair<std::size_t, std::size_t>> got;
  ForEachCandidatePair(boxes, 10000, 10000, [&](std::size_t i, std::size_t j) {
    got.emplace_back(i, j);
  });
  // The order in which pairs are found does not matter, so both results are compared sorted.
  std::sort(got.begin(), got.end());
  std::vector<std::pair<std::size_t, std::size_t>> want;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      if (Intersects(boxes[i], boxes[j])) want.emplace_back(i, j);
    }
  }
  EXPECT_EQ(got, want);
  got.clear();
  // A negative map size must not lose or repeat pairs either; the result may depend on the boxes
  // alone.
  ForEachCandidatePair(boxes, -5, -5, [&](std::size_t i, std::size_t j) { got.emplace_back(i, j); });
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

TEST(ValidateMap, SortOrder) {
  Map m = Harbour();
  // B and A lie on the same spot, and B comes first in the map, yet the issue lists [A,B]. AB
  // starts 2000 along the pier, clear of both, and shares only the code.
  m.berths = {BerthAt("B", 100), BerthAt("A", 100), BerthAt("AB", 2000)};
  m.berths[2].code = "A";  // duplicate with the second berth
  const auto lines = Lines(ValidateMap(50, 0, m));
  EXPECT_EQ(lines, (std::vector<std::string>{"error berth_overlap berth [A,B]",
                                             "error duplicate_code berth [A,AB] code"}));
}

}  // namespace
}  // namespace vorlo::geo
