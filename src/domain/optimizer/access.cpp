// Whether boats can be taken out to a gate or brought in from one past the others: a boat
// slides one work cell at a time or turns a quarter about its box's corner, through free cells.
#include <algorithm>
#include <functional>
#include <iterator>
#include <numeric>

#include "domain/optimizer/work.h"

namespace vorlo::optimizer {

Searcher::Searcher(const WGrid& grid) : w(&grid) {
  // One slot for each cell and each of the two orientations. A search queues a state at most once,
  // so the reserved queue never has to grow.
  size_t n = 2 * static_cast<size_t>(grid.cols) * grid.rows;
  visited.assign(n, 0);
  queue.reserve(n);
}

// Raising the stamp forgets the previous search without touching the table, since a state counts
// as visited only when its entry equals the current stamp. Before the stamp reaches kNoGap the
// table is wiped and counting restarts at 1, because 0 marks a state never visited.
int32_t Searcher::NextStamp() {
  ++stamp;
  if (stamp >= kNoGap) {
    std::fill(visited.begin(), visited.end(), 0);
    stamp = 1;
  }
  return stamp;
}

// Tests one edge of the box: k 0 is its first column, 1 its last column, 2 its first row and 3 its
// last row. Every cell along it must belong to one and the same gate and be open on that side. For
// a box at c 4, r 2 with ht 3, k 0 looks at rows 2, 3 and 4 of column 4.
bool Searcher::Side(int k, int c, int r, int wd, int ht) const {
  int n = (k < 2) ? ht : wd;
  int32_t g = -1;
  for (int i = 0; i < n; ++i) {
    int cc = 0, rr = 0;
    switch (k) {
      case 0: cc = c; rr = r + i; break;
      case 1: cc = c + wd - 1; rr = r + i; break;
      case 2: cc = c + i; rr = r; break;
      default: cc = c + i; rr = r + ht - 1; break;
    }
    size_t x = static_cast<size_t>(rr) * w->cols + cc;
    int32_t cg = w->gate[x];
    if (i == 0) {
      // A negative number means the cell belongs to no gate; the first cell fixes the gate that
      // the others must match.
      if (cg < 0) return false;
      g = cg;
    } else if (cg != g) {
      return false;
    }
    if (!w->open[k][x]) return false;
  }
  return n > 0;
}

// One complete edge on a gate is enough; which one does not matter.
bool Searcher::Goal(int c, int r, int wd, int ht) const {
  for (int k = 0; k < 4; ++k) {
    if (Side(k, c, r, wd, ht)) return true;
  }
  return false;
}

namespace {

// The open states of a search as one heap of integers, the gate distance (never negative) in
// the high half and the state in the low one, sifted by hand: the test build runs without
// optimisation, where std::push_heap and std::pop_heap over pairs cost more than the search
// itself. A state enters once per search, so the keys are distinct and leave in the same order
// as they would from any other min-heap.
uint64_t OpenKey(int32_t gap, int state) {
  // With the distance on top, plain integer order compares distance first and state second: gap 3
  // and state 17 give 3 × 2^32 + 17 = 12884901905, which is above any key with gap 2.
  return (static_cast<uint64_t>(static_cast<uint32_t>(gap)) << 32) | static_cast<uint32_t>(state);
}

int OpenState(uint64_t key) { return static_cast<int>(static_cast<uint32_t>(key)); }

void OpenPush(std::vector<uint64_t>& heap, uint64_t key) {
  heap.push_back(key);
  uint64_t* a = heap.data();
  size_t i = heap.size() - 1;
  // Larger parents move down into the gap and the key is written once at the end, instead of being
  // swapped at each level.
  while (i > 0) {
    size_t parent = (i - 1) / 2;
    if (a[parent] <= key) break;
    a[i] = a[parent];
    i = parent;
  }
  a[i] = key;
}

// The heap must not be empty. The last key is taken out and sinks from the root, the smaller child
// moving up at each step, until neither child is below it.
uint64_t OpenPop(std::vector<uint64_t>& heap) {
  uint64_t* a = heap.data();
  const uint64_t top = a[0];
  const uint64_t last = a[heap.size() - 1];
  heap.pop_back();
  const size_t n = heap.size();
  if (n == 0) return top;
  size_t i = 0;
  for (;;) {
    size_t child = 2 * i + 1;
    if (child >= n) break;
    if (child + 1 < n && a[child + 1] < a[child]) ++child;
    if (last <= a[child]) break;
    a[i] = a[child];
    i = child;
  }
  a[i] = last;
  return top;
}

// Tries the moves of one state; `visit` returning true stops the expansion.
template <typename Table, typename F>
bool Expand(Searcher& s, const Table& t, int state, int w0, int h0, F&& visit) {
  const WGrid& w = *s.w;
  int plane = w.cols * w.rows;
  // Undoes the numbering of State: orientation, then row, then column. On a floor of 10 columns
  // and 6 rows, state 83 is orientation 1 with 23 left over, so row 2 and column 3.
  int o = state / plane;
  int rest = state % plane;
  int r = rest / w.cols, c = rest % w.cols;
  // w0 and h0 are the sides in orientation 0; orientation 1 swaps them.
  int wd = o == 1 ? h0 : w0, ht = o == 1 ? w0 : h0;
  auto push = [&](int nc, int nr, int no, int nw, int nh) {
    int st = s.State(nc, nr, no);
    // Marked when queued, not when expanded, so a state reached from two neighbours enters once.
    // The false returned for a known state lets Expand go on to the next move.
    if (s.visited[st] == s.stamp) return false;
    s.visited[st] = s.stamp;
    s.queue.push_back(st);
    return visit(no, nc, nr, nw, nh);
  };
  // A slide tests only the strip newly entered, as the rest of the box already lies on its own
  // cells. A box 3 wide at column 2 moving right needs column 5 free. The bounds test must stand
  // before Free, which does not check them.
  if (r > 0 && t.Free(c, r - 1, wd, 1) && push(c, r - 1, o, wd, ht)) return true;
  if (c + wd < w.cols && t.Free(c + wd, r, 1, ht) && push(c + 1, r, o, wd, ht)) return true;
  if (r + ht < w.rows && t.Free(c, r + ht, wd, 1) && push(c, r + 1, o, wd, ht)) return true;
  if (c > 0 && t.Free(c - 1, r, 1, ht) && push(c - 1, r, o, wd, ht)) return true;
  // A square box looks the same after a turn, so it keeps its orientation. Otherwise the whole
  // square on the longer side must be free from the box's corner: a 2 by 5 box needs 5 by 5,
  // although it covers only part of that afterwards.
  if (wd != ht) {
    int m = std::max(wd, ht);
    if (c + m <= w.cols && r + m <= w.rows && t.Free(c, r, m, m) && push(c, r, 1 - o, ht, wd)) {
      return true;
    }
  }
  return false;
}

}  // namespace

template <typename Table>
bool Searcher::Accessible(const Table& t, const Box& b) {
  if (Goal(b.c, b.r, b.w, b.h)) return true;
  NextStamp();
  queue.clear();
  int start = State(b.c, b.r, b.o);
  visited[start] = stamp;
  queue.push_back(start);
  // Turns the box back to its orientation 0 sides, which Expand expects. A box 2 wide and 5 high
  // with o 1 gives w0 5 and h0 2, and Expand swaps them back to 2 and 5.
  int w0 = b.o == 1 ? b.h : b.w, h0 = b.o == 1 ? b.w : b.h;
  // Only whether a gate can be reached matters, not the path: the states nearest to a gate are
  // expanded first, so a boat with an open way gets there without flooding the whole floor.
  // `open` is a binary heap, smallest first, kept from one search to the next.
  open.clear();
  OpenPush(open, OpenKey(w->Gap(b), start));
  bool found = false;
  while (!open.empty() && !found) {
    int state = OpenState(OpenPop(open));
    found = Expand(*this, t, state, w0, h0, [&](int o, int c, int r, int wd, int ht) {
      // Tested as soon as a state is found rather than when it leaves the heap, so the search ends
      // without expanding it. The start was tested at the top.
      if (Goal(c, r, wd, ht)) return true;
      OpenPush(open, OpenKey(w->Gap(Box{c, r, wd, ht, o}), State(c, r, o)));
      return false;
    });
  }
  return found;
}

// Searches the other way round: it begins from every free position on a gate and floods inwards.
// Each move can be undone under the same conditions, a turn needing the same square both ways, so
// the marked states are those from which a gate can be reached. A state is reachable when its
// visited entry equals the returned stamp, until the next search on this Searcher.
int32_t Searcher::Reach(const Sat& t, int w0, int h0) {
  NextStamp();
  queue.clear();
  for (int o = 0; o < 2; ++o) {
    // Both orientations of a square box are the same positions, so one pass covers them.
    if (o == 1 && w0 == h0) break;
    int wd = o == 0 ? w0 : h0, ht = o == 0 ? h0 : w0;
    for (int r = 0; r + ht <= w->rows; ++r) {
      for (int c = 0; c + wd <= w->cols; ++c) {
        if (!t.Free(c, r, wd, ht) || !Goal(c, r, wd, ht)) continue;
        int st = State(c, r, o);
        if (visited[st] == stamp) continue;
        visited[st] = stamp;
        queue.push_back(st);
      }
    }
  }
  // The queue grows while it is walked, so it is read by index and its size is asked for again
  // each time.
  for (size_t head = 0; head < queue.size(); ++head) {
    Expand(*this, t, queue[head], w0, h0, [](int, int, int, int, int) { return false; });
  }
  return stamp;
}

Day::Day(const WGrid& w) : s(w) {
  size_t n = static_cast<size_t>(w.cols) * w.rows;
  base.assign(n, 0);
  occ.assign(n, 0);
}

// Cells hold a count, not a flag, so lifting one of two overlapping boxes leaves the other in
// place. Every +1 needs its -1 with the same box. The box must lie inside the floor.
void Day::Cover(const Box& b, int delta) {
  const auto d = static_cast<int16_t>(delta);
  for (int r = b.r; r < b.r + b.h; ++r) {
    int16_t* row = occ.data() + static_cast<size_t>(r) * s.w->cols + b.c;
    for (int c = 0; c < b.w; ++c) row[c] += d;
  }
}

namespace {

// The day's cells as the search tests them, read straight from the day: a search tries few
// rectangles, fewer cells than a summed-area table of the whole floor would take to build.
struct DayCells {
  const uint8_t* base;
  const int16_t* occ;
  int cols;
  bool Free(int c, int r, int w, int h) const {
    for (int y = r; y < r + h; ++y) {
      const size_t row = static_cast<size_t>(y) * cols;
      for (int x = c; x < c + w; ++x) {
        // Blocked either by the fixed layer or by at least one box. The rectangle is not checked
        // against the floor, so callers must pass one that lies inside it.
        if (base[row + x] || occ[row + x] > 0) return false;
      }
    }
    return true;
  }
};

}  // namespace

bool Day::Accessible(const Box& b) {
  // A boat already standing on a gate needs no search.
  if (s.Goal(b.c, b.r, b.w, b.h)) return true;
  // The boat must be covered when this is called. It is lifted so that its own cells do not stop
  // it from turning or sliding back, and it is put down again afterwards, so the day ends
  // unchanged.
  Cover(b, -1);
  bool ok = s.Accessible(DayCells{base.data(), occ.data(), s.w->cols}, b);
  Cover(b, 1);
  return ok;
}

namespace {

// The id settles equal distances, so the choice does not depend on the order of the input.
bool GapLess(const PBox& a, const PBox& b) {
  if (a.gap != b.gap) return a.gap < b.gap;
  return a.id < b.id;
}

// `by_gap` holds every box index, stably sorted by GapLess.
std::vector<std::string> Blocking(Day& d, const std::vector<PBox>& boxes,
                                  const std::vector<int>& by_gap,
                                  const std::vector<uint8_t>& present, int target) {
  std::vector<int> cand;
  cand.reserve(by_gap.size());
  for (int i : by_gap) {
    if (present[i] && i != target) cand.push_back(i);
  }
  std::vector<int> lifted;
  lifted.reserve(cand.size());
  bool free = false;
  for (int i : cand) {
    // Boxes are lifted nearest to a gate first and stay lifted until the target gets out, so the
    // set found here may hold more than is needed; the pass below thins it.
    d.Cover(boxes[i].b, -1);
    lifted.push_back(i);
    if (d.Accessible(boxes[target].b)) {
      free = true;
      break;
    }
  }
  // Even with the other boxes gone there is no way out, so no boat is to blame: the day is
  // restored and the list stays empty.
  if (!free) {
    for (int i : lifted) d.Cover(boxes[i].b, 1);
    return {};
  }
  // The boat was shut in with one box fewer lifted (with none, it is one of the day's shut-in
  // boats), so the last box lifted is one of those in its way.
  std::vector<int> set{lifted.back()};
  // Each earlier box is put back in turn and lifted again only if that shuts the target in. Say A,
  // B and C were lifted: C is kept, B goes back without harm, A shuts the target in, so the answer
  // is A and C. None of them can be left out, though a smaller set of other boxes may exist.
  for (auto it = std::next(lifted.rbegin()); it != lifted.rend(); ++it) {
    d.Cover(boxes[*it].b, 1);
    if (!d.Accessible(boxes[target].b)) {
      d.Cover(boxes[*it].b, -1);
      set.push_back(*it);
    }
  }
  std::vector<std::string> ids;
  // The boxes in the set are still lifted at this point; putting them back leaves the day as it
  // was found.
  for (int i : set) {
    d.Cover(boxes[i].b, 1);
    ids.push_back(boxes[i].id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

// Takes the candidates out one at a time, each exit possibly opening the way for the next. On
// entry every box must be covered, and candidates are indexes into boxes. Those taken out stay
// lifted in d, so the day must be rebuilt before another evaluation. Boxes that are not candidates
// get no verdict.
std::vector<std::optional<Access>> EvalDay(Day& d, const std::vector<PBox>& boxes,
                                           const std::vector<int>& candidates, bool blocking) {
  std::vector<int> remaining = candidates;
  std::vector<int> order;
  while (!remaining.empty()) {
    int pick = -1;
    size_t pick_at = 0;
    for (size_t k = 0; k < remaining.size(); ++k) {
      int i = remaining[k];
      // A box that would not beat the present pick is passed over before the search, which is the
      // costly part.
      if (pick >= 0 && !GapLess(boxes[i], boxes[pick])) continue;
      if (d.Accessible(boxes[i].b)) {
        pick = i;
        pick_at = k;
      }
    }
    // Nothing left can get out, and no further boat will move to change that, so those remaining
    // are shut in.
    if (pick < 0) break;
    d.Cover(boxes[pick].b, -1);
    order.push_back(pick);
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(pick_at));
  }
  std::vector<std::optional<Access>> out(boxes.size());
  for (size_t i = 0; i < order.size(); ++i) {
    Access a;
    a.accessible = true;
    // Counts from 1 in the order of leaving. If B stands behind A, the first round takes A as 1
    // and the second takes B as 2.
    a.order = static_cast<int>(i) + 1;
    out[order[i]] = a;
  }
  if (remaining.empty()) return out;
  std::vector<uint8_t> present(boxes.size(), 1);
  // Boats already out cannot be named as blocking; the others can, including those not due to
  // leave.
  for (int i : order) present[i] = 0;
  std::vector<int> by_gap;
  if (blocking) {
    by_gap.resize(boxes.size());
    std::iota(by_gap.begin(), by_gap.end(), 0);
    std::stable_sort(by_gap.begin(), by_gap.end(),
                     [&](int a, int b) { return GapLess(boxes[a], boxes[b]); });
  }
  for (int i : remaining) {
    Access a;
    if (blocking) a.blocking = Blocking(d, boxes, by_gap, present, i);
    out[i] = a;
  }
  return out;
}

std::vector<Access> Accessibility(const std::vector<Placed>& boats,
                                  const std::vector<std::string>& leaving, Date day,
                                  const Grid& g) {
  WGrid w = NewWork(g);
  Day d(w);
  for (size_t i = 0; i < w.usable.size(); ++i) d.base[i] = w.usable[i] ? 0 : 1;
  std::vector<PBox> boxes;
  for (size_t i = 0; i < boats.size(); ++i) {
    const Placed& p = boats[i];
    auto b = w.BoxOf(p.loa + g.area.margin, p.beam + g.area.margin, p.at.x, p.at.y, p.at.rotation);
    // A boat without a box is left out altogether: it blocks nothing and gets no verdict, even
    // when listed as leaving.
    if (!b) continue;
    boxes.push_back({p.id, *b, w.Gap(*b), static_cast<int>(i)});
    d.Cover(*b, 1);
  }
  std::vector<int> cands;
  for (const std::string& id : leaving) {
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].id != id) continue;
      // An id listed twice is taken once. The results keep the order of leaving, not the order of
      // exit.
      if (std::find(cands.begin(), cands.end(), static_cast<int>(i)) == cands.end()) {
        cands.push_back(static_cast<int>(i));
      }
      break;
    }
  }
  auto verdicts = EvalDay(d, boxes, cands, true);
  std::vector<Access> out;
  for (int i : cands) {
    // Holds a value for every candidate, since EvalDay puts each one either in its exit order or
    // among the shut-in.
    Access a = *verdicts[i];
    a.id = boxes[i].id;
    a.event = "exit";
    a.on = day;
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<TObst> WorkObstacles(const WGrid& w, const std::vector<Obstacle>& obstacles,
                                 const std::function<int(Date)>& day) {
  std::vector<TObst> out;
  int64_t n = w.area.cols * w.area.rows;
  for (const Obstacle& o : obstacles) {
    TObst t;
    for (int64_t x : o.cells) {
      // Cells outside the floor are dropped rather than treated as an error.
      if (x < 0 || x >= n) continue;
      // Maps a fine cell to the work cell containing it. With 10 fine columns, k 2 and 5 work
      // columns, cell 37 is row 3, column 7, so work row 1, column 3, which is index 8.
      t.cells.push_back(static_cast<int>((x / w.area.cols / w.k) * w.cols +
                                         (x % w.area.cols) / w.k));
    }
    // Up to k × k fine cells fall into one work cell, so repeats are removed.
    std::sort(t.cells.begin(), t.cells.end());
    t.cells.erase(std::unique(t.cells.begin(), t.cells.end()), t.cells.end());
    t.first = day(o.first);
    t.last = day(o.last);
    // Added even when no cell is left, so the result keeps the same indexes as the obstacles.
    out.push_back(std::move(t));
  }
  return out;
}

void SortAccess(std::vector<Access>& list) {
  // Sorting the indices takes the same steps as sorting the list itself would; each verdict
  // then moves once.
  std::vector<uint8_t> exit(list.size());
  for (size_t i = 0; i < list.size(); ++i) exit[i] = list[i].event == "exit" ? 1 : 0;
  std::vector<size_t> order(list.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const Access& a = list[x];
    const Access& b = list[y];
    // By day, then exits before arrivals, then by id.
    if (a.on != b.on) return a.on < b.on;
    if (exit[x] != exit[y]) return exit[x] != 0;
    return a.id < b.id;
  });
  std::vector<Access> sorted;
  sorted.reserve(list.size());
  for (size_t i : order) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

namespace {

std::pair<std::vector<int>, std::vector<int>> EventDays(const std::vector<TItem>& items, int first,
                                                        int last) {
  std::vector<int> exits, arrivals;
  for (const TItem& it : items) {
    if (!it.placed || it.arr >= it.exit) continue;
    // Exits run one day past the range, because a boat whose stay ends on the last day leaves on
    // the day after it.
    if (first <= it.exit && it.exit <= last + 1) exits.push_back(it.exit);
    if (first <= it.arr && it.arr <= last) arrivals.push_back(it.arr);
  }
  for (auto* v : {&exits, &arrivals}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  return {exits, arrivals};
}

}  // namespace

void Timeline::Run(const std::vector<TItem>& items, const std::vector<TObst>& obst, int from,
                   int to, bool blocking, const Visitor& visit) {
  auto [exits, arrivals] = EventDays(items, from, to);
  const WGrid& w = *d.s.w;
  auto prepare = [&](int day, bool exit_day, auto present) {
    // Rebuilt from nothing for each event, because EvalDay leaves the boats it took out lifted.
    for (size_t i = 0; i < d.base.size(); ++i) d.base[i] = w.usable[i] ? 0 : 1;
    std::fill(d.occ.begin(), d.occ.end(), 0);
    for (const TObst& o : obst) {
      // An exit meets the obstacles of the day before, an arrival those of the day before or the
      // day itself. An obstacle from day 3 to 5 affects exits on days 4 to 6 and arrivals on days
      // 3 to 6.
      bool active = exit_day ? (o.first <= day - 1 && day - 1 <= o.last)
                             : (o.first <= day && o.last >= day - 1);
      if (!active) continue;
      for (int c : o.cells) d.base[c] = 1;
    }
    std::vector<PBox> boxes;
    for (size_t i = 0; i < items.size(); ++i) {
      const TItem& it = items[i];
      if (!it.placed || !present(it)) continue;
      // The item's index is kept because skipped items make box numbers and item numbers differ.
      boxes.push_back({it.id, it.b, w.Gap(it.b), static_cast<int>(i)});
      d.Cover(it.b, 1);
    }
    return boxes;
  };
  for (int day : exits) {
    // Boats leaving today are still in place and those arriving today are not there yet, so exits
    // are judged before arrivals come in.
    auto boxes = prepare(day, true, [&](const TItem& it) { return it.arr < day && day <= it.exit; });
    std::vector<int> cands;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (items[boxes[i].ix].exit == day) cands.push_back(static_cast<int>(i));
    }
    auto verdicts = EvalDay(d, boxes, cands, blocking);
    for (int i : cands) visit("exit", day, boxes[i].ix, *verdicts[i]);
  }
  for (int day : arrivals) {
    // The reverse of the exit rule: boats leaving today are gone and today's arrivals all stand in
    // place.
    auto boxes = prepare(day, false, [&](const TItem& it) { return it.arr <= day && day < it.exit; });
    std::vector<int> cands;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (items[boxes[i].ix].arr == day) cands.push_back(static_cast<int>(i));
    }
    auto verdicts = EvalDay(d, boxes, cands, blocking);
    int n = 0;
    for (int i : cands) n += verdicts[i]->accessible ? 1 : 0;
    for (int i : cands) {
      Access a = *verdicts[i];
      // Arrivals are judged by taking the placed boats out again, so the order is reversed: of 3
      // accessible boats, the first one out, 1, becomes the last one in, 3 - 1 + 1 = 3. Shut-in
      // boats are not counted in n and keep their order as it is.
      if (a.accessible) a.order = n - a.order + 1;
      visit("arrival", day, boxes[i].ix, a);
    }
  }
}

std::vector<Access> AccessibilityTimeline(const std::vector<Obstacle>& obstacles,
                                          const std::vector<TimelineItem>& boats, const Grid& g,
                                          Date first, Date last) {
  WGrid w = NewWork(g);
  // Days become whole numbers counted from first, which is day 0; AddDays turns them back below.
  auto day = [&](Date x) { return static_cast<int>(first.DaysUntil(x)); };
  std::vector<TItem> items;
  for (const TimelineItem& p : boats) {
    TItem t;
    t.id = p.id;
    auto b = w.BoxOf(p.loa + g.area.margin, p.beam + g.area.margin, p.at.x, p.at.y, p.at.rotation);
    // A boat without a box still gets its entry, left unplaced, so that ix fits the list. Run
    // skips it both as an event and as an obstacle.
    if (b) {
      t.b = *b;
      t.placed = true;
    }
    t.arr = day(p.arrival_on.IsZero() ? p.first : p.arrival_on);
    // Without an exit date the boat leaves the day after its last day, matching the extra day
    // EventDays allows for exits.
    t.exit = day(p.exit_on.IsZero() ? p.last.AddDays(1) : p.exit_on);
    items.push_back(std::move(t));
  }
  auto obst = WorkObstacles(w, obstacles, day);
  Timeline tl(w);
  std::vector<Access> out;
  tl.Run(items, obst, 0, day(last), true,
         [&](const std::string& event, int d, int ix, const Access& v) {
           Access a = v;
           a.id = items[ix].id;
           a.event = event;
           a.on = first.AddDays(d);
           out.push_back(std::move(a));
         });
  // Run reports every exit day before the first arrival day; sorting brings the events of one day
  // together.
  SortAccess(out);
  return out;
}

}  // namespace vorlo::optimizer
