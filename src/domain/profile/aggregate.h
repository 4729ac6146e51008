// Free and total berths per category, for the public occupancy section. Pure.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vorlo::profile::aggregate {

struct Berth {
  std::string id;
  std::string category;
  bool occupied = false;
  bool closed = false;
};

struct Category {
  std::string code;
  int64_t free = 0;
  int64_t total = 0;
};

// One entry per distinct non-empty code, in first-occurrence order. A berth is free unless it
// is occupied, closed or its sensor state is exactly "occupied".
std::vector<Category> Count(const std::vector<std::string>& codes,
                            const std::vector<Berth>& berths,
                            const std::map<std::string, std::string>& sensors);

}  // namespace vorlo::profile::aggregate
