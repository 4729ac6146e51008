// The refusals of the yard planning service; the HTTP error map binds each to its problem.
#pragma once

#include "base/error.h"

namespace vorlo::yardplan {

inline constexpr Sentinel kErrVersionMismatch{"yardplan: version mismatch"};
inline constexpr Sentinel kErrCodeTaken{"yardplan: code taken"};
inline constexpr Sentinel kErrQualificationMismatch{"yardplan: qualification mismatch"};
inline constexpr Sentinel kErrDependencyViolation{"yardplan: dependency violation"};
inline constexpr Sentinel kErrCapacityExceeded{"yardplan: capacity exceeded"};
inline constexpr Sentinel kErrTaskClosed{"yardplan: task or order closed"};

}  // namespace vorlo::yardplan
