// The desk's cancellation and no-show of a transit, and its edit of the fields that leave the
// stay alone (customer, notes, expected times).
#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/transit_table.h"

namespace vorlo::contract {

namespace {

// Ends a transit by cancellation or no-show, and edits the fields that do not touch its stay. Both
// endings share EndTransit, where the action selects the transition, the audit name and the
// closing outcome. EndTransit and UpdateTransit follow one order: authorize and check texts, lock
// the contract in a transaction, find the transition from its current status, write, audit and
// emit. The detail they return is read after the transaction has ended.
void EndIDs(json::Writer& w, std::string_view key, const std::vector<std::string>& ids) {
  w.Key(key).BeginArray();
  for (const std::string& id : ids) w.String(id);
  w.EndArray();
}

// Without a principal the result is an empty Who, which spares the callers a null test.
Who EndWho(const auth::Principal* p) {
  Who who;
  if (p != nullptr) who.principal = *p;
  return who;
}

}  // namespace

Detail Service::CancelTransit(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, std::string_view contract_id,
                              int64_t expected, std::string reason) const {
  return EndTransit(ctx, p, marina_id, contract_id, expected, kActionCancel, std::move(reason));
}

Detail Service::MarkNoShow(const Context& ctx, const auth::Principal* p,
                           std::string_view marina_id, std::string_view contract_id,
                           int64_t expected) const {
  // A no-show has no reason to give; EndTransit stores the reason only for a cancellation.
  return EndTransit(ctx, p, marina_id, contract_id, expected, kActionNoShow, "");
}

// The allocations, the quota, the contract and its audit entry change in one transaction, so a
// failure in any step leaves the transit as it was.
Detail Service::EndTransit(const Context& ctx, const auth::Principal* p,
                           std::string_view marina_id, std::string_view contract_id,
                           int64_t expected, Action action, std::string reason) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kTransitsDesk);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  reason = std::string(TrimSpace(reason));
  if (CountRunes(reason) > kMaxEndReason) throw auth::MakeValidationError("reason", "too_long");
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract c = LockContract(cx, tx, scope, expected, contract_id, "transit");
    const Transition& row = FindTransitTransition(c.status, action);
    // A no-show is possible from the day of arrival on: for a stay starting on 10 June it is
    // refused on the 9th and accepted on the 10th. A cancellation has no such date test.
    if (action == kActionNoShow && Today(cx, tx, scope).Before(c.starts_on)) {
      throw MakeTransitionError(c.status, std::string(kActionNoShow));
    }
    std::vector<store::Allocation> active;
    for (store::Allocation& a : ContractAllocs(cx, tx, scope, c.id)) {
      // Allocations that are no longer active are left untouched, and they do not appear in the
      // audit entry either.
      if (a.status == "active") active.push_back(std::move(a));
    }
    CancelAllocs(cx, tx, scope, active, "cancelled", "cancel");
    ReleaseQuotaTx(cx, tx, scope, c);
    const std::string from = c.status;
    Time now = Now();
    c.status = std::string(row.to);
    // A no-show leaves the cancellation time and reason as they were, so these fields belong to
    // real cancellations.
    if (action == kActionCancel) {
      c.cancelled_at = now;
      c.cancel_reason = reason;
    }
    UpdateContractTx(cx, tx, scope, c.version, c, now);

    std::vector<std::string> ids;
    for (const store::Allocation& a : active) ids.push_back(a.id);
    json::Writer w;
    w.BeginObject();
    w.Key("from_status").String(from);
    w.Key("status").String(c.status);
    EndIDs(w, "allocation_ids", ids);
    w.EndObject();
    Who who = EndWho(p);
    WriteAudit(cx, tx, scope, who, action == kActionCancel ? "transit.cancel" : "transit.no_show",
               "transit", c.id, w.Take());
    TransitionEmit e;
    e.row = &row;
    e.contract = &c;
    // Set only for a no-show; a cancellation keeps the default value of `change`.
    if (action == kActionNoShow) e.change = "no_show";
    EmitTransition(cx, tx, scope, e);
    // Runs last, when the contract already carries its final status and the transition has been
    // emitted.
    ClosedTx(cx, tx, scope, who, c, action == kActionCancel ? "cancelled" : "no_show");
  });
  return ReadDetail(ctx, *d_.db, scope, p, contract_id);
}

// Texts and times are checked before the transaction, while the customer rule waits for the lock
// because it depends on the current status.
Detail Service::UpdateTransit(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, std::string_view contract_id,
                              int64_t expected, TransitPatch patch) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kTransitsDesk);
  auth::ValidationError v;
  // An empty time means "clear it" and must bypass ValidClockTime, which would refuse it for its
  // length.
  if (patch.expected_arrival_time && !patch.expected_arrival_time->empty() &&
      !ValidClockTime(*patch.expected_arrival_time)) {
    v.Add("expected_arrival_time", "invalid");
  }
  if (patch.expected_departure_time && !patch.expected_departure_time->empty() &&
      !ValidClockTime(*patch.expected_departure_time)) {
    v.Add("expected_departure_time", "invalid");
  }
  if (patch.notes) {
    // Notes made only of blanks become empty here and so clear the stored notes.
    patch.notes = std::string(TrimSpace(*patch.notes));
    if (CountRunes(*patch.notes) > kMaxTransitNotes) v.Add("notes", "too_long");
  }
  v.ThrowIfAny();
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract c = LockContract(cx, tx, scope, expected, contract_id, "transit");
    const Transition& row = FindTransitTransition(c.status, kActionUpdate);
    std::vector<std::string> fields;
    if (patch.customer_id) {
      // The customer can be removed only while the transit is held. In later statuses it may be
      // replaced but not emptied, in line with ConfirmTx, which refuses to confirm without one.
      if (patch.customer_id->empty() && c.status != kTransitHeld) {
        throw Error(kErrCustomerRequired);
      }
      // The vessel is not part of this edit, hence the empty vessel id.
      CheckParties(cx, tx, scope, "", {*patch.customer_id});
      c.customer_id = *patch.customer_id;
      fields.push_back("customer_id");
    }
    if (patch.notes) {
      c.notes = *patch.notes;
      fields.push_back("notes");
    }
    if (patch.expected_arrival_time) {
      c.expected_arrival_time = *patch.expected_arrival_time;
      fields.push_back("expected_arrival_time");
    }
    if (patch.expected_departure_time) {
      c.expected_departure_time = *patch.expected_departure_time;
      fields.push_back("expected_departure_time");
    }
    // Runs even if the patch held no values: the contract is still updated, the audit entry gets
    // an empty field list and the event is emitted.
    UpdateContractTx(cx, tx, scope, c.version, c, Now());
    json::Writer w;
    w.BeginObject();
    // Only the names of the changed fields are audited, which keeps the text of the notes out of
    // the entry.
    EndIDs(w, "fields", fields);
    w.EndObject();
    WriteAudit(cx, tx, scope, EndWho(p), "transit.update", "transit", c.id, w.Take());
    TransitionEmit e;
    e.row = &row;
    e.contract = &c;
    e.change = "updated";
    EmitTransition(cx, tx, scope, e);
  });
  return ReadDetail(ctx, *d_.db, scope, p, contract_id);
}

}  // namespace vorlo::contract
