// The charges and revenue-classes reports: charge lines of a period either as issued (the
// whole line on its issue day) or by competence (the part of the line's service span inside
// the period, spread evenly over its days), with totals, subtotals and the daily "charged"
// facts; and the net revenue of the period by revenue class and month, sub-classes rolled up
// into their parent once. The day-quota rule here is also the competence rule of accruals.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/date.h"
#include "domain/report/calc/calc.h"
#include "domain/report/calc/result.h"
#include "money/cents.h"

namespace vorlo::report::calc {

struct ChargeLine {
  std::string charge_id;
  std::string number;
  int64_t seq = 0;
  Date issued_on;
  Date due_on;
  std::string origin_type;
  std::string customer_id;  // empty for walk-in receipts
  std::string contract_id;
  std::string contract_number;  // the contract's display code
  std::string item_id;
  std::string item_code;
  std::string description;
  std::string revenue_class;  // empty when unclassified
  int64_t vat_rate_bp = 0;
  std::string vat_nature;
  Date service_from;  // zero when not given
  Date service_to;
  Cents net;
  Cents vat;
  Cents gross;
  std::string payment_status;
  std::string invoicing_status;
  std::string fiscal_mode;
};

// A charge line as the charges report reads it: the texts are views of storage the caller
// keeps while the line is used (the statement's row, or a ChargeLine). No contract: the
// report's records do not show it.
struct ChargeLineView {
  std::string_view charge_id;
  std::string_view number;
  int64_t seq = 0;
  Date issued_on;
  Date due_on;
  std::string_view origin_type;
  std::string_view customer_id;
  std::string_view item_id;
  std::string_view item_code;
  std::string_view description;
  std::string_view revenue_class;
  int64_t vat_rate_bp = 0;
  std::string_view vat_nature;
  Date service_from;
  Date service_to;
  Cents net;
  Cents vat;
  Cents gross;
  std::string_view payment_status;
  std::string_view invoicing_status;
  std::string_view fiscal_mode;
};

// The view of `l`, valid while `l` is.
ChargeLineView ViewOf(const ChargeLine& l);

// The report filters; an empty field or list filters nothing, except that without origins
// the opening balances stay out.
struct ChargeFilter {
  std::string customer_id;
  std::string item_id;
  std::vector<std::string> origin_types;
  std::string payment_status;
  std::string invoicing_status;
  std::string fiscal_mode;
};

// The longest service span spread over days; a longer one is a data fault, not a service.
inline constexpr int64_t kMaxSpanDays = 3660;

struct DaySpan {
  Date from;
  Date to;
};

// The line's service days: its service dates when both are set in order, else its issue day.
DaySpan Span(const ChargeLine& l);
DaySpan Span(const ChargeLineView& l);
bool Match(const ChargeFilter& f, const ChargeLine& l);
bool Match(const ChargeFilter& f, const ChargeLineView& l);

// Spreads the line's net and VAT evenly over its span (each day the amount divided by the
// days, truncated; the last day the remainder, so the span adds up exactly) and calls
// `receiver(day, net, vat)` for each day of the span inside from..to, ascending. Only the days
// of the period are visited. False, and no call, when the span is longer than 3660 days.
template <class Line, class Receiver>
bool DayQuotas(const Line& l, Date from, Date to, Receiver&& receiver) {
  DaySpan s = Span(l);
  int64_t c = s.from.DaysUntil(s.to);
  if (c > kMaxSpanDays - 1) return false;
  int64_t net = l.net.value(), vat = l.vat.value();
  int64_t net_day = net / (c + 1), vat_day = vat / (c + 1);
  Date first = s.from.After(from) ? s.from : from;
  Date last = s.to.Before(to) ? s.to : to;
  for (Date d = first; !d.After(last); d = d.AddDays(1)) {
    if (s.from.DaysUntil(d) == c) {
      receiver(d, Cents(net - c * net_day), Cents(vat - c * vat_day));
    } else {
      receiver(d, Cents(net_day), Cents(vat_day));
    }
  }
  return true;
}

struct ChargesRecord {
  std::string charge_id;
  std::string number;
  int64_t seq = 0;
  Date issued_on;
  Date due_on;
  std::string month;  // "YYYY-MM"; empty on the competence basis of the charges report
  std::string origin_type;
  std::string customer_id;
  std::string customer_name;
  std::string item_id;
  std::string item_code;
  std::string description;
  std::string revenue_class;
  int64_t vat_rate_bp = 0;
  std::string vat_nature;
  Date service_from;
  Date service_to;
  Cents net;
  Cents vat;
  Cents gross;
  std::string payment_status;
  std::string invoicing_status;
  std::string fiscal_mode;
  Ref ref;
};

struct ChargesTotals {
  int64_t charges = 0;  // distinct charges
  int64_t lines = 0;
  Cents net;
  Cents vat;
  Cents gross;
  Cents charged;  // equal to gross
  bool operator==(const ChargesTotals&) const = default;
};

struct ChargesResult : Result<ChargesTotals, ChargesRecord> {
  std::string basis;  // "issued" or "competence"
};

struct ChargesInput {
  Date from;
  Date to;
  std::string basis;  // "competence", else issued
  std::string group_by;
  ChargeFilter filter;
  std::vector<ChargeLine> lines;
  std::map<std::string, std::string> customers;  // display names by customer id
};

inline constexpr std::string_view kChargedFact = "charged";
inline constexpr std::string_view kInvalidServicePeriod = "invalid_service_period";

// The records of the lines that pass the filter, sorted; totals over all of them, groups by
// `group_by` ("month" from the day quotas themselves on the competence basis), the note
// "invalid_service_period" for lines with a span too long to spread, and the "charged" facts.
std::pair<ChargesResult, Facts> BuildCharges(const ChargesInput& in);
// The same from an input handed over.
std::pair<ChargesResult, Facts> BuildCharges(ChargesInput&& in);

// The charges report built one line at a time, so that a run can hand each line over as it
// reads it and keep none: a line that counts is copied into its record, and each charge id
// the month subtotals count is kept once. The same report as BuildCharges over those lines.
class ChargesBuilder {
 public:
  // The period, basis, grouping and filter of `in`; its lines and names are not read.
  explicit ChargesBuilder(const ChargesInput& in);
  ~ChargesBuilder();
  ChargesBuilder(const ChargesBuilder&) = delete;
  ChargesBuilder& operator=(const ChargesBuilder&) = delete;

  void Add(const ChargeLineView& l);
  // The report of the lines added, each record named from `names` (display names by
  // customer id). Once only.
  std::pair<ChargesResult, Facts> Finish(const std::map<std::string, std::string>& names);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

ChargesTotals FoldCharges(const std::vector<const ChargesRecord*>& records);
// The key of a record under `group_by`; an empty key list for a group-by without a key.
std::vector<std::string> ChargeGroupKey(std::string_view group_by, const ChargesRecord& r);
// Stable: issue day, number (bytes), line, month.
void SortCharges(std::vector<ChargesRecord>& records);

struct RevenueClass {
  std::string code;
  std::string label;  // in the request's language; empty labels the class with its code
  std::string parent_code;
};

struct RevenueClassMonth {
  std::string month;
  Cents net;
  bool operator==(const RevenueClassMonth&) const = default;
};

struct RevenueClassGroup {
  std::string key;  // the class code, or "unclassified"
  std::string label;
  std::string parent_key;
  Cents net;
  BP share_bp;
  std::vector<RevenueClassMonth> months;  // ascending
  bool operator==(const RevenueClassGroup&) const = default;
};

struct RevenueClassesTotals {
  int64_t lines = 0;
  Cents net;
  Cents unclassified;
  bool operator==(const RevenueClassesTotals&) const = default;
};

struct RevenueClassesResult {
  Envelope envelope;
  std::string basis;
  RevenueClassesTotals totals;
  std::vector<RevenueClassGroup> classes;
  std::vector<ChargesRecord> records;
};

struct RevenueClassesInput {
  Date from;
  Date to;
  std::string basis;  // "issued", else competence
  ChargeFilter filter;
  std::vector<ChargeLine> lines;
  std::vector<RevenueClass> classes;
  std::map<std::string, std::string> customers;
};

// One record per line and month (issue month, or each month of its day quotas), sorted; the
// classes with their months and shares. A line too long to spread is left out silently.
RevenueClassesResult BuildRevenueClasses(const RevenueClassesInput& in);
// Net by class key ("unclassified" for none) in ascending key order, each class also adding
// into its parent once; shares of the grand net, not computable when it is 0.
std::vector<RevenueClassGroup> RevenueClasses(const std::vector<ChargesRecord>& records,
                                              const std::vector<RevenueClass>& classes);

}  // namespace vorlo::report::calc
