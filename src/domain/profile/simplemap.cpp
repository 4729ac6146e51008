/*
 * Reduces a detailed map drawing to a coarse sketch: coordinates and widths become multiples of
 * 10, repeated points collapse, and outlines keep at most 32 points. Build passes each layer
 * through shapes, which rounds with r10; only berths keep their category.
 */
#include "domain/profile/simplemap.h"

#include <string_view>

namespace vorlo::profile::simplemap {

// Rounds to the nearest ten, ties to the even one: 15 and 25 both give 20, -15 gives -20.
int64_t r10(int64_t v) {
  int64_t q = v / 10, r = v % 10;  // truncated toward zero
  int64_t mag = r < 0 ? -r : r;
  if (mag > 5 || (mag == 5 && q % 2 != 0)) q += v < 0 ? -1 : 1;
  return q * 10;
}

std::vector<Shape> shapes(const std::vector<Shape>& in, bool keep_category) {
  std::vector<Shape> out;
  for (const Shape& s : in) {
    std::vector<Point> pts;
    for (const Point& p : s.points) {
      Point q{r10(p.x), r10(p.y)};
      if (!pts.empty() && pts.back() == q) continue;
      pts.push_back(q);
    }
    if (s.closed && pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
    // Samples evenly: an open line keeps both ends (j = 31 picks n - 1), while a closed one stops
    // before returning to its start.
    if (pts.size() > 32) {
      size_t n = pts.size();
      std::vector<Point> kept;
      for (size_t j = 0; j < 32; ++j) {
        kept.push_back(pts[s.closed ? n * j / 32 : (n - 1) * j / 31]);
      }
      pts = std::move(kept);
    }
    // Rounding can collapse a small shape below two points, or three if closed.
    if (pts.size() < 2 || (s.closed && pts.size() < 3)) continue;
    Shape o;
    o.points = std::move(pts);
    o.closed = s.closed;
    o.width_cm = s.width_cm < 0 ? 0 : r10(s.width_cm);
    if (keep_category) o.category = s.category;
    out.push_back(std::move(o));
  }
  return out;
}

Sketch Build(const Drawing& d) {
  Sketch s;
  s.min_x_cm = r10(d.min_x_cm);
  s.min_y_cm = r10(d.min_y_cm);
  s.max_x_cm = r10(d.max_x_cm);
  s.max_y_cm = r10(d.max_y_cm);
  s.structures = shapes(d.structures, false);
  s.berths = shapes(d.berths, true);
  s.areas = shapes(d.areas, false);
  s.land = shapes(d.land, false);
  for (const POI& p : d.poi) {
    std::string_view k = p.kind;
    if (k != "entrance" && k != "fuel" && k != "office" && k != "pump_out") continue;
    s.poi.push_back({p.kind, r10(p.x_cm), r10(p.y_cm)});
  }
  s.version = d.version;
  return s;
}

}  // namespace vorlo::profile::simplemap
