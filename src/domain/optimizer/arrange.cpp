// The arrangement search: four greedy starts (boats leaving last go deepest), then late-acceptance
// hill climbing with four kinds of random moves, judged by the exit and arrival timeline.
#include <algorithm>

#include "domain/optimizer/work.h"

namespace vorlo::optimizer {
namespace {

// Arrange falls back to kDefaultIter when the input asks for fewer than one iteration. kHistory is
// the length of the ring of past scores used for late acceptance, and kStall is how many steps may
// pass without a new best before the climb gives up.
constexpr int kDefaultIter = 20000;
constexpr int kHistory = 50;
constexpr int kStall = 1000;

int Cmp(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Negative means x is the better choice. Mode 1 puts contact with walls and neighbours between the
// distance and the position tie-break; other modes never look at touch, so it may stay 0 there.
int Prefer(int mode, const Cand& x, const Cand& y) {
  if (mode != 1) return Deeper(x, y);
  if (x.dist != y.dist) return x.dist > y.dist ? -1 : 1;
  if (x.touch != y.touch) return x.touch > y.touch ? -1 : 1;
  return Deeper(x, y);
}

// Both ends count, so stays 3..5 and 5..8 meet while 3..5 and 6..8 do not.
bool StaysMeet(const RItem& a, const RItem& b) { return !(b.last < a.first || a.last < b.first); }

}  // namespace

// Negative means x goes first: the larger gate distance, then the smaller row, column and
// orientation. A box with no reachable cell carries kNoGap, which is above any distance Gap can
// return, so it ranks as deepest. Zero comes back only for equal distance and position, which
// keeps picks repeatable.
int Deeper(const Cand& x, const Cand& y) {
  if (x.dist != y.dist) return x.dist > y.dist ? -1 : 1;
  if (int c = Cmp(x.b.r, y.b.r)) return c;
  if (int c = Cmp(x.b.c, y.b.c)) return c;
  return Cmp(x.b.o, y.b.o);
}

// Fills a lazy cache per item and orientation, where -2 marks a slot not yet computed. The
// distance depends on the grid and the footprint but not on the other boats, so entries stay valid
// through the whole search.
int32_t Run::GateDist(int i, int o, int c, int r) {
  auto& cache = items[i].dist[o];
  if (cache.empty()) cache.assign(static_cast<size_t>(w.cols) * w.rows, -2);
  int32_t& slot = cache[static_cast<size_t>(c) + static_cast<size_t>(r) * w.cols];
  if (slot != -2) return slot;
  int wd = o == 1 ? items[i].dh : items[i].dw, ht = o == 1 ? items[i].dw : items[i].dh;
  slot = w.Gap(Box{c, r, wd, ht, o});
  return slot;
}

// Counts the cells along the four sides that are blocked or off the grid; corners are not counted.
// On an otherwise empty grid a 2 by 3 box at column 0, row 0 scores 2 above plus 3 on the left, so
// 5. It reads blk, which must still hold the mask for the boat being placed.
int32_t Run::Contact(const Box& b) const {
  auto blocked = [&](int c, int r) {
    if (c < 0 || r < 0 || c >= w.cols || r >= w.rows) return true;
    return blk[static_cast<size_t>(r) * w.cols + c] != 0;
  };
  int32_t n = 0;
  for (int c = b.c; c < b.c + b.w; ++c) n += blocked(c, b.r - 1) + blocked(c, b.r + b.h);
  for (int r = b.r; r < b.r + b.h; ++r) n += blocked(b.c - 1, r) + blocked(b.c + b.w, r);
  return n;
}

// Lists the free boxes for both orientations, scanning row by row. The order is fixed, so a random
// index picks the same box for the same state. The table must have been built for this item's
// stay.
std::vector<Cand> Run::Candidates(int i, const Sat& table) {
  std::vector<Cand> out;
  const RItem& it = items[i];
  for (int o = 0; o < 2; ++o) {
    // A square footprint covers the same cells when turned, so a second pass would only add
    // duplicates.
    if (o == 1 && it.dw == it.dh) break;
    int wd = o == 0 ? it.dw : it.dh, ht = o == 0 ? it.dh : it.dw;
    if (wd <= 0 || ht <= 0) continue;
    for (int r = 0; r + ht <= w.rows; ++r) {
      for (int c = 0; c + wd <= w.cols; ++c) {
        if (!table.Free(c, r, wd, ht)) continue;
        out.push_back({Box{c, r, wd, ht, o}, GateDist(i, o, c, r), 0});
      }
    }
  }
  return out;
}

// Ties on exit and area fall to the id, because std::sort does not keep equal elements in their
// input order.
void Run::ReverseOrder(std::vector<int>& list) const {
  std::sort(list.begin(), list.end(), [&](int a, int b) {
    const RItem& x = items[a];
    const RItem& y = items[b];
    if (x.exit != y.exit) return x.exit > y.exit;
    if (x.area != y.area) return x.area > y.area;
    return x.src.id < y.src.id;
  });
}

// Rebuilds the shared blk and t for this item's stay, so a table or mask prepared earlier for
// another item is gone after the call.
bool Run::FreeFor(const Solution& sol, int i, const Box& b) {
  const RItem& it = items[i];
  FillBlocked(sol, i, it.first, it.last, false);
  t.Build(blk, w.cols, w.rows);
  return t.Free(b);
}

// Picks the best free box for one boat, preferring boxes the exit search has reached and using the
// others only if there are none. Returns false and leaves sol untouched when no box is free.
bool Run::PlaceReverse(Solution& sol, int i, int mode) {
  const RItem& it = items[i];
  std::optional<int32_t> stamp;
  // The reach search runs only for a boat that leaves after it arrives and whose exit lies between
  // from and to + 1. Otherwise stamp stays empty and every candidate counts as proper.
  if (it.arr < it.exit && from <= it.exit && it.exit <= to + 1) {
    FillBlocked(sol, i, it.exit, it.exit, true);
    t.Build(blk, w.cols, w.rows);
    stamp = s.Reach(t, it.dw, it.dh);
  }
  // This second fill replaces the exit mask with the one for the whole stay. The reach result
  // survives in s.visited, and Contact below needs blk in this later state.
  FillBlocked(sol, i, it.first, it.last, false);
  t.Build(blk, w.cols, w.rows);
  std::vector<Cand> cands = Candidates(i, t);
  if (mode == 1) {
    for (Cand& c : cands) c.touch = Contact(c.b);
  }
  const Cand* best = nullptr;
  const Cand* fallback = nullptr;
  for (const Cand& c : cands) {
    bool proper = !stamp || s.visited[s.State(c.b.c, c.b.r, c.b.o)] == *stamp;
    // The slot is a reference to one of the two pointers, so a single comparison serves both
    // groups. The pointers stay valid because cands is not resized after this point.
    const Cand*& slot = proper ? best : fallback;
    if (slot == nullptr || Prefer(mode, c, *slot) < 0) slot = &c;
  }
  const Cand* chosen = best != nullptr ? best : fallback;
  if (chosen == nullptr) return false;
  sol[i] = Pos{true, chosen->b, it.cur.has_value() && *it.cur == chosen->b};
  return true;
}

// Builds a greedy solution in layers: pinned and fixed boats at their current boxes, then, with
// keep, boats that can stay where they are, then the rest through PlaceReverse. A pinned or fixed
// boat without a current box is treated like the rest.
Solution Run::Construct(bool keep, int mode) {
  Solution sol(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if ((items[i].pinned || items[i].fixed) && items[i].cur) sol[i] = Pos{true, *items[i].cur, true};
  }
  std::vector<int> unset;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!sol[i].set) unset.push_back(static_cast<int>(i));
  }
  std::vector<int> todo;
  if (keep) {
    // When two current boxes collide, the boat handled first keeps its place, so the later leaver
    // wins.
    ReverseOrder(unset);
    for (int i : unset) {
      const RItem& it = items[i];
      if (it.cur && it.fit_ok && FreeFor(sol, i, *it.cur)) {
        sol[i] = Pos{true, *it.cur, true};
      } else {
        // Displaced boats wait until every keeper is settled; placing one at once could take a
        // spot another boat could have kept.
        todo.push_back(i);
      }
    }
  } else {
    todo = unset;
  }
  ReverseOrder(todo);
  for (int i : todo) {
    // A failed placement is ignored here: the boat stays unset and Score counts it as unplaced.
    if (items[i].fit_ok) PlaceReverse(sol, i, mode);
  }
  return sol;
}

// Keeps titems aligned with items by index, which ResultOf relies on when it maps a timeline index
// back to a boat id.
void Run::FillTItems(const Solution& sol) {
  for (size_t i = 0; i < items.size(); ++i) {
    TItem& ti = titems[i];
    ti.id = items[i].src.id;
    ti.b = sol[i].b;
    ti.placed = sol[i].set;
    ti.arr = items[i].arr;
    ti.exit = items[i].exit;
  }
}

// Measures the mask taken at from, not the whole period. LargestRect counts work cells, so with wc
// at 50 a rectangle of 12 cells becomes 12 * 50 * 50 = 30000.
int64_t Run::FreeRect(const Solution& sol) {
  FillBlocked(sol, -1, from, from, false);
  return LargestRect(blk, w.cols, w.rows) * w.wc * w.wc;
}

// Smaller is better in each field, which is why the free rectangle is stored negated. The call
// overwrites blk and titems and runs the timeline, so nothing read from them before may be relied
// on afterwards.
ScoreVec Run::Score(const Solution& sol) {
  ScoreVec sc;
  for (size_t i = 0; i < items.size(); ++i) {
    const Pos& p = sol[i];
    if (!p.set) {
      ++sc.unplaced;
      continue;
    }
    const auto& cur = items[i].cur;
    // Orientation is left out of the comparison, so a square boat turned on the spot does not
    // count as moved.
    if (cur && !p.keep &&
        (cur->c != p.b.c || cur->r != p.b.r || cur->w != p.b.w || cur->h != p.b.h)) {
      ++sc.moved;
    }
  }
  FillTItems(sol);
  tl.Run(titems, obst, from, to, false, [&](const std::string& event, int, int, const Access& a) {
    if (a.accessible) return;
    if (event == "exit") {
      ++sc.exits_blocked;
    } else {
      ++sc.arrivals_blocked;
    }
  });
  sc.neg_free = -FreeRect(sol);
  return sc;
}

bool Run::Movable(int i) const {
  return !items[i].pinned && !items[i].fixed && items[i].fit_ok;
}

// The low two bits of the random number choose a move. An empty result means the move failed.
// Restore may fall back to Relocate and Relocate to Insert, but Insert calls neither, so the chain
// ends.
std::optional<Solution> Run::Neighbour(const Solution& sol) {
  switch (rnd.Next() & 3) {
    case 0: return Relocate(sol);
    case 1: return Swap(sol);
    case 2: return Insert(sol);
    default: return Restore(sol);
  }
}

std::optional<Solution> Run::Relocate(const Solution& sol) {
  std::vector<int> list;
  for (size_t i = 0; i < items.size(); ++i) {
    if (Movable(static_cast<int>(i)) && sol[i].set) list.push_back(static_cast<int>(i));
  }
  if (list.empty()) return Insert(sol);
  int i = list[rnd.Next() % list.size()];
  FillBlocked(sol, i, items[i].first, items[i].last, false);
  t.Build(blk, w.cols, w.rows);
  std::vector<Cand> cands = Candidates(i, t);
  // Dropping the present box guarantees that the move changes something.
  std::erase_if(cands, [&](const Cand& c) { return c.b == sol[i].b; });
  if (cands.empty()) return std::nullopt;
  Box chosen;
  // Half the time any free box may be drawn, which keeps the search varied; the other half draws
  // from the eight deepest.
  if (rnd.Next() & 1) {
    chosen = cands[rnd.Next() % cands.size()].b;
  } else {
    std::stable_sort(cands.begin(), cands.end(),
                     [](const Cand& x, const Cand& y) { return Deeper(x, y) < 0; });
    size_t n = std::min<size_t>(8, cands.size());
    chosen = cands[rnd.Next() % n].b;
  }
  Solution out = sol;
  out[i] = Pos{true, chosen, items[i].cur && *items[i].cur == chosen};
  return out;
}

// Exchanges the top-left corners of two placed boats. Their sizes may differ, so each boat first
// tries the other's orientation and then the turned one, up to four combinations.
std::optional<Solution> Run::Swap(const Solution& sol) {
  std::vector<int> list;
  for (size_t i = 0; i < items.size(); ++i) {
    if (Movable(static_cast<int>(i)) && sol[i].set) list.push_back(static_cast<int>(i));
  }
  if (list.size() < 2) return std::nullopt;
  int a = list[rnd.Next() % list.size()];
  int b = list[rnd.Next() % list.size()];
  if (a == b || !StaysMeet(items[a], items[b])) return std::nullopt;
  Solution out = sol;
  // Both boats are lifted before any trial, so neither old box stands in the way of the exchange.
  out[a] = Pos{};
  out[b] = Pos{};
  const Box ba = sol[a].b, bb = sol[b].b;
  auto trial = [&](int i, int c, int r, int o) -> std::optional<Box> {
    int wd = o == 0 ? items[i].dw : items[i].dh, ht = o == 0 ? items[i].dh : items[i].dw;
    Box x{c, r, wd, ht, o};
    // This check must precede FreeFor, because Sat::Free indexes its table without testing bounds.
    if (c < 0 || r < 0 || c + wd > w.cols || r + ht > w.rows) return std::nullopt;
    if (!FreeFor(out, i, x)) return std::nullopt;
    return x;
  };
  for (int oa : {bb.o, 1 - bb.o}) {
    auto xa = trial(a, bb.c, bb.r, oa);
    if (!xa) continue;
    out[a] = Pos{true, *xa, items[a].cur && *items[a].cur == *xa};
    for (int ob : {ba.o, 1 - ba.o}) {
      auto xb = trial(b, ba.c, ba.r, ob);
      if (!xb) continue;
      out[b] = Pos{true, *xb, items[b].cur && *items[b].cur == *xb};
      return out;
    }
    out[a] = Pos{};
  }
  return std::nullopt;
}

// Places an unplaced boat, evicting at most one movable boat. Candidates are computed against
// pinned and fixed boats alone, so a drawn box may overlap movable ones; those overlaps are
// counted per draw, and after 32 draws the move gives up.
std::optional<Solution> Run::Insert(const Solution& sol) {
  std::vector<int> list;
  for (size_t i = 0; i < items.size(); ++i) {
    if (Movable(static_cast<int>(i)) && !sol[i].set) list.push_back(static_cast<int>(i));
  }
  if (list.empty()) return std::nullopt;
  int i = list[rnd.Next() % list.size()];
  Solution anchors(items.size());
  for (size_t j = 0; j < items.size(); ++j) {
    if ((items[j].pinned || items[j].fixed) && sol[j].set) anchors[j] = sol[j];
  }
  FillBlocked(anchors, i, items[i].first, items[i].last, false);
  t.Build(blk, w.cols, w.rows);
  std::vector<Cand> cands = Candidates(i, t);
  if (cands.empty()) return std::nullopt;
  for (int k = 0; k < 32; ++k) {
    const Box cb = cands[rnd.Next() % cands.size()].b;
    std::vector<int> conflicts;
    for (size_t j = 0; j < items.size() && conflicts.size() < 2; ++j) {
      if (static_cast<int>(j) == i || !sol[j].set || items[j].pinned || items[j].fixed) continue;
      if (!StaysMeet(items[i], items[j]) || !Intersects(sol[j].b, cb)) continue;
      conflicts.push_back(static_cast<int>(j));
    }
    if (conflicts.size() >= 2) continue;
    Solution out = sol;
    out[i] = Pos{true, cb, items[i].cur && *items[i].cur == cb};
    // The evicted boat becomes unset, so the unplaced count does not rise, and a later Insert or
    // Restore can bring it back.
    if (!conflicts.empty()) out[conflicts[0]] = Pos{};
    return out;
  }
  return std::nullopt;
}

// Puts one boat back on its current box, whether it was moved or left unplaced. It never evicts:
// if the box is taken, the move fails.
std::optional<Solution> Run::Restore(const Solution& sol) {
  std::vector<int> list;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].cur && Movable(static_cast<int>(i)) && !(sol[i].set && sol[i].keep)) {
      list.push_back(static_cast<int>(i));
    }
  }
  if (list.empty()) return Relocate(sol);
  int i = list[rnd.Next() % list.size()];
  Solution out = sol;
  out[i] = Pos{};
  if (!FreeFor(out, i, *items[i].cur)) return std::nullopt;
  out[i] = Pos{true, *items[i].cur, true};
  return out;
}

Result Run::ResultOf(const Solution& sol, const ScoreVec& score) {
  Result res;
  for (size_t i = 0; i < items.size(); ++i) {
    const RItem& it = items[i];
    ItemResult ir;
    ir.id = it.src.id;
    if (!sol[i].set) {
      if (it.fit_ok) {
        ir.unplaced_reason = "no_space";
      } else {
        ir.unplaced_reason = "fit";
        ir.fit_codes = it.fit_codes;
      }
    } else if (sol[i].keep && it.src.current) {
      // A kept boat reports its input placement as it was. Scaling its box by wc could only name a
      // cell corner and might shift the boat.
      ir.at = *it.src.current;
    } else {
      const Box& b = sol[i].b;
      // Orientation 0 or 1 becomes angle 0 or 900, the same quarter turn that WGrid::BoxOf reads.
      ir.at = geo::Placement{b.c * w.wc, b.r * w.wc, static_cast<geo::Angle>(b.o * 900)};
    }
    res.items.push_back(std::move(ir));
  }
  FillTItems(sol);
  tl.Run(titems, obst, from, to, true,
         [&](const std::string& event, int d, int ix, const Access& v) {
           Access a = v;
           a.id = items[ix].src.id;
           a.event = event;
           a.on = base.AddDays(d);
           res.access.push_back(std::move(a));
         });
  SortAccess(res.access);
  res.score = score;
  return res;
}

Result Arrange(const Context& ctx, const Input& input) {
  auto run = Prepare(nullptr, input);
  Run& R = *run;
  Solution cur;
  ScoreVec cur_score;
  bool first = true;
  // The strict comparison lets an earlier start win a tie, so starts that keep current places are
  // preferred.
  for (auto [keep, mode] : {std::pair{true, 0}, {true, 1}, {false, 0}, {false, 1}}) {
    Solution sol = R.Construct(keep, mode);
    ScoreVec sc = R.Score(sol);
    if (first || sc < cur_score) {
      cur = std::move(sol);
      cur_score = sc;
      first = false;
    }
  }
  Solution best = cur;
  ScoreVec best_score = cur_score;
  int budget = R.in.max_iter < 1 ? kDefaultIter : R.in.max_iter;
  std::vector<ScoreVec> history(kHistory, cur_score);
  int i = 0, last_improved = 0;
  std::string stopped;
  for (;; ++i) {
    if (i >= budget) {
      stopped = "iterations";
      break;
    }
    // With nothing unplaced, blocked or moved and the free rectangle equal to free_area, the climb
    // has reached its goal and stops early.
    if (best_score.unplaced == 0 && best_score.exits_blocked == 0 &&
        best_score.arrivals_blocked == 0 && best_score.moved == 0 &&
        -best_score.neg_free == R.free_area) {
      stopped = "optimal";
      break;
    }
    // The context is polled at step 0 and then every 64 steps. If it is already done, the best
    // greedy start is still returned.
    if (i % 64 == 0 && ctx.Done()) {
      stopped = "deadline";
      break;
    }
    if (i - last_improved > kStall) {
      stopped = "iterations";
      break;
    }
    auto next = R.Neighbour(cur);
    // A failed move uses up an iteration and leaves its history slot as it was.
    if (!next) continue;
    ScoreVec sc = R.Score(*next);
    int v = i % kHistory;
    // A worse solution may pass if it is no worse than the score in its slot. Step 120 uses slot
    // 20, last written at step 70 or, if that move failed, earlier. This lets the search leave
    // local optima, while best is kept separately.
    if (sc <= cur_score || sc <= history[v]) {
      cur = std::move(*next);
      cur_score = sc;
      if (cur_score < best_score) {
        best = cur;
        best_score = cur_score;
        last_improved = i;
      }
    }
    history[v] = cur_score;
  }
  Result res = R.ResultOf(best, best_score);
  res.iterations = i;
  res.stopped_by = stopped;
  try {
    // If validation throws, the full result travels with the error as its payload, so the caller
    // can inspect it.
    Validate(R.in, res.items);
  } catch (const Error& e) {
    throw e.WithPayload(std::make_shared<InvalidResult>(res));
  }
  return res;
}

std::optional<geo::Placement> PlaceOne(const Input& input, const Item& boat) {
  return PlaceOneCounted(input, boat, nullptr);
}

// Finds a place for one boat while the others stay at their current places. It scores up to 48
// candidates, reachable and deep ones first, and writes the number scored through the optional
// pointer.
std::optional<geo::Placement> PlaceOneCounted(const Input& input, const Item& boat, int* scored) {
  if (scored != nullptr) *scored = 0;
  Input in = input;
  in.items.clear();
  std::set<std::string> fixed;
  for (const Item& it : input.items) {
    // Boats without a place take up no room here, and an entry with the same id is dropped so the
    // boat does not collide with its own old position.
    if (!it.current || it.id == boat.id) continue;
    Item copy = it;
    copy.pinned = false;
    fixed.insert(copy.id);
    in.items.push_back(std::move(copy));
  }
  Item nb = boat;
  nb.pinned = false;
  nb.current.reset();
  in.items.push_back(nb);
  auto run = Prepare(&fixed, in);
  Run& R = *run;
  // The new boat was appended last, so this index relies on Prepare keeping the input order.
  int ni = static_cast<int>(R.items.size()) - 1;
  const RItem& it = R.items[ni];
  if (!it.fit_ok) return std::nullopt;
  Solution base(R.items.size());
  for (int i = 0; i < ni; ++i) {
    if (R.items[i].cur) base[i] = Pos{true, *R.items[i].cur, true};
  }
  // The score without the new boat is the baseline: it shows which blocked exits and arrivals
  // existed already.
  ScoreVec base_score = R.Score(base);
  std::optional<int32_t> stamp;
  if (it.arr < it.exit && R.from <= it.exit && it.exit <= R.to + 1) {
    R.FillBlocked(base, ni, it.exit, it.exit, true);
    R.t.Build(R.blk, R.w.cols, R.w.rows);
    stamp = R.s.Reach(R.t, it.dw, it.dh);
  }
  R.FillBlocked(base, ni, it.first, it.last, false);
  R.t.Build(R.blk, R.w.cols, R.w.rows);
  std::vector<Cand> cands = R.Candidates(ni, R.t);
  if (cands.empty()) return std::nullopt;
  auto reachable = [&](const Cand& c) {
    return !stamp || R.s.visited[R.s.State(c.b.c, c.b.r, c.b.o)] == *stamp;
  };
  // The stamp lives in the searcher only until the next search: read it before any scoring.
  std::vector<uint8_t> ok(cands.size());
  for (size_t k = 0; k < cands.size(); ++k) ok[k] = reachable(cands[k]) ? 1 : 0;
  std::vector<size_t> idx(cands.size());
  for (size_t k = 0; k < idx.size(); ++k) idx[k] = k;
  std::stable_sort(idx.begin(), idx.end(), [&](size_t x, size_t y) {
    if (ok[x] != ok[y]) return ok[x] > ok[y];
    return Deeper(cands[x], cands[y]) < 0;
  });
  std::optional<Box> best;
  ScoreVec best_score;
  size_t tries = std::min<size_t>(48, idx.size());
  for (size_t k = 0; k < tries; ++k) {
    const Box& b = cands[idx[k]].b;
    Solution sol = base;
    sol[ni] = Pos{true, b, false};
    ScoreVec sc = R.Score(sol);
    if (scored != nullptr) ++*scored;
    // Clearing these two leaves the unplaced and blocked counts to decide. On a tie the earlier
    // candidate stays.
    sc.moved = 0;
    sc.neg_free = 0;
    if (!best || sc < best_score) {
      best = b;
      best_score = sc;
    }
    // Candidates are already in order of preference, so the scan ends at the first one that raises
    // neither blocked count above the baseline.
    if (sc.exits_blocked <= base_score.exits_blocked &&
        sc.arrivals_blocked <= base_score.arrivals_blocked) {
      break;
    }
  }
  // best is set by now: cands is not empty, so the loop ran at least once and its first pass fills
  // it.
  return geo::Placement{best->c * R.w.wc, best->r * R.w.wc, static_cast<geo::Angle>(best->o * 900)};
}

}  // namespace vorlo::optimizer
