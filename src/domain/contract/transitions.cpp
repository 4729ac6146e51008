/*
 * Builds the contract state table once and answers lookups in it by a linear scan. The first call
 * to ContractTransitions fills a static vector, and later calls return a view of the same rows, so
 * references handed out by FindContractTransition stay valid while the program runs. A pair with
 * no row ends in an exception, so a caller that gets a row back knows the change is allowed.
 */
#include "domain/contract/transitions.h"

#include <string>

#include "domain/contract/errors.h"

namespace vorlo::contract {

namespace {

// Rows keep views of these names, not copies, so the text behind them must outlive the table, as
// string literals do.
constexpr std::string_view kEvCreated = "contract.created";
constexpr std::string_view kEvActivated = "contract.activated";
constexpr std::string_view kEvChanged = "contract.changed";
constexpr std::string_view kEvSigned = "contract.signed";
constexpr std::string_view kEvTerminated = "contract.terminated";
constexpr std::string_view kEvRenewed = "contract.renewed";

// Each (from, action) pair occurs in one row only. A second row for the same pair would never be
// found, since the lookup stops at the first match.
std::vector<Transition> BuildContractTransitions() {
  std::vector<Transition> rows = {
      {"", kActionCreate, kStatusDraft, {kEvCreated}},
      {"", kActionCreateActive, kStatusActive, {kEvCreated, kEvActivated}},
      {kStatusDraft, kActionRequestSignature, kStatusAwaitingSignature, {kEvChanged}},
      {kStatusDraft, kActionActivate, kStatusActive, {kEvSigned, kEvActivated}},
      {kStatusDraft, kActionCancel, kStatusCancelled, {kEvChanged}},
      {kStatusAwaitingSignature, kActionSign, kStatusActive, {kEvSigned, kEvActivated}},
      {kStatusAwaitingSignature, kActionActivate, kStatusActive, {kEvSigned, kEvActivated}},
      {kStatusAwaitingSignature, kActionSignatureFailed, kStatusDraft, {kEvChanged}},
      {kStatusAwaitingSignature, kActionCancel, kStatusCancelled, {kEvChanged}},
      {kStatusActive, kActionSuspend, kStatusSuspended, {kEvChanged}},
      {kStatusSuspended, kActionResume, kStatusActive, {kEvChanged}},
      {kStatusSuspended, kActionTerminate, kStatusTerminated, {kEvTerminated}},
      {kStatusActive, kActionTerminate, kStatusTerminated, {kEvTerminated}},
      {kStatusActive, kActionExpire, kStatusExpired, {kEvChanged}},
      {kStatusActive, kActionExpireRenewed, kStatusRenewed, {kEvRenewed}},
      {kStatusActive, kActionTacitRenew, kStatusRenewed, {kEvRenewed}},
  };
  // Updates, addenda and vessel changes keep the status in each of the four live statuses.
  for (Action looping : {kActionUpdate, kActionAddendum, kActionChangeVessel}) {
    // The action is the outer loop, so the 16 rows above are followed by update for draft,
    // awaiting_signature, active and suspended, then by the same four for addendum and
    // change_vessel: 16 + 3 * 4 = 28 rows.
    for (std::string_view live :
         {kStatusDraft, kStatusAwaitingSignature, kStatusActive, kStatusSuspended}) {
      rows.push_back({live, looping, live, {kEvChanged}});
    }
  }
  return rows;
}

}  // namespace

std::span<const Transition> ContractTransitions() {
  // Initialisation of a local static is thread-safe, and the vector is const, so the returned span
  // never dangles through a reallocation.
  static const std::vector<Transition> rows = BuildContractTransitions();
  return rows;
}

const Transition& FindTransition(std::span<const Transition> table, std::string_view from,
                                 std::string_view action) {
  // The returned reference points into the caller's table, so it lives only as long as the rows
  // behind the span.
  for (const Transition& row : table) {
    if (row.from == from && row.action == action) return row;
  }
  throw MakeTransitionError(std::string(from), std::string(action));
}

const Transition& FindContractTransition(std::string_view from, std::string_view action) {
  return FindTransition(ContractTransitions(), from, action);
}

}  // namespace vorlo::contract
