// The yard report: approved hours on work orders ("hours"), assigned hours against each
// employee's capacity per day, or assigned hours per bay ("load"), revenue, costs and margin
// per work order ("margins") or per work type of an order ("margins_by_work_type"), and lift
// bookings against the lift window ("lifting"). BuildYard makes the records of the asked view,
// sorts them, folds the totals and the groups and gives the daily facts "yard_hours" and
// "yard_margin".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "domain/report/calc/calc.h"
#include "domain/report/calc/result.h"
#include "money/cents.h"

namespace vorlo::report::calc {

struct YardEntry {
  std::string id;
  Date date;
  std::string employee_id;
  std::string employee_code;
  std::string employee_name;
  std::string department;
  std::string work_order_id;
  std::string work_order_number;
  std::string work_type_id;
  std::string work_type_code;
  std::string qualification_id;
  int64_t hours_milli = 0;
  Cents cost;
};

struct YardEmployeeDay {
  std::string employee_id;
  std::string employee_code;
  std::string employee_name;
  std::string department;
  std::vector<std::string> qualifications;
  Date date;
  int64_t capacity_milli = 0;
  int64_t assigned_milli = 0;
  int64_t actual_milli = 0;
};

struct YardBayDay {
  std::string bay;  // "none" for orders without a bay
  Date date;
  int64_t assigned_milli = 0;
};

struct YardWorkTypeFigures {
  std::string work_type_id;
  std::string work_type_code;
  Cents revenue;
  Cents cost;
};

struct YardOrder {
  std::string id;
  std::string number;
  std::string status;
  std::string billing_mode;
  Date created_on;
  Date invoiced_on;  // the zero date when not invoiced
  bool active = false;
  Cents revenue, cost, cost_labour, cost_mat, cost_service, cost_ext, quote_net;
  int64_t hours_milli = 0;
  std::vector<YardWorkTypeFigures> by_work_type;
};

struct YardBooking {
  std::string id;
  std::string equipment_id;
  std::string equipment_code;
  Date date;
  int64_t from_slot = 0;
  int64_t to_slot = 0;
  std::string purpose;
  std::string status;
  std::string work_order_id;
};

struct YardInput {
  Date from;
  Date to;
  std::string view;  // empty: "hours"
  std::string group_by;
  std::string employee_id;
  std::string work_order_id;
  std::string work_type_id;
  std::string equipment_id;
  bool open_only = false;
  bool invoiced_in_period = false;
  std::vector<YardEntry> entries;
  std::vector<YardEmployeeDay> days;
  std::vector<YardBayDay> bay_days;
  std::vector<YardOrder> orders;
  std::vector<YardBooking> bookings;
  std::vector<std::string> equipment;  // bookable, active equipment
  int64_t window_slots = 0;            // quarter hours of one day's lift window
};

struct YardRecord {
  Date date;
  std::string employee_id;
  std::string employee_code;
  std::string employee_name;
  std::string department;
  std::string bay;
  std::string work_order_id;
  std::string work_order_number;
  std::string work_order_status;
  std::string billing_mode;
  std::string work_type_id;
  std::string work_type_code;
  std::string qualification_id;
  Opt hours_milli;
  Opt capacity;
  Opt assigned;
  Opt actual;
  BP load_bp;
  std::optional<bool> overload;
  OptCents revenue;
  OptCents cost;
  OptCents cost_labour;
  OptCents cost_material;
  OptCents cost_service;
  OptCents cost_external;
  OptCents margin;
  BP margin_bp;
  OptCents quote_net;
  OptCents delta_net;
  std::string equipment_id;
  std::string equipment_code;
  std::optional<int64_t> from_slot;
  std::optional<int64_t> to_slot;
  std::string purpose;
  std::string booking_status;
  std::vector<std::string> qualifications;
  Ref ref;
};

struct YardTotals {
  int64_t records = 0;
  int64_t hours_milli = 0;
  Opt capacity;
  Opt assigned;
  BP load_bp;
  OptCents revenue;
  OptCents cost;
  OptCents margin;
  BP margin_bp;
  OptCents quote_net;
  Opt booked_slots;
  Opt window_slots;
};

using YardResult = Result<YardTotals, YardRecord>;

struct YardBuilt {
  YardResult result;
  Facts facts;
};

YardBuilt BuildYard(const YardInput& in);
YardTotals FoldYard(std::string_view view, const std::vector<const YardRecord*>& records,
                    const YardInput& in);
// (minutes − absent minutes, at least 0) × 1000 / 60, half to even.
int64_t YardCapacityMilli(int64_t minutes, int64_t absent);
// The record's qualification, else each of its qualifications, else "none".
std::vector<std::string> YardQualKeys(const YardRecord& r);
bool YardGroupAllowed(std::string_view view, std::string_view group_by);
std::vector<std::string> YardKeys(std::string_view group_by, const YardRecord& r);

}  // namespace vorlo::report::calc
