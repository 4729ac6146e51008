/*
 * Holds the state machine of a transit as one constant list of rows and answers lookups in it. A
 * row pairs a starting status and an action with the status that follows and the event types to
 * write. The lookup passes the list to the shared FindTransition, so allowing or refusing a step
 * means adding or removing a row here. The list does not change once built and keeps nothing about
 * individual transits.
 */
#include "domain/contract/transit_table.h"

#include <vector>

namespace vorlo::contract {

namespace {

// The transit tests read these strings back as the types of outbox events, so a changed spelling
// reaches whoever consumes the outbox.
constexpr std::string_view kEvHeld = "transit.held";
constexpr std::string_view kEvConfirmed = "transit.confirmed";
constexpr std::string_view kEvCancelled = "transit.cancelled";
constexpr std::string_view kEvArrived = "transit.arrived";
constexpr std::string_view kEvDeparted = "transit.departed";
constexpr std::string_view kEvTransitChanged = "transit.changed";
constexpr std::string_view kEvApprovalRequested = "transit.approval_requested";
constexpr std::string_view kEvHoldExpired = "occupancy.hold_expired";

}  // namespace

std::span<const Transition> TransitTransitions() {
  // Built on the first call and kept until the program ends, so the returned span stays valid
  // between calls. An empty `from` stands for a transit that does not exist yet. A row may lead
  // back to its own status: arriving while held is accepted, stays held and has no events. The
  // table test compares rows by index, so order matters too.
  static const std::vector<Transition> rows = {
      {"", kActionCreate, kTransitHeld, {kEvHeld}},
      {kTransitHeld, kActionConfirm, kTransitConfirmed, {kEvConfirmed}},
      {kTransitHeld, kActionCancel, kTransitCancelled, {kEvCancelled}},
      {kTransitHeld, kActionExpire, kTransitExpired, {kEvTransitChanged, kEvHoldExpired}},
      {kTransitHeld, kActionArrive, kTransitHeld, {}},
      {kTransitHeld, kActionChangeStay, kTransitHeld, {kEvTransitChanged}},
      {kTransitHeld, kActionUpdate, kTransitHeld, {kEvTransitChanged}},
      {kTransitConfirmed, kActionCancel, kTransitCancelled, {kEvCancelled}},
      {kTransitConfirmed, kActionNoShow, kTransitNoShow, {kEvTransitChanged}},
      {kTransitConfirmed, kActionArrive, kTransitArrived, {kEvArrived}},
      {kTransitConfirmed, kActionChangeStay, kTransitConfirmed, {kEvTransitChanged}},
      {kTransitConfirmed, kActionUpdate, kTransitConfirmed, {kEvTransitChanged}},
      {kTransitArrived, kActionDepart, kTransitDeparted, {kEvDeparted}},
      {kTransitArrived, kActionChangeStay, kTransitArrived, {kEvTransitChanged}},
      {kTransitArrived, kActionUpdate, kTransitArrived, {kEvTransitChanged}},
      {kTransitHeld, kActionRequestPayment, kTransitPendingPayment, {kEvTransitChanged}},
      {kTransitPendingPayment, kActionConfirm, kTransitConfirmed, {kEvConfirmed}},
      {kTransitPendingPayment, kActionPaymentExpired, kTransitHeld, {kEvTransitChanged}},
      {kTransitPendingPayment, kActionExpire, kTransitExpired, {kEvTransitChanged, kEvHoldExpired}},
      {kTransitPendingPayment, kActionCancel, kTransitCancelled, {kEvCancelled}},
      {kTransitHeld, kActionRequestApproval, kTransitAwaitingApproval,
       {kEvTransitChanged, kEvApprovalRequested}},
      {kTransitPendingPayment, kActionPaymentAuthorized, kTransitAwaitingApproval,
       {kEvTransitChanged, kEvApprovalRequested}},
      {kTransitAwaitingApproval, kActionApprove, kTransitPendingPayment, {kEvTransitChanged}},
      {kTransitAwaitingApproval, kActionConfirm, kTransitConfirmed, {kEvConfirmed}},
      {kTransitAwaitingApproval, kActionReject, kTransitCancelled, {kEvCancelled}},
      {kTransitAwaitingApproval, kActionExpire, kTransitCancelled, {kEvCancelled}},
      {kTransitAwaitingApproval, kActionCancel, kTransitCancelled, {kEvCancelled}},
      {kTransitAwaitingApproval, kActionUpdate, kTransitAwaitingApproval, {kEvTransitChanged}},
      {kTransitExpired, kActionConfirmLate, kTransitConfirmed, {kEvConfirmed}},
  };
  return rows;
}

const Transition& FindTransitTransition(std::string_view from, std::string_view action) {
  // A pair without a row ends in an exception, so callers need no check for a missing result:
  // cancel from held yields cancelled, cancel from arrived throws.
  return FindTransition(TransitTransitions(), from, action);
}

}  // namespace vorlo::contract
