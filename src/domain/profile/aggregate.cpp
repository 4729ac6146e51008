/*
 * Tallies berths by category in two passes: the first gives each code its slot and its place in
 * the result, the second adds berths to those slots through the index.
 */
#include "domain/profile/aggregate.h"

namespace vorlo::profile::aggregate {

std::vector<Category> Count(const std::vector<std::string>& codes,
                            const std::vector<Berth>& berths,
                            const std::map<std::string, std::string>& sensors) {
  std::vector<Category> out;
  std::map<std::string, size_t> index;
  for (const std::string& c : codes) {
    if (c.empty() || index.contains(c)) continue;
    index[c] = out.size();
    out.push_back({c, 0, 0});
  }
  for (const Berth& b : berths) {
    if (b.category.empty()) continue;
    auto it = index.find(b.category);
    // A berth whose category is not among the codes is left out, not given a new entry.
    if (it == index.end()) continue;
    Category& c = out[it->second];
    ++c.total;
    auto s = sensors.find(b.id);
    bool held = s != sensors.end() && s->second == "occupied";
    if (!b.occupied && !b.closed && !held) ++c.free;
  }
  return out;
}

}  // namespace vorlo::profile::aggregate
