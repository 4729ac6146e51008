// Geometry arrives from uploaded maps, imports and API requests: extreme numbers anywhere must
// end in issues or parameter errors, never in a crash or an arithmetic overflow (the sanitizers
// watch this test).
#include <gtest/gtest.h>

#include <limits>

#include "geo/area.h"
#include "geo/fit.h"
#include "geo/generators.h"
#include "geo/validate.h"

namespace vorlo::geo {
namespace {

constexpr Cm kMax = std::numeric_limits<Cm>::max();
constexpr Cm kMin = std::numeric_limits<Cm>::min();
// Both ends of the type, the first values beyond the coordinate bound on either side, and the
// small values around zero where sign and emptiness checks change their answer.
const Cm kExtremes[] = {kMin, -kCoordBound - 1, -1, 0, 1, kCoordBound + 1, kMax};

// Puts one extreme value into sizes, points, depths, radii and limits of a map that holds
// structures, berths, areas and decorations, so that many checks meet it in a single run.
TEST(Robustness, ValidateMapWithExtremeNumbers) {
  for (Cm v : kExtremes) {
    Map m;
    m.width = v;
    m.height = v;
    m.water = {{{v, v}, {0, v}, {v, 0}}};
    m.concession = {{v, 0}, {0, v}, {v, v}, {0, 0}};
    Structure s;
    s.ref = "s";
    s.kind = "pier";
    s.points = {{v, v}, {0, 0}};
    s.width = v;
    s.depth = {{v, v, v}};
    // Copied from the pier so that the finger also carries the extreme points, width and depth,
    // then given a parent and a rectangle of its own.
    Structure f = s;
    f.ref = "f";
    f.kind = "finger";
    f.parent = "s";
    f.rect = Rect{{v, v}, v, v, static_cast<Angle>(v)};
    m.structures = {s, f};
    Berth b;
    b.ref = "b";
    b.structure = "s";
    b.rect = {{v, v}, v, v, 0};
    b.max_loa = v;
    Berth buoy = b;
    buoy.ref = "y";
    buoy.mooring = "buoy";
    buoy.swing_radius = v;
    // The anchor goes back to the origin, so the swing radius is the extreme part of the buoy's
    // position.
    buoy.rect.anchor = {0, 0};
    m.berths = {b, buoy};
    DynamicArea lin;
    lin.ref = "a";
    lin.kind = "linear";
    lin.structure = "s";
    lin.side = "left";
    lin.from = 0;
    lin.to = v;
    lin.cell = 10;
    lin.max_beam = v;
    // The surface area keeps the extreme length and beam of the linear one and adds an outline and
    // a blocked cell index.
    DynamicArea sur = lin;
    sur.ref = "c";
    sur.kind = "surface";
    sur.outline = {{0, 0}, {v, 0}, {v, v}};
    sur.blocked = {v};
    m.areas = {lin, sur};
    m.land_resources = {{"l", "L", "box", {{v, v}, v, 2, 0}}};
    m.pedestals = {{"p", "P", {v, v}, {}}};
    m.decorations = {{"d", "symbol", "", {v, v}, 0, v, {{v, v}}}};
    const Report r = ValidateMap(v, v, m);
    // Asks for at least one finding of either sort, not a particular one, because different values
    // of v trip different checks.
    EXPECT_GE(r.errors.size() + r.warnings.size(), 1u) << v;
  }
}

TEST(Robustness, ValidateMapWithAHugeValidMap) {
  // The largest map with elements at its far corners and a tolerance at the limit.
  Map m;
  m.width = m.height = 500000;
  Berth b;
  b.ref = "b";
  b.rect = {{kCoordBound, kCoordBound}, 2, 2, 1800};
  b.max_loa = kMax;
  Berth y;
  y.ref = "y";
  y.mooring = "buoy";
  y.rect.anchor = {-kCoordBound, -kCoordBound};
  // Two circles with a radius as large as the coordinate bound, centred on opposite corners, push
  // distances and sums of radii towards their largest values.
  y.swing_radius = kCoordBound;
  Berth z = y;
  z.ref = "z";
  z.rect.anchor = {kCoordBound, kCoordBound};
  m.berths = {b, y, z};
  // Only the presence of errors is asserted; getting this far without an overflow is the other
  // half of the test.
  EXPECT_FALSE(ValidateMap(kMax, 0, m).OK());
}

TEST(Robustness, FitAndFootprintWithExtremeNumbers) {
  for (Cm v : kExtremes) {
    fit::Vessel vessel{v, v, v, v, "catamaran", v, std::nullopt, "cradle", v};
    fit::Target target{"berth", v, v, v, v, v, v, false, false, v, "", {}, v};
    const fit::Rules rules{v, v, v, v};
    (void)fit::Check(vessel, target, calendar::Date::FromCivil(2025, 1, 1), rules);
    Area a;
    a.kind = "linear";
    a.length = v;
    a.cell = 10;
    a.margin = 1000;
    // Both outcomes are accepted, a footprint or an Error. Another exception type would escape and
    // fail the test.
    try {
      FootprintOf({v, v}, {v, v, 0}, a);
    } catch (const Error&) {
    }
    a.kind = "surface";
    a.cols = a.rows = 5;
    // One flag per cell, 5 × 5 = 25, so the grid is consistent and the extreme values are left in
    // the position and the remaining fields.
    a.usable.assign(25, true);
    try {
      FootprintOf({v, v}, {v, v, 0}, a);
    } catch (const Error&) {
    }
  }
}

TEST(Robustness, GeneratorsWithExtremeNumbers) {
  for (Cm v : kExtremes) {
    // Runs one generator and lets it either succeed or refuse its parameters. An Error of another
    // kind fails the expectation, and the printed text tells which one it was.
    const auto quiet = [](auto&& f) {
      try {
        f();
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrBadGeneratorParams)) << e.what();
      }
    };
    PierParams pier;
    pier.origin = {v, v};
    pier.length_cm = pier.width_cm = pier.berth_width_cm = pier.berth_length_cm = v;
    pier.berths_per_side = pier.finger_every = pier.head_berths = v;
    pier.sides = {"left"};
    pier.code = "P";
    quiet([&] { GeneratePier(pier); });
    Structure quay;
    quay.kind = "quay";
    quay.points = {{v, v}, {0, 0}};
    quay.width = v;
    quiet([&] {
      GenerateQuayBerths({"k", quay, 0, v, "left", 300, 0, 1000, "", {}, {}});
    });
    quiet([&] { GenerateLinearArea({"k", "A", quay, "left", 0, v, "stern_to", v, v, v, v}); });
    quiet([&] {
      GenerateBuoyField({"k", {{0, 0}, {v, 0}, {v, v}}, v, "grid", v, v, {}, {}});
    });
    quiet([&] { GenerateLandGrid({"k", {v, v}, 0, v, v, v, v, v, v, "box", {}}); });
    quiet([&] {
      GenerateSurfaceArea({"k", "S", {{0, 0}, {1000, 0}, {1000, 1000}}, 100, 0, {{v, v}},
                           {{{v, v}, {0, 0}, v}}, 0, 0, 0});
    });
    // The same call as above but with the list before the last one left empty, so the extreme
    // values in the later list are tried by themselves, even if the earlier list was what ended
    // the first call.
    quiet([&] {
      GenerateSurfaceArea({"k", "S", {{0, 0}, {1000, 0}, {1000, 1000}}, 100, 0, {},
                           {{{v, v}, {0, 0}, v}}, 0, 0, 0});
    });
  }
}

}  // namespace
}  // namespace vorlo::geo
