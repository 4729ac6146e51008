#include "geo/sweep.h"

#include <algorithm>
#include <unordered_map>

#include "geo/polyline.h"

namespace vorlo::geo {
namespace {

// A box entering more cells than this is compared with every other box instead: entering it
// into each cell would cost more than the direct comparisons.
constexpr int64_t kMaxCellsPerBox = 64;

struct Grid {
  int64_t cols;
  int64_t rows;
  int64_t Col(Cm x) const { return std::clamp<int64_t>(FloorDiv(x, kSweepCell), -1, cols + 1); }
  int64_t Row(Cm y) const { return std::clamp<int64_t>(FloorDiv(y, kSweepCell), -1, rows + 1); }
  int64_t Key(int64_t col, int64_t row) const { return (row + 1) * (cols + 3) + (col + 1); }
};

}  // namespace

void ForEachCandidatePair(const std::vector<Box>& boxes, Cm width, Cm height,
                          const std::function<void(std::size_t, std::size_t)>& pair) {
  // A negative size has already been reported; the sweep then works on a zero-sized grid.
  const Grid g{std::max<Cm>(width, 0) / kSweepCell, std::max<Cm>(height, 0) / kSweepCell};
  std::unordered_map<int64_t, std::vector<std::size_t>> cells;
  std::vector<bool> large(boxes.size(), false);
  std::vector<std::size_t> large_list;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    const int64_t c0 = g.Col(b.min.x), c1 = g.Col(b.max.x);
    const int64_t r0 = g.Row(b.min.y), r1 = g.Row(b.max.y);
    if ((c1 - c0 + 1) * (r1 - r0 + 1) > kMaxCellsPerBox) {
      large[i] = true;
      large_list.push_back(i);
      continue;
    }
    for (int64_t r = r0; r <= r1; ++r) {
      for (int64_t c = c0; c <= c1; ++c) cells[g.Key(c, r)].push_back(i);
    }
  }
  std::vector<int64_t> keys;
  keys.reserve(cells.size());
  for (const auto& [key, members] : cells) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  for (int64_t key : keys) {
    const auto& members = cells[key];
    for (std::size_t x = 0; x < members.size(); ++x) {
      const Box& a = boxes[members[x]];
      for (std::size_t y = x + 1; y < members.size(); ++y) {
        const Box& b = boxes[members[y]];
        if (!Intersects(a, b)) continue;
        // Only the cell holding the low corner of the intersection hands the pair over.
        if (g.Key(g.Col(std::max(a.min.x, b.min.x)), g.Row(std::max(a.min.y, b.min.y))) != key) {
          continue;
        }
        pair(members[x], members[y]);
      }
    }
  }
  for (std::size_t l : large_list) {
    for (std::size_t j = 0; j < boxes.size(); ++j) {
      if (j == l || (large[j] && j < l)) continue;  // a pair of two large boxes once
      if (!Intersects(boxes[l], boxes[j])) continue;
      pair(std::min(l, j), std::max(l, j));
    }
  }
}

}  // namespace vorlo::geo
