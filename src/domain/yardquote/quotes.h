// The records of yard quotes as the service takes and returns them: the input of a new quote,
// the patch of a draft, the list filter, the work order of a variation and the quote view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/yardquote/build.h"
#include "domain/yardquote/price/snapshot.h"
#include "domain/yardquote/service.h"
#include "domain/yardquote/variables.h"
#include "store/yard_quotes.h"

namespace vorlo::yardquote {

struct QuoteInput {
  std::string customer_id;
  std::string vessel_id;
  std::vector<price::Selection> selections;
  price::Values job_inputs;
  price::Values vessel_overrides;
  std::vector<price::Override> overrides;
  std::vector<ManualLine> manual_lines;
  std::optional<calendar::Date> quoted_on;
  std::optional<calendar::Date> valid_until;
  std::string billing_mode;  // empty: "actual"
  std::optional<int64_t> deposit_bp;
  std::optional<int64_t> deposit_cents;
  std::string conditions;
  std::string notes;
  std::optional<calendar::Date> planned_start_on;
  std::optional<calendar::Date> planned_delivery_on;
};

// A date that can be cleared, as OptInt64: `set` false leaves the field, `set` with no value
// clears it, `set` with a value sets it.
struct OptDate {
  bool set = false;
  std::optional<calendar::Date> v;
};

// Each present list or map replaces the quote's whole one.
struct QuotePatch {
  std::optional<std::vector<price::Selection>> selections;
  std::optional<price::Values> job_inputs;
  std::optional<price::Values> vessel_overrides;
  std::optional<std::vector<price::Override>> overrides;
  std::optional<std::vector<ManualLine>> manual_lines;
  std::optional<calendar::Date> valid_until;
  std::optional<std::string> billing_mode;
  OptInt64 deposit_bp;
  OptInt64 deposit_cents;
  std::optional<std::string> conditions;
  std::optional<std::string> notes;
  OptDate planned_start_on;
  OptDate planned_delivery_on;
};

// Empty fields filter nothing.
struct QuoteFilter {
  std::string status;
  std::string kind;
  std::string customer_id;
  std::string vessel_id;
  std::string work_order_id;
};

// The work order a variation quote belongs to, as the work-order service passes it.
struct VariationOrder {
  std::string work_order_id;
  std::string number;
  std::string customer_id;
  std::string vessel_id;
};

// A quote priced again from its stored snapshot; the stored lines and totals play no part.
struct QuoteView : Preview {
  store::YardQuote row;
  std::string number;  // "PC2026-000042"
  price::Snapshot snapshot;
};

struct AcceptResult {
  QuoteView quote;
  OrderRef order;
};

struct SendResult {
  QuoteView quote;
  std::string document_id;  // empty without a document service
  std::string link_url;     // empty without a link service
  std::string message_id;   // empty when no e-mail was queued
};

struct CustomerContact {
  std::string email;
  std::string locale;
  std::string display_name;
};

// One line as the customer sees it.
struct PublicLine {
  std::string description;
  std::string unit;
  qty::Milli qty;
  money::Cents unit_cents;
  money::Cents discount;
  money::Cents net;
  int64_t vat_rate_bp = 0;
};

// What the customer's link shows of a quote: no identifiers, notes, inputs, formulas, costs,
// hours or issues.
struct PublicQuote {
  std::string number;
  std::string kind;
  std::string status;
  calendar::Date valid_until;
  std::string vessel_name;
  std::string work_order_number;
  std::vector<PublicLine> lines;
  money::Cents net;
  money::Cents vat;
  money::Cents gross;
  money::Cents deposit;
  std::string billing_mode;
  std::string conditions;
  calendar::Date planned_start_on;
  calendar::Date planned_delivery_on;
  bool can_accept = false;
};

struct PublicAcceptance {
  std::string quote_number;
  std::string work_order_number;
};

struct QuotePage {
  std::vector<QuoteView> items;
  std::string next_cursor;
};

// "PC<year>-<number in six digits>".
std::string DisplayNumber(int64_t year, int64_t number);
// The decoded snapshot; empty text gives an empty snapshot and what does not decode is ignored.
price::Snapshot SnapshotOf(const store::JSON& stored);
// The decoded variable values, with the same tolerance.
price::Values ValuesOf(const store::JSON& stored);
// Checks and cleans the terms of `q` (conditions and notes trimmed), adding the field errors
// in their fixed order.
void CheckTerms(auth::ValidationError& ve, store::YardQuote& q);
// Writes the build's snapshot and totals into `q` and returns its line rows, in line order.
std::vector<store::YardQuoteLine> ApplyBuilt(store::YardQuote& q, const Built& b, Time now);

}  // namespace vorlo::yardquote
