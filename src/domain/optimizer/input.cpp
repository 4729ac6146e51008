// The fit of one boat on the area, and the independent check of a finished arrangement on the
// fine grid.
#include <algorithm>

#include <fmt/format.h>

#include "domain/optimizer/work.h"

namespace vorlo::optimizer {
namespace {

// Judges whether a boat may stand on the area and re-checks a finished arrangement against the
// caller's input. CheckItemFit assembles the vessel and target for the fit rules, ItemFits reduces
// the answer to yes or no, and Validate applies both to each placed item. Validate takes
// footprints on the fine cells of the area, so its verdict does not rest on the coarser work grid
// of the search. Items are checked first in input order, then pairs, and the first fault is
// thrown.
int64_t FitCeilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The list itself when ascending, else a sorted copy; the argument is never changed.
const std::vector<int64_t>& Sorted(const std::vector<int64_t>& v, std::vector<int64_t>& scratch) {
  // The result refers to either v or scratch, so both must outlive its use.
  if (std::is_sorted(v.begin(), v.end())) return v;
  scratch = v;
  std::sort(scratch.begin(), scratch.end());
  return scratch;
}

// Walks both lists once in step, which finds a common cell only when both are ascending.
bool Share(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) return true;
    if (a[i] < b[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

Error Invalid(std::string_view detail) { return errors::Detail(Error(kErrInvalidLayout), detail); }

std::string List(const std::vector<std::string>& v) { return fmt::format("[{}]", fmt::join(v, " ")); }

}  // namespace

geo::fit::Result CheckItemFit(const Item& it, const Input& in) {
  geo::fit::Vessel v = it.fit;
  // The item's own size steps in only when both fit dimensions are zero; one given dimension keeps
  // the pair as it is.
  if (v.loa == 0 && v.beam == 0) {
    v.loa = it.loa;
    v.beam = it.beam;
  }
  v.support = it.support;
  v.displacement_kg = it.displacement_kg;
  geo::fit::Target t = in.fit.target;
  t.kind = "surface_area";
  Cm cell = in.grid.area.cell;
  if (in.fit.max_weight_per_cell_kg && cell > 0 && it.loa > 0 && it.beam > 0) {
    // Partly covered cells count whole: 1050 × 390 cm on 100 cm cells gives 11 × 4 = 44 cells, so
    // 500 kg per cell allows 22000 kg. This replaces the limit of the target.
    t.max_weight_kg = FitCeilDiv(it.loa, cell) * FitCeilDiv(it.beam, cell) * *in.fit.max_weight_per_cell_kg;
  }
  return geo::fit::Check(v, t, it.last, in.fit.rules);
}

bool ItemFits(const Item& it, const geo::fit::Result& r) {
  return r.ok || (r.overridable && it.fit_overridden);
}

void Validate(const Input& in, const std::vector<ItemResult>& results) {
  // Results are matched to items by index, so the counts must agree before results[i] is read.
  if (results.size() != in.items.size()) {
    throw Invalid(fmt::format("{} placements for {} items", results.size(), in.items.size()));
  }
  std::vector<std::vector<int64_t>> cells(in.items.size());
  std::vector<uint8_t> placed(in.items.size(), 0);
  for (size_t i = 0; i < in.items.size(); ++i) {
    const Item& it = in.items[i];
    const ItemResult& res = results[i];
    if (res.id != it.id) {
      throw Invalid(fmt::format("placement {} is {}, item is {}", i, res.id, it.id));
    }
    if (it.pinned && (!res.at || !it.current || res.at->x != it.current->x ||
                      res.at->y != it.current->y || res.at->rotation != it.current->rotation)) {
      throw Invalid(fmt::format("pinned {} moved", it.id));
    }
    if (!res.at) continue;
    try {
      cells[i] = geo::FootprintOf({it.loa, it.beam}, *res.at, in.grid.area).cells;
    } catch (const Error& e) {
      throw errors::Join(fmt::format("{}: {}: {}", kErrInvalidLayout.text(), it.id, e.message()),
                         {Error(kErrInvalidLayout), e});
    }
    auto fr = CheckItemFit(it, in);
    if (!ItemFits(it, fr)) {
      throw Invalid(fmt::format("{} fails fit {}", it.id, List(geo::fit::BlockingCodeList(fr))));
    }
    for (const Obstacle& o : in.fixed) {
      // Both ends are nights taken, so a single common night is already a clash.
      if (o.first > it.last || it.first > o.last) continue;
      std::vector<int64_t> scratch;
      if (Share(Sorted(o.cells, scratch), cells[i])) {
        throw Invalid(fmt::format("{} on obstacle {}", it.id, o.id));
      }
    }
    placed[i] = 1;
  }
  for (size_t j = 0; j < in.items.size(); ++j) {
    if (!placed[j]) continue;
    for (size_t k = j + 1; k < in.items.size(); ++k) {
      if (!placed[k]) continue;
      const Item& a = in.items[j];
      const Item& b = in.items[k];
      if (a.first > b.last || b.first > a.last) continue;
      if (Share(cells[j], cells[k])) throw Invalid(fmt::format("{} overlaps {}", a.id, b.id));
    }
  }
}

}  // namespace vorlo::optimizer
