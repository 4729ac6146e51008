/*
 * Checks the generators that fill a region with a lattice: mooring buoys, land plots and surface
 * areas cut into cells. The tests take a parameter set from the fixtures, change a few fields, and
 * compare the output with worked-out numbers, or the field errors collected by FieldsOf with an
 * expected list. Output is also put through ValidateGenerated, so a result with the right numbers
 * must still be legal on a map. The buoy lattice is compared with a plain scan of the bounding box
 * as well, and a final sweep covers rotated piers, land, buoys, surfaces and a bent quay.
 */
#include "geo/generators.h"

#include <gtest/gtest.h>

#include "geo/generate_test_util.h"
#include "geo/generators_fixtures.h"
#include "geo/polyline.h"
#include "geo/structure.h"
#include "geo/validate.h"

namespace vorlo::geo {
namespace {

TEST(GenerateBuoyField, GoldenAndErrors) {
  Generated g = GenerateBuoyField(BaseBuoys());
  ASSERT_EQ(g.berths.size(), 9u);
  EXPECT_EQ(g.berths[0].code, "BOA-1");
  EXPECT_EQ(g.berths[0].rect, (Rect{{500, 500}, 167, 500, 0}));
  EXPECT_EQ(g.berths[8].code, "BOA-9");
  EXPECT_EQ(g.berths[8].rect.anchor, (Point{2500, 2500}));
  // Together with index 8 this fixes the order: x advances first, then y, and the codes follow
  // that order.
  EXPECT_EQ(g.berths[1].rect.anchor, (Point{1500, 500}));
  const Berth& b = g.berths[4];
  EXPECT_EQ(b.max_loa, 500);
  // The beam is 50 less than the berth width of 167, the same margin as on the pier, where 400
  // gives 350.
  EXPECT_EQ(b.max_beam, 117);
  EXPECT_EQ(b.swing_radius, 500);
  EXPECT_EQ(b.side, "none");
  EXPECT_EQ(b.structure, "");
  EXPECT_EQ(b.mooring, "buoy");
  EXPECT_EQ(b.price_class, "S");
  Report r = ValidateGenerated(g);
  EXPECT_TRUE(r.OK()) << Describe(r);

  BuoyFieldParams p = BaseBuoys();
  p.layout = "staggered";
  p.numbering.scheme = "per_side";
  // A staggered row is shifted by half a spacing, so the pitch may shrink to 867. Diagonal
  // neighbours are then sqrt(500² + 867²), about 1000.8 apart; with 866 they would be just under
  // 1000 and their swing circles would overlap.
  EXPECT_EQ(BuoyRowPitch("staggered", 1000), 867);
  EXPECT_EQ(BuoyRowPitch("grid", 1000), 1000);
  g = GenerateBuoyField(p);
  std::vector<Point> at;
  for (const auto& berth : g.berths) at.push_back(berth.rect.anchor);
  // The middle row starts at 1000 and holds two buoys, because a third at 3000 would stand on the
  // edge. A fourth row at 3101 would lie outside, so eight remain.
  EXPECT_EQ(at, (std::vector<Point>{{500, 500}, {1500, 500}, {2500, 500}, {1000, 1367},
                                    {2000, 1367}, {500, 2234}, {1500, 2234}, {2500, 2234}}));
  // Buoys have side "none", so the per_side scheme leaves them a plain running number without a
  // side letter.
  EXPECT_EQ(g.berths[3].code, "BOA-4");
  r = ValidateGenerated(g);
  EXPECT_TRUE(r.OK()) << Describe(r);

  struct Case { std::string name; std::function<void(BuoyFieldParams&)> edit; std::vector<FieldError> want; };
  // The first case is one below the limit of two swing radii, 2 * 500. The 800 cm square fails
  // because a single buoy already needs 1000 cm each way. The errors are compared as ordered
  // lists, so changing the order of the generator's checks breaks these cases.
  const Case cases[] = {
      {"spacing 999", [](BuoyFieldParams& q) { q.spacing_cm = 999; }, {{"spacing_cm", "too_small"}}},
      {"spacing 600000", [](BuoyFieldParams& q) { q.spacing_cm = 600000; },
       {{"spacing_cm", "too_small"}}},
      {"no room", [](BuoyFieldParams& q) { q.outline = {{0, 0}, {800, 0}, {800, 800}, {0, 800}}; },
       {{"outline", "does_not_fit"}}},
      {"params", [](BuoyFieldParams& q) {
         // Removing two of the four corners leaves two points, too few for a polygon. All four
         // faults have to come back from one call.
         q.swing_radius_cm = 0; q.max_loa_cm = -1; q.layout = "ring"; q.outline.pop_back();
         q.outline.pop_back(); },
       {{"swing_radius_cm", "invalid"}, {"max_loa_cm", "invalid"}, {"layout", "invalid"},
        {"outline", "invalid"}}},
      {"too many", [](BuoyFieldParams& q) {
         // Spacing is unset and follows the radius, here 2 cm. That would be 50000 centres per row
         // and as many rows, so the limit has to act before the berths are built.
         q.outline = {{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}};
         q.swing_radius_cm = 1; },
       {{"generator", "too_many"}}},
  };
  for (const auto& c : cases) {
    BuoyFieldParams q = BaseBuoys();
    c.edit(q);
    EXPECT_EQ(FieldsOf([&] { GenerateBuoyField(q); }), c.want) << c.name;
  }
}

TEST(GenerateBuoyField, HugeThinOutlineStaysFast) {
  // A long diagonal strip across the whole plane with a tiny spacing: only the strip's own
  // lattice points are tested.
  BuoyFieldParams p = BaseBuoys();
  // The strip is the band where x and y differ by at most 1000. With a spacing of 300000 its
  // candidates are the points with x equal to y: 667 of them, against 667 * 667 in the bounding
  // box. The first lies beyond the strip's lower end, which leaves 666.
  p.outline = {{-100000000, -99999000}, {-99999000, -100000000}, {100000000, 99999000},
               {99999000, 100000000}};
  p.swing_radius_cm = 100;
  p.spacing_cm = 300000;
  // The size check sits inside the callable, since a field error leaves the generator without a
  // result. The check for empty fields below then reports that error.
  const auto fields = FieldsOf([&] {
    const Generated g = GenerateBuoyField(p);
    EXPECT_EQ(g.berths.size(), 666u);
  });
  EXPECT_TRUE(fields.empty()) << ::testing::PrintToString(fields);
}

// The buoys of a scan over every lattice point of the bounding box, as the field is defined.
std::vector<Point> BruteForceBuoys(const BuoyFieldParams& p) {
  // Spacing is taken as given, without the generator's default of two radii. It must be positive,
  // or the loops below would not advance.
  const Cm r = p.swing_radius_cm, f = p.spacing_cm;
  const Cm pitch = BuoyRowPitch(p.layout, f);
  const Box box = BoundsOf(p.outline);
  std::vector<Point> out;
  int64_t k = 0;
  // k counts rows from the bottom of the box, including those that yield no buoy, so the shift of
  // a row depends on its position alone.
  for (Cm y = box.min.y + r; y + r <= box.max.y; y += pitch, ++k) {
    for (Cm x = box.min.x + r + (p.layout == "staggered" && k % 2 == 1 ? f / 2 : 0);
         x + r <= box.max.x; x += f) {
      // The distance test alone is not enough: a point in a notch can be far from every edge and
      // still lie outside.
      bool fits = ContainsStrict(p.outline, {x, y});
      for (std::size_t i = 0; fits && i < p.outline.size(); ++i) {
        // The modulo adds the closing edge from the last corner to the first. A distance of
        // exactly r still fits.
        fits = CmpSegDist({x, y}, p.outline[i], p.outline[(i + 1) % p.outline.size()], r) >= 0;
      }
      if (fits) out.push_back({x, y});
    }
  }
  return out;
}

TEST(GenerateBuoyField, SameBuoysAsAFullScan) {
  // In the concave outlines a row can be cut into several separate runs, as above the deep notch,
  // so treating a row as a single span would give wrong buoys here.
  const Polygon outlines[] = {
      {{0, 0}, {9000, 0}, {9000, 3000}, {3000, 3000}, {3000, 9000}, {0, 9000}},   // L
      {{0, 0}, {10000, 2000}, {4000, 4000}, {9000, 9000}, {0, 7000}},             // notched
      {{5000, 0}, {10000, 5000}, {5000, 10000}, {0, 5000}},                       // diamond
      {{0, 0}, {8000, 0}, {8000, 8000}, {4000, 1000}, {0, 8000}},                 // deep notch
  };
  for (const auto& outline : outlines) {
    for (const char* layout : {"grid", "staggered"}) {
      for (Cm r : {300, 517}) {
        BuoyFieldParams p = BaseBuoys();
        p.outline = outline;
        p.layout = layout;
        p.swing_radius_cm = r;
        // Gives 677 and 1111, both odd, so the half-spacing shift is rounded down (338 and 555)
        // and the generator has to round the same way.
        p.spacing_cm = 2 * r + 77;
        const auto want = BruteForceBuoys(p);
        std::vector<Point> got;
        // Where nothing fits, the generator reports does_not_fit instead of returning an empty
        // field, so it is called only if the scan found a buoy.
        if (!want.empty()) {
          for (const auto& b : GenerateBuoyField(p).berths) got.push_back(b.rect.anchor);
        }
        EXPECT_EQ(got, want) << layout << " " << r << " " << outline.size();
      }
    }
  }
}

TEST(GenerateLandGrid, GoldenAndErrors) {
  Generated g = GenerateLandGrid(BaseLand());
  ASSERT_EQ(g.land_resources.size(), 6u);
  std::vector<Point> at;
  for (const auto& l : g.land_resources) at.push_back(l.rect.anchor);
  // Anchors are the middle of an item's front edge, hence 125 for a width of 250. The second row
  // starts at 500 + 600 = 1100, after one item length and one aisle.
  EXPECT_EQ(at, (std::vector<Point>{{125, 0}, {375, 0}, {625, 0}, {125, 1100}, {375, 1100},
                                    {625, 1100}}));
  EXPECT_EQ(g.land_resources[0].code, "P1");
  EXPECT_EQ(g.land_resources[5].code, "P6");
  EXPECT_EQ(g.land_resources[5].ref, "gl6");
  EXPECT_EQ(g.land_resources[0].rect.rotation, 900);
  EXPECT_EQ(g.land_resources[0].kind, "parking");

  LandGridParams p = BaseLand();
  p.rows = 3;
  // Rows now stand in pairs: the second touches the first at 500, and the aisle follows it, so the
  // third starts at 2 * 500 + 600 = 1600. With three columns, indexes 3 and 6 open those rows.
  p.aisle_every = 2;
  g = GenerateLandGrid(p);
  EXPECT_EQ(g.land_resources[3].rect.anchor.y, 500);
  EXPECT_EQ(g.land_resources[6].rect.anchor.y, 1600);

  p = BaseLand();
  p.origin = {5000, 5000};
  p.rotation_dd = 450;
  g = GenerateLandGrid(p);
  // Neighbours stand 250 + 2 cm apart along the row, rows 500 + 2 cm apart across it.
  EXPECT_EQ(g.land_resources[1].rect.anchor, Offset({5000, 5000}, 450, 250 + 2 * 252, 0));
  // Offset is given doubled distances, so that half an item width stays whole: 250 means 125 cm
  // along the row, and the factor 2 doubles the row step of 502 + 600.
  EXPECT_EQ(g.land_resources[3].rect.anchor, Offset({5000, 5000}, 450, 250, -2 * (502 + 600)));
  const Report r = ValidateGenerated(g);
  EXPECT_TRUE(r.OK()) << Describe(r);

  p = BaseLand();
  p.rows = 40;
  p.cols = 50;
  // 40 * 50 is exactly the largest grid accepted; 41 * 50 is refused below. The overflow case
  // needs the limit to hold even where rows * cols does not fit in 64 bits.
  EXPECT_EQ(GenerateLandGrid(p).land_resources.size(), 2000u);

  struct Case { std::string name; std::function<void(LandGridParams&)> edit; std::vector<FieldError> want; };
  const Case cases[] = {
      {"41x50", [](LandGridParams& q) { q.rows = 41; q.cols = 50; }, {{"rows", "invalid"}}},
      {"3x0", [](LandGridParams& q) { q.rows = 3; q.cols = 0; }, {{"rows", "invalid"}}},
      {"overflow", [](LandGridParams& q) { q.rows = INT64_MAX; q.cols = INT64_MAX; },
       {{"rows", "invalid"}}},
      {"others", [](LandGridParams& q) {
         q.item_width_cm = 1; q.item_length_cm = 500001; q.aisle_cm = -1; q.aisle_every = -1;
         q.kind = "garage"; q.rotation_dd = -1; },
       {{"item_width_cm", "invalid"}, {"item_length_cm", "invalid"}, {"aisle_cm", "invalid"},
        {"aisle_every", "invalid"}, {"kind", "invalid"}, {"rotation_dd", "invalid"}}},
  };
  for (const auto& c : cases) {
    LandGridParams q = BaseLand();
    c.edit(q);
    EXPECT_EQ(FieldsOf([&] { GenerateLandGrid(q); }), c.want) << c.name;
  }
}

TEST(GenerateSurfaceArea, GoldenAndErrors) {
  SurfaceAreaParams p = BaseSurface();
  // The last two points fall in the same cell 0 and the first in cell 99, so the result must be
  // sorted and free of duplicates.
  p.exits = {{950, 950}, {50, 50}, {60, 60}};
  p.lanes = {{{0, 500}, {1000, 500}, 100}};
  Generated g = GenerateSurfaceArea(p);
  ASSERT_EQ(g.areas.size(), 1u);
  const DynamicArea& a = g.areas[0];
  EXPECT_EQ(a.ref, "sa1");
  EXPECT_EQ(a.exits, (std::vector<int64_t>{0, 99}));
  std::vector<int64_t> want;
  // The lane covers y from 450 to 550 and so touches rows 4 and 5 of the ten, which are cells 40
  // to 59.
  for (int64_t i = 40; i < 60; ++i) want.push_back(i);
  EXPECT_EQ(a.blocked, want);
  const Report r = ValidateGenerated(g);
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << Describe(r);

  p = BaseSurface();
  p.grid_rotation_dd = 900;
  p.exits = {{999, 999}, {50, 50}};
  g = GenerateSurfaceArea(p);
  EXPECT_EQ(g.areas[0].exits.size(), 2u);

  struct Case { std::string name; std::function<void(SurfaceAreaParams&)> edit; std::vector<FieldError> want; };
  // The corner (1000, 1000) already counts as outside while (999, 999) is inside. Errors on exits
  // and lanes carry the index of the offending entry.
  const Case cases[] = {
      {"exit outside", [](SurfaceAreaParams& q) { q.exits = {{999, 999}, {1000, 1000}}; },
       {{"exits[1]", "outside_area"}}},
      {"exit off the plane", [](SurfaceAreaParams& q) { q.exits = {{INT64_MAX, 0}}; },
       {{"exits[0]", "outside_area"}}},
      {"lane same point", [](SurfaceAreaParams& q) { q.lanes = {{{0, 500}, {1000, 500}, 100}, {{5, 5}, {5, 5}, 100}}; },
       {{"lanes[1]", "invalid"}}},
      {"lane width 0", [](SurfaceAreaParams& q) { q.lanes = {{{0, 500}, {1000, 500}, 0}}; },
       {{"lanes[0]", "invalid"}}},
      {"cell 0", [](SurfaceAreaParams& q) { q.cell_cm = 0; }, {{"cell_cm", "invalid"}}},
      {"cell 5", [](SurfaceAreaParams& q) { q.cell_cm = 5; }, {{"cell_cm", "invalid"}}},
      {"rotation 450", [](SurfaceAreaParams& q) { q.grid_rotation_dd = 450; },
       {{"grid_rotation_dd", "invalid"}}},
      {"rotation 3600", [](SurfaceAreaParams& q) { q.grid_rotation_dd = 3600; },
       {{"grid_rotation_dd", "invalid"}}},
      {"too many cells", [](SurfaceAreaParams& q) {
         // 1000 by 1000 cells of 100 cm is over the limit; the next case doubles the cell size and
         // gets 500 by 500, which is accepted.
         q.outline = {{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}}; },
       {{"cell_cm", "too_many_cells"}}},
      {"250000 cells", [](SurfaceAreaParams& q) {
         q.outline = {{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}}; q.cell_cm = 200; },
       {}},
      {"ranges", [](SurfaceAreaParams& q) {
         q.code = ""; q.margin_cm = -1; q.max_loa_cm = 500001; q.max_height_cm = -1;
         q.outline = {}; },
       {{"code", "invalid"}, {"margin_cm", "invalid"}, {"max_loa_cm", "invalid"},
        {"max_height_cm", "invalid"}, {"outline", "invalid"}}},
  };
  for (const auto& c : cases) {
    SurfaceAreaParams q = BaseSurface();
    c.edit(q);
    EXPECT_EQ(FieldsOf([&] { GenerateSurfaceArea(q); }), c.want) << c.name;
  }
}

// Generated output re-validates without errors over a sweep of valid parameters.
TEST(Generators, OutputValidatesAcrossParameters) {
  for (Angle rot : {0, 300, 450, 900, 1350, 2700, 3599}) {
    for (int64_t fingers : {0, 2, 3}) {
      for (int64_t heads : {0, 1, 4}) {
        PierParams p = BasePier();
        // Far enough from the map's edges that the 6000 cm pier and its berths stay inside at any
        // rotation.
        p.origin = {200000, 200000};
        p.rotation_dd = rot;
        p.length_cm = 6000;
        p.finger_every = fingers;
        p.head_berths = heads;
        p.berth_width_end_cm = 300;
        p.berth_length_end_cm = 700;
        p.start_offset_cm = 300;
        const Generated g = GeneratePier(p);
        const Report r = ValidateGenerated(g);
        EXPECT_TRUE(r.OK()) << rot << " " << fingers << " " << heads << ": " << Describe(r);
      }
    }
    LandGridParams l = BaseLand();
    l.origin = {100000, 100000};
    l.rotation_dd = rot;
    l.rows = 5;
    l.aisle_every = 2;
    const Report lr = ValidateGenerated(GenerateLandGrid(l));
    EXPECT_TRUE(lr.OK()) << "land " << rot << ": " << Describe(lr);

    BuoyFieldParams b = BaseBuoys();
    b.outline = {{10000, 10000}, {30000, 12000}, {25000, 30000}, {12000, 22000}};
    b.layout = rot % 2 == 0 ? "grid" : "staggered";
    // Stays at or above 1000, the minimum for a swing radius of 500. Of the angles listed only
    // 3599 is odd, so it alone gives a staggered field.
    b.spacing_cm = 1000 + rot;
    const Report br = ValidateGenerated(GenerateBuoyField(b));
    EXPECT_TRUE(br.OK()) << "buoys " << rot << ": " << Describe(br);

    SurfaceAreaParams s = BaseSurface();
    s.outline = {{5000, 5000}, {9000, 5500}, {8000, 9000}, {6000, 8000}};
    // Surface grids accept quarter turns only; the integer division rounds down to one, for
    // example 1350 to 900 and 3599 to 2700.
    s.grid_rotation_dd = static_cast<Angle>((rot / 900) * 900);
    s.lanes = {{{5000, 5000}, {9000, 9000}, 150}};
    const Report sr = ValidateGenerated(GenerateSurfaceArea(s));
    EXPECT_TRUE(sr.OK()) << "surface " << rot << ": " << Describe(sr);
  }
  Structure quay;
  quay.ref = "q";
  quay.kind = "quay";
  quay.code = "Q";
  quay.points = {{1000, 1000}, {9000, 1500}, {12000, 6000}};
  quay.sides = {"right"};
  for (Cm width : {250, 300, 420}) {
    QuayBerthsParams p = BaseQuay();
    p.quay = quay;
    p.side = "right";
    // Berths are offered the full length of the right side, across both bends of direction, so the
    // corner is part of the run.
    p.to_cm = SupportLength(quay, "right");
    p.berth_width_cm = width;
    const Generated g = GenerateQuayBerths(p);
    Map m;
    m.width = m.height = 50000;
    // The berths refer to the quay, but it is an input and not part of the generated output, so it
    // is added by hand.
    m.structures = {quay};
    m.berths = g.berths;
    const Report r = ValidateMap(50, 0, m);
    EXPECT_TRUE(r.OK()) << "quay " << width << ": " << Describe(r);
  }
}

}  // namespace
}  // namespace vorlo::geo
