// The read-only rows behind the billing reports: the charge lines of a period (charges,
// revenue classes, accruals), the charges billed to contracts, the payments and refunds of a
// period, the open charges, scheduled instalments and sent reminders (receivables) and the
// marina's revenue classes. Each runs inside the report's read transaction, reads the
// scope's marina only, and passes a database failure unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/payments.h"
#include "store/refunds.h"

namespace vorlo::store {

struct ReportChargeLineRow {
  std::string charge_id;
  std::string number;
  int64_t seq = 0;
  calendar::Date issued_on;
  calendar::Date due_on;
  std::string origin_type;
  std::string customer_id;  // empty for a walk-in receipt
  std::string contract_id;  // empty when none
  std::string contract_kind;
  int64_t contract_year = 0;
  int64_t contract_number = 0;
  std::string item_id;
  std::string item_code;
  std::string description;
  std::string revenue_class;  // empty when unclassified
  int64_t vat_rate_bp = 0;
  std::string vat_nature;
  calendar::Date service_from;  // the line's own, else the charge's; zero when neither
  calendar::Date service_to;
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  int64_t gross_cents = 0;
  std::string payment_status;
  std::string invoicing_status;
  std::string fiscal_mode;
};

// A row of ScanReportChargeLines: the texts are views of the statement's row, valid during
// the call only; the fields mean what ReportChargeLineRow's do.
struct ReportChargeLineView {
  std::string_view charge_id;
  std::string_view number;
  int64_t seq = 0;
  calendar::Date issued_on;
  calendar::Date due_on;
  std::string_view origin_type;
  std::string_view customer_id;
  std::string_view contract_id;
  std::string_view contract_kind;
  int64_t contract_year = 0;
  int64_t contract_number = 0;
  std::string_view item_id;
  std::string_view item_code;
  std::string_view description;
  std::string_view revenue_class;
  int64_t vat_rate_bp = 0;
  std::string_view vat_nature;
  calendar::Date service_from;
  calendar::Date service_to;
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  int64_t gross_cents = 0;
  std::string_view payment_status;
  std::string_view invoicing_status;
  std::string_view fiscal_mode;
};

using ReportChargeLineSink = std::function<void(const ReportChargeLineView&)>;

struct ReportContractChargeRow {
  std::string contract_id;
  calendar::Date issued_on;
  int64_t total_cents = 0;
};

struct ReportOpenChargeRow {
  std::string id;
  std::string number;
  std::string customer_id;
  std::string origin_type;
  calendar::Date issued_on;
  calendar::Date due_on;
  int64_t total_cents = 0;
  int64_t paid_amount_cents = 0;
  int64_t credited_cents = 0;
};

struct ReportInstallmentRow {
  std::string kind;  // "installment" or "holder_installment"
  std::string id;
  std::string customer_id;  // the contract's billing customer, else its customer; the holder
  std::string contract_kind;  // empty for holder instalments, as are year and number
  int64_t contract_year = 0;
  int64_t contract_number = 0;
  int64_t seq = 0;
  calendar::Date due_on;
  int64_t amount_cents = 0;
};

struct ReportReminderRow {
  std::string id;
  std::string charge_id;
  std::string charge_number;
  std::string customer_id;
  std::string level;
  Time updated_at{};
};

struct ReportRevenueClassRow {
  std::string code;
  std::string name;         // the stored JSON object of language → text
  std::string parent_code;  // empty for a top-level class
};

// The lines of the charges that are not cancelled and were issued from..to, or whose service
// (the line's, else the charge's, else the issue day) meets from..to, or that were issued by
// `to` with service running on after it; by issue date, charge number, line.
std::vector<ReportChargeLineRow> ReportChargeLines(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   calendar::Date from, calendar::Date to);
// The rows of ReportChargeLines in no set order (the database sorts nothing), handed to
// `each` as views of the statement's row instead of records: for a run that keeps only what
// it needs of each and puts its own records in order.
void ScanReportChargeLines(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           calendar::Date from, calendar::Date to,
                           const ReportChargeLineSink& each);
// The charges of contracts issued on or before `closing`, cancelled ones left out; by
// contract, issue date and number.
std::vector<ReportContractChargeRow> ReportContractCharges(const Context& ctx, Runner& runner,
                                                           const MarinaScope& scope,
                                                           calendar::Date closing);
// Every payment received from..to, of any kind, by receipt day and number.
std::vector<Payment> ReportPayments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    calendar::Date from, calendar::Date to);
// Every refund whose business day lies from..to, of any status, by business day and number.
std::vector<Refund> ReportRefunds(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  calendar::Date from, calendar::Date to);
// The positive charges, open or partially paid, not yet covered by payments and credits and
// issued on or before `as_of`; by due date and number.
std::vector<ReportOpenChargeRow> ReportOpenCharges(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   calendar::Date as_of);
// The scheduled contract instalments and then the scheduled holder instalments (credits left
// out) due on or before `last_due` with an amount above 0, each list by due date and id. Two
// statements; the second runs only when the first succeeded.
std::vector<ReportInstallmentRow> ReportScheduledInstallments(const Context& ctx, Runner& runner,
                                                              const MarinaScope& scope,
                                                              calendar::Date last_due);
// The reminders sent (last changed) in the half-open window [start, end), by that instant and
// id; both bounds are taken in UTC to the microsecond.
std::vector<ReportReminderRow> ReportReminders(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, Time start, Time end);
// The marina's revenue classes by sort order, then code.
std::vector<ReportRevenueClassRow> ReportRevenueClasses(const Context& ctx, Runner& runner,
                                                        const MarinaScope& scope);

}  // namespace vorlo::store
