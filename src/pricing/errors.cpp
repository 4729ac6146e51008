/*
 * Builds the two payload errors of the engine, each from a formatted text, one sentinel and a
 * shared record, and holds two small helpers for list lookup and date text.
 */
#include "pricing/errors.h"

#include <fmt/format.h>

#include <memory>

namespace vorlo::pricing {

Error MakeError(NoPriceError e) {
  // The text is formatted before the record is moved into the payload, since its strings can't be
  // relied on after the move.
  std::string text = fmt::format("pricing: no price for item {} ({}) on {}: {}", e.item_id,
                                 e.contract_type, DayText(e.night), e.reason);
  return Error(std::move(text))
      .WithSentinel(kErrNoPrice)
      .WithPayload(std::make_shared<const NoPriceError>(std::move(e)));
}

Error MakeInputError(std::string field, std::string code) {
  std::string text = fmt::format("pricing: invalid input {}: {}", field, code);
  auto payload = std::make_shared<InputError>();
  payload->field = std::move(field);
  payload->code = std::move(code);
  return Error(std::move(text)).WithSentinel(kErrInvalidInput).WithPayload(std::move(payload));
}

// Exact, case-sensitive linear search; an empty list contains nothing.
bool Contains(const std::vector<std::string>& list, std::string_view value) {
  for (const auto& s : list) {
    if (s == value) return true;
  }
  return false;
}

std::string DayText(Date d) {
  return fmt::format("{:04d}-{:02d}-{:02d}", d.Year(), d.Month(), d.Day());
}

}  // namespace vorlo::pricing
