// The settlement of a contract instalment as the office or an import enters it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/date.h"

namespace vorlo::contract {

// The ways an instalment is recorded as paid, in this order.
inline constexpr std::string_view kSettleMethods[] = {"bank_transfer", "cash", "card_pos",
                                                      "cheque", "other"};

struct SettleInput {
  std::string method;
  std::string reference;                // trimmed, at most 200 code points; sealed when stored
  std::optional<calendar::Date> settled_on;  // absent: the marina's today
};

// The key-ring context a settlement reference is sealed under: a fixed label and the
// instalment's id, so a sealed reference opens for no other instalment.
std::string SettlementRefContext(std::string_view installment_id);

}  // namespace vorlo::contract

namespace vorlo::contract {

// One instalment of a bulk settlement; version 0 compares none.
struct SettleItem {
  std::string id;
  int64_t version = 0;
};

// What the payments side reports with the status of an instalment's charge.
struct SettlementPayment {
  std::string payment_id;  // empty when no payment caused the report
  std::string method;      // the payment's method as the payments side names it
  calendar::Date received_on;  // zero: none
  std::string reference;       // clear; only for a paid charge
};

// The settlement method an instalment records for a payment method of the payments side.
std::string_view SettlementMethodOf(std::string_view payment_method);

}  // namespace vorlo::contract
