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

// The ways a holder instalment is recorded as paid, in this order.
inline constexpr std::string_view kHolderSettleMethods[] = {"bank_transfer", "cash", "card_pos",
                                                            "cheque", "other"};

// A settlement by hand; a zero date is the marina's today.
struct SettleInput {
  std::string Method;
  std::string Reference;  // trimmed, at most 200 bytes; stored only sealed
  calendar::Date SettledOn;
};

// One instalment of a bulk settlement; version 0 stands for the stored one.
struct SettleItem {
  std::string ID;
  int64_t Version = 0;
};

// What the payments service records against the instalment's charge.
struct SettleCharge {
  std::string Method;
  std::string Reference;
  calendar::Date ReceivedOn;
};

// What the payments service reports with the new status of an instalment's charge.
struct SettlementPayment {
  std::string PaymentID;  // empty when a credit caused the change
  std::string Method;     // a payment method
  calendar::Date ReceivedOn;  // zero: none
  std::string Reference;      // clear; only for a paid charge
};

// The settlement method recorded for a payment method.
std::string_view HolderSettlementMethodOf(std::string_view payment_method);

// The key-ring context a holder instalment's settlement reference is sealed under; the
// payments service opens it with the same context.
std::string HolderRefContext(std::string_view installment_id);

inline constexpr std::string_view kHolderFilterStatuses[] = {
    "scheduled", "issued", "partially_paid", "paid", "cancelled", "overdue"};

}  // namespace vorlo::rights
