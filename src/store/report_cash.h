// The read-only rows behind the cash report: the marina's cash sessions and its issued or voided
// fiscal documents of a period, in the report's order. Run inside the report's read
// transaction; the JSON columns come back raw and the report service decodes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct ReportCashSessionRow {
  std::string id;
  std::string register_code;
  std::string status;  // "open" or "closed"
  calendar::Date business_date;
  int64_t float_cents = 0;
  std::string expected;  // JSON object method → cents; "{}" while open
  std::string counted;
  int64_t difference_cents = 0;
};

struct ReportFiscalDocumentRow {
  std::string id;
  std::string number;
  std::string status;  // "issued" or "void"
  calendar::Date business_date;
  std::string method;  // of the certified payment; empty when that payment is missing
  int64_t total_cents = 0;
  std::string vat;  // JSON array of the stored VAT rows
};

// Sessions whose business day lies from..to, open and closed alike, by business day, register
// code and id.
std::vector<ReportCashSessionRow> ReportCashSessions(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     calendar::Date from, calendar::Date to);
// "issued" and "void" documents of from..to, by business day and number.
std::vector<ReportFiscalDocumentRow> ReportFiscalDocuments(const Context& ctx, Runner& runner,
                                                           const MarinaScope& scope,
                                                           calendar::Date from,
                                                           calendar::Date to);

}  // namespace vorlo::store
