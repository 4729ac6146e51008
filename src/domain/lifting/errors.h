// The refusals of the lifting service; the HTTP error map binds each to its problem.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"

namespace vorlo::lifting {

inline constexpr Sentinel kErrVersionMismatch{"lifting: version mismatch"};
inline constexpr Sentinel kErrInvalidTransition{"lifting: invalid transition"};
inline constexpr Sentinel kErrSlotTaken{"lifting: equipment slot taken"};
inline constexpr Sentinel kErrOperatorBusy{"lifting: operator busy"};
inline constexpr Sentinel kErrOutOfService{"lifting: equipment out of service"};
inline constexpr Sentinel kErrCapacityExceeded{"lifting: equipment capacity exceeded"};
inline constexpr Sentinel kErrOperatorNotEnabled{"lifting: operator not enabled"};
inline constexpr Sentinel kErrOutsideWindow{"lifting: outside lift window"};
inline constexpr Sentinel kErrWorkOrderClosed{"lifting: work order closed"};

// The slots of a machine that another booking holds; the payload of kErrSlotTaken.
struct SlotTakenError final : ErrorPayload {
  std::string equipment_id;
  calendar::Date date;
  std::vector<int64_t> slots;             // ascending
  std::vector<std::string> booking_ids;  // the holders, each once
};

// The slots of an operator that another booking holds; the payload of kErrOperatorBusy.
struct OperatorBusyError final : ErrorPayload {
  std::string employee_id;
  calendar::Date date;
  std::vector<int64_t> slots;
  std::vector<std::string> booking_ids;
};

}  // namespace vorlo::lifting
