// Civil date and time of instants, for the texts the system writes.
#pragma once

#include <string>

#include "base/time.h"

namespace vorlo {

// "YYYY-MM-DDTHH:MM:SS" of an instant in UTC, whole seconds (the fraction dropped), for every
// instant from year 0 to 9999. (fmt's chrono formatting passes through nanoseconds and
// overflows outside the years 1677 to 2262.)
std::string CivilSeconds(Time t);

}  // namespace vorlo
