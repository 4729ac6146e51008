// The one page the office opens on a customer: vessels, contracts, tonight's places, documents
// about to expire, the latest messages and notes; and, for readers of the books, arrears,
// balance, credit, the instalments to come and the latest payments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/time.h"
#include "calendar/date.h"
#include "domain/payment/receivables.h"

namespace vorlo::payment {

struct Detail;

struct DashboardVessel {
  std::string ID;
  std::string Name;
};

struct DashboardContract {
  std::string ID;
  std::string Code;
  std::string Kind;
  std::string Status;
  calendar::Date StartsOn;
  calendar::Date EndsOn;
  int64_t Total = 0;
};

struct DashboardResource {
  std::string ResourceType;
  std::string ResourceID;
};

struct DashboardDocument {
  std::string ID;
  std::string Type;
  calendar::Date ExpiresOn;
};

struct DashboardMessage {
  std::string ID;
  std::string Template;
  std::string Status;
  Time CreatedAt{};
};

inline constexpr int64_t kDashboardContracts = 200;
inline constexpr int64_t kDashboardMessages = 20;
inline constexpr int64_t kDashboardPayments = 10;
inline constexpr int64_t kDashboardExpiryDays = 60;

}  // namespace vorlo::payment
