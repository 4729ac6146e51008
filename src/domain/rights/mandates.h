// Management mandates: the holders of a right let the marina resell the berth's nights for a
// period against a share of the revenue. The records the rights service answers with, and the
// pure steps of the revenue accrual.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "store/mandates.h"

namespace vorlo::rights {

inline constexpr std::string_view kMandateStatuses[] = {"active", "ended", "cancelled"};
inline constexpr std::string_view kMandateChannels[] = {"transit", "period"};
inline constexpr std::string_view kMandateSettlements[] = {"credit", "transfer"};

struct MandateInput {
  std::string RightID;
  calendar::Date FromOn;
  calendar::Date ToOn;
  int64_t OwnerShareBP = 0;
  int64_t MinGuaranteedCents = 0;
  std::vector<std::string> Channels;
  std::string Settlement;
};

// A mandate as read: the stored row, its right's berth and the sums of its revenue rows.
struct Mandate {
  store::ManagementMandate Row;
  std::string BerthID;
  int64_t RevenueCents = 0;
  int64_t OwnerShareCents = 0;
  int64_t SoldNightsKept = 0;  // only in the answer to an end or a cancel
};

struct MandatePage {
  std::vector<Mandate> Items;
  std::string NextCursor;
};

struct StatementLine {
  std::string AllocationID;
  std::string ContractID;
  std::string ContractKind;
  std::string ContractTerm;
  std::string ContractStatus;
  std::string ContractCode;
  calendar::Date FirstNight;
  calendar::Date LastNight;
  int64_t Nights = 0;
  int64_t RevenueCents = 0;
  int64_t OwnerShareCents = 0;
};

// The revenue of a mandate over a period, computed afresh from the sold allocations.
struct Statement {
  rights::Mandate Mandate;
  calendar::Date From;
  calendar::Date To;
  std::vector<StatementLine> Lines;
  int64_t RevenueCents = 0;
  int64_t OwnerShareCents = 0;
  int64_t GuaranteedTopUpCents = 0;
};

// One resold allocation counted on first..last.
struct RevenueLine {
  store::SoldAllocation Sold;
  calendar::Date First;
  calendar::Date Last;
  int64_t Nights = 0;
  int64_t Revenue = 0;
  int64_t OwnerShare = 0;
};

// The revenue of the sold allocations inside from..to and the mandate's period; a cancelled
// mandate earns nothing. A contract spread over more than 3660 days is
// "accrual: invalid period".
std::vector<RevenueLine> RevenueLines(const store::ManagementMandate& m,
                                      const std::vector<store::SoldAllocation>& sold,
                                      calendar::Date from, calendar::Date to);

// "TRN-2025-0007" for a transit, "ORM-…" for every other kind.
std::string ContractCode(std::string_view kind, int64_t year, int64_t number);

}  // namespace vorlo::rights
