// The simplified public drawing of a harbour map: every coordinate rounded to 10 cm, repeated
// points dropped, at most 32 points a shape, degenerate shapes and non-public points of
// interest left out. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlo::profile::simplemap {

struct Point {
  int64_t x = 0;
  int64_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Shape {
  std::vector<Point> points;
  bool closed = false;
  int64_t width_cm = 0;
  std::string category;
};

struct POI {
  std::string kind;
  int64_t x_cm = 0;
  int64_t y_cm = 0;
};

struct Drawing {
  int64_t min_x_cm = 0;
  int64_t min_y_cm = 0;
  int64_t max_x_cm = 0;
  int64_t max_y_cm = 0;
  std::vector<Shape> structures;
  std::vector<Shape> berths;
  std::vector<Shape> areas;
  std::vector<Shape> land;
  std::vector<POI> poi;
  int64_t version = 0;
};

using Sketch = Drawing;

// v rounded to a multiple of 10, exact halves to the even quotient.
int64_t r10(int64_t v);
Sketch Build(const Drawing& d);
std::vector<Shape> shapes(const std::vector<Shape>& in, bool keep_category);

}  // namespace vorlo::profile::simplemap
