// The price-list service's own refusals; the HTTP error map binds each to its problem.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"
#include "pricing/validate.h"

namespace vorlo::pricelist {

inline constexpr Sentinel kErrNoActivePriceList{"pricelist: no active price list"};
inline constexpr Sentinel kErrNoPublicTransitMatrix{"pricelist: no public transit matrix"};
inline constexpr Sentinel kErrPriceListImmutable{"pricelist: price list immutable"};
inline constexpr Sentinel kErrPriceListInvalid{"pricelist: price list invalid"};
inline constexpr Sentinel kErrPriceListOverlap{"pricelist: price list overlap"};
inline constexpr Sentinel kErrVersionMismatch{"pricelist: version mismatch"};

// One active list that blocks an activation.
struct Conflict {
  std::string id;
  std::string code;
  calendar::Date valid_from;
  calendar::Date valid_to;
};

struct OverlapError : ErrorPayload {
  std::vector<Conflict> conflicts;
};

struct InvalidError : ErrorPayload {
  std::vector<pricing::Issue> issues;  // the blocking ones
};

// "pricelist: overlaps N active price lists": kErrPriceListOverlap carrying the conflicts.
Error MakeOverlapError(std::vector<Conflict> conflicts);
// "pricelist: N blocking issues": kErrPriceListInvalid carrying the issues.
Error MakeInvalidError(std::vector<pricing::Issue> issues);

}  // namespace vorlo::pricelist
