/*
 * Builds the refusal for a match that passes a limit: readable text, the sentinel to compare with
 * and the details as payload.
 */
#include "domain/payment/errors.h"

#include <memory>

namespace vorlo::payment {

Error MakeLimitError(std::string limit, std::string charge_id) {
  // Composed before the strings are moved into the payload below.
  std::string text = std::string(kErrMatchExceeds.text()) + ": " + limit;
  if (!charge_id.empty()) text += " " + charge_id;
  auto payload = std::make_shared<LimitError>();
  payload->limit = std::move(limit);
  payload->charge_id = std::move(charge_id);
  return Error(std::move(text)).WithSentinel(kErrMatchExceeds).WithPayload(std::move(payload));
}

}  // namespace vorlo::payment
