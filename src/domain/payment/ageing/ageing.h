// The ageing buckets of what is due, shared by the due list and the money reports.
#pragma once

#include <string>

#include "calendar/date.h"

namespace vorlo::payment {

// The bucket of a due date against the marina's today, by whole days past due: "not_due" up
// to 0, then "d0_30", "d31_60", "d61_90" and "d90_plus".
std::string BucketOf(calendar::Date due, calendar::Date today);

}  // namespace vorlo::payment
