// The office's decisions on alerts. An action is tested against a fresh snapshot first; its
// effect elsewhere commits in the collaborator's own transaction, the decision afterwards in
// one of its own, so a reconcile run resolving the alert in between does not lose it.
#include <algorithm>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/maintenance/service.h"
#include "domain/presence/errors.h"
#include "domain/presence/service.h"
#include "domain/sensor/watch/errors.h"
#include "domain/sensor/watch/service.h"
#include "store/db/errors.h"
#include "store/releases.h"
#include "store/sensor_alerts.h"

namespace vorlo::sensor::watch {

using calendar::Date;

namespace {

// Counted in runes, so a note in accented letters gets the same length as one in plain ASCII.
constexpr size_t kMaxNoteRunes = 500;

bool KnownAction(std::string_view a) {
  return a == "dismiss" || a == "confirm_arrival" || a == "confirm_release" ||
         a == "revoke_release" || a == "create_task";
}

// "store: not found" as the caller sees it.
[[noreturn]] void RethrowNotFound(const Error& e) {
  if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
  throw e;
}

// Runs a store read and passes on its result, turning only the store's not-found error into the
// auth one. Each read by id in this code goes through it, so callers see one error for a missing
// row.
template <class F>
auto FoundOrNotFound(F&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const Error& e) {
    RethrowNotFound(e);
  }
}

// Built from the alert id alone, so a second confirm_arrival on the same alert presents the same
// key to the presence service.
std::string AlertIdempotencyKey(std::string_view alert_id) {
  return "sensor-alert:" + std::string(alert_id);
}

}  // namespace

// Gives the nights to release, both ends included, as a part of the proposed range. A missing end
// falls back to the proposal's: with 10 to 14 June proposed and only from = 12 June given, the
// result is 12 to 14 June. An alert without a full proposal and an allocation cannot be confirmed
// as a release.
std::pair<Date, Date> ProposalRange(const ActionInput& in, const reconcile::Refs& refs) {
  if (!refs.proposed_from || !refs.proposed_to || refs.allocation_id.empty()) {
    throw Error(kErrActionNotAllowed);
  }
  const Date pf = *refs.proposed_from;
  const Date pt = *refs.proposed_to;
  const Date first = in.from.value_or(pf);
  const Date last = in.to.value_or(pt);
  if (first.Before(pf) || first.After(pt)) {
    throw auth::MakeValidationError("from", "outside_proposal");
  }
  // The start is already known to lie inside the proposal, so comparing the end with it also keeps
  // the end from falling before the proposal.
  if (last.Before(first) || last.After(pt)) {
    throw auth::MakeValidationError("to", "outside_proposal");
  }
  return {first, last};
}

// Tells whether the alert's condition has ceased to hold, by running the reconcile rules on a
// snapshot loaded now for the alert's device. It only reads; closing the alert is left to
// ResolveStale.
bool Service::Stale(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                    const store::SensorAlert& alert) const {
  Snapshot snap = LoadSnapshot(
      ctx, runner, scope,
      SnapshotQuery{.device_ids = std::vector<std::string>{alert.device_id}, .now = Now()});
  auto it = snap.subjects.find(alert.device_id);
  // A device that no longer yields a subject cannot support its alert, so the alert counts as
  // stale.
  if (it == snap.subjects.end()) return true;
  std::vector<reconcile::Subject> subjects;
  // The subjects are copied, because the alert's own one is still read from the snapshot below.
  for (const auto& d : snap.devices) subjects.push_back(snap.subjects[d.id]);
  reconcile::Input in = InputOf(snap, std::move(subjects), {});
  return reconcile::Stale(alert.kind, alert.condition_key, in, it->second);
}

// Closes an alert whose condition is gone, in a transaction of its own. Both callers throw
// kErrAlertStale after it returns, outside that transaction, so the error does not undo the
// resolution.
void Service::ResolveStale(const Context& ctx, const store::MarinaScope& scope,
                           std::string_view alert_id, int64_t expected_version) const {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SensorAlert a =
        FoundOrNotFound([&] { return store::LockSensorAlert(c, tx, scope, alert_id); });
    // The caller read the alert without a lock, so version and status are tested again once the
    // row is locked.
    if (a.version != expected_version || a.status != "open") throw Error(kErrVersionMismatch);
    for (const auto& resolved :
         store::ClearSensorAlertCondition(c, tx, scope, a.device_id, a.kind, Now())) {
      // The events name the system as actor: the user asked for another action, and this
      // resolution is not their decision.
      AlertEvent(c, tx, scope, audit::SystemActor(), "sensor_alert.resolve", resolved);
    }
  });
}

// Carries out the part of an action that belongs to another service and returns the id of what it
// made or changed. Dismiss and create_task have no such part and give "", which Decide takes to
// mean that nothing has happened elsewhere yet.
std::string Service::Effect(const Context& ctx, const auth::Principal& p,
                            const store::MarinaScope& scope, const store::SensorAlert& alert,
                            int64_t expected_version, const ActionInput& in) const {
  const reconcile::Refs refs = ParseRefs(alert.refs);
  if (in.action == "confirm_arrival") {
    if (refs.vessel_id.empty() || d_.presence == nullptr) throw Error(kErrActionNotAllowed);
    presence::Input rec;
    rec.vessel_id = refs.vessel_id;
    rec.event = "arrived";
    rec.at = refs.physical_since;
    rec.allocation_id = refs.allocation_id;
    rec.idempotency_key = AlertIdempotencyKey(alert.id);
    try {
      return d_.presence->Record(ctx, p, scope.ID(), std::move(rec)).presence.row.id;
    } catch (const Error& e) {
      // Only a refused transition falls through to the stale path. Other errors leave the alert
      // open.
      if (!errors::Is(e, presence::kErrInvalidTransition)) throw;
    }
    // The vessel's presence no longer allows an arrival: the alert no longer holds.
    ResolveStale(ctx, scope, alert.id, expected_version);
    throw Error(kErrAlertStale);
  }
  if (in.action == "confirm_release") {
    // Consent comes first, so a request without it fails the same way whatever its dates are.
    if (!in.consent_confirmed) throw Error(kErrConsentRequired);
    auto [first, last] = ProposalRange(in, refs);
    if (d_.occupancy == nullptr) throw Error(kErrActionNotAllowed);
    return d_.occupancy
        ->CreateRelease(ctx, p, scope.ID(), refs.allocation_id, first, last, "office", "")
        .row.id;
  }
  if (in.action == "revoke_release") {
    if (d_.occupancy == nullptr) throw Error(kErrActionNotAllowed);
    store::Release rel =
        FoundOrNotFound([&] { return store::GetRelease(ctx, *d_.db, scope, refs.release_id); });
    auto loc = Location(ctx, *d_.db, scope);
    Date from = calendar::In(Now(), loc.get());
    // Revokes from the later of today, in the scope's time zone, and the release's first night.
    // For a release starting 5 July, acting on 1 July gives 5 July and acting on 8 July gives 8
    // July, which leaves the earlier nights alone.
    if (rel.from_night.After(from)) from = rel.from_night;
    return d_.occupancy
        ->RevokeRelease(ctx, p, scope.ID(), rel.id, rel.version, from, std::nullopt)
        .release.row.id;
  }
  return "";
}

// Writes the decision under the row lock, together with the task for create_task and the alert
// event. The outcome from Effect becomes the alert's reference.
void Service::Decide(const Context& ctx, const auth::Principal& p,
                     const store::MarinaScope& scope, std::string_view alert_id,
                     int64_t expected_version, const ActionInput& in,
                     const std::string& outcome) const {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SensorAlert a =
        FoundOrNotFound([&] { return store::LockSensorAlert(c, tx, scope, alert_id); });
    const bool current = a.version == expected_version && a.status == "open";
    // A reconcile run may have resolved the alert because the effect changed what the rules
    // see; the decision on that effect still stands.
    const bool cleared_after_effect =
        !outcome.empty() && a.status == "resolved" && !a.decided_at;
    if (!current && !cleared_after_effect) throw Error(kErrVersionMismatch);
    const Time now = Now();
    std::string ref = outcome;
    // The task is created inside this transaction, not in Effect, so it and the decision commit
    // together or not at all.
    if (in.action == "create_task") {
      if (d_.maintenance == nullptr) throw Error(kErrActionNotAllowed);
      store::SensorDevice dev =
          FoundOrNotFound([&] { return store::GetSensorDevice(c, tx, scope, a.device_id); });
      maintenance::SensorTaskInput task{.device_id = dev.id,
                                        .device_code = dev.code,
                                        .map_id = dev.map_id,
                                        .x_cm = dev.x_cm,
                                        .y_cm = dev.y_cm,
                                        .alert_id = a.id,
                                        .alert_kind = a.kind,
                                        .priority = in.priority};
      ref = d_.maintenance->CreateSensorTaskTx(c, tx, scope, &p, task).id;
    }
    // Taken from the locked row instead of the expected version, since the two differ when the
    // alert was resolved after the effect.
    const int64_t read_version = a.version;
    a.status = in.action == "dismiss" ? "dismissed" : "confirmed";
    a.note = in.note;
    a.decided_at = now;
    // A principal that is not a user leaves the id empty; the event below still names its actor.
    a.decided_by_user_id = p.kind == auth::kKindUser ? p.user_id : "";
    a.outcome_ref = ref;
    try {
      store::UpdateSensorAlertDecision(c, tx, scope, a, read_version, now);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      throw;
    }
    AlertEvent(c, tx, scope, p.Actor(), "sensor_alert." + in.action, a);
  });
}

// Runs the checks from cheap to costly, then the effect, then the decision. The checks before
// Effect matter most, because its result is committed before Decide looks at the alert again.
AlertView Service::Act(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                       std::string_view alert_id, int64_t expected_version,
                       const ActionInput& in) const {
  store::MarinaScope scope =
      Authorize(ctx, p, marina_id, auth::Permission::kMapView, "sensor_alerts", alert_id);
  if (!KnownAction(in.action)) throw auth::MakeValidationError("action", "invalid");
  if (!CanAct(p, scope, in.action)) throw Error(auth::kErrForbidden);
  if (CountRunes(in.note) > kMaxNoteRunes) throw auth::MakeValidationError("note", "too_long");
  store::SensorAlert a =
      FoundOrNotFound([&] { return store::GetSensorAlert(ctx, *d_.db, scope, alert_id); });
  if (a.version != expected_version) throw Error(kErrVersionMismatch);
  // Whether the user may take the action was settled above; this asks whether the action suits
  // this alert.
  if (a.status != "open" || !ActionAllowed(a, in.action)) throw Error(kErrActionNotAllowed);
  if (Stale(ctx, *d_.db, scope, a)) {
    ResolveStale(ctx, scope, a.id, expected_version);
    throw Error(kErrAlertStale);
  }
  const std::string outcome = Effect(ctx, p, scope, a, expected_version, in);
  Decide(ctx, p, scope, a.id, expected_version, in, outcome);
  // Read again because Decide returns nothing and the row it wrote has a new status and outcome.
  // One alert goes into Views, so the first view is the answer.
  store::SensorAlert after =
      FoundOrNotFound([&] { return store::GetSensorAlert(ctx, *d_.db, scope, alert_id); });
  return Views(ctx, *d_.db, scope, &p, {std::move(after)}).at(0);
}

}  // namespace vorlo::sensor::watch
