// Swap and move suggestions for the allocation-waste report: exchange two boats between their
// berths, or move one boat to a free berth, whenever the berth area left empty around the
// vessels would shrink. Advice only: computed from data the report has loaded, reading no
// database and changing nothing. Waste is square centimetres times nights.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "calendar/date.h"
#include "domain/report/calc/waste.h"
#include "geo/fit.h"

namespace vorlo::report::swap {

struct Berth {
  std::string id;
  std::string code;
  std::string map_id;
  geo::fit::Target target;
};

struct Alloc {
  std::string id;
  std::string berth_id;
  std::string map_id;
  std::string kind;  // only "contract" and "transit" take part
  std::vector<calendar::Date> nights;  // ascending
  geo::fit::Vessel vessel;
  bool listed = false;
  std::string vessel_id;
};

struct SuggestInput {
  std::vector<Berth> berths;
  std::vector<Alloc> allocs;
  // Berth id → night → the allocation taking it (holds, blocks and maintenance included).
  std::map<std::string, std::map<calendar::Date, std::string>> occupied;
  std::map<std::string, std::set<calendar::Date>> closed;
  geo::fit::Rules rules;
  calendar::Date today;
  int64_t limit = 0;  // 0 or less: 50
};

// The best suggestions, each allocation in at most one, and whether the limit cut the list.
std::pair<std::vector<calc::WasteSuggestion>, bool> Suggest(const SuggestInput& in);

}  // namespace vorlo::report::swap
