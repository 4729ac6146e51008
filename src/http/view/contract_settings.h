// The marina's contract settings as the admin API answers them.
#pragma once

#include "domain/contract/settings.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// The settings with their default policy (version 2 when none decodes), the stored list of
// required fields ([] when it does not decode), and the bank details and office e-mail exactly
// as the service hands them over (already masked or left out for this caller).
api::ContractSettings ContractSettings(const contract::Settings& s);

}  // namespace vorlo::http::view
