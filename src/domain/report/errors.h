// The errors of the report service. A FilterError names the query parameter that failed ("report"
// for a report key that does not fit); it is "report: invalid filter", so a test for that
// sentinel matches every FilterError.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vorlo::report {

inline constexpr Sentinel kErrInvalidPeriod{"report: invalid period"};
inline constexpr Sentinel kErrInvalidFilter{"report: invalid filter"};
inline constexpr Sentinel kErrTooManyRecords{"report: too many records to export"};
inline constexpr Sentinel kErrUnknownIndicator{"report: unknown indicator"};
// A report whose calculation is not built yet.
inline constexpr Sentinel kErrNotImplemented{"report: not implemented"};

struct FilterError : ErrorPayload {
  std::string param;
};

// "report: invalid filter <param>", carrying the FilterError.
inline Error MakeFilterError(std::string_view param) {
  auto payload = std::make_shared<FilterError>();
  payload->param = std::string(param);
  return Error("report: invalid filter " + std::string(param))
      .WithSentinel(kErrInvalidFilter)
      .WithPayload(std::move(payload));
}

}  // namespace vorlo::report
