// What a work order really consumed and what was billed for it: the order's billings (each
// charged through one charge of the ledger or skipped at zero), external costs of outside
// suppliers and stock movements of materials issued to the order and returned from it.
//
// Billings and movements are facts: inserted, never changed. Billings are numbered with
// NextWOBillingSeq under the order's lock (LockWorkOrder); the unique (order, seq) turns a lost
// race into a failed insert. External costs are edited under their version.
//
// Every function filters by the scope's marina first, runs on the runner it is given and opens
// no transaction of its own. A malformed id reads as a missing row (or an empty answer) without
// a statement; inserts return the database's errors unchanged. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/charges.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/yard_catalog.h"

namespace vorlo::store {

// A row of "work_order_billings".
struct WorkOrderBilling {
  std::string id;
  std::string marina_id;
  std::string work_order_id;
  int64_t seq = 0;  // 1, 2, 3 ... within the order
  std::string kind;  // "advance", "progress", "final" or "adjustment"
  JSON requested;    // {"percent_bp": .., "amount_cents": ..}, each key when given
  std::string status;     // "charged" or "skipped_zero"
  std::string charge_id;  // set exactly when charged
  int64_t gross_cents = 0;
  std::string created_by_user_id;
  Time created_at;
};

// A row of "work_order_external_costs".
struct WorkOrderExternalCost {
  std::string id;
  std::string marina_id;
  std::string work_order_id;
  std::string supplier_name;
  std::string reference;
  calendar::Date incurred_on;
  std::string description;
  std::string work_type_id;
  int64_t cost_cents = 0;
  bool billable = true;
  int64_t price_cents = 0;
  std::string item_id;  // required when billable
  bool late = false;    // recorded after the order was invoiced
  std::string created_by_user_id;
  int64_t version = 0;
  Time created_at;
  Time updated_at;
};

// A row of "stock_movements".
struct StockMovement {
  std::string id;
  std::string marina_id;
  std::string work_order_id;
  std::string task_id;
  std::string item_id;
  std::string kind;  // "issue" or "return"
  int64_t qty_milli = 0;
  int64_t unit_cost_cents = 0;
  int64_t unit_price_cents = 0;
  bool price_overridden = false;
  calendar::Date moved_on;
  std::string note;
  bool late = false;
  std::string created_by_user_id;
  Time created_at;
};

// The filter of ListStockMovements; empty ids and zero dates filter nothing, dates inclusive.
struct StockMovementFilter {
  std::string work_order_id;
  std::string item_id;
  calendar::Date from;
  calendar::Date to;
  std::string cursor;
};

void InsertWOBilling(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     WorkOrderBilling& b);
// The order's billings by seq.
std::vector<WorkOrderBilling> WOBillingsOfOrder(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view order_id);
// The number of the order's next billing: 1 for the first.
int64_t NextWOBillingSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view order_id);
// The charges of the order's billings that are not cancelled, in billing order, then by id.
std::vector<Charge> LiveChargesOfWorkOrder(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view order_id);
// The marina's yard settings; none (and no error) when it never saved them.
std::optional<YardSettings> WorkOrderYardSettings(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope);

void InsertExternalCost(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        WorkOrderExternalCost& c);
WorkOrderExternalCost GetExternalCost(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view id);
// Writes supplier, reference, day, description, work type, cost, billable, price and item; the
// order, late flag and creator stay.
void UpdateExternalCost(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        WorkOrderExternalCost& c, int64_t expected_version, Time now);
void DeleteExternalCost(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        int64_t expected_version, std::string_view id);
std::vector<WorkOrderExternalCost> ExternalCostsOfOrders(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope,
                                                         const std::vector<std::string>& ids);

void InsertStockMovement(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         StockMovement& m);
// A page of movements, newest first. A malformed order or item id gives an empty page.
Page<StockMovement> ListStockMovements(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, int64_t limit,
                                       const StockMovementFilter& filter);
std::vector<StockMovement> StockMovementsOfOrders(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& ids);
// Issues minus returns of the item on the order, in thousandths.
int64_t NetIssuedQty(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view order_id, std::string_view item_id);

}  // namespace vorlo::store
