// The layout form of the harbour map's elements, as map validation reads them and the
// generators produce them. Plain records; references between elements are Ref values (a saved
// element's id or a new element's client key within one request).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "geo/polygon.h"

namespace vorlo::geo {

using Ref = std::string;

// "left", "right", "head" or "none". Left and right are seen looking along the centreline from
// its first point; left is the side vector (sin θ, −cos θ) of the segment's heading.
using Side = std::string;

struct DepthSpan {
  Cm from = 0;
  Cm to = 0;
  Cm depth = 0;
  friend bool operator==(const DepthSpan&, const DepthSpan&) = default;
};

struct Structure {
  Ref ref;
  std::string kind;  // "quay", "pier", "finger", "breakwater", "channel", "walkway"
  std::string code;
  std::vector<Point> points;  // centreline of an open structure, outline of a closed one
  bool closed = false;
  Cm width = 0;  // full width of an open structure, centred on its centreline
  std::optional<Rect> rect;  // takes precedence over points
  Ref parent;
  std::vector<Side> sides;
  bool floating = false;
  std::vector<DepthSpan> depth;
  friend bool operator==(const Structure&, const Structure&) = default;
};

struct DynamicArea {
  Ref ref;
  std::string code;
  std::string kind;  // "linear" or "surface"
  Ref structure;
  Side side;
  Cm from = 0;
  Cm to = 0;
  std::string mode;  // "stern_to" or "alongside"
  Polygon outline;
  Angle grid_rotation = 0;
  Cm cell = 0;
  Cm margin = 0;
  Cm max_loa = 0;
  Cm max_beam = 0;
  Cm max_height = 0;
  std::vector<int64_t> blocked;
  std::vector<int64_t> exits;
  friend bool operator==(const DynamicArea&, const DynamicArea&) = default;
};

struct Berth {
  Ref ref;
  std::string code;
  Ref structure;
  Side side;
  int64_t position = 0;
  Rect rect;
  std::string mooring;  // "mooring_line", "finger", "alongside", "piles" or "buoy"
  Cm swing_radius = 0;
  Cm max_loa = 0;
  Cm max_beam = 0;
  Cm depth = 0;
  Cm max_air_draft = 0;
  bool overhang_allowed = false;
  Ref pedestal;
  std::string pedestal_socket;
  std::string price_class;
  bool active = false;
  friend bool operator==(const Berth&, const Berth&) = default;
};

inline bool IsBuoy(const Berth& b) { return b.mooring == "buoy"; }
inline Circle CircleOf(const Berth& b) { return {b.rect.anchor, b.swing_radius}; }

struct Socket {
  std::string code;
  std::string kind;
  int64_t amps = 0;
  std::string phase;
};

struct Pedestal {
  Ref ref;
  std::string code;
  Point at;
  std::vector<Socket> sockets;
};

struct LandResource {
  Ref ref;
  std::string code;
  std::string kind;
  Rect rect;
  friend bool operator==(const LandResource&, const LandResource&) = default;
};

struct Decoration {
  Ref ref;
  std::string kind;  // "symbol", "text", "depth_label", "north_arrow", "scale_bar"
  std::string asset;
  Point at;
  Angle rotation = 0;
  Cm size = 0;
  std::vector<Point> points;
};

}  // namespace vorlo::geo
