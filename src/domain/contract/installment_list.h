// The office's instalment calendar across the contracts of a marina.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/contract/policy.h"
#include "domain/contract/records.h"
#include "store/installments.h"

namespace vorlo::contract {

// At most this many rows in one CSV export.
inline constexpr int64_t kMaxInstallmentExport = 20000;

struct InstallmentFilter {
  std::optional<calendar::Date> from;  // due on or after
  std::optional<calendar::Date> to;    // due on or before
  // "scheduled", "issued", "partially_paid", "paid", "cancelled" or "overdue" (issued and due
  // before the marina's today); empty: every status but "cancelled".
  std::string status;
  std::string customer_id;  // the contract's customer or billing customer
  std::string contract_id;
  std::string group_id;  // contracts with a berth line on a berth of the group
};

struct InstallmentRow {
  store::Installment installment;
  std::string contract_code;       // empty when the contract is missing
  std::optional<Party> customer;   // the contract's customer; a name only with customers.read
  bool overdue = false;
  std::string reference;  // the settlement reference, only with payments.collect
};

struct InstallmentRowPage {
  std::vector<InstallmentRow> items;
  std::string next_cursor;  // empty on the last page
};

// A new plan asked for by the office: "standard" or "early_payment", and optionally a payment
// clause that replaces the contract's first.
struct ReplanInput {
  std::string plan;
  std::optional<PaymentPolicy> payment;
};

// The text with a leading "'" when a spreadsheet could take it for a formula.
std::string CSVSafe(std::string_view text);

// 12.30 as "12,30", -0.50 as "-0,50".
std::string CommaAmount(int64_t cents);

}  // namespace vorlo::contract
