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

// A stored value that a report reads does not read (not JSON, or a member of another kind than
// its writer gives it). A report never counts such a value as zero or as nothing: it fails, and
// the error names the table, the row and the column.
inline constexpr Sentinel kErrStoredValue{"report: stored value does not read"};

// "report: stored value does not read: <table> <id> <column>".
inline Error StoredValueError(std::string_view table, std::string_view id,
                              std::string_view column) {
  return Error(std::string(kErrStoredValue.text()) + ": " + std::string(table) + " " +
               std::string(id) + " " + std::string(column))
      .WithSentinel(kErrStoredValue);
}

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
