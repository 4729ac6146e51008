/*
 * Reads and writes the billings, external costs and stock movements of work orders. Each of the
 * three has a column array, an insert that lists its values in that order and a scan function that
 * reads them back by position, so the three pieces change together. Inserts take the marina from
 * the scope and set it in the caller's record. A billing is numbered first, then inserted, and the
 * charges of an order are found through the ids of its billings. Only external costs carry a
 * version, which their update and delete pass on to the shared yard helpers.
 */
#include "store/work_order_billing.h"

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/rights_sql.h"
#include "store/yard_common.h"

namespace vorlo::store {
namespace {

// InsertWOBilling and ScanBilling rely on this order: charge_id, for example, is the eighth name,
// the eighth value of the insert and r.Text(7).
constexpr std::string_view kBillingColumns[] = {
    "id",        "marina_id",   "work_order_id",      "seq",       "kind", "requested",
    "status",    "charge_id",   "gross_cents",        "created_by_user_id", "created_at"};

// UpdateExternalCost has a shorter list of its own, so a new editable column must be added there
// as well as here, in the insert and in the scan.
constexpr std::string_view kExternalCostColumns[] = {
    "id",          "marina_id",    "work_order_id", "supplier_name", "reference",
    "incurred_on", "description",  "work_type_id",  "cost_cents",    "billable",
    "price_cents", "item_id",      "late",          "created_by_user_id", "version",
    "created_at",  "updated_at"};

// There is no version or updated_at because a movement is never edited; a correction is another
// movement.
constexpr std::string_view kStockMovementColumns[] = {
    "id",         "marina_id",       "work_order_id",    "task_id",          "item_id",
    "kind",       "qty_milli",       "unit_cost_cents",  "unit_price_cents", "price_overridden",
    "moved_on",   "note",            "late",             "created_by_user_id", "created_at"};

WorkOrderBilling ScanBilling(const Row& r) {
  WorkOrderBilling b;
  b.id = r.Text(0);
  b.marina_id = r.Text(1);
  b.work_order_id = r.Text(2);
  b.seq = r.Int(3);
  b.kind = r.Text(4);
  b.requested = r.JsonAt(5);
  b.status = r.Text(6);
  b.charge_id = r.Text(7);
  b.gross_cents = r.Int(8);
  b.created_by_user_id = r.Text(9);
  b.created_at = r.TimeAt(10);
  return b;
}

// A column inserted in the middle of the array shifts every index after it; many neighbours share
// a type, so a slip would swap values without an error.
WorkOrderExternalCost ScanExternalCost(const Row& r) {
  WorkOrderExternalCost c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.work_order_id = r.Text(2);
  c.supplier_name = r.Text(3);
  c.reference = r.Text(4);
  c.incurred_on = r.DateAt(5);
  c.description = r.Text(6);
  c.work_type_id = r.Text(7);
  c.cost_cents = r.Int(8);
  c.billable = r.Bool(9);
  c.price_cents = r.Int(10);
  c.item_id = r.Text(11);
  c.late = r.Bool(12);
  c.created_by_user_id = r.Text(13);
  c.version = r.Int(14);
  c.created_at = r.TimeAt(15);
  c.updated_at = r.TimeAt(16);
  return c;
}

StockMovement ScanStockMovement(const Row& r) {
  StockMovement m;
  m.id = r.Text(0);
  m.marina_id = r.Text(1);
  m.work_order_id = r.Text(2);
  m.task_id = r.Text(3);
  m.item_id = r.Text(4);
  m.kind = r.Text(5);
  m.qty_milli = r.Int(6);
  m.unit_cost_cents = r.Int(7);
  m.unit_price_cents = r.Int(8);
  m.price_overridden = r.Bool(9);
  m.moved_on = r.DateAt(10);
  m.note = r.Text(11);
  m.late = r.Bool(12);
  m.created_by_user_id = r.Text(13);
  m.created_at = r.TimeAt(14);
  return m;
}

}  // namespace

// The caller sets id, seq, status and created_at; only the marina and an empty request are filled
// in here.
void InsertWOBilling(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     WorkOrderBilling& b) {
  b.marina_id = scope.ID();
  // The column then holds a JSON object even when neither a percentage nor an amount was
  // requested.
  if (b.requested.empty()) b.requested = JSON("{}");
  runner.Exec(ctx, Insert("work_order_billings", kBillingColumns,
                          {b.id, b.marina_id, b.work_order_id, b.seq, b.kind, b.requested,
                           b.status, Value::OrNull(b.charge_id), b.gross_cents,
                           Value::OrNull(b.created_by_user_id), b.created_at}));
}

std::vector<WorkOrderBilling> WOBillingsOfOrder(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view order_id) {
  if (!ValidID(order_id)) return {};
  Statement s = Select(kBillingColumns, "work_order_billings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("work_order_id = ?", {order_id});
  s.Add(" ORDER BY seq");
  return internal::QueryAll(ctx, runner, s, ScanBilling);
}

// The number is read, not reserved. The order's lock must be held from this call until the insert
// is committed, or two callers can get the same one.
int64_t NextWOBillingSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view order_id) {
  if (!ValidID(order_id)) return 1;
  // MAX over no rows is NULL, which COALESCE turns into 0, so the first billing gets 1; after
  // billings 1, 2 and 3 the answer is 4.
  auto row = runner.QueryRow(ctx,
                             "SELECT COALESCE(MAX(seq), 0) + 1 FROM work_order_billings "
                             "WHERE marina_id = ? AND work_order_id = ?",
                             {scope.ID(), order_id});
  return row ? row->Int(0) : 1;
}

// A charge's origin_id holds the id of a billing, not of the order, so the order is reached
// through work_order_billings. A billing without a charge adds nothing to the result.
std::vector<Charge> LiveChargesOfWorkOrder(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view order_id) {
  if (!ValidID(order_id)) return {};
  // The marina is bound twice, once for the charges and once for the billings, so the arguments
  // must keep the order of the placeholders. The subquery in ORDER BY fetches the billing's seq,
  // which the charge itself does not carry.
  Statement s(fmt::format(
      "SELECT {} FROM charges AS charge WHERE charge.marina_id = ? "
      "AND charge.origin_type = 'work_order' AND charge.payment_status <> 'cancelled' "
      "AND charge.origin_id IN (SELECT b.id FROM work_order_billings AS b "
      "WHERE b.marina_id = ? AND b.work_order_id = ?) "
      "ORDER BY (SELECT b.seq FROM work_order_billings AS b WHERE b.id = charge.origin_id "
      "AND b.marina_id = charge.marina_id), charge.id",
      ColumnList(kChargeColumns, "charge")),
      {scope.ID(), scope.ID(), order_id});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanCharge(r); });
}

std::optional<YardSettings> WorkOrderYardSettings(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope) {
  try {
    return GetYardSettings(ctx, runner, scope);
  } catch (const Error& e) {
    // Only a missing row becomes an empty answer. Other errors go on to the caller, so a failed
    // query is not taken for a marina without settings.
    if (errors::Is(e, kErrNotFound)) return std::nullopt;
    throw;
  }
}

void InsertExternalCost(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        WorkOrderExternalCost& c) {
  c.marina_id = scope.ID();
  // A new cost starts at version 1; a version the caller has already set is kept.
  if (c.version == 0) c.version = 1;
  runner.Exec(ctx, Insert("work_order_external_costs", kExternalCostColumns,
                          {c.id, c.marina_id, c.work_order_id, c.supplier_name, c.reference,
                           c.incurred_on, c.description, Value::OrNull(c.work_type_id),
                           c.cost_cents, c.billable, c.price_cents, Value::OrNull(c.item_id),
                           c.late, Value::OrNull(c.created_by_user_id), c.version, c.created_at,
                           c.updated_at}));
}

WorkOrderExternalCost GetExternalCost(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kExternalCostColumns, "work_order_external_costs");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanExternalCost);
}

// Changes c as well as the row: updated_at is set before the write and stays set if the write
// throws, while the version moves only after it succeeded.
void UpdateExternalCost(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        WorkOrderExternalCost& c, int64_t expected_version, Time now) {
  if (!ValidID(c.id)) throw Error(kErrNotFound);
  c.updated_at = now;
  // The values passed below must follow this order name by name.
  constexpr std::string_view kEditable[] = {
      "supplier_name", "reference", "incurred_on", "description", "work_type_id",
      "cost_cents",    "billable",  "price_cents", "item_id",     "updated_at"};
  internal::YardVersionedUpdate(
      ctx, runner, scope, expected_version, "work_order_external_costs", "id", c.id, kEditable,
      {c.supplier_name, c.reference, c.incurred_on, c.description,
       Value::OrNull(c.work_type_id), c.cost_cents, c.billable, c.price_cents,
       Value::OrNull(c.item_id), c.updated_at});
  // Lets the caller edit again with the same record: after a write against version 3, c holds 4.
  c.version = expected_version + 1;
}

void DeleteExternalCost(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        int64_t expected_version, std::string_view id) {
  internal::YardVersionedDelete(ctx, runner, scope, "work_order_external_costs", expected_version,
                                id);
}

// Costs of all the orders come back in one list sorted by id, not grouped, so callers tell them
// apart by work_order_id. Malformed ids are dropped, and with none left no statement runs.
std::vector<WorkOrderExternalCost> ExternalCostsOfOrders(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope,
                                                         const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  Statement s = Select(kExternalCostColumns, "work_order_external_costs");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("work_order_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanExternalCost);
}

// The direction of a movement lies in its kind, and NetIssuedQty applies the sign itself, so a
// return is stored with a positive quantity.
void InsertStockMovement(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         StockMovement& m) {
  m.marina_id = scope.ID();
  runner.Exec(ctx, Insert("stock_movements", kStockMovementColumns,
                          {m.id, m.marina_id, m.work_order_id, Value::OrNull(m.task_id),
                           m.item_id, m.kind, m.qty_milli, m.unit_cost_cents, m.unit_price_cents,
                           m.price_overridden, m.moved_on, m.note, m.late,
                           Value::OrNull(m.created_by_user_id), m.created_at}));
}

// Pages run by descending id, and the cursor is the id of a movement already shown. Newest first
// therefore depends on ids that sort by creation; moved_on filters but does not order.
Page<StockMovement> ListStockMovements(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, int64_t limit,
                                       const StockMovementFilter& f) {
  std::string after = DecodeCursor(f.cursor);
  int lim = ClampLimit(limit);
  // A malformed filter must match nothing. Skipping the condition instead would list the movements
  // of every order.
  if (!f.work_order_id.empty() && !ValidID(f.work_order_id)) return {};
  if (!f.item_id.empty() && !ValidID(f.item_id)) return {};
  Statement s = Select(kStockMovementColumns, "stock_movements");
  s.Where("marina_id = ?", {scope.ID()});
  if (!f.work_order_id.empty()) s.Where("work_order_id = ?", {f.work_order_id});
  if (!f.item_id.empty()) s.Where("item_id = ?", {f.item_id});
  if (!f.from.IsZero()) s.Where("moved_on >= ?", {f.from});
  if (!f.to.IsZero()) s.Where("moved_on <= ?", {f.to});
  // Strictly below the cursor, so the row it names is not shown twice.
  if (!after.empty()) s.Where("id < ?", {after});
  // One row more than the page holds tells PageOf whether another page follows: a limit of 50
  // reads 51.
  s.Add(" ORDER BY id DESC LIMIT ?", {lim + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanStockMovement), lim,
                [](const StockMovement& m) { return m.id; });
}

// Ascending by id, the opposite of ListStockMovements, and without a page limit.
std::vector<StockMovement> StockMovementsOfOrders(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  Statement s = Select(kStockMovementColumns, "stock_movements");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("work_order_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanStockMovement);
}

// Issues of 5000 and 2000 with a return of 1500 give 5500. Every kind other than 'issue' is
// subtracted, so a new kind would count as a return until this sum is changed.
int64_t NetIssuedQty(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view order_id, std::string_view item_id) {
  if (!ValidID(order_id) || !ValidID(item_id)) return 0;
  auto row = runner.QueryRow(ctx,
                             "SELECT SUM(CASE WHEN kind = 'issue' THEN qty_milli "
                             "ELSE -qty_milli END) FROM stock_movements "
                             "WHERE marina_id = ? AND work_order_id = ? AND item_id = ?",
                             {scope.ID(), order_id, item_id});
  // SUM without matching rows still returns one row, holding NULL, and its type can differ between
  // the engines; SumAt reads it in place of a plain Int.
  return row ? internal::SumAt(*row, 0) : 0;
}

}  // namespace vorlo::store
