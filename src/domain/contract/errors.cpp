/*
 * Builds the contract package's structured refusals. Each function makes an Error with a readable
 * text that starts with the sentinel's own, the sentinel callers test for, and a typed payload
 * holding the detail.
 */
#include "domain/contract/errors.h"

#include <memory>

namespace vorlo::contract {

Error MakeTransitionError(std::string from, std::string action) {
  auto payload = std::make_shared<TransitionError>();
  // The text is put together before the strings are moved into the payload; afterwards they could
  // be empty.
  std::string text = std::string(kErrInvalidTransition.text()) + ": " + action + " from " + from;
  payload->from = std::move(from);
  payload->action = std::move(action);
  return Error(std::move(text)).WithSentinel(kErrInvalidTransition).WithPayload(std::move(payload));
}

Error MakeInsuranceError(std::string vessel_id) {
  auto payload = std::make_shared<InsuranceError>();
  std::string text = std::string(kErrInsuranceRequired.text()) + ": vessel " + vessel_id;
  payload->vessel_id = std::move(vessel_id);
  return Error(std::move(text)).WithSentinel(kErrInsuranceRequired).WithPayload(std::move(payload));
}

Error MakeSettleError(std::string id) {
  auto payload = std::make_shared<SettleError>();
  std::string text = std::string(kErrSettleConflict.text()) + ": " + id;
  payload->id = std::move(id);
  return Error(std::move(text)).WithSentinel(kErrSettleConflict).WithPayload(std::move(payload));
}

// Shares its sentinel with MakeSettleError, so only the payload type tells a reason from an
// instalment id.
Error MakeSettleConflict(std::string reason) {
  auto payload = std::make_shared<SettleConflictReason>();
  std::string text = std::string(kErrSettleConflict.text()) + ": " + reason;
  payload->reason = std::move(reason);
  return Error(std::move(text)).WithSentinel(kErrSettleConflict).WithPayload(std::move(payload));
}

}  // namespace vorlo::contract
