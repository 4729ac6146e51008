// The state of one optimiser call: the input checked and laid on the work grid, the window in
// day offsets, the random generator and the blocked mask every later step rests on.
#include <algorithm>

#include "domain/optimizer/work.h"

namespace vorlo::optimizer {

// Turns the caller's input into the state that the search steps work on. Prepare checks the input,
// builds the work grid, converts dates to offsets from a base day, and gives each item its box
// size and current box; pinned items that cannot stand are refused. FillBlocked then marks the
// taken work cells for a span of nights or for one day, and relies on the obstacles and items
// Prepare has stored. The generator is seeded from the input alone, so equal inputs draw equal
// numbers.
Rng::Rng(uint64_t seed) {
  uint64_t x = seed;
  for (auto& word : s) {
    // SplitMix64 spreads one seed over four words, so even seed 0 gives the generator a state that
    // is not all zero.
    x += 0x9E3779B97F4A7C15ULL;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    word = z ^ (z >> 31);
  }
}

namespace {
// k must lie between 1 and 63, since a shift by 64 is undefined.
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

// One step of xoshiro256**. The result is taken before the state changes, and the order of the
// updates is part of the algorithm.
uint64_t Rng::Next() {
  uint64_t result = Rotl(s[1] * 5, 7) * 9;
  uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = Rotl(s[3], 45);
  return result;
}

// The later members are built from the members w and in, not from the moved-from arguments, so
// those two must be declared ahead of them.
Run::Run(Input input, WGrid work)
    : in(std::move(input)), w(std::move(work)), s(w), tl(w), rnd(in.seed) {}

std::unique_ptr<Run> Prepare(const std::set<std::string>* fixed_ids, const Input& input) {
  if (input.items.size() > static_cast<size_t>(kMaxItems)) throw Error(kErrTooManyItems);
  const geo::Area& a = input.grid.area;
  if (a.kind != "surface" || a.cols <= 0 || a.rows <= 0 || a.cell <= 0) {
    throw errors::Detail(Error(kErrInvalidLayout), "not a surface grid");
  }
  // The reference a points into input and not into this copy, so it stays valid after the copy is
  // moved into the run.
  Input in = input;
  // An empty distance field means the grid still has to be built; a coarser step asked for by the
  // caller is kept.
  if (in.grid.dist.empty()) {
    int given = in.grid.coarse;
    in.grid = NewGrid(input.grid.exits, a);
    in.grid.coarse = std::max(in.grid.coarse, given);
  }
  WGrid w = NewWork(in.grid);
  auto run = std::make_unique<Run>(std::move(in), std::move(w));
  Run& R = *run;
  const Input& I = R.in;

  Date first = I.from, last = I.to;
  if (first.IsZero()) {
    for (const Item& it : I.items) {
      if (first.IsZero() || it.first < first) first = it.first;
    }
  }
  if (last.IsZero()) {
    for (const Item& it : I.items) {
      if (last.IsZero() || it.last > last) last = it.last;
    }
  }
  if (first.IsZero()) first = Date::FromCivil(2000, 1, 1);
  // The window holds at least one day, even when the given end lies before the start.
  if (last.IsZero() || last < first) last = first;
  R.base = first;
  R.from = 0;
  R.to = R.DayOf(last);
  R.obst = WorkObstacles(R.w, I.fixed, [&](Date d) { return R.DayOf(d); });
  size_t n = static_cast<size_t>(R.w.cols) * R.w.rows;
  R.blk.assign(n, 0);
  R.t.Resize(R.w.cols, R.w.rows);

  const Cm margin = a.margin;
  for (const Item& src : I.items) {
    RItem it;
    it.src = src;
    it.l = src.loa + margin;
    it.b = src.beam + margin;
    // Rounds up to whole work cells: 1050 cm on cells of 100 cm gives 11.
    it.dw = static_cast<int>(std::max<Cm>(0, (it.l + R.w.wc - 1) / R.w.wc));
    it.dh = static_cast<int>(std::max<Cm>(0, (it.b + R.w.wc - 1) / R.w.wc));
    it.first = R.DayOf(src.first);
    it.last = R.DayOf(src.last);
    it.arr = R.DayOf(src.arrival_on.IsZero() ? src.first : src.arrival_on);
    it.exit = src.exit_on.IsZero() ? it.last + 1 : R.DayOf(src.exit_on);
    it.area = it.l * it.b;
    it.pinned = src.pinned;
    it.fixed = fixed_ids != nullptr && fixed_ids->count(src.id) > 0;
    auto fr = CheckItemFit(src, I);
    it.fit_ok = ItemFits(src, fr);
    if (!it.fit_ok) it.fit_codes = geo::fit::BlockingCodeList(fr);
    if (src.current && src.loa > 0 && src.beam > 0) {
      bool footprint_ok = true;
      try {
        // The bare boat is tested on the fine grid first, then its box with the margin on the work
        // grid. Only when both pass is cur set; an item that is not pinned simply goes on without
        // it.
        geo::FootprintOf({src.loa, src.beam}, *src.current, a);
      } catch (const Error&) {
        footprint_ok = false;
      }
      if (footprint_ok) {
        auto b = R.w.BoxOf(it.l, it.b, src.current->x, src.current->y, src.current->rotation);
        bool usable = b.has_value();
        for (int r = b ? b->r : 0; usable && r < b->r + b->h; ++r) {
          for (int c = b->c; usable && c < b->c + b->w; ++c) {
            usable = R.w.usable[static_cast<size_t>(r) * R.w.cols + c] != 0;
          }
        }
        if (usable) it.cur = b;
      }
    }
    // The loops below read cur of pinned items without a test and rest on this check.
    if (it.pinned && (!it.cur || !it.fit_ok)) {
      throw errors::Detail(Error(kErrPinnedItemInvalid), src.id);
    }
    R.items.push_back(std::move(it));
  }
  for (size_t j = 0; j < R.items.size(); ++j) {
    const RItem& pj = R.items[j];
    if (!pj.pinned) continue;
    for (const TObst& o : R.obst) {
      if (o.first > pj.last || pj.first > o.last) continue;
      for (int cell : o.cells) {
        int r = cell / R.w.cols, c = cell % R.w.cols;
        if (c >= pj.cur->c && c < pj.cur->c + pj.cur->w && r >= pj.cur->r &&
            r < pj.cur->r + pj.cur->h) {
          throw errors::Detail(Error(kErrPinnedItemInvalid), pj.src.id);
        }
      }
    }
    for (size_t k = j + 1; k < R.items.size(); ++k) {
      const RItem& pk = R.items[k];
      if (!pk.pinned || pk.first > pj.last || pj.first > pk.last) continue;
      if (Intersects(*pj.cur, *pk.cur)) {
        throw errors::Detail(Error(kErrPinnedItemInvalid), pk.src.id);
      }
    }
  }
  Solution empty(R.items.size());
  // With nothing placed, the free area counts cells left by the surface and the obstacles of the
  // first day.
  R.FillBlocked(empty, -1, R.from, R.from, false);
  int64_t free_cells = 0;
  for (uint8_t b : R.blk) free_cells += b ? 0 : 1;
  R.free_area = R.w.wc * R.w.wc * free_cells;
  R.titems.resize(R.items.size());
  return run;
}

// Without present, a to b are nights and both ends count. With present, the mask shows day a
// before its exits: a boat with arrival 0 and exit 5 stands on days 1 to 5, and an obstacle holds
// through the day after its last night. Items give b no weight then. A skip of -1 leaves nobody
// out.
void Run::FillBlocked(const Solution& sol, int skip, int a, int b, bool present) {
  for (size_t i = 0; i < blk.size(); ++i) blk[i] = w.usable[i] ? 0 : 1;
  for (const TObst& o : obst) {
    if (o.first <= b && o.last + (present ? 1 : 0) >= a) {
      for (int c : o.cells) blk[c] = 1;
    }
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (static_cast<int>(i) == skip || !sol[i].set) continue;
    const RItem& it = items[i];
    bool on = present ? (it.arr < a && it.exit >= a) : (it.first <= b && it.last >= a);
    if (!on) continue;
    const Box& bx = sol[i].b;
    for (int r = bx.r; r < bx.r + bx.h; ++r) {
      for (int c = bx.c; c < bx.c + bx.w; ++c) blk[static_cast<size_t>(r) * w.cols + c] = 1;
    }
  }
}

}  // namespace vorlo::optimizer
