// Parameter sets of the generator tests and the validation of their output.
#pragma once

#include <string>
#include <vector>

#include "geo/generators.h"
#include "geo/validate.h"

namespace vorlo::geo {

// Shared by the pier, quay and buoy sets. The golden tests rely on its bands: a 400 cm pier berth
// is priced M, a 167 cm buoy berth S.
inline const PriceClassRule kTestPriceRule{"width", {{300, "S"}, {500, "M"}}, "L"};

// Five 400 cm berths fill the 2000 cm length exactly, so two sides give ten berths and there is no
// slack for gaps or fingers.
inline PierParams BasePier() {
  PierParams p;
  p.key_prefix = "k:";
  p.length_cm = 2000;
  p.width_cm = 200;
  p.code = "P1";
  p.sides = {"left", "right"};
  p.berth_width_cm = 400;
  p.berth_length_cm = 1000;
  p.numbering = {"", "A-", 1, 0};
  p.depth_cm = 300;
  p.price_rule = kTestPriceRule;
  return p;
}

inline std::vector<std::string> Codes(const Generated& g) {
  std::vector<std::string> out;
  for (const auto& b : g.berths) out.push_back(b.code);
  return out;
}

// Validates the generated elements on a map around them; the harbour map validates a
// generator's proposal the same way.
inline Report ValidateGenerated(const Generated& g, std::vector<Structure> extra = {}) {
  Map m;
  m.width = 500000;
  m.height = 500000;
  // Structures passed in `extra` are those the output refers to but does not contain, such as the
  // pier under a linear area.
  m.structures = std::move(extra);
  m.structures.insert(m.structures.end(), g.structures.begin(), g.structures.end());
  m.berths = g.berths;
  m.areas = g.areas;
  m.land_resources = g.land_resources;
  return ValidateMap(50, 0, m);
}

inline std::string Describe(const Report& r) {
  std::string out;
  for (const auto* l : {&r.errors, &r.warnings}) {
    // An issue without refs prints empty brackets, which avoids indexing an empty list.
    for (const auto& i : *l) out += i.code + "[" + (i.refs.empty() ? "" : i.refs[0]) + "] ";
  }
  return out;
}

inline Structure StraightQuay() {
  Structure q;
  q.ref = "q";
  q.kind = "quay";
  q.code = "Q";
  q.points = {{0, 0}, {1000, 0}};
  q.sides = {"left"};
  return q;
}

// Three 300 cm berths use 900 of the 1000 cm; the rest is too short for a fourth.
inline QuayBerthsParams BaseQuay() {
  QuayBerthsParams p;
  p.key_prefix = "n";
  p.quay = StraightQuay();
  p.from_cm = 0;
  p.to_cm = 1000;
  p.side = "left";
  p.berth_width_cm = 300;
  p.berth_length_cm = 1000;
  p.numbering = {"continuous", "Q-", 0, 0};
  p.price_rule = kTestPriceRule;
  return p;
}

// Centres must stay 500 cm inside the 3000 cm square, which leaves 500, 1500 and 2500 on both
// axes: nine buoys.
inline BuoyFieldParams BaseBuoys() {
  BuoyFieldParams p;
  p.key_prefix = "y";
  p.outline = {{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}};
  p.swing_radius_cm = 500;
  p.layout = "grid";
  p.numbering = {"continuous", "BOA-", 0, 0};
  p.price_rule = kTestPriceRule;
  return p;
}

inline LandGridParams BaseLand() {
  LandGridParams p;
  p.key_prefix = "g";
  p.rows = 2;
  p.cols = 3;
  p.item_width_cm = 250;
  p.item_length_cm = 500;
  p.aisle_cm = 600;
  p.aisle_every = 1;
  p.kind = "parking";
  p.numbering = {"", "P", 0, 0};
  return p;
}

// Gives 10 by 10 cells, numbered 0 to 99.
inline SurfaceAreaParams BaseSurface() {
  SurfaceAreaParams p;
  p.key_prefix = "s";
  p.code = "YARD";
  p.outline = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  p.cell_cm = 100;
  return p;
}

}  // namespace vorlo::geo
