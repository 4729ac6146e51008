/*
 * Builds the two errors that carry data. Each function fills a shared payload and returns an Error
 * tagged with a sentinel, so callers can match it with errors::Is or read the details with
 * errors::As.
 */
#include "ext/desktop_errors.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>

namespace vorlo::ext {

Error MakePinMismatchError(std::string expected, std::string presented) {
  auto payload = std::make_shared<PinMismatchError>();
  payload->expected = std::move(expected);
  payload->presented = std::move(presented);
  return Error(std::string(kErrPinMismatch.text()))
      .WithSentinel(kErrPinMismatch)
      .WithPayload(std::move(payload));
}

Error MakeSettingsError(std::vector<std::string> fields) {
  // Formatted before `fields` is moved into the payload; in the other order the message would lose
  // the names.
  std::string text = fmt::format("{}: {}", kErrInvalidSettings.text(), fmt::join(fields, ", "));
  auto payload = std::make_shared<SettingsError>();
  payload->fields = std::move(fields);
  return Error(std::move(text)).WithSentinel(kErrInvalidSettings).WithPayload(std::move(payload));
}

}  // namespace vorlo::ext
