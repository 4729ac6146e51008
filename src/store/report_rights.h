// The read-only rows behind the rights report: the holders of the rights that meet a period,
// the charges raised on rights or holder instalments, the allotments of the common-charge runs
// issued in it and the money moves of the management mandates. Each runs inside the report's
// read transaction, reads the scope's marina only and passes a database failure unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct ReportRightHolderRow {
  std::string right_id;
  std::string berth_id;
  std::string berth_code;
  std::string customer_id;
  int64_t share_millis = 0;  // thousandths, 1..1000
};

struct ReportHolderChargeRow {
  std::string id;
  std::string number;
  std::string right_id;  // empty when none
  std::string customer_id;
  calendar::Date issued_on;
  int64_t total_cents = 0;
  int64_t paid_amount_cents = 0;
  int64_t credited_cents = 0;
};

struct ReportAllotmentRow {
  std::string run_id;
  std::string run_kind;  // "advance" or "balance"
  std::string item_name;
  std::string berth_id;
  std::string berth_code;
  std::string right_id;     // empty when the berth has none
  std::string customer_id;  // empty for the marina's own share
  Time issued_at{};
  int64_t amount_cents = 0;
};

struct ReportMandateRow {
  std::string kind;  // "revenue", "credit" or "payout"
  std::string id;    // the revenue row, payment or refund
  std::string mandate_id;  // empty when none
  std::string right_id;    // empty when the mandate row is missing
  calendar::Date date;
  int64_t amount_cents = 0;
};

// One row per holder of each right, not cancelled, whose nights meet from..to; by berth code,
// right and customer.
std::vector<ReportRightHolderRow> ReportRights(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, calendar::Date from,
                                               calendar::Date to);
// The charges, not cancelled, issued from..to that are holder instalments or carry a right;
// by issue day and number.
std::vector<ReportHolderChargeRow> ReportHolderCharges(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       calendar::Date from, calendar::Date to);
// The allotments of the runs issued in [start, end) (UTC to the microsecond); by issue
// instant, run, berth code, item name and allotment.
std::vector<ReportAllotmentRow> ReportCommonRuns(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, Time start, Time end);
// The mandate revenues through from..to, then the mandate credits received and the succeeded
// payouts of the period, each part in its own date and id order. Three statements.
std::vector<ReportMandateRow> ReportMandates(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, calendar::Date from,
                                             calendar::Date to);

}  // namespace vorlo::store
