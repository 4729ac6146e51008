// The errors of the rental reservation service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"

namespace vorlo::rental::reservation {

inline constexpr Sentinel kErrCustomerRequired{"rental reservation: customer required"};
inline constexpr Sentinel kErrHoldExpired{"rental reservation: hold expired"};
inline constexpr Sentinel kErrInvalidTransition{"rental reservation: invalid transition"};
inline constexpr Sentinel kErrSlotTaken{"rental reservation: rental slot taken"};
inline constexpr Sentinel kErrSkipperBusy{"rental reservation: skipper busy"};
inline constexpr Sentinel kErrSkipperLicenceExpired{"rental reservation: skipper licence expired"};
inline constexpr Sentinel kErrSkipperRequired{"rental reservation: skipper required"};
inline constexpr Sentinel kErrSkipperUnavailable{"rental reservation: skipper unavailable"};
inline constexpr Sentinel kErrUnitNotBookable{"rental reservation: unit not bookable"};
inline constexpr Sentinel kErrVersionMismatch{"rental reservation: version mismatch"};
inline constexpr Sentinel kErrNoKeyRing{"rental reservation: no key ring"};
inline constexpr Sentinel kErrNoPricer{"rental reservation: no pricer"};

// Who holds the half hours an allocation wanted. The error that carries it is kErrSkipperBusy
// for a skipper and kErrSlotTaken for a unit.
struct SlotConflict : ErrorPayload {
  std::string target;  // "unit" or "skipper"
  std::string resource_id;
  calendar::Date date;         // the first date with a taken half hour; zero when none was found
  std::vector<int64_t> slots;  // the taken slots of that date, ascending
  std::vector<std::string> booking_ids;  // every other booking in the way, in order of appearance
  std::vector<std::string> block_ids;
};
Error MakeSlotConflict(SlotConflict c);

}  // namespace vorlo::rental::reservation
