// The transit state table: transits move through a table of their own, apart from the one the
// other contract kinds share. Every operation that changes a transit's status looks its row up
// here, stores the row's `to` and writes the row's events in order.
#pragma once

#include <span>
#include <string_view>

#include "domain/contract/transitions.h"

namespace vorlo::contract {

// Transit statuses. "departed", "cancelled" and "no_show" are final; "expired" is final except
// for the late confirmation of an online transit paid through the payment provider.
inline constexpr std::string_view kTransitHeld = "held";
inline constexpr std::string_view kTransitPendingPayment = "pending_payment";
inline constexpr std::string_view kTransitAwaitingApproval = "awaiting_approval";
inline constexpr std::string_view kTransitConfirmed = "confirmed";
inline constexpr std::string_view kTransitArrived = "arrived";
inline constexpr std::string_view kTransitDeparted = "departed";
inline constexpr std::string_view kTransitCancelled = "cancelled";
inline constexpr std::string_view kTransitExpired = "expired";
inline constexpr std::string_view kTransitNoShow = "no_show";

// Actions of the transit table besides the shared ones (create, cancel, expire, update).
inline constexpr Action kActionConfirm = "confirm";
inline constexpr Action kActionConfirmLate = "confirm_late";
inline constexpr Action kActionNoShow = "no_show";
inline constexpr Action kActionArrive = "arrive";
inline constexpr Action kActionDepart = "depart";
inline constexpr Action kActionChangeStay = "change_stay";
inline constexpr Action kActionRequestPayment = "request_payment";
inline constexpr Action kActionPaymentExpired = "payment_expired";
inline constexpr Action kActionRequestApproval = "request_approval";
inline constexpr Action kActionPaymentAuthorized = "payment_authorized";
inline constexpr Action kActionApprove = "approve";
inline constexpr Action kActionReject = "reject";

// The 29 rows of the transit table, in table order.
std::span<const Transition> TransitTransitions();

// FindTransition over TransitTransitions: the TransitionError of (from, action) when no row
// matches.
const Transition& FindTransitTransition(std::string_view from, std::string_view action);

}  // namespace vorlo::contract
