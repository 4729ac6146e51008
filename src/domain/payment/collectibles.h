// What is owed as seen from the harbour: the open charges of the vessels in port that the desk
// can collect now, and the payment state of every place allocated on a harbour map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"

namespace vorlo::payment {

struct Collectible {
  std::string ChargeID;
  std::string Number;
  std::string ContractID;
  std::string ContractCode;
  std::string VesselID;
  std::string VesselName;
  std::string CustomerID;
  std::string CustomerName;
  std::string Description;
  calendar::Date DueOn;
  int64_t Residual = 0;
  std::string FiscalMode;
};

struct CollectiblePage {
  std::vector<Collectible> Items;
  std::string NextCursor;
};

// One amount a contract still owes: an open charge, or an issued instalment without one.
struct LensDue {
  std::string ChargeID;
  calendar::Date DueOn;
  int64_t Residual = 0;
};

struct LensResource {
  std::string ResourceType;
  std::string ResourceID;
  std::string ContractID;
  std::string State;  // "ok", "due_soon", "overdue", "overdue_60", "disputed"
  bool Suspended = false;
  std::optional<int64_t> Residual;  // only for readers of the books
};

struct MapPaymentStatus {
  calendar::Date Date;
  std::vector<LensResource> Resources;
};

// The worst state of the dues against today; "disputed" overrides every other.
std::string LensState(const std::vector<LensDue>& dues, bool disputed, calendar::Date today);

}  // namespace vorlo::payment
