// The demo price list of a year, as a pure function of the year and the catalogue items'
// identifiers, shared by the pricing step (this year) and the history (the year before).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "domain/pricelist/service.h"

namespace vorlo::demo {

// The whole document of list "LST-<year>": settings, four periods, eight length bands and the
// thirty rules, in their fixed order. A code missing from `items` leaves an empty item id.
pricelist::SaveRequest seedListDoc(int year, const std::map<std::string, std::string>& items);

// The berth category ("L8" … "L25") whose name, "Fino a N m", states the longest boat a berth
// of `max_loa_cm` takes: the shortest length band that holds it; "L25" above every band.
std::string seedLengthClass(int64_t max_loa_cm);

}  // namespace vorlo::demo
