// The read side of orders: one order, filtered pages and the yard board.
#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/workorder/service.h"
#include "store/catalog.h"
#include "store/db/errors.h"

namespace vorlo::workorder {
namespace {

// ListOrders uses this list twice: as the default filter for open_only and to test an explicitly
// requested status. Invoiced orders do not count as open.
constexpr std::string_view kOpenStatuses[] = {kStatusPlanned, kStatusInProgress, kStatusOnHold,
                                              kStatusCompleted};

bool isOpenStatus(std::string_view s) {
  return std::find(std::begin(kOpenStatuses), std::end(kOpenStatuses), s) !=
         std::end(kOpenStatuses);
}

}  // namespace

// Builds one view per order, in input order, fetching each kind of related data with one call for
// the whole batch instead of one per order. Lines and items are filled only when with_lines is
// set.
std::vector<OrderView> Service::orderViews(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope,
                                           const std::vector<store::WorkOrder>& orders,
                                           bool with_lines) const {
  std::vector<OrderView> out;
  if (orders.empty()) return out;
  std::vector<std::string> ids;
  std::vector<std::string> vessel_ids;
  for (const auto& o : orders) {
    ids.push_back(o.id);
    vessel_ids.push_back(o.vessel_id);
  }
  const auto vessels = store::WOVessels(ctx, r, scope, vessel_ids);
  const auto approved = store::WOApprovedHours(ctx, r, scope, ids);
  const auto estimated = store::WOEstimatedHours(ctx, r, scope, ids);
  std::map<std::string, std::vector<store::WorkOrderLine>> lines;
  std::map<std::string, store::Item> items;
  if (with_lines) {
    std::vector<std::string> item_ids;
    for (store::WorkOrderLine& l : store::WorkOrderLines(ctx, r, scope, ids)) {
      // The id is copied before the line is moved into its order's group; the other way round it
      // would be read from a moved-from line.
      item_ids.push_back(l.item_id);
      lines[l.work_order_id].push_back(std::move(l));
    }
    // std::unique drops only adjacent duplicates, so the sort must come first. Several lines may
    // name the same item.
    std::sort(item_ids.begin(), item_ids.end());
    item_ids.erase(std::unique(item_ids.begin(), item_ids.end()), item_ids.end());
    if (!item_ids.empty()) {
      for (store::Item& it : store::ItemsByIDs(ctx, r, scope, store::ValidIDs(item_ids))) {
        std::string id = it.id;
        items.emplace(std::move(id), std::move(it));
      }
    }
  }
  for (const auto& o : orders) {
    OrderView v;
    v.row = o;
    if (with_lines) {
      // The lines are moved out of the map, so each order may occur only once in the input; a
      // repeat would find its lines already taken.
      if (auto it = lines.find(o.id); it != lines.end()) v.lines = std::move(it->second);
      // Each view gets the items of the whole batch, not just those its own lines use.
      v.items = items;
    }
    if (auto it = vessels.find(o.vessel_id); it != vessels.end()) v.vessel_name = it->second.name;
    if (auto it = approved.find(o.id); it != approved.end()) v.hours_approved = it->second;
    if (auto it = estimated.find(o.id); it != estimated.end()) v.hours_estimated = it->second;
    out.push_back(std::move(v));
  }
  return out;
}

// Runs a single order through the batch builder. One order in gives exactly one view out, so
// front() is valid.
OrderView Service::orderView(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, std::string_view order_id) const {
  store::WorkOrder o;
  try {
    o = store::GetWorkOrder(ctx, r, scope, order_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  return std::move(orderViews(ctx, r, scope, {o}, /*with_lines=*/true).front());
}

OrderView Service::GetOrder(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view order_id) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  return orderView(ctx, *d_.db, scope, order_id);
}

OrderPage Service::ListOrders(const Context& ctx, const Principal& p, std::string_view marina_id,
                              const OrderFilter& f) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  store::WorkOrderFilter sf;
  if (f.open_only) {
    // A status that is not open contradicts open_only, so the answer is an empty page without a
    // query.
    if (!f.status.empty() && !isOpenStatus(f.status)) return {};
    if (f.status.empty()) {
      for (auto s : kOpenStatuses) sf.statuses.emplace_back(s);
    }
  }
  if (!f.status.empty()) sf.statuses = {f.status};
  sf.customer_id = f.customer_id;
  sf.vessel_id = f.vessel_id;
  sf.search = std::string(TrimSpace(f.q));
  sf.cursor = f.cursor;
  // Zero or a negative limit becomes 50, 120 stays 120 and 500 is cut to 200.
  int64_t limit = f.limit <= 0 ? 50 : std::min<int64_t>(f.limit, 200);
  store::Page<store::WorkOrder> page = store::ListWorkOrders(ctx, *d_.db, scope, limit, sf);
  OrderPage out;
  out.items = orderViews(ctx, *d_.db, scope, page.items, /*with_lines=*/false);
  out.next_cursor = std::move(page.next_cursor);
  return out;
}

workorder::Board Service::Board(const Context& ctx, const Principal& p,
                                std::string_view marina_id) const {
  const store::MarinaScope scope = ReadScope(ctx, p, marina_id);
  std::vector<std::string> statuses;
  for (auto s : kBoardStatuses) statuses.emplace_back(s);
  std::vector<store::WorkOrder> orders;
  for (store::WorkOrder& o : store::WorkOrdersByStatus(ctx, *d_.db, scope, statuses)) {
    // An invoiced order stays on the board until it is delivered.
    if (o.status == kStatusInvoiced && o.delivered_at != Time{}) continue;
    orders.push_back(std::move(o));
  }
  std::vector<OrderView> views = orderViews(ctx, *d_.db, scope, orders, /*with_lines=*/false);
  std::vector<std::string> vessel_ids;
  for (const auto& o : orders) vessel_ids.push_back(o.vessel_id);
  // The views take over only the vessel's name, so loa_cm needs a second lookup, skipped when
  // there are no orders.
  const auto vessels = orders.empty() ? std::map<std::string, store::WOVesselInfo>{}
                                      : store::WOVessels(ctx, *d_.db, scope, vessel_ids);
  workorder::Board b;
  b.today = Today(ctx, *d_.db, scope);
  // Columns are created up front in the order of kBoardStatuses, so a status without orders still
  // has an empty column.
  for (auto s : kBoardStatuses) b.columns.push_back(BoardColumn{std::string(s), {}});
  for (OrderView& v : views) {
    BoardCard card;
    card.vessel_name = v.vessel_name;
    if (auto it = vessels.find(v.row.vessel_id); it != vessels.end()) card.loa_cm = it->second.loa_cm;
    // Only an undelivered order past its planned day is late: planned for the 10th, it shows no
    // delay on the 10th and 3 days on the 13th.
    if (!v.row.planned_delivery_on.IsZero() && v.row.delivered_at == Time{} &&
        v.row.planned_delivery_on.Before(b.today)) {
      card.delay_days = v.row.planned_delivery_on.DaysUntil(b.today);
    }
    card.hours_approved = v.hours_approved;
    card.hours_estimated = v.hours_estimated;
    // The row is moved last because the delay and vessel lookups above still read it.
    card.order = std::move(v.row);
    for (auto& col : b.columns) {
      if (col.status == card.order.status) {
        col.cards.push_back(std::move(card));
        // The card has been moved from by now, so the search must stop here.
        break;
      }
    }
  }
  return b;
}

}  // namespace vorlo::workorder
