// The payments and receivables reports: what was collected in a period, payment by payment,
// refunds negative and provider payouts kept in a section of their own; what customers owe at
// an as-of day, charge by charge with its ageing bucket, beside the instalments scheduled but
// not yet charged and the reminders sent in the period. ArrearsOf gives each customer's
// overdue open amount for the customers report.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/date.h"
#include "domain/report/calc/calc.h"
#include "domain/report/calc/result.h"
#include "money/cents.h"

namespace vorlo::report::calc {

struct Payment {
  std::string id;
  std::string number;
  std::string kind;  // "payment", "deposit", "credit"
  std::string method;
  std::string source;
  std::string provider_code;
  std::string customer_id;
  Cents amount;
  Cents fee;
  Date received_on;
};

struct Refund {
  std::string id;
  std::string number;
  std::string kind;    // "refund" or "payout"
  std::string status;  // "pending", "succeeded", "failed"
  std::string method;
  std::string source;
  std::string provider_code;
  std::string customer_id;
  Cents amount;
  Date business_date;
};

inline constexpr std::string_view kPaymentsMain = "main";
inline constexpr std::string_view kPaymentsPayouts = "payouts";
inline constexpr std::string_view kCollectedFact = "collected";

struct PaymentsRecord {
  std::string section;  // "main" or "payouts"
  std::string kind;
  std::string id;
  std::string number;
  Date date;
  std::string method;
  std::string source;
  std::string provider_code;
  std::string customer_id;
  std::string customer_name;
  Cents amount;  // a refund negative in "main"
  Cents fee;
  Ref ref;
};

struct PaymentsTotals {
  int64_t count = 0;  // "main" records
  Cents collected;
  Cents payments;
  Cents refunds;  // zero or negative
  Cents fees;
  Cents payouts;
  bool operator==(const PaymentsTotals&) const = default;
};

using PaymentsResult = Result<PaymentsTotals, PaymentsRecord>;

struct PaymentsInput {
  Date from;
  Date to;
  std::string group_by;
  std::string section;
  std::string method;       // empty: every method
  std::string customer_id;  // empty: every customer
  std::vector<Payment> payments;
  std::vector<Refund> refunds;
  std::map<std::string, std::string> customers;
};

// Payments and deposits received in the period and succeeded refunds of it that match the
// filters; the listed section, totals over both sections, groups of the "main" records only,
// and the "collected" facts (payments minus refunds per day; payouts left out).
std::pair<PaymentsResult, Facts> BuildPayments(const PaymentsInput& in);
PaymentsTotals FoldPayments(const std::vector<const PaymentsRecord*>& records);

struct OpenCharge {
  std::string id;
  std::string number;
  std::string customer_id;
  std::string origin_type;
  Date issued_on;
  Date due_on;
  Cents total;
  Cents paid;
  Cents credited;
  std::string bucket;  // the ageing bucket at the reference day
};

struct ScheduledInstallment {
  std::string kind;  // "installment" or "holder_installment"
  std::string id;
  std::string number;  // the contract's code; empty for holder instalments
  std::string customer_id;
  Date due_on;
  Cents amount;
};

struct Reminder {
  std::string id;
  std::string charge_id;
  std::string charge_number;
  std::string customer_id;
  std::string level;
  Date sent_on;  // in the marina's zone
};

inline constexpr std::string_view kReceivablesOpen = "open";
inline constexpr std::string_view kReceivablesFuture = "future";
inline constexpr std::string_view kReceivablesReminders = "reminders";

struct ReceivablesRecord {
  std::string section;  // "open", "future" or "reminders"
  std::string kind;
  std::string id;
  std::string number;
  std::string customer_id;
  std::string customer_name;
  std::string origin_type;
  Date issued_on;
  Date due_on;
  Cents total;
  Cents paid;
  Cents credited;
  Cents residual;
  bool overdue = false;
  std::string bucket;
  std::string reminder_level;
  Date sent_on;
  Ref ref;
};

struct AgeingAmounts {
  Cents not_due;
  Cents d0_30;
  Cents d31_60;
  Cents d61_90;
  Cents d90_plus;
  Cents total;
  bool operator==(const AgeingAmounts&) const = default;
};

struct ReceivablesTotals {
  Date as_of;
  int64_t count = 0;  // open records
  Cents open;
  Cents overdue;
  AgeingAmounts buckets;
  Cents future;
  int64_t reminders_sent = 0;
  bool operator==(const ReceivablesTotals&) const = default;
};

using ReceivablesResult = Result<ReceivablesTotals, ReceivablesRecord>;

struct ReceivablesInput {
  Date as_of;
  std::string group_by;
  std::string section;
  bool overdue_only = false;
  std::string customer_id;
  std::string origin;
  std::vector<OpenCharge> charges;
  std::vector<ScheduledInstallment> installments;
  std::vector<Reminder> reminders;
  std::map<std::string, std::string> customers;
};

// The open charges owed at the as-of day that match the filters, the instalments and the
// reminders of the chosen customer; the listed section, totals over all three and groups of
// the open records only.
ReceivablesResult BuildReceivables(const ReceivablesInput& in);
ReceivablesTotals FoldReceivables(Date as_of, const std::vector<const ReceivablesRecord*>& records);

// The overdue residual at `day` of each customer: charges with a customer, due before the
// day and issued by it; customers without one have no entry.
std::map<std::string, Cents> ArrearsOf(const std::vector<OpenCharge>& charges, Date day);

}  // namespace vorlo::report::calc
