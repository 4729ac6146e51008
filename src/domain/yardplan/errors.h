// The refusals of the yard planning service; the HTTP error map binds each to its problem.
#pragma once

#include <string>

#include "base/error.h"
#include "calendar/date.h"

namespace vorlo::yardplan {

inline constexpr Sentinel kErrVersionMismatch{"yardplan: version mismatch"};
inline constexpr Sentinel kErrCodeTaken{"yardplan: code taken"};
inline constexpr Sentinel kErrQualificationMismatch{"yardplan: qualification mismatch"};
inline constexpr Sentinel kErrDependencyViolation{"yardplan: dependency violation"};
inline constexpr Sentinel kErrCapacityExceeded{"yardplan: capacity exceeded"};
inline constexpr Sentinel kErrTaskClosed{"yardplan: task or order closed"};

// The employee-day that a batch of assignment changes would raise above its capacity; travels
// as the payload of kErrCapacityExceeded.
struct CapacityError final : ErrorPayload {
  std::string employee_id;
  calendar::Date date;
  int64_t capacity_milli = 0;
  int64_t assigned_milli = 0;
};

Error MakeCapacityError(std::string employee_id, calendar::Date date, int64_t capacity_milli,
                        int64_t assigned_milli);

}  // namespace vorlo::yardplan
