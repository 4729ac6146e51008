// The presence views: the movements board of a day as API records. Pure conversions; safe on
// any thread.
#pragma once

#include <vector>

#include "domain/presence/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

std::vector<api::Movement> Movements(const std::vector<presence::Movement>& list);
api::Movements Movements(const presence::Movements& m);

}  // namespace vorlo::http::view
