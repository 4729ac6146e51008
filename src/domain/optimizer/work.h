// The optimiser's inner workings: the coarse work grid, rectangle tests, the accessibility
// searches and the state of one run. Only the package and its tests include this.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "domain/optimizer/optimizer.h"

namespace vorlo::optimizer {

inline constexpr int32_t kNoGap = 1073741824;  // 2^30

struct Box {
  int c = 0;
  int r = 0;
  int w = 0;
  int h = 0;
  int o = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

bool Intersects(const Box& a, const Box& b);

struct WGrid {
  geo::Area area;
  int k = 1;
  Cm wc = 0;
  int cols = 0;
  int rows = 0;
  std::vector<uint8_t> usable;
  std::vector<int32_t> gate;
  std::array<std::vector<uint8_t>, 4> open;  // towards column − 1, column + 1, row − 1, row + 1
  std::vector<int32_t> dist;

  // The work cells a rectangle of `length` × `beam` (margin included) at (x, y) touches.
  std::optional<Box> BoxOf(Cm length, Cm beam, Cm x, Cm y, int64_t rotation) const;
  int32_t Gap(const Box& b) const;
};

WGrid NewWork(const Grid& g);
bool OutsideCell(int64_t c, int64_t r, const geo::Area& a);
std::vector<std::vector<int64_t>> Components(int64_t cols, int64_t rows,
                                             const std::vector<int64_t>& cells);
std::vector<int32_t> DistField(int64_t cols, int64_t rows,
                               const std::function<bool(int64_t)>& passable,
                               const std::vector<int64_t>& sources);
int64_t LargestRect(const std::vector<uint8_t>& blocked, int cols, int rows);

// Summed-area table of a blocked mask of the work grid.
struct Sat {
  int cols = 0;  // work columns + 1
  std::vector<int32_t> s;
  void Resize(int wcols, int wrows);
  void Build(const std::vector<uint8_t>& mask, int wcols, int wrows);
  bool Free(int c, int r, int w, int h) const;
  bool Free(const Box& b) const { return Free(b.c, b.r, b.w, b.h); }
};

struct Searcher {
  const WGrid* w = nullptr;
  std::vector<int32_t> visited;
  int32_t stamp = 0;
  std::vector<int32_t> queue;
  std::vector<uint64_t> open;  // gate distance << 32 | state, a min-heap

  explicit Searcher(const WGrid& grid);
  int32_t NextStamp();
  bool Side(int k, int c, int r, int w, int h) const;
  bool Goal(int c, int r, int w, int h) const;
  int State(int c, int r, int o) const { return c + w->cols * (r + o * w->rows); }
  // Whether the boat in `b` reaches a gate; `t` tells which rectangles are free (Free(c, r, w, h)).
  template <typename Table>
  bool Accessible(const Table& t, const Box& b);
  int32_t Reach(const Sat& t, int w0, int h0);
};

struct PBox {
  std::string id;
  Box b;
  int32_t gap = kNoGap;
  int ix = 0;
};

struct Day {
  Searcher s;
  std::vector<uint8_t> base;
  std::vector<int16_t> occ;

  explicit Day(const WGrid& w);
  void Cover(const Box& b, int delta);
  bool Accessible(const Box& b);
};

// The verdicts of one day's candidates, by box index.
std::vector<std::optional<Access>> EvalDay(Day& d, const std::vector<PBox>& boxes,
                                           const std::vector<int>& candidates, bool blocking);

struct TItem {
  std::string id;
  Box b;
  bool placed = false;
  int arr = 0;
  int exit = 0;
};

struct TObst {
  std::vector<int> cells;
  int first = 0;
  int last = 0;
};

std::vector<TObst> WorkObstacles(const WGrid& w, const std::vector<Obstacle>& obstacles,
                                 const std::function<int(Date)>& day);
void SortAccess(std::vector<Access>& list);

using Visitor = std::function<void(const std::string& event, int d, int ix, const Access& a)>;

struct Timeline {
  Day d;
  explicit Timeline(const WGrid& w) : d(w) {}
  void Run(const std::vector<TItem>& items, const std::vector<TObst>& obst, int from, int to,
           bool blocking, const Visitor& visit);
};

// SplitMix64-seeded xoshiro256**.
struct Rng {
  std::array<uint64_t, 4> s{};
  explicit Rng(uint64_t seed);
  uint64_t Next();
};

struct RItem {
  Item src;
  Cm l = 0;
  Cm b = 0;
  int dw = 0;
  int dh = 0;
  int first = 0;
  int last = 0;
  int arr = 0;
  int exit = 0;
  int64_t area = 0;
  std::optional<Box> cur;
  bool pinned = false;
  bool fixed = false;
  bool fit_ok = false;
  std::vector<std::string> fit_codes;
  std::array<std::vector<int32_t>, 2> dist;
};

struct Pos {
  bool set = false;
  Box b;
  bool keep = false;
};
using Solution = std::vector<Pos>;

struct Cand {
  Box b;
  int32_t dist = 0;
  int32_t touch = 0;
};

struct Run {
  Input in;
  WGrid w;
  Searcher s;
  Timeline tl;
  std::vector<RItem> items;
  std::vector<TObst> obst;
  Date base;
  int from = 0;
  int to = 0;
  std::vector<uint8_t> blk;
  Sat t;
  std::vector<TItem> titems;
  Rng rnd;
  int64_t free_area = 0;

  Run(Input input, WGrid work);
  int DayOf(Date d) const { return static_cast<int>(base.DaysUntil(d)); }
  void FillBlocked(const Solution& sol, int skip, int a, int b, bool present);
  int32_t GateDist(int i, int o, int c, int r);
  int32_t Contact(const Box& b) const;
  std::vector<Cand> Candidates(int i, const Sat& t);
  bool PlaceReverse(Solution& sol, int i, int mode);
  Solution Construct(bool keep, int mode);
  bool FreeFor(const Solution& sol, int i, const Box& b);
  ScoreVec Score(const Solution& sol);
  int64_t FreeRect(const Solution& sol);
  std::optional<Solution> Neighbour(const Solution& sol);
  std::optional<Solution> Relocate(const Solution& sol);
  std::optional<Solution> Swap(const Solution& sol);
  std::optional<Solution> Insert(const Solution& sol);
  std::optional<Solution> Restore(const Solution& sol);
  Result ResultOf(const Solution& sol, const ScoreVec& score);
  void ReverseOrder(std::vector<int>& list) const;
  bool Movable(int i) const;
  void FillTItems(const Solution& sol);
};

// Checks the input and builds the run of one call. Throws the preparation's errors.
std::unique_ptr<Run> Prepare(const std::set<std::string>* fixed_ids, const Input& in);

int Deeper(const Cand& x, const Cand& y);

// PlaceOne, counting the candidates it scores into `scored` when given.
std::optional<geo::Placement> PlaceOneCounted(const Input& in, const Item& boat, int* scored);

}  // namespace vorlo::optimizer
