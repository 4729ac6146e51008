// The six berth-layout generators: a pier with its berths, fingers and head berths; berths
// along a quay; a linear dynamic area; a buoy field; a grid of land resources; a surface
// dynamic area. Each turns one parameter record into finished map elements, or throws an error
// that is kErrBadGeneratorParams carrying the ValidationError with its field errors (all
// parameter findings together, or the one failure found while building). Pure functions.
#pragma once

#include <string>
#include <vector>

#include "geo/generate.h"

namespace vorlo::geo {

struct PierParams {
  std::string key_prefix;
  Point origin;
  Angle rotation_dd = 0;
  Cm length_cm = 0;
  Cm width_cm = 0;
  bool floating = false;
  std::string code;
  Ref root_id;
  std::vector<std::string> sides;
  int64_t berths_per_side = 0;  // 0 fills the available length
  Cm start_offset_cm = 0;
  Cm berth_width_cm = 0;
  Cm berth_length_cm = 0;
  Cm berth_width_end_cm = 0;
  Cm berth_length_end_cm = 0;
  int64_t finger_every = 0;
  Cm finger_width_cm = 0;
  Cm finger_length_cm = 0;
  int64_t head_berths = 0;
  std::string mooring_type;
  Numbering numbering;
  Cm depth_cm = 0;
  PriceClassRule price_rule;
};

// One stretch of a pier side.
struct Slot {
  Cm start = 0;
  Cm width = 0;
  bool finger = false;
  int64_t index = 0;
};

Generated GeneratePier(PierParams p);

struct QuayBerthsParams {
  std::string key_prefix;
  Structure quay;
  Cm from_cm = 0;
  Cm to_cm = 0;
  std::string side;
  Cm berth_width_cm = 0;
  int64_t count = 0;  // 0 fills the stretch
  Cm berth_length_cm = 0;
  std::string mooring_type;
  Numbering numbering;
  PriceClassRule price_rule;
};

Generated GenerateQuayBerths(QuayBerthsParams p);

struct LinearAreaParams {
  std::string key_prefix;
  std::string code;
  Structure structure;
  std::string side;
  Cm from_cm = 0;
  Cm to_cm = 0;
  std::string mode;
  Cm cell_cm = 0;  // 0 means 50
  Cm margin_cm = 0;
  Cm max_loa_cm = 0;
  Cm max_beam_cm = 0;
};

Generated GenerateLinearArea(LinearAreaParams p);

struct BuoyFieldParams {
  std::string key_prefix;
  Polygon outline;
  Cm swing_radius_cm = 0;
  std::string layout;  // "grid" or "staggered"
  Cm spacing_cm = 0;   // 0 means twice the swing radius
  Cm max_loa_cm = 0;   // 0 means the swing radius
  Numbering numbering;
  PriceClassRule price_rule;
};

Generated GenerateBuoyField(BuoyFieldParams p);
// The distance between buoy rows: the spacing for "grid"; for "staggered" the height of an
// equilateral triangle of that side, rounded up.
Cm BuoyRowPitch(const std::string& layout, Cm spacing);

struct LandGridParams {
  std::string key_prefix;
  Point origin;
  Angle rotation_dd = 0;
  int64_t rows = 0;
  int64_t cols = 0;
  Cm item_width_cm = 0;
  Cm item_length_cm = 0;
  Cm aisle_cm = 0;
  int64_t aisle_every = 0;
  std::string kind;
  Numbering numbering;
};

Generated GenerateLandGrid(LandGridParams p);

struct Lane {
  Point from;
  Point to;
  Cm width = 0;
};

struct SurfaceAreaParams {
  std::string key_prefix;
  std::string code;
  Polygon outline;
  Cm cell_cm = 0;
  Angle grid_rotation_dd = 0;
  std::vector<Point> exits;
  std::vector<Lane> lanes;
  Cm margin_cm = 0;
  Cm max_loa_cm = 0;
  Cm max_height_cm = 0;
};

// A multiple of 900 within 0..3599.
bool ValidRotation(Angle a);

Generated GenerateSurfaceArea(SurfaceAreaParams p);

}  // namespace vorlo::geo
