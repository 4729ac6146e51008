/*
 * Stores work orders with their lines and variations, and answers the questions about other tables
 * that handling an order raises. An order's columns, values and scan function share one order of
 * positions; the insert writes all the values, and an update picks the named ones out of the same
 * list. Most order reads start from SelectWorkOrders, which sets the marina filter, and plain and
 * locking reads share ReadWorkOrder. An order is changed against the version its caller read. The
 * lookups that return maps hold an entry only for what was found, so callers must expect missing
 * keys.
 */
#include "store/work_orders.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "store/db/errors.h"
#include "store/contracts.h"
#include "store/identity_sql.h"
#include "store/search.h"
#include "store/users.h"
#include "store/rights_sql.h"
#include "store/yard_common.h"

namespace vorlo::store {
namespace {

// WorkOrderValues and ScanWorkOrder follow these positions, 0 to 29. UpdateWorkOrder also searches
// this array by name and uses the position found to pick the value, so a mismatch would write one
// field into another's column.
constexpr std::string_view kWorkOrderColumns[] = {
    "id",            "marina_id",     "number",        "year",          "quote_id",
    "customer_id",   "vessel_id",     "work_type_id",  "responsible_user_id",
    "planned_start_on", "planned_delivery_on", "allocation_id", "position_note", "status",
    "billing_mode",  "deposit_cents", "rate_snapshot", "completion_bp", "notes",
    "hold_reason",   "started_at",    "completed_at",  "delivered_at",  "invoiced_at",
    "cancelled_at",  "cancel_reason", "created_by_user_id", "version",  "created_at",
    "updated_at"};

// InsertWorkOrderLines builds its rows in this order and ScanWorkOrderLine reads it by index; both
// must change with it.
constexpr std::string_view kWorkOrderLineColumns[] = {
    "id",           "marina_id",     "work_order_id", "seq",          "origin",
    "variation_id", "quote_line_id", "item_id",       "work_type_id", "qualification_id",
    "description",  "qty_milli",     "unit_cents",    "discount_cents", "net_cents",
    "vat_cents",    "gross_cents",   "vat_rate_bp",   "vat_nature",   "price_includes_vat",
    "unit_cost_cents", "estimated_hours_milli", "consumed_qty_milli", "version", "created_at",
    "updated_at"};

// Without version or updated_at: a variation is recorded once and not edited here.
constexpr std::string_view kVariationColumns[] = {"id",       "marina_id",   "work_order_id",
                                                  "quote_id", "accepted_at", "created_at"};

// Run before both insert and update, so that rate_snapshot is written as a JSON object and not as
// empty text.
void NormaliseWorkOrder(WorkOrder& o) {
  if (o.rate_snapshot.empty()) o.rate_snapshot = JSON("{}");
}

// The values of the order in column order.
std::vector<Value> WorkOrderValues(const WorkOrder& o) {
  // Optional references and the times of events not yet reached go through OrNull, so empty ones
  // are stored as NULL. Customer and vessel are passed as they are, since an order needs both.
  return {o.id,
          o.marina_id,
          o.number,
          o.year,
          Value::OrNull(o.quote_id),
          o.customer_id,
          o.vessel_id,
          Value::OrNull(o.work_type_id),
          Value::OrNull(o.responsible_user_id),
          o.planned_start_on,
          o.planned_delivery_on,
          Value::OrNull(o.allocation_id),
          o.position_note,
          o.status,
          o.billing_mode,
          o.deposit_cents,
          o.rate_snapshot,
          o.completion_bp,
          o.notes,
          o.hold_reason,
          Value::OrNull(o.started_at),
          Value::OrNull(o.completed_at),
          Value::OrNull(o.delivered_at),
          Value::OrNull(o.invoiced_at),
          Value::OrNull(o.cancelled_at),
          o.cancel_reason,
          Value::OrNull(o.created_by_user_id),
          o.version,
          o.created_at,
          o.updated_at};
}

WorkOrder ScanWorkOrder(const Row& r) {
  WorkOrder o;
  o.id = r.Text(0);
  o.marina_id = r.Text(1);
  o.number = r.Int(2);
  o.year = r.Int(3);
  o.quote_id = r.Text(4);
  o.customer_id = r.Text(5);
  o.vessel_id = r.Text(6);
  o.work_type_id = r.Text(7);
  o.responsible_user_id = r.Text(8);
  o.planned_start_on = r.DateAt(9);
  o.planned_delivery_on = r.DateAt(10);
  o.allocation_id = r.Text(11);
  o.position_note = r.Text(12);
  o.status = r.Text(13);
  o.billing_mode = r.Text(14);
  o.deposit_cents = r.Int(15);
  o.rate_snapshot = r.JsonAt(16);
  o.completion_bp = r.Int(17);
  o.notes = r.Text(18);
  o.hold_reason = r.Text(19);
  o.started_at = r.TimeAt(20);
  o.completed_at = r.TimeAt(21);
  o.delivered_at = r.TimeAt(22);
  o.invoiced_at = r.TimeAt(23);
  o.cancelled_at = r.TimeAt(24);
  o.cancel_reason = r.Text(25);
  o.created_by_user_id = r.Text(26);
  o.version = r.Int(27);
  o.created_at = r.TimeAt(28);
  o.updated_at = r.TimeAt(29);
  return o;
}

WorkOrderLine ScanWorkOrderLine(const Row& r) {
  WorkOrderLine l;
  l.id = r.Text(0);
  l.marina_id = r.Text(1);
  l.work_order_id = r.Text(2);
  l.seq = r.Int(3);
  l.origin = r.Text(4);
  l.variation_id = r.Text(5);
  l.quote_line_id = r.Text(6);
  l.item_id = r.Text(7);
  l.work_type_id = r.Text(8);
  l.qualification_id = r.Text(9);
  l.description = r.Text(10);
  l.qty_milli = r.Int(11);
  l.unit_cents = r.Int(12);
  l.discount_cents = r.Int(13);
  l.net_cents = r.Int(14);
  l.vat_cents = r.Int(15);
  l.gross_cents = r.Int(16);
  l.vat_rate_bp = r.Int(17);
  l.vat_nature = r.Text(18);
  l.price_includes_vat = r.Bool(19);
  l.unit_cost_cents = r.Int(20);
  l.estimated_hours_milli = r.Int(21);
  // Read as optional because no recorded consumption differs from a recorded consumption of 0.
  l.consumed_qty_milli = r.OptInt(22);
  l.version = r.Int(23);
  l.created_at = r.TimeAt(24);
  l.updated_at = r.TimeAt(25);
  return l;
}

// The common start of the order reads, so that none of them can forget the marina. Callers add
// their own conditions and sorting.
Statement SelectWorkOrders(const MarinaScope& scope) {
  Statement s = Select(kWorkOrderColumns, "work_orders");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

// A malformed id is answered as not found before any SQL, so callers handle one error for both
// cases.
WorkOrder ReadWorkOrder(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id, bool lock) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectWorkOrders(scope);
  s.Where("id = ?", {id});
  // SQLite has no FOR UPDATE, so the clause is added for PostgreSQL only. The row lock lasts until
  // the transaction ends, so a locking read is of use only inside one.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanWorkOrder);
}

// The order number a search text names: the digits after its last "-" without leading zeros;
// empty when that part is empty, holds anything but digits or is too long for a number.
std::string SearchedOrderNumber(std::string_view text) {
  size_t dash = text.rfind('-');
  // "2026-0042" gives "42", and so does "0042". The zeros must go because the result is compared
  // with the number as text.
  std::string_view part = dash == std::string_view::npos ? text : text.substr(dash + 1);
  while (!part.empty() && part.front() == '0') part.remove_prefix(1);
  // A part made only of zeros ends up empty here and names no order. Nine digits at most keeps the
  // value within a 32-bit integer.
  if (part.empty() || part.size() > 9) return {};
  if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  return std::string(part);
}

}  // namespace

// Completes the caller's record as it goes: the marina from the scope, version 1 when none is set
// and an empty rate snapshot as an object.
void InsertWorkOrder(const Context& ctx, Runner& runner, const MarinaScope& scope, WorkOrder& o) {
  o.marina_id = scope.ID();
  if (o.version == 0) o.version = 1;
  NormaliseWorkOrder(o);
  runner.Exec(ctx, Insert("work_orders", kWorkOrderColumns, WorkOrderValues(o)));
}

WorkOrder GetWorkOrder(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id) {
  return ReadWorkOrder(ctx, runner, scope, id, false);
}

// Use it before work that must not run twice at once on the same order, such as numbering its next
// billing. On SQLite it reads just as GetWorkOrder does.
WorkOrder LockWorkOrder(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id) {
  return ReadWorkOrder(ctx, runner, scope, id, true);
}

// Orders made without a quote store NULL in quote_id, so they never match.
WorkOrder WorkOrderByQuote(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view quote_id) {
  if (!ValidID(quote_id)) throw Error(kErrNotFound);
  Statement s = SelectWorkOrders(scope);
  s.Where("quote_id = ?", {quote_id});
  return internal::QueryOne(ctx, runner, s, ScanWorkOrder);
}

// Fetches the two columns alone, for callers that only need to show the order's number.
WorkOrderNumber YardWorkOrderNumber(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  auto row = runner.QueryRow(
      ctx, "SELECT year, number FROM work_orders WHERE marina_id = ? AND id = ? LIMIT 1",
      {scope.ID(), id});
  if (!row) throw Error(kErrNotFound);
  // The fields are filled by position, year first, as in the SELECT.
  return {row->Int(0), row->Int(1)};
}

// Writes only the named columns, plus updated_at and version. With {"status", "started_at"}, a
// changed note in o is not saved, though it stays in the record. The caller passes the version it
// read, and a write made in between turns into kErrVersionMismatch.
void UpdateWorkOrder(const Context& ctx, Runner& runner, const MarinaScope& scope, WorkOrder& o,
                     int64_t expected_version, Time now,
                     const std::vector<std::string_view>& columns) {
  // Set before the write, so o keeps the new time even if the update fails.
  o.updated_at = now;
  NormaliseWorkOrder(o);
  // Every value is built once, and the loop then takes those asked for by position.
  std::vector<Value> all = WorkOrderValues(o);
  std::vector<std::string_view> names;
  std::vector<Value> values;
  for (std::string_view column : columns) {
    // Column names become part of the SQL text, so each has to be found in the fixed array; an
    // unknown one throws before anything is written.
    auto at = std::find(std::begin(kWorkOrderColumns), std::end(kWorkOrderColumns), column);
    // Only the order's own data columns can be named; the key, marina and bookkeeping columns
    // are the store's.
    if (at == std::end(kWorkOrderColumns) || column == "id" || column == "marina_id" ||
        column == "version" || column == "updated_at" || column == "created_at") {
      throw Error(fmt::format("store: work order column {} cannot be written", column));
    }
    names.push_back(column);
    values.push_back(all[static_cast<size_t>(at - std::begin(kWorkOrderColumns))]);
  }
  names.push_back("updated_at");
  values.push_back(o.updated_at);
  Statement s = Update("work_orders", names, std::move(values));
  // Extends the SET list, so it must come before the first Where. Counting in SQL keeps the step
  // tied to the stored version.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {o.id});
  s.Where("version = ?", {expected_version});
  // No row changed means either that the order is missing or that its version moved on, and the
  // update alone cannot tell which.
  if (runner.Exec(ctx, s).rows_affected == 0) {
    // Called only for its error: it throws kErrNotFound when the order does not exist. If it
    // returns, the order is there with another version, for example 4 when 3 was expected.
    GetWorkOrder(ctx, runner, scope, o.id);
    throw Error(kErrVersionMismatch);
  }
  o.version = expected_version + 1;
}

// The filters add up, each narrowing the result, and an empty one is left out. Pages go by
// descending id.
Page<WorkOrder> ListWorkOrders(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               int64_t limit, const WorkOrderFilter& f) {
  std::string after = DecodeCursor(f.cursor);
  int lim = ClampLimit(limit);
  // An id that cannot exist gives an empty page; ignoring it would show the orders of all
  // customers.
  if (!f.customer_id.empty() && !ValidID(f.customer_id)) return {};
  if (!f.vessel_id.empty() && !ValidID(f.vessel_id)) return {};
  // The alias lets the vessel subquery below refer to the outer order, which is why this does not
  // start from SelectWorkOrders.
  Statement s = Select(kWorkOrderColumns, "work_orders AS work_order");
  s.Where("work_order.marina_id = ?", {scope.ID()});
  // No statuses here means every status, whereas WorkOrdersByStatus returns nothing for an empty
  // list.
  if (!f.statuses.empty()) s.Where("work_order.status IN (?)", {internal::IDList(f.statuses)});
  if (!f.customer_id.empty()) s.Where("work_order.customer_id = ?", {f.customer_id});
  if (!f.vessel_id.empty()) s.Where("work_order.vessel_id = ?", {f.vessel_id});
  std::string_view text = TrimSpace(f.search);
  // A search of spaces alone is trimmed to nothing and does not filter.
  if (!text.empty()) {
    // A vessel whose name begins with the text: the vessel's folded search text begins with
    // its folded name.
    std::string prefix = SearchPrefixPattern(text);
    // Only the part after the last "-" counts, so "2026-0042" finds number 42 of any year.
    std::string number = SearchedOrderNumber(text);
    // Tied to the order's own vessel_id, so a vessel without orders adds nothing. The character
    // after ESCAPE must be the one SearchPrefixPattern uses, or a "%" or "_" typed by the user
    // would act as a wildcard.
    const char* vessel_test =
        "EXISTS (SELECT 1 FROM vessels AS v WHERE v.id = work_order.vessel_id "
        "AND v.search_text LIKE ? ESCAPE '!')";
    // A text such as "Aurora" names no number and is matched against vessels alone.
    if (number.empty()) {
      s.Where(fmt::format("({})", vessel_test), {prefix});
    } else {
      // The outer brackets keep the OR inside this one condition. Without them AND would bind
      // tighter, and a matching number would bypass the marina and the other filters.
      s.Where(fmt::format("({} OR CAST(work_order.number AS TEXT) = ?)", vessel_test),
              {prefix, number});
    }
  }
  if (!after.empty()) s.Where("work_order.id < ?", {after});
  // The extra row shows that a further page exists; PageOf receives lim to cut the page to size.
  s.Add(" ORDER BY work_order.id DESC LIMIT ?", {lim + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanWorkOrder), lim,
                [](const WorkOrder& o) { return o.id; });
}

std::vector<WorkOrder> WorkOrdersByStatus(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& statuses) {
  if (statuses.empty()) return {};
  Statement s = SelectWorkOrders(scope);
  s.Where("status IN (?)", {internal::IDList(statuses)});
  // The engines place NULL at opposite ends by default, so the IS NULL test comes first: it is
  // false for orders with a planned delivery, and false sorts before true. Undated orders thus
  // come last on both; equal days are settled by year and number.
  s.Add(" ORDER BY planned_delivery_on IS NULL, planned_delivery_on, year, number");
  return internal::QueryAll(ctx, runner, s, ScanWorkOrder);
}

// The result has no set order and leaves out unknown ids, so callers match rows by id and not by
// position.
std::vector<WorkOrder> WorkOrdersByIDs(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope,
                                       const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = SelectWorkOrders(scope);
        s.Where("id IN (?)", {list});
        return s;
      },
      ScanWorkOrder);
}

// Counts orders of every status, cancelled ones included.
int64_t CountWorkOrders(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  auto row = runner.QueryRow(ctx, "SELECT COUNT(*) FROM work_orders WHERE marina_id = ?",
                             {scope.ID()});
  return row ? row->Int(0) : 0;
}

// For callers that go through the orders one by one: oldest number first, ids only and no page
// limit.
std::vector<std::string> WorkOrderIDsByStatus(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              const std::vector<std::string>& statuses) {
  std::vector<std::string> out;
  if (statuses.empty()) return out;
  Statement s("SELECT id FROM work_orders");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("status IN (?)", {internal::IDList(statuses)});
  s.Add(" ORDER BY year, number");
  runner.QueryEach(ctx, s, [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

// All lines go in with one statement, so a line the database refuses keeps the whole batch out.
// The caller's lines receive their marina and, when unset, version 1.
void InsertWorkOrderLines(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::vector<WorkOrderLine>& lines) {
  // An INSERT without rows is not valid SQL, so an empty batch ends here.
  if (lines.empty()) return;
  std::vector<std::vector<Value>> rows;
  for (WorkOrderLine& l : lines) {
    l.marina_id = scope.ID();
    if (l.version == 0) l.version = 1;
    // The values follow kWorkOrderLineColumns one for one, across the uneven line breaks.
    rows.push_back({
        l.id,           l.marina_id,   l.work_order_id, l.seq,
        l.origin,       Value::OrNull(l.variation_id),  Value::OrNull(l.quote_line_id),
        l.item_id,      l.work_type_id, Value::OrNull(l.qualification_id), l.description,
        l.qty_milli,    l.unit_cents,  l.discount_cents, l.net_cents,
        l.vat_cents,    l.gross_cents, l.vat_rate_bp,   Value::OrNull(l.vat_nature),
        l.price_includes_vat, l.unit_cost_cents, l.estimated_hours_milli, l.consumed_qty_milli,
        l.version,      l.created_at,  l.updated_at});
  }
  runner.Exec(ctx, internal::InsertRows("work_order_lines", kWorkOrderLineColumns, rows));
}

// Sorted by order and then seq, so the lines of each order stand together and in sequence.
std::vector<WorkOrderLine> WorkOrderLines(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& order_ids) {
  std::vector<std::string> valid = ValidIDs(order_ids);
  if (valid.empty()) return {};
  Statement s = Select(kWorkOrderLineColumns, "work_order_lines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("work_order_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY work_order_id, seq");
  return internal::QueryAll(ctx, runner, s, ScanWorkOrderLine);
}

int64_t MaxWorkOrderLineSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view order_id) {
  if (!ValidID(order_id)) return 0;
  auto row = runner.QueryRow(ctx,
                             "SELECT COALESCE(MAX(seq), 0) FROM work_order_lines "
                             "WHERE marina_id = ? AND work_order_id = ?",
                             {scope.ID(), order_id});
  return row ? row->Int(0) : 0;
}

// An empty optional writes NULL and so removes an earlier figure. The version is raised but not
// compared, so of two writers the last one wins.
void SetWorkOrderLineConsumed(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::optional<int64_t> consumed_qty_milli,
                              std::string_view order_id, std::string_view line_id, Time now) {
  if (!ValidID(line_id) || !ValidID(order_id)) throw Error(kErrNotFound);
  auto r = runner.Exec(ctx,
                       "UPDATE work_order_lines SET consumed_qty_milli = ?, updated_at = ?, "
                       "version = version + 1 "
                       "WHERE marina_id = ? AND work_order_id = ? AND id = ?",
                       {consumed_qty_milli, now, scope.ID(), order_id, line_id});
  // The order is part of the condition, so a line that exists under another order is reported as
  // not found too.
  if (r.rows_affected == 0) throw Error(kErrNotFound);
}

void InsertWorkOrderVariation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              WorkOrderVariation& v) {
  v.marina_id = scope.ID();
  runner.Exec(ctx, Insert("work_order_variations", kVariationColumns,
                          {v.id, v.marina_id, v.work_order_id, v.quote_id, v.accepted_at,
                           v.created_at}));
}

namespace {

// Whether every non-empty id of `ids` is a row of `table` (a fixed name) in the marina.
bool WORowsExist(const Context& ctx, Runner& runner, const MarinaScope& scope,
                 std::string_view table, const std::vector<std::string>& ids) {
  // COUNT(*) counts each row once however often its id is listed, so repeats must go first. Three
  // ids with one repeated leave two to find; comparing with three would fail.
  std::vector<std::string> distinct;
  for (const std::string& id : ids) {
    if (id.empty() || std::find(distinct.begin(), distinct.end(), id) != distinct.end()) continue;
    // One malformed id settles the answer, as it can match no row.
    if (!ValidID(id)) return false;
    distinct.push_back(id);
  }
  // With no ids, or only empty ones, there is nothing that could be missing.
  if (distinct.empty()) return true;
  // The table name goes straight into the SQL text, so it has to come from the code and never from
  // input.
  auto row = runner.QueryRow(
      ctx, Statement(fmt::format("SELECT COUNT(*) FROM {} WHERE marina_id = ? AND id IN (?)", table),
                     {scope.ID(), internal::IDList(distinct)}));
  return row && row->Int(0) == static_cast<int64_t>(distinct.size());
}

// Hours per order of a grouped SUM over the orders.
std::map<std::string, int64_t> WOHoursByOrder(const Context& ctx, Runner& runner,
                                              std::string_view sql, const MarinaScope& scope,
                                              const std::vector<std::string>& order_ids) {
  // The SQL passed in must return the order id first and the sum second, and take the marina
  // before the id list. An order without matching rows gets no entry, which callers read as no
  // hours.
  std::map<std::string, int64_t> out;
  std::vector<std::string> valid = ValidIDs(order_ids);
  if (valid.empty()) return out;
  runner.QueryEach(ctx, Statement(sql, {scope.ID(), internal::IDList(valid)}),
                   [&](const Row& r) { out[r.Text(0)] = internal::SumAt(r, 1); });
  return out;
}

}  // namespace

std::map<std::string, WOVesselInfo> WOVessels(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              const std::vector<std::string>& vessel_ids) {
  std::map<std::string, WOVesselInfo> out;
  std::vector<std::string> valid = ValidIDs(vessel_ids);
  if (valid.empty()) return out;
  runner.QueryEach(ctx,
                   Statement("SELECT id, name, loa_cm FROM vessels WHERE marina_id = ? "
                             "AND id IN (?)",
                             {scope.ID(), internal::IDList(valid)}),
                   [&](const Row& r) {
                     // The length is optional, so a vessel without one is not shown as 0 cm long.
                     out[r.Text(0)] = WOVesselInfo{r.Text(0), r.Text(1), r.OptInt(2)};
                   });
  return out;
}

// Both must exist in the marina; whether they belong together is not tested. The vessel query runs
// only once the customer has been found.
bool WOCustomerVesselExist(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view customer_id, std::string_view vessel_id) {
  if (!ValidID(customer_id) || !ValidID(vessel_id)) return false;
  auto customers = runner.QueryRow(
      ctx, "SELECT COUNT(*) FROM customers WHERE marina_id = ? AND id = ?",
      {scope.ID(), customer_id});
  if (!customers || customers->Int(0) == 0) return false;
  auto vessels = runner.QueryRow(ctx, "SELECT COUNT(*) FROM vessels WHERE marina_id = ? AND id = ?",
                                 {scope.ID(), vessel_id});
  return vessels && vessels->Int(0) > 0;
}

// The vessel is part of the condition, so an allocation of the same marina made for another vessel
// is refused.
bool WOAllocationOfVessel(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view allocation_id, std::string_view vessel_id) {
  if (!ValidID(allocation_id) || !ValidID(vessel_id)) return false;
  auto row = runner.QueryRow(ctx,
                             "SELECT COUNT(*) FROM allocations WHERE marina_id = ? AND id = ? "
                             "AND vessel_id = ?",
                             {scope.ID(), allocation_id, vessel_id});
  return row && row->Int(0) > 0;
}

std::map<std::string, WOAllocationLabel> WOAllocationLabels(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& allocation_ids) {
  std::map<std::string, WOAllocationLabel> out;
  std::vector<std::string> valid = ValidIDs(allocation_ids);
  if (valid.empty()) return out;
  // Each join also tests resource_type, so for a 'berth' only the berths table can supply a code,
  // and an id can never pick one up from a table of another type. When the resource is not found
  // the code is empty, but the allocation still has its label.
  runner.QueryEach(
      ctx,
      Statement("SELECT a.id, a.resource_type, a.resource_id, "
                "COALESCE(b.code, da.code, lr.code, '') AS code FROM allocations AS a "
                "LEFT JOIN berths AS b ON a.resource_type = 'berth' AND b.id = a.resource_id "
                "LEFT JOIN dynamic_areas AS da ON a.resource_type = 'dynamic_area' "
                "AND da.id = a.resource_id "
                "LEFT JOIN land_resources AS lr ON a.resource_type = 'land_resource' "
                "AND lr.id = a.resource_id "
                "WHERE a.marina_id = ? AND a.id IN (?)",
                {scope.ID(), internal::IDList(valid)}),
      [&](const Row& r) {
        out[r.Text(0)] = WOAllocationLabel{r.Text(0), r.Text(1), r.Text(2), r.Text(3)};
      });
  return out;
}

// Turns the not-found error of the user lookup into false. Any other error is passed on, so a
// failed query does not look like a user without access.
bool WOUserInMarina(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view user_id) {
  try {
    MarinaMemberUser(ctx, runner, scope, user_id);
    return true;
  } catch (const Error& e) {
    if (errors::Is(e, kErrNotFound)) return false;
    throw;
  }
}

// Empty ids are skipped and an empty list is true, so optional work types can be passed unchecked.
bool WOWorkTypesExist(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      const std::vector<std::string>& ids) {
  return WORowsExist(ctx, runner, scope, "work_types", ids);
}

// Tests only that the rows exist in the marina, by the same rules as for work types.
bool WOQualificationsExist(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           const std::vector<std::string>& ids) {
  return WORowsExist(ctx, runner, scope, "yard_qualifications", ids);
}

std::vector<PriceRule> WOCatalogRules(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                      std::string_view item_id, calendar::Date day) {
  return ActiveBaseRulesOfItem(ctx, runner, scope, item_id, day);
}

std::vector<YardQualification> WOActiveQualifications(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope) {
  return ListYardQualifications(ctx, runner, scope, true);
}

// An item missing from the settings lookup has no entry, which keeps an unknown cost apart from a
// cost of 0.
std::map<std::string, int64_t> WOItemCosts(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& item_ids) {
  std::map<std::string, int64_t> out;
  for (auto& [id, settings] : YardItemSettingsByIDs(ctx, runner, scope, item_ids)) {
    out[id] = settings.cost_cents;
  }
  return out;
}

// Ids that are malformed, unknown or of another marina are simply absent from the map.
std::map<std::string, std::string> WORevenueClassCodes(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& ids) {
  std::map<std::string, std::string> out;
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return out;
  runner.QueryEach(ctx,
                   Statement("SELECT id, code FROM revenue_classes WHERE marina_id = ? "
                             "AND id IN (?)",
                             {scope.ID(), internal::IDList(valid)}),
                   [&](const Row& r) { out[r.Text(0)] = r.Text(1); });
  return out;
}

// Only approved timesheets count, so hours still waiting for approval do not show up here.
std::map<std::string, int64_t> WOApprovedHours(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& order_ids) {
  return WOHoursByOrder(ctx, runner,
                        "SELECT work_order_id, SUM(hours_milli) AS hours FROM timesheets "
                        "WHERE marina_id = ? AND status = 'approved' AND work_order_id IN (?) "
                        "GROUP BY work_order_id",
                        scope, order_ids);
}

// Adds up the estimates of the order's tasks, not those on its lines, and leaves out cancelled
// tasks. Two tasks of 2000 and 1500 with a cancelled one of 4000 give 3500.
std::map<std::string, int64_t> WOEstimatedHours(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                const std::vector<std::string>& order_ids) {
  return WOHoursByOrder(ctx, runner,
                        "SELECT work_order_id, SUM(estimated_hours_milli) AS hours "
                        "FROM work_tasks WHERE marina_id = ? AND status <> 'cancelled' "
                        "AND work_order_id IN (?) GROUP BY work_order_id",
                        scope, order_ids);
}

}  // namespace vorlo::store
