/*
 * Holds one fixed table that tells, for a report key, which parameters the report takes, which
 * groupings it offers and which sections it has. Catalog builds the table on first use and hands
 * out the same one afterwards; SpecOf looks a key up in it, and Lists answers whether a spec takes
 * a parameter. Nothing here rejects a request: callers get a null pointer or false and decide
 * themselves.
 */
#include "domain/report/catalog.h"

#include <algorithm>

namespace vorlo::report {
namespace {

using Texts = std::vector<std::string>;

// The five dimension filters, appended to the parameters of the reports marked "+ dims".
Texts WithDims(Texts params) {
  // A filter added here reaches the five reports built through WithDims. Others, such as storage
  // and sensors, spell out map_id themselves and would not follow.
  for (const char* d : {"map_id", "map_kind", "structure_id", "group_id", "category"}) {
    params.push_back(d);
  }
  return params;
}

}  // namespace

// The match is exact and case-sensitive; group_by, for example, gives false for revenue-classes.
bool ReportSpec::Lists(std::string_view param) const {
  return std::find(params.begin(), params.end(), param) != params.end();
}

const std::map<std::string, ReportSpec, std::less<>>& Catalog() {
  // Built once, even when several threads arrive first together, and never deleted, so references
  // and pointers into it stay valid until the process ends, static destruction included.
  static const auto* const kCatalog = [] {
    // Shared by occupancy and efficiency, so a change here reaches both.
    const Texts occupancy_groups = {"resource", "structure", "group", "category",
                                    "map",      "month",     "week",  "night"};
    // The three lists are matched by position: parameters, groupings, sections. A report that
    // takes section has a non-empty third list, and revenue-classes, which takes no group_by, has
    // an empty second one. A grouping listed for yard can still be refused for one view:
    // YardGroupAllowed turns down bay for hours.
    return new std::map<std::string, ReportSpec, std::less<>>{
        {"occupancy",
         {WithDims({"variant", "family", "group_by", "resource_type"}), occupancy_groups, {}}},
        {"efficiency", {WithDims({"family", "group_by", "resource_type"}), occupancy_groups, {}}},
        {"allocation-waste",
         {WithDims({"threshold_bp", "suggestions", "group_by"}),
          {"structure", "group", "category", "map", "kind"},
          {}}},
        {"lost-demand",
         {{"group_by", "channel", "purpose"},
          {"reason", "month", "week", "length_band", "channel", "source", "purpose"},
          {}}},
        {"customers",
         {{"group_by", "new", "section"},
          {"category", "nationality", "seniority", "channel", "value_band"},
          {"customers", "renewals"}}},
        {"production",
         {{"group_by", "kind", "customer_id"},
          {"kind", "term", "month", "category", "channel", "customer"},
          {}}},
        {"accruals",
         {{"group_by", "customer_id", "section"},
          {"section", "month", "customer", "origin"},
          {"competence", "deferral", "accrual"}}},
        {"charges",
         {{"basis", "group_by", "customer_id", "item_id", "origin", "payment_status",
           "invoicing_status", "fiscal_mode"},
          {"origin", "customer", "item", "revenue_class", "payment_status", "invoicing_status",
           "month", "vat_rate"},
          {}}},
        {"payments",
         {{"group_by", "method", "customer_id", "section"},
          {"method", "provider", "source", "month", "customer"},
          {"main", "payouts"}}},
        {"revenue-classes", {{"basis"}, {}, {}}},
        {"receivables",
         {{"as_of", "overdue", "group_by", "customer_id", "origin", "section"},
          {"bucket", "customer", "origin"},
          {"open", "future", "reminders"}}},
        {"presences",
         {{"group_by", "section"},
          {"day", "week", "month", "contract_kind"},
          {"movements", "absences", "releases"}}},
        {"rights",
         {{"group_by", "section"},
          {"item", "holder", "run_kind", "month"},
          {"holders", "charges", "allotments", "mandates"}}},
        {"cash",
         {{"group_by", "section"},
          {"register", "day", "month", "vat_rate", "method"},
          {"sessions", "fiscal"}}},
        {"vessels", {WithDims({"group_by"}), {"hull_type", "length_band", "flag", "kind"}, {}}},
        {"berth-revenue",
         {WithDims({"group_by"}), {"structure", "group", "category", "map"}, {}}},
        {"storage",
         {{"group_by", "map_id", "map_kind", "area_id", "exits_blocked_only"},
          {"area", "map_kind", "contract_kind", "month"},
          {}}},
        {"maintenance",
         {{"group_by", "status", "element_type", "overdue_only"},
          {"status", "priority", "element_type", "intervention", "month"},
          {}}},
        {"utilities",
         {{"group_by", "kind", "status", "meter_id", "contract_id"},
          {"kind", "meter", "status", "contract", "month"},
          {}}},
        {"yard",
         {{"view", "group_by", "employee_id", "work_order_id", "work_type_id", "equipment_id",
           "open_only", "invoiced_in_period"},
          {"employee", "department", "order", "work_type", "qualification", "bay", "status",
           "equipment", "week", "month"},
          {}}},
        {"rental",
         {{"view", "group_by", "unit_id", "category", "formula_id"},
          {"unit", "category", "formula", "line_kind", "status", "mode", "day", "week",
           "month"},
          {}}},
        {"sensors",
         {{"view", "group_by", "map_id", "group_id", "kind"},
          {"resource", "map", "group", "kind", "night", "week", "month"},
          {}}},
    };
  }();
  return *kCatalog;
}

// Gives null for an unknown key, so check before use. A found spec belongs to the catalog and must
// not be freed.
const ReportSpec* SpecOf(std::string_view key) {
  const auto& c = Catalog();
  // The map's std::less<> compares the string_view directly, so no std::string is built for the
  // lookup.
  auto it = c.find(key);
  return it == c.end() ? nullptr : &it->second;
}

}  // namespace vorlo::report
