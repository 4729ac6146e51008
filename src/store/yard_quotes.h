// Yard quotes and their lines. A quote is numbered per marina and year from the "yard_quote"
// series; its lines are always replaced together on a save or recompute. A variation quote
// changes a work order and names it.
//
// Every function but ExpiringYardQuotes filters by the scope's marina first; all run on the
// runner they are given and open no transaction of their own. A malformed id reads as a missing
// row without a statement; database errors come back unchanged. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "yard_quotes". Empty texts and zero dates and times of optional columns are NULL.
struct YardQuote {
  std::string id;
  std::string marina_id;
  int64_t number = 0;
  int64_t year = 0;
  std::string kind = "job";   // "job" or "variation"
  std::string work_order_id;  // set exactly for a variation
  std::string customer_id;
  std::string vessel_id;
  std::string status = "draft";
  calendar::Date quoted_on;
  calendar::Date valid_until;
  Time expires_at;  // the end of valid_until in the marina's zone
  std::string billing_mode = "actual";
  std::optional<int64_t> deposit_bp;  // at most one of the two deposit forms
  std::optional<int64_t> deposit_cents;
  std::string conditions;
  std::string notes;
  calendar::Date planned_start_on;
  calendar::Date planned_delivery_on;
  JSON job_inputs;
  JSON vessel_overrides;
  JSON snapshot;
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  int64_t gross_cents = 0;
  int64_t deposit_amount_cents = 0;
  JSON estimated_hours;  // qualification id → thousandths of an hour
  Time sent_at;
  Time decided_at;
  std::string accepted_via;  // "panel" or "link" once accepted
  std::string decline_reason;
  std::string created_by_user_id;
  int64_t version = 0;
  Time created_at;
  Time updated_at;
};

// A row of "yard_quote_lines".
struct YardQuoteLine {
  std::string id;
  std::string marina_id;
  std::string quote_id;
  int64_t seq = 0;
  std::string source;  // "package" (with the three package fields), "item" or "manual"
  std::string package_id;
  std::optional<int64_t> package_version;
  std::optional<int64_t> package_line_seq;
  std::string item_id;
  std::string work_type_id;
  std::string qualification_id;
  std::string description;
  std::string qty_formula;
  std::string price_formula;
  int64_t qty_milli = 0;
  int64_t unit_cents = 0;
  int64_t discount_cents = 0;
  bool qty_overridden = false;
  bool price_overridden = false;
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  int64_t gross_cents = 0;
  int64_t vat_rate_bp = 0;
  std::string vat_nature;
  bool price_includes_vat = false;
  int64_t unit_cost_cents = 0;
  int64_t estimated_hours_milli = 0;
  std::string price_list_id;
  std::string rule_id;
  JSON task;  // empty is NULL
  JSON issues;
  Time created_at;
  Time updated_at;
};

// A quote due to expire.
struct YardQuoteRef {
  std::string id;
  std::string marina_id;
  Time expires_at;
};

// The filter of ListYardQuotes; empty fields filter nothing.
struct YardQuoteFilter {
  std::string status;
  std::string kind;
  std::string customer_id;
  std::string vessel_id;
  std::string work_order_id;
  std::string cursor;
};

// With `lock` the row stays locked (PostgreSQL) until the caller's transaction ends.
YardQuote GetYardQuote(const Context& ctx, Runner& runner, const MarinaScope& scope, bool lock,
                       std::string_view id);
// Inserts every column; version 0 becomes 1.
void InsertYardQuote(const Context& ctx, Runner& runner, const MarinaScope& scope, YardQuote& q);
// Versioned update of everything but number, year, kind, work order, customer, vessel, creator
// and creation time.
void UpdateYardQuote(const Context& ctx, Runner& runner, const MarinaScope& scope, YardQuote& q,
                     int64_t expected_version, Time now);
// A page of quotes, newest first; a malformed customer, vessel or order id gives an empty page.
Page<YardQuote> ListYardQuotes(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               int64_t limit, const YardQuoteFilter& filter);
std::vector<YardQuoteLine> YardQuoteLines(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view quote_id);
// Deletes the quote's lines and inserts `lines` in one statement; relies on the caller's
// transaction to undo the delete when the insert fails.
void ReplaceYardQuoteLines(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view quote_id, std::vector<YardQuoteLine>& lines);
// Draft and sent quotes of every marina expired at `now`, by expiry and id, at most `max`;
// with `after` only those that sort after that quote's (expires_at, id).
std::vector<YardQuoteRef> ExpiringYardQuotes(const Context& ctx, Runner& runner, Time now,
                                             int64_t max,
                                             const std::optional<YardQuoteRef>& after = std::nullopt);

}  // namespace vorlo::store
