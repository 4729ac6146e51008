// The parameters of a report request: ParseParams turns the query values into a Params whose
// every value passed its rule, and Values turns a Params back into query values (the envelope's
// applied and ignored filters, the dashboard's drill links). Every parameter any report knows
// is checked on every report, in one fixed order, and the first failure decides the error: a
// FilterError naming the parameter, or "report: invalid period" for a date. Nothing is read
// from the database and no default is applied here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/date.h"

namespace vorlo::report {

// Query values by parameter name, each list in the order received.
using Query = std::map<std::string, std::vector<std::string>, std::less<>>;

struct Dims {
  std::string map_id;
  std::string map_kind;
  std::string structure_id;
  std::string group_id;
  std::string category;
  bool operator==(const Dims&) const = default;
};

struct Params {
  std::string report;
  calendar::Date from;
  calendar::Date to;
  std::string format;  // "", "json", "csv", "xlsx"
  std::string lang;    // "", "it", "en"
  int64_t page = 0;
  int64_t page_size = 0;
  std::string group_by;
  std::string section;
  Dims dims;
  std::string variant;
  std::string family;
  std::string resource_type;
  std::optional<int64_t> threshold_bp;
  bool no_suggestions = false;
  std::string channel;
  std::string purpose;
  bool new_only = false;
  std::string kind;
  std::string customer_id;
  std::string item_id;
  std::vector<std::string> origins;  // charges only
  std::string payment_status;
  std::string invoicing_status;
  std::string fiscal_mode;
  std::string basis;
  std::string method;
  calendar::Date as_of;
  bool overdue_only = false;
  std::string origin;  // every report but charges
  std::string area_id;
  bool exits_blocked_only = false;
  std::string status;
  std::string element_type;
  bool task_overdue_only = false;
  std::string meter_id;
  std::string contract_id;
  std::string view;
  std::string employee_id;
  std::string work_order_id;
  std::string work_type_id;
  std::string equipment_id;
  bool open_only = false;
  bool invoiced_in_period = false;
  std::string unit_id;
  std::string formula_id;

  bool operator==(const Params&) const = default;

  // The query form: one list per parameter that holds a value.
  Query Values() const;
  // The applied filters (parameters the report's catalogue entry lists, values joined by ",")
  // and the ignored ones (sorted names); format, lang, page, page_size, from and to are neither.
  std::pair<std::map<std::string, std::string>, std::vector<std::string>> Filters() const;
};

Params ParseParams(std::string_view report, const Query& query);

// "report: invalid period" when to lies before from or the period counts more than 400 nights,
// both ends included; nothing when either date is zero.
void CheckPeriod(calendar::Date from, calendar::Date to);

struct DashboardParams {
  calendar::Date from;
  calendar::Date to;
  std::string compare;  // "previous_year", "none"
  std::string align;    // "date", "weekday"
  Dims dims;
  bool operator==(const DashboardParams&) const = default;
};

struct ComparisonParams {
  std::string indicator;
  calendar::Date from;
  calendar::Date to;
  std::optional<int64_t> years_back;
  std::string align;
  std::string granularity;  // "day", "week", "month"
  std::string format;
  std::string lang;
  Dims dims;
  bool operator==(const ComparisonParams&) const = default;
};

DashboardParams ParseDashboardParams(const Query& query);
// The indicator is checked last: a missing or not comparable one fails with
// "report: unknown indicator".
ComparisonParams ParseComparisonParams(const Query& query);

// The 13 comparable indicators, in order.
const std::vector<std::string>& ComparableIndicators();

}  // namespace vorlo::report
