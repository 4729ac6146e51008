// The rental booking views: blocks as API records. Pure conversions; safe on any thread.
#pragma once

#include "http/api/records.h"
#include "store/rental_slots.h"

namespace vorlo::http::view {

api::RentalBlock RentalBlock(const store::RentalBlock& b);

}  // namespace vorlo::http::view
