/*
 * Builds the errors that carry a payload besides their message. Each gets a sentinel, so a caller
 * can test its kind first and then read the delay or the field list from the payload.
 */
#include "domain/auth/errors.h"

#include <fmt/format.h>

#include <memory>

#include "base/duration.h"

namespace vorlo::auth {

Error MakeRateLimitError(Duration retry_after) {
  auto payload = std::make_shared<RateLimitError>();
  payload->retry_after = retry_after;
  return Error(fmt::format("auth: rate limited, retry after {}", FormatDuration(retry_after)))
      .WithSentinel(kErrRateLimited)
      .WithPayload(std::move(payload));
}

void ValidationError::Add(std::string field, std::string code) {
  fields.push_back({std::move(field), std::move(code)});
}

std::optional<Error> ValidationError::Err() const {
  if (fields.empty()) return std::nullopt;
  // The payload is a copy, so fields added to this record later do not appear in an error already
  // made.
  return Error(fmt::format("auth: invalid input ({} fields)", fields.size()))
      .WithSentinel(kErrInvalidInput)
      .WithPayload(std::make_shared<const ValidationError>(*this));
}

void ValidationError::ThrowIfAny() const {
  if (auto e = Err()) throw *e;
}

Error MakeValidationError(std::string field, std::string code) {
  ValidationError v;
  v.Add(std::move(field), std::move(code));
  // Err() has a value here because one field was just added.
  return *v.Err();
}

}  // namespace vorlo::auth
