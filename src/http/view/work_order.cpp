/*
 * Builds the work order record and the yard board from results the work order domain has already
 * put together. Both views read the stored row for the order's own fields and the surrounding
 * result for what was looked up or added up, such as vessel names and hours. Nothing is totalled,
 * sorted or filtered here, so lines, columns and cards keep the order they are given. Empty texts
 * and zero dates become absent values through the shared helpers.
 */
#include "http/view/work_order.h"

#include "http/view/view.h"

namespace vorlo::http::view {
namespace {

// The items map is keyed by item id and serves only to add the code and type. Amounts are copied
// from the line itself, never recomputed from quantity and price.
api::WorkOrderLine workOrderLine(const store::WorkOrderLine& l,
                                 const std::map<std::string, store::Item>& items) {
  api::WorkOrderLine out;
  out.id = l.id;
  out.seq = l.seq;
  out.origin = api::WorkOrderLineOrigin(l.origin);
  out.variation_id = OptionalText(l.variation_id);
  out.item_id = l.item_id;
  // An item missing from the map is no error: the line keeps its item_id, and code and type stay
  // unset. An item with an empty type likewise leaves item_type unset instead of wrapping an empty
  // text.
  if (auto it = items.find(l.item_id); it != items.end()) {
    out.item_code = OptionalText(it->second.code);
    if (!it->second.item_type.empty()) out.item_type = api::ItemType(it->second.item_type);
  }
  out.work_type_id = l.work_type_id;
  out.qualification_id = OptionalText(l.qualification_id);
  out.description = l.description;
  out.qty_milli = l.qty_milli;
  out.unit_cents = l.unit_cents;
  out.discount_cents = l.discount_cents;
  out.net_cents = l.net_cents;
  out.vat_cents = l.vat_cents;
  out.gross_cents = l.gross_cents;
  out.vat_rate_bp = l.vat_rate_bp;
  out.vat_nature = OptionalText(l.vat_nature);
  out.price_includes_vat = l.price_includes_vat;
  out.unit_cost_cents = l.unit_cost_cents;
  out.estimated_hours_milli = l.estimated_hours_milli;
  out.consumed_qty_milli = l.consumed_qty_milli;
  return out;
}

}  // namespace

api::WorkOrder WorkOrder(const workorder::OrderView& v) {
  const store::WorkOrder& o = v.row;
  api::WorkOrder out;
  out.id = o.id;
  // The shown number is composed from year and sequence number together; the board calls the same
  // function, so a card and its order agree.
  out.number = workorder::OrderNumber(o.year, o.number);
  out.quote_id = OptionalText(o.quote_id);
  out.customer_id = o.customer_id;
  out.vessel_id = o.vessel_id;
  out.vessel_name = OptionalText(v.vessel_name);
  out.work_type_id = OptionalText(o.work_type_id);
  out.responsible_user_id = OptionalText(o.responsible_user_id);
  out.planned_start_on = OptionalDate(o.planned_start_on);
  out.planned_delivery_on = OptionalDate(o.planned_delivery_on);
  out.allocation_id = OptionalText(o.allocation_id);
  out.position_note = o.position_note;
  out.status = api::WorkOrderStatus(o.status);
  out.billing_mode = api::YardBillingMode(o.billing_mode);
  // Only a positive deposit shows; zero leaves the member unset.
  if (o.deposit_cents > 0) out.deposit_cents = o.deposit_cents;
  out.completion_bp = o.completion_bp;
  out.notes = o.notes;
  out.hold_reason = OptionalText(o.hold_reason);
  for (const auto& l : v.lines) out.lines.push_back(workOrderLine(l, v.items));
  out.hours_estimated_milli = v.hours_estimated;
  out.hours_approved_milli = v.hours_approved;
  out.warnings = v.warnings;
  out.started_at = OptionalTime(o.started_at);
  out.completed_at = OptionalTime(o.completed_at);
  out.delivered_at = OptionalTime(o.delivered_at);
  out.invoiced_at = OptionalTime(o.invoiced_at);
  out.cancelled_at = OptionalTime(o.cancelled_at);
  out.cancel_reason = OptionalText(o.cancel_reason);
  out.version = o.version;
  out.created_at = o.created_at;
  out.updated_at = o.updated_at;
  return out;
}

api::YardBoard YardBoard(const workorder::Board& b) {
  api::YardBoard out;
  // Printed directly, without OptionalDate, so today is always present as text, unlike the planned
  // dates.
  out.today = b.today.String();
  // A column without cards is still added, with an empty list, so the board keeps each column it
  // was given.
  for (const workorder::BoardColumn& col : b.columns) {
    api::YardBoardColumn c;
    c.status = api::WorkOrderStatus(col.status);
    for (const workorder::BoardCard& card : col.cards) {
      const store::WorkOrder& o = card.order;
      api::YardBoardCard k;
      k.work_order_id = o.id;
      k.number = workorder::OrderNumber(o.year, o.number);
      // Taken from the order, while the column's status comes from the column; nothing here
      // compares the two.
      k.status = api::WorkOrderStatus(o.status);
      k.vessel_id = o.vessel_id;
      k.vessel_name = OptionalText(card.vessel_name);
      k.loa_cm = card.loa_cm;
      k.completion_bp = o.completion_bp;
      k.planned_delivery_on = OptionalDate(o.planned_delivery_on);
      // Delay, length and hours come with the card from the domain; the view does not work out the
      // delay from today and the planned delivery.
      k.delay_days = card.delay_days;
      k.hours_estimated_milli = card.hours_estimated;
      k.hours_approved_milli = card.hours_approved;
      c.cards.push_back(std::move(k));
    }
    out.columns.push_back(std::move(c));
  }
  return out;
}

}  // namespace vorlo::http::view
