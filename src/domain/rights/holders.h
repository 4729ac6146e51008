// Holder payment plans and holder instalments: the plan document that fee and common-charge
// runs store (how a holder's amount is spread over time), its planning into dated parts, the
// rows built from them, and the read model of an instalment. The plan functions are pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "calendar/date.h"
#include "domain/schedule/schedule.h"
#include "store/holder_installments.h"

namespace vorlo::rights {

// A stored or submitted plan, checked: its normalised text (what the runs store) and the
// planner's policy.
struct ParsedPlan {
  std::string Text;
  schedule::PaymentPolicy Policy;
};

inline constexpr std::string_view kDefaultPlan =
    R"({"schedule":{"mode":"single","due_offset_days":30}})";

// Reads the plan leniently (unknown members ignored, names matched without regard to case,
// null as absent); an empty, blank, "{}" or "null" text is the default plan. Anything that
// does not decode or breaks a limit is a validation error ("plan", "invalid").
ParsedPlan ParsePlan(std::string_view text);

// One holder's amount planned over [start, end) on `today`. A negative amount (a credit) is one
// part issued today and due on the later of `start` and today; an end not after today moves
// to the day after today. The planner's errors pass unchanged.
std::vector<schedule::Item> PlanHolder(int64_t amount_cents, calendar::Date start,
                                       calendar::Date end, const schedule::PaymentPolicy& policy,
                                       calendar::Date today);

// The rows of the planned parts, numbered from `first_seq`, not yet stored.
struct HolderSource {
  std::string SourceType;
  std::string SourceID;
  std::string RunID;    // empty for none
  std::string RightID;  // empty for none
  std::string CustomerID;
};
std::vector<store::HolderInstallment> HolderRowsOf(const std::vector<schedule::Item>& items,
                                                   const HolderSource& source, int64_t first_seq,
                                                   Time now);

// An instalment as read: the row, the berth of its right (empty when it has none or the right
// cannot be read), the holder's display name (empty without "customers.read") and whether it
// is issued or partly paid and due before the marina's today.
struct HolderInstallment {
  store::HolderInstallment Row;
  std::string BerthID;
  std::string DisplayName;
  bool Overdue = false;
};

struct HolderInstallmentPage {
  std::vector<HolderInstallment> Items;
  std::string NextCursor;
};

inline constexpr std::string_view kHolderFilterStatuses[] = {
    "scheduled", "issued", "partially_paid", "paid", "cancelled", "overdue"};

}  // namespace vorlo::rights
