// The contract state table: every change of a contract's status is one row of (from status,
// action, to status, events). Callers look the row up for the record's current status and the
// action, store the row's `to` and then write its events in order.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace vorlo::contract {

// Contract statuses. The last four are final: no row starts from them.
inline constexpr std::string_view kStatusDraft = "draft";
inline constexpr std::string_view kStatusAwaitingSignature = "awaiting_signature";
inline constexpr std::string_view kStatusActive = "active";
inline constexpr std::string_view kStatusSuspended = "suspended";
inline constexpr std::string_view kStatusExpired = "expired";
inline constexpr std::string_view kStatusRenewed = "renewed";
inline constexpr std::string_view kStatusTerminated = "terminated";
inline constexpr std::string_view kStatusCancelled = "cancelled";

using Action = std::string_view;

inline constexpr Action kActionCreate = "create";
inline constexpr Action kActionCreateActive = "create_active";
inline constexpr Action kActionRequestSignature = "request_signature";
inline constexpr Action kActionActivate = "activate";
inline constexpr Action kActionCancel = "cancel";
inline constexpr Action kActionSign = "sign";
inline constexpr Action kActionSignatureFailed = "signature_failed";
inline constexpr Action kActionSuspend = "suspend";
inline constexpr Action kActionResume = "resume";
inline constexpr Action kActionTerminate = "terminate";
inline constexpr Action kActionExpire = "expire";
inline constexpr Action kActionExpireRenewed = "expire_renewed";
inline constexpr Action kActionTacitRenew = "tacit_renew";
inline constexpr Action kActionUpdate = "update";
inline constexpr Action kActionAddendum = "addendum";
inline constexpr Action kActionChangeVessel = "change_vessel";

// One row of a state table. `from` is empty in the creation rows, which apply to a record that
// does not exist yet.
struct Transition {
  std::string_view from;
  Action action;
  std::string_view to;
  std::vector<std::string_view> events;  // written in this order
};

// The rows of every contract other than transits (charter contracts share them), in table order.
std::span<const Transition> ContractTransitions();

// The first row of `table`, in order, that starts from `from` (empty for a creation) with
// `action`. Throws the TransitionError of (from, action) when none does.
const Transition& FindTransition(std::span<const Transition> table, std::string_view from,
                                 std::string_view action);

// FindTransition over ContractTransitions.
const Transition& FindContractTransition(std::string_view from, std::string_view action);

}  // namespace vorlo::contract
