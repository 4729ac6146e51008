// The surface grid: gates, distances, the coarse work grid and free rectangles.
#include <algorithm>
#include <deque>
#include <limits>

#include "domain/optimizer/work.h"

namespace vorlo::optimizer {
namespace {

// Rounds up for a >= 0 and b > 0, so 7 over 3 gives 3. Adding the remainder test avoids the
// overflow that a + b - 1 could cause.
int64_t CeilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

bool UsableAt(const geo::Area& a, int64_t i) {
  return i >= 0 && i < static_cast<int64_t>(a.usable.size()) && a.usable[i];
}

}  // namespace

// Groups cells that touch side by side, using a breadth-first search limited to the given set.
// Groups appear in the order their first cell has in the input, and duplicates are skipped as
// already taken. Cells are expected to lie inside the grid, and cols must not be zero.
std::vector<std::vector<int64_t>> Components(int64_t cols, int64_t rows,
                                             const std::vector<int64_t>& cells) {
  std::vector<std::vector<int64_t>> groups;
  std::vector<int64_t> sorted = cells;
  std::sort(sorted.begin(), sorted.end());
  auto member = [&](int64_t i) { return std::binary_search(sorted.begin(), sorted.end(), i); };
  std::vector<int64_t> taken;  // kept sorted
  auto is_taken = [&](int64_t i) { return std::binary_search(taken.begin(), taken.end(), i); };
  auto take = [&](int64_t i) { taken.insert(std::upper_bound(taken.begin(), taken.end(), i), i); };
  for (int64_t start : cells) {
    if (is_taken(start)) continue;
    std::vector<int64_t> group{start};
    take(start);
    std::deque<int64_t> q{start};
    while (!q.empty()) {
      int64_t cur = q.front();
      q.pop_front();
      int64_t c = cur % cols, r = cur / cols;
      const int64_t dc[] = {0, 1, 0, -1};
      const int64_t dr[] = {-1, 0, 1, 0};
      for (int k = 0; k < 4; ++k) {
        int64_t nc = c + dc[k], nr = r + dr[k];
        // Testing column and row separately stops a step from wrapping: in a grid 10 wide, cell 9
        // and cell 10 are adjacent numbers but lie in different rows.
        if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
        int64_t n = nr * cols + nc;
        if (!member(n) || is_taken(n)) continue;
        take(n);
        group.push_back(n);
        q.push_back(n);
      }
    }
    std::sort(group.begin(), group.end());
    groups.push_back(std::move(group));
  }
  return groups;
}

// Breadth-first search from all sources at once, giving each cell its step count to the nearest
// one. Cells that are impassable or cut off keep -1: in a row of four with source 0 and cell 2
// impassable, the result is 0, 1, -1, -1.
std::vector<int32_t> DistField(int64_t cols, int64_t rows,
                               const std::function<bool(int64_t)>& passable,
                               const std::vector<int64_t>& sources) {
  std::vector<int32_t> dist(static_cast<size_t>(std::max<int64_t>(0, cols * rows)), -1);
  std::vector<int64_t> q;
  for (int64_t s : sources) {
    // The range test comes first because the later ones index by s; the dist test drops repeated
    // sources.
    if (s < 0 || s >= cols * rows || dist[s] != -1 || !passable(s)) continue;
    dist[s] = 0;
    q.push_back(s);
  }
  // The queue is never popped, only read past by head. Cells enter in order of distance, so the
  // first value written is the shortest.
  for (size_t head = 0; head < q.size(); ++head) {
    int64_t cur = q[head];
    int64_t c = cur % cols, r = cur / cols;
    const int64_t dc[] = {0, 1, 0, -1};
    const int64_t dr[] = {-1, 0, 1, 0};
    for (int k = 0; k < 4; ++k) {
      int64_t nc = c + dc[k], nr = r + dr[k];
      if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
      int64_t n = nr * cols + nc;
      if (dist[n] != -1 || !passable(n)) continue;
      dist[n] = dist[cur] + 1;
      q.push_back(n);
    }
  }
  return dist;
}

// A cell listed in blocked is an obstacle inside the area and not outside, so it returns false.
// The list must be sorted for the binary search.
bool OutsideCell(int64_t c, int64_t r, const geo::Area& a) {
  if (c < 0 || r < 0 || c >= a.cols || r >= a.rows) return true;
  int64_t i = c + r * a.cols;
  if (UsableAt(a, i)) return false;
  return !std::binary_search(a.blocked.begin(), a.blocked.end(), i);
}

Grid NewGrid(const std::vector<int64_t>& exits, const geo::Area& area) {
  Grid g;
  g.area = area;
  int64_t n = area.cols * area.rows;
  for (int64_t e : exits) {
    if (e >= 0 && e < n) g.exits.push_back(e);
  }
  // Sorted, unique exits make gate numbers follow the lowest cell of each gate, whatever order the
  // input had.
  std::sort(g.exits.begin(), g.exits.end());
  g.exits.erase(std::unique(g.exits.begin(), g.exits.end()), g.exits.end());
  // Finds the smallest merge factor that leaves at most 40000 work cells. An area of 500 by 300
  // has 150000 cells; with k = 2 it becomes 250 by 150, or 37500, so coarse is 2.
  int64_t k = 1;
  if (area.cols > 0 && area.rows > 0) {
    while (CeilDiv(area.cols, k) * CeilDiv(area.rows, k) > 40000) ++k;
  }
  g.coarse = static_cast<int>(k);
  if (area.cols > 0) g.gates = Components(area.cols, area.rows, g.exits);
  g.dist = DistField(area.cols, area.rows, [&](int64_t i) { return UsableAt(area, i); }, g.exits);
  return g;
}

// Reports at most one issue per gate. An unusable cell ends the scan and overrides a border
// problem found earlier, while a border problem lets the scan go on in case an unusable cell
// follows.
std::vector<GateIssue> ValidateGates(const Grid& g) {
  std::vector<GateIssue> issues;
  const geo::Area& a = g.area;
  for (size_t gi = 0; gi < g.gates.size(); ++gi) {
    std::string reason;
    for (int64_t cell : g.gates[gi]) {
      if (!UsableAt(a, cell)) {
        reason = "not_usable";
        break;
      }
      int64_t c = cell % a.cols, r = cell / a.cols;
      if (!OutsideCell(c - 1, r, a) && !OutsideCell(c + 1, r, a) && !OutsideCell(c, r - 1, a) &&
          !OutsideCell(c, r + 1, a)) {
        reason = "not_on_border";
      }
    }
    if (!reason.empty()) issues.push_back({static_cast<int>(gi), reason});
  }
  return issues;
}

// Merges k by k fine cells into one work cell and carries gates, open sides and distances over to
// the coarser grid.
WGrid NewWork(const Grid& g) {
  WGrid w;
  w.area = g.area;
  const geo::Area& a = g.area;
  w.k = g.coarse < 1 ? 1 : g.coarse;
  w.wc = w.k * a.cell;
  w.cols = static_cast<int>(CeilDiv(a.cols, w.k));
  w.rows = static_cast<int>(CeilDiv(a.rows, w.k));
  size_t n = static_cast<size_t>(w.cols) * w.rows;
  w.usable.assign(n, 0);
  for (int r = 0; r < w.rows; ++r) {
    for (int c = 0; c < w.cols; ++c) {
      bool ok = true;
      for (int dy = 0; dy < w.k && ok; ++dy) {
        for (int dx = 0; dx < w.k && ok; ++dx) {
          // One unusable fine cell spoils the whole work cell, and so does one past the edge. With
          // 5 columns and k = 2 the third work column covers columns 4 and 5; column 5 does not
          // exist, so that work column is unusable.
          int64_t fc = int64_t{c} * w.k + dx, fr = int64_t{r} * w.k + dy;
          ok = fc < a.cols && fr < a.rows && UsableAt(a, fr * a.cols + fc);
        }
      }
      w.usable[r * w.cols + c] = ok ? 1 : 0;
    }
  }
  w.gate.assign(n, -1);
  for (size_t gi = 0; gi < g.gates.size(); ++gi) {
    for (int64_t cell : g.gates[gi]) {
      int64_t fr = cell / a.cols, fc = cell % a.cols;
      size_t x = static_cast<size_t>((fr / w.k) * w.cols + fc / w.k);
      // If two gates fall into one work cell, the lower gate number keeps it. A gate cell inside
      // an unusable work cell is lost at this scale.
      if (w.usable[x] && w.gate[x] == -1) w.gate[x] = static_cast<int32_t>(gi);
    }
  }
  for (auto& o : w.open) o.assign(n, 0);
  // The side index into open is left, right, lower row, higher row; code reading w.open must use
  // the same order.
  const int dc[] = {-1, 1, 0, 0};
  const int dr[] = {0, 0, -1, 1};
  for (int r = 0; r < w.rows; ++r) {
    for (int c = 0; c < w.cols; ++c) {
      size_t x = static_cast<size_t>(r) * w.cols + c;
      if (w.gate[x] < 0) continue;
      for (int s = 0; s < 4; ++s) {
        int nc = c + dc[s], nr = r + dr[s];
        bool open = nc < 0 || nr < 0 || nc >= w.cols || nr >= w.rows;
        for (int dy = 0; dy < w.k && !open; ++dy) {
          for (int dx = 0; dx < w.k && !open; ++dx) {
            // One outside fine cell in the neighbouring block is enough to open the side;
            // obstacles alone do not open it.
            open = OutsideCell(int64_t{nc} * w.k + dx, int64_t{nr} * w.k + dy, a);
          }
        }
        w.open[s][x] = open ? 1 : 0;
      }
    }
  }
  // At k = 1 the fine distances already fit the work grid. Otherwise they are counted again in
  // work cells, starting from the gate cells that survived the merge.
  if (w.k == 1 && g.dist.size() == n) {
    w.dist = g.dist;
  } else {
    std::vector<int64_t> sources;
    for (size_t x = 0; x < n; ++x) {
      if (w.gate[x] >= 0) sources.push_back(static_cast<int64_t>(x));
    }
    w.dist = DistField(w.cols, w.rows, [&](int64_t i) { return w.usable[i] != 0; }, sources);
  }
  return w;
}

// Covers a placement with whole work cells, rounding the start down and the end up. With wc 100, x
// 130 and length 250 the boat ends at 380, so it takes columns 1 to 3 and w is 3. Returns nothing
// for a placement outside the grid or an empty size.
std::optional<Box> WGrid::BoxOf(Cm length, Cm beam, Cm x, Cm y, int64_t rotation) const {
  Box b;
  Cm ex = length, ey = beam;
  if (rotation == 900 || rotation == 2700) {
    b.o = 1;
    ex = beam;
    ey = length;
  }
  if (x < 0 || y < 0 || ex <= 0 || ey <= 0 || wc <= 0) return std::nullopt;
  // Coordinates come from outside: a sum past the 64-bit range is simply beyond the grid.
  constexpr Cm kMax = std::numeric_limits<Cm>::max();
  if (x > kMax - ex || y > kMax - ey) return std::nullopt;
  int64_t c = x / wc, r = y / wc;
  int64_t c2 = CeilDiv(x + ex, wc), r2 = CeilDiv(y + ey, wc);
  if (c2 > cols || r2 > rows) return std::nullopt;
  // The casts cannot lose digits: both ends were just checked against cols and rows, which are
  // ints.
  b.c = static_cast<int>(c);
  b.r = static_cast<int>(r);
  b.w = static_cast<int>(c2 - c);
  b.h = static_cast<int>(r2 - r);
  return b;
}

// The nearest reachable cell under the box decides its distance; cells at -1 are skipped. The box
// must lie inside the grid, as dist is indexed directly.
int32_t WGrid::Gap(const Box& b) const {
  int32_t best = kNoGap;
  for (int r = b.r; r < b.r + b.h; ++r) {
    for (int c = b.c; c < b.c + b.w; ++c) {
      int32_t d = dist[static_cast<size_t>(r) * cols + c];
      if (d >= 0 && d < best) best = d;
    }
  }
  return best;
}

// Boxes that only share an edge do not intersect: columns 0 to 2 and a box starting at column 3
// stay apart.
bool Intersects(const Box& a, const Box& b) {
  return a.c < b.c + b.w && b.c < a.c + a.w && a.r < b.r + b.h && b.r < a.r + a.h;
}

// Treats each row as the base of a histogram of free cells above it and finds the largest
// rectangle with a stack of rising heights, in time linear in the number of cells.
int64_t LargestRect(const std::vector<uint8_t>& blocked, int cols, int rows) {
  std::vector<int64_t> height(static_cast<size_t>(cols), 0);
  std::vector<int> stack;
  int64_t best = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      height[c] = blocked[static_cast<size_t>(r) * cols + c] ? 0 : height[c] + 1;
    }
    stack.clear();
    for (int c = 0; c <= cols; ++c) {
      // The extra column of height 0 empties the stack, so rectangles reaching the right edge are
      // measured too.
      int64_t hc = c == cols ? 0 : height[c];
      // A popped column spans everything between the new stack top and c. For heights 2, 3, 1,
      // column 2 pops 3 for area 3 and then 2 for area 4. Equal heights are popped as well; the
      // last of them sees the full width.
      while (!stack.empty() && height[stack.back()] >= hc) {
        int64_t h = height[stack.back()];
        stack.pop_back();
        int left = stack.empty() ? -1 : stack.back();
        best = std::max(best, h * (c - left - 1));
      }
      if (c < cols) stack.push_back(c);
    }
  }
  return best;
}

// Works on fine cells, unlike Run::FreeRect, and returns an area in squared length units.
int64_t LargestFreeRect(const std::vector<int64_t>& occupied, const geo::Area& area) {
  if (area.cols <= 0 || area.rows <= 0) return 0;
  int64_t n = area.cols * area.rows;
  std::vector<uint8_t> mask(static_cast<size_t>(n), 0);
  for (int64_t i = 0; i < n; ++i) mask[i] = UsableAt(area, i) ? 0 : 1;
  for (int64_t i : occupied) {
    if (i >= 0 && i < n) mask[i] = 1;
  }
  return area.cell * area.cell *
         LargestRect(mask, static_cast<int>(area.cols), static_cast<int>(area.rows));
}

// The table has one extra row and column of zeros, so sums at the top and left edges need no
// special case.
void Sat::Resize(int wcols, int wrows) {
  cols = wcols + 1;
  s.assign(static_cast<size_t>(cols) * (wrows + 1), 0);
}

// Each entry holds the number of set cells above and to the left. Old contents need no clearing,
// because every entry outside the zero border is rewritten.
void Sat::Build(const std::vector<uint8_t>& mask, int wcols, int wrows) {
  if (cols != wcols + 1 || s.size() != static_cast<size_t>(cols) * (wrows + 1)) {
    Resize(wcols, wrows);
  }
  for (int r = 0; r < wrows; ++r) {
    int32_t run = 0;
    for (int c = 0; c < wcols; ++c) {
      run += mask[static_cast<size_t>(r) * wcols + c] ? 1 : 0;
      s[static_cast<size_t>(r + 1) * cols + c + 1] = s[static_cast<size_t>(r) * cols + c + 1] + run;
    }
  }
}

// The four corner sums balance exactly when the box holds no set cell. There is no bounds check,
// so callers must keep the box inside the grid.
bool Sat::Free(int c, int r, int w, int h) const {
  return s[static_cast<size_t>(r + h) * cols + c + w] + s[static_cast<size_t>(r) * cols + c] ==
         s[static_cast<size_t>(r) * cols + c + w] + s[static_cast<size_t>(r + h) * cols + c];
}

}  // namespace vorlo::optimizer
