// The field rules that organisation and marina edits share (internal to the package).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/auth/errors.h"
#include "domain/marina/service.h"
#include "store/db/types.h"

namespace vorlo::marina {

// At most 200 characters per line ("<prefix>.<key>" "too_long"); the country empty or two
// capital letters ("<prefix>.country" "invalid").
void ValidateAddress(const Address& a, std::string_view prefix, auth::ValidationError& errs);
// Kind, time zone, currency, locales and default locale, in this order, one error each at most.
void ValidateCommon(std::string_view kind, std::string_view timezone, std::string_view currency,
                    const std::vector<std::string>& locales, std::string_view default_locale,
                    auth::ValidationError& errs);
// `in` without repeats, first occurrence kept, order kept.
std::vector<std::string> Dedup(const std::vector<std::string>& in);

}  // namespace vorlo::marina
