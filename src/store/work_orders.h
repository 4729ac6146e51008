// Work orders of the yard with their budget lines and applied variations.
//
// The store keeps an order's status but does not decide its transitions; the work-order service
// writes it with its time columns, and the database holds the rules that never bend (a cancelled
// order has its cancellation time, an invoiced one its invoicing time). To change an order the
// service reads it with LockWorkOrder first, then writes it with UpdateWorkOrder under the
// version it expects.
//
// Every function filters by the scope's marina first, runs on the runner it is given and opens
// no transaction of its own. A malformed id reads as a missing row without a statement; inserts
// return the database's errors unchanged. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/price_lists.h"
#include "store/yard_catalog.h"

namespace vorlo::store {

// A row of "work_orders". Empty texts and zero dates and times of optional columns are NULL.
struct WorkOrder {
  std::string id;
  std::string marina_id;
  int64_t number = 0;  // within the marina and year
  int64_t year = 0;
  std::string quote_id;
  std::string customer_id;
  std::string vessel_id;
  std::string work_type_id;
  std::string responsible_user_id;
  calendar::Date planned_start_on;
  calendar::Date planned_delivery_on;
  std::string allocation_id;  // where the vessel lies now
  std::string position_note;
  std::string status = "planned";
  std::string billing_mode = "actual";
  int64_t deposit_cents = 0;
  JSON rate_snapshot;  // unit prices frozen for the order
  int64_t completion_bp = 0;
  std::string notes;
  std::string hold_reason;
  Time started_at;
  Time completed_at;
  Time delivered_at;
  Time invoiced_at;
  Time cancelled_at;
  std::string cancel_reason;
  std::string created_by_user_id;
  int64_t version = 0;
  Time created_at;
  Time updated_at;
};

// A row of "work_order_variations": an accepted variation quote applied to an order.
struct WorkOrderVariation {
  std::string id;
  std::string marina_id;
  std::string work_order_id;
  std::string quote_id;
  Time accepted_at;
  Time created_at;
};

// A row of "work_order_lines": one priced line of an order's budget.
struct WorkOrderLine {
  std::string id;
  std::string marina_id;
  std::string work_order_id;
  int64_t seq = 0;
  std::string origin;        // "quote", "variation" or "manual"
  std::string variation_id;  // set exactly for variation lines
  std::string quote_line_id;
  std::string item_id;
  std::string work_type_id;
  std::string qualification_id;
  std::string description;
  int64_t qty_milli = 0;
  int64_t unit_cents = 0;
  int64_t discount_cents = 0;
  int64_t net_cents = 0;
  int64_t vat_cents = 0;
  int64_t gross_cents = 0;
  int64_t vat_rate_bp = 0;
  std::string vat_nature;
  bool price_includes_vat = false;
  int64_t unit_cost_cents = 0;
  int64_t estimated_hours_milli = 0;
  std::optional<int64_t> consumed_qty_milli;  // absent: nothing recorded
  int64_t version = 0;
  Time created_at;
  Time updated_at;
};

// Year and number of an order, for showing it as "C%04d-%06d".
struct WorkOrderNumber {
  int64_t year = 0;
  int64_t number = 0;
};

// The filter of ListWorkOrders; empty members filter nothing.
struct WorkOrderFilter {
  std::vector<std::string> statuses;
  std::string customer_id;
  std::string vessel_id;
  // The start of a vessel's name (folded as its search text), or an order number as typed or
  // displayed ("C2026-000123").
  std::string search;
  std::string cursor;
};

// Inserts every column (the caller fills id, number, year, status and both times); version 0
// becomes 1 and an empty rate snapshot "{}".
void InsertWorkOrder(const Context& ctx, Runner& runner, const MarinaScope& scope, WorkOrder& o);
WorkOrder GetWorkOrder(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id);
// As GetWorkOrder; on PostgreSQL the row stays locked until the caller's transaction ends.
WorkOrder LockWorkOrder(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id);
// The order made from the quote `quote_id`.
WorkOrder WorkOrderByQuote(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view quote_id);
WorkOrderNumber YardWorkOrderNumber(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view id);
// Writes the named columns and updated_at (= now) when the order has `expected_version`;
// o.version becomes expected + 1. kErrNotFound for a missing order, kErrVersionMismatch for one
// under another version. `columns` are column names of work_orders, never outside input.
void UpdateWorkOrder(const Context& ctx, Runner& runner, const MarinaScope& scope, WorkOrder& o,
                     int64_t expected_version, Time now,
                     const std::vector<std::string_view>& columns);
// A page of orders, newest first. A malformed customer or vessel id gives an empty page without
// a statement; a malformed cursor kErrInvalidCursor.
Page<WorkOrder> ListWorkOrders(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               int64_t limit, const WorkOrderFilter& filter);
// Every order in one of the statuses, for the yard board: by planned delivery (orders without
// one last), then year and number.
std::vector<WorkOrder> WorkOrdersByStatus(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& statuses);
std::vector<WorkOrder> WorkOrdersByIDs(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope,
                                       const std::vector<std::string>& ids);
// The marina's orders of every status.
int64_t CountWorkOrders(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The ids of the orders in one of the statuses, by year and number; none for no status.
std::vector<std::string> WorkOrderIDsByStatus(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              const std::vector<std::string>& statuses);

// Inserts the lines in one statement (nothing for none).
void InsertWorkOrderLines(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::vector<WorkOrderLine>& lines);
// The lines of the orders, by order and seq.
std::vector<WorkOrderLine> WorkOrderLines(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& order_ids);
// The highest line number of the order, 0 without lines.
int64_t MaxWorkOrderLineSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view order_id);
// Records (or clears, with none) the consumed quantity of a line of the order; not versioned,
// the caller holds the order's lock. kErrNotFound when the order has no such line.
void SetWorkOrderLineConsumed(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::optional<int64_t> consumed_qty_milli,
                              std::string_view order_id, std::string_view line_id, Time now);
void InsertWorkOrderVariation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              WorkOrderVariation& v);

// Reference checks and lookups of the work-order service. None reports kErrNotFound: missing
// rows show as false or as absent map entries, malformed ids as false or as dropped entries.
// Each answers a whole list with one statement, so decorating a page costs a fixed number.

// A vessel as an order shows it.
struct WOVesselInfo {
  std::string id;
  std::string name;
  std::optional<int64_t> loa_cm;
};

// An allocation with the code of the berth, area or land resource it occupies (empty if none).
struct WOAllocationLabel {
  std::string id;
  std::string resource_type;
  std::string resource_id;
  std::string code;
};

std::map<std::string, WOVesselInfo> WOVessels(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              const std::vector<std::string>& vessel_ids);
// Both the customer and the vessel exist in the marina (not that one owns the other).
bool WOCustomerVesselExist(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view customer_id, std::string_view vessel_id);
// The allocation exists in the marina and holds the vessel.
bool WOAllocationOfVessel(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view allocation_id, std::string_view vessel_id);
std::map<std::string, WOAllocationLabel> WOAllocationLabels(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& allocation_ids);
// The user is an active member of the marina (or of its whole organisation).
bool WOUserInMarina(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view user_id);
// Every non-empty id names a row of the marina; true for none, false for a malformed one.
bool WOWorkTypesExist(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      const std::vector<std::string>& ids);
bool WOQualificationsExist(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           const std::vector<std::string>& ids);
// The base price rules of the item valid on `day` in the marina's active lists, best first.
std::vector<PriceRule> WOCatalogRules(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                      std::string_view item_id, calendar::Date day);
std::vector<YardQualification> WOActiveQualifications(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope);
// Internal unit cost per item with yard data.
std::map<std::string, int64_t> WOItemCosts(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& item_ids);
// Code per revenue class, archived classes included.
std::map<std::string, std::string> WORevenueClassCodes(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& ids);
// Approved hours (thousandths) per order; orders without any are absent.
std::map<std::string, int64_t> WOApprovedHours(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& order_ids);
// Estimated hours (thousandths) of the tasks not cancelled, per order.
std::map<std::string, int64_t> WOEstimatedHours(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                const std::vector<std::string>& order_ids);

}  // namespace vorlo::store
