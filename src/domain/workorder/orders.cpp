// The moves of a work order through its life cycle.
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/payloads.h"
#include "domain/workorder/service.h"
#include "store/work_order_billing.h"

namespace vorlo::workorder {
namespace {

// The order of the marina; "auth: not found" when there is none (a malformed id included).
store::WorkOrder readOrder(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           std::string_view id, bool lock) {
  try {
    return lock ? store::LockWorkOrder(ctx, r, scope, id) : store::GetWorkOrder(ctx, r, scope, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
}

}  // namespace

// Carries out one action on an order: the input is checked first, then the locked order is moved,
// stored, audited and announced in one transaction. NextStatus decides whether the move is
// allowed; the branches below only set the fields that go with it.
TransitionResult Service::Transition(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, std::string_view order_id,
                                     int64_t expected_version, std::string_view action,
                                     std::string_view reason_in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  const std::string reason = CheckTransitionInput(action, reason_in);
  const audit::Actor actor = p.Actor();

  std::vector<std::string> warnings;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    warnings.clear();  // a retried attempt starts afresh
    store::WorkOrder o = readOrder(c, tx, scope, order_id, /*lock=*/true);
    if (o.version != expected_version) throw Error(kErrVersionMismatch);
    const auto to = NextStatus(o.status, action);
    if (!to) throw Error(kErrInvalidTransition);
    const std::string from = o.status;
    const Time now = Now();
    // Only the columns named here are passed to the update, so each branch must add every field it
    // sets, or the change is lost.
    std::vector<std::string_view> columns = {"status"};
    if (action == "start") {
      // A start time already present is kept.
      if (o.started_at == Time{}) {
        o.started_at = now;
        columns.push_back("started_at");
      }
    } else if (action == "hold") {
      o.hold_reason = reason;
      columns.push_back("hold_reason");
    } else if (action == "resume") {
      o.hold_reason.clear();
      columns.push_back("hold_reason");
    } else if (action == "complete") {
      o.completed_at = now;
      columns.push_back("completed_at");
      // Unfinished tasks do not block completion, they only produce a warning: 9999 warns, 10000
      // does not.
      if (o.completion_bp < 10000) warnings.emplace_back("tasks_incomplete");
    } else if (action == "reopen") {
      o.completed_at = Time{};
      columns.push_back("completed_at");
    } else if (action == "deliver") {
      // An invoiced order is delivered once.
      if (o.status == kStatusInvoiced && o.delivered_at != Time{}) {
        throw Error(kErrInvalidTransition);
      }
      o.delivered_at = now;
      columns.push_back("delivered_at");
    } else if (action == "cancel") {
      // Checked under the lock and before anything is changed: an order with live charges cannot
      // be cancelled.
      if (!store::LiveChargesOfWorkOrder(c, tx, scope, o.id).empty()) {
        throw Error(kErrOrderHasCharges);
      }
      o.cancelled_at = now;
      o.cancel_reason = reason;
      columns.push_back("cancelled_at");
      columns.push_back("cancel_reason");
      // The booking service is optional. Its bookings are cancelled in this transaction, so they
      // stay as they were if the update below fails.
      if (d_.bookings != nullptr) {
        d_.bookings->CancelForWorkOrderTx(c, tx, scope, actor, o.id, Today(c, tx, scope));
      }
    }
    o.status = std::string(*to);
    try {
      store::UpdateWorkOrder(c, tx, scope, o, expected_version, now, columns);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // The entry tells only whether a reason was given, not its text.
    const nlohmann::ordered_json diff = {
        {"from", from}, {"to", o.status}, {"reason", !reason.empty()}};
    Audit(c, tx, scope, actor, "work_order." + std::string(action), "work_order", o.id,
          diff.dump());
    // True when an invoiced order is delivered: the status stays "invoiced", so a general change
    // is announced instead of a move from a status to itself.
    if (from == o.status) {
      event::WorkOrderChangedData data;
      data.work_order_id = o.id;
      data.entity = "order";
      data.entity_id = o.id;
      Emit(c, tx, scope, "work_order.changed", data);
    } else {
      event::WorkOrderStatusChangedData data;
      data.work_order_id = o.id;
      data.from = from;
      data.to = o.status;
      Emit(c, tx, scope, "work_order.status_changed", data);
    }
  });
  // Read again after the transaction, without a lock, so the result shows the stored row.
  store::WorkOrder o = readOrder(ctx, *d_.db, ReadScope(ctx, p, marina_id), order_id, false);
  return TransitionResult{std::move(o), std::move(warnings)};
}

}  // namespace vorlo::workorder
