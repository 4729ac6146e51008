// The presence views: the movements board of a day as API records. Pure conversions; safe on
// any thread.
#pragma once

#include <vector>

#include "domain/presence/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// A presence as every read shows it; the service has already blanked notes the caller may not
// read.
api::Presence Presence(const presence::View& v);
std::vector<api::Presence> Presences(const std::vector<presence::View>& list);

std::vector<api::Movement> Movements(const std::vector<presence::Movement>& list);
api::Movements Movements(const presence::Movements& m);

}  // namespace vorlo::http::view
