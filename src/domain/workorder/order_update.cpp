// Edits of an order's planning fields and of the consumed quantities of its budget lines.
#include <set>

#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/payloads.h"
#include "domain/workorder/service.h"
#include "domain/yardquote/quotes.h"
#include "store/db/errors.h"

namespace vorlo::workorder {

// Applies the patch to the locked order, checks the merged result and writes it together with the
// consumed quantities in one transaction. An error at any step undoes the quantities already set.
OrderView Service::UpdateOrder(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view order_id, int64_t expected_version,
                               const OrderPatch& patch) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::WorkOrder o;
    try {
      o = store::LockWorkOrder(c, tx, scope, order_id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    if (o.version != expected_version) throw Error(kErrVersionMismatch);
    // Only cancelled orders are closed to these edits; delivered and invoiced ones still accept
    // them.
    if (o.status == kStatusCancelled) throw Error(kErrOrderClosed);

    // Collects the patched fields for the audit entry. An empty object, not null, is logged when
    // nothing in it was touched.
    nlohmann::ordered_json diff = nlohmann::ordered_json::object();
    if (patch.responsible_user_id) {
      o.responsible_user_id = *patch.responsible_user_id;
      diff["responsible_user_id"] = o.responsible_user_id;
    }
    if (patch.planned_start_on) {
      o.planned_start_on = *patch.planned_start_on;
      // A zero date means the patch clears the day, and it is logged as an empty text.
      diff["planned_start_on"] = o.planned_start_on.IsZero() ? "" : o.planned_start_on.String();
    }
    if (patch.planned_delivery_on) {
      o.planned_delivery_on = *patch.planned_delivery_on;
      diff["planned_delivery_on"] =
          o.planned_delivery_on.IsZero() ? "" : o.planned_delivery_on.String();
    }
    if (patch.allocation_id) {
      o.allocation_id = *patch.allocation_id;
      diff["allocation_id"] = o.allocation_id;
    }
    // The two free texts are saved but kept out of the audit diff, so an edit of the notes alone
    // logs an empty object.
    if (patch.position_note) o.position_note = *patch.position_note;
    if (patch.notes) o.notes = *patch.notes;
    if (patch.work_type_id) {
      o.work_type_id = *patch.work_type_id;
      diff["work_type_id"] = o.work_type_id;
    }
    // Runs after all patches, so the references are checked in the combination that will be
    // stored.
    validateOrderRefs(c, tx, scope, o);

    const Time now = Now();
    if (!patch.consumed.empty()) {
      // Line ids are matched against the order's own lines, so no outside id reaches a
      // statement.
      std::set<std::string, std::less<>> lines;
      for (const auto& l : store::WorkOrderLines(c, tx, scope, {o.id})) lines.insert(l.id);
      for (size_t i = 0; i < patch.consumed.size(); ++i) {
        const ConsumedPatch& e = patch.consumed[i];
        // Names the entry by its position from zero: a bad line id in the second entry is reported
        // as "consumed[1].line_id".
        const std::string at = "consumed[" + std::to_string(i) + "]";
        if (!lines.contains(e.line_id)) throw auth::MakeValidationError(at + ".line_id", "invalid");
        // An entry without a value skips this check and is passed to the store as it is.
        if (e.consumed && *e.consumed < 0) {
          throw auth::MakeValidationError(at + ".consumed_qty_milli", "negative");
        }
        store::SetWorkOrderLineConsumed(c, tx, scope, e.consumed, o.id, e.line_id, now);
      }
      diff["consumed"] = patch.consumed.size();
    }

    try {
      // The columns are a fixed list, so a new patch field has to be added here too. Fields that
      // were not patched are written back with the values read under the lock. The call is made
      // even when only consumed quantities changed, so the expected version is checked then as
      // well.
      store::UpdateWorkOrder(c, tx, scope, o, expected_version, now,
                             {"responsible_user_id", "planned_start_on", "planned_delivery_on",
                              "allocation_id", "position_note", "notes", "work_type_id"});
    } catch (const Error& e) {
      // A reference the database itself rejects becomes a validation error for the order as a
      // whole, as the field is not known here.
      if (store::IsForeignKeyViolation(e)) {
        throw auth::MakeValidationError("work_order", "invalid_reference");
      }
      throw VersionErr(e);
    }
    Audit(c, tx, scope, actor, "work_order.update", "work_order", o.id, diff.dump());
    event::WorkOrderChangedData data;
    data.work_order_id = o.id;
    data.entity = "order";
    data.entity_id = o.id;
    Emit(c, tx, scope, "work_order.changed", data);
  });
  return orderView(ctx, *d_.db, scope, order_id);
}

// Creates a quote for extra work on an existing order. The order stays locked while the quote
// service writes in the same transaction, so its status cannot change in between.
yardquote::QuoteView Service::CreateVariation(const Context& ctx, const Principal& p,
                                              std::string_view marina_id,
                                              std::string_view order_id,
                                              const yardquote::QuoteInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  // The quote service is an optional dependency; without it the call is refused before a
  // transaction is opened.
  if (d_.quotes == nullptr) throw Error(kErrNotImplemented);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::WorkOrder o;
    try {
      o = store::LockWorkOrder(c, tx, scope, order_id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // Delivered, invoiced and cancelled orders take no variations.
    if (o.status != kStatusPlanned && o.status != kStatusInProgress &&
        o.status != kStatusOnHold && o.status != kStatusCompleted) {
      throw Error(kErrOrderClosed);
    }
    return d_.quotes->CreateVariationTx(
        c, tx, scope, p,
        yardquote::VariationOrder{.work_order_id = o.id,
                                  .number = OrderNumber(o.year, o.number),
                                  .customer_id = o.customer_id,
                                  .vessel_id = o.vessel_id},
        in);
  });
}

}  // namespace vorlo::workorder
