#include "domain/webhook/ports.h"

#include <fmt/format.h>

namespace vorlo::webhook {

Error ValidationError(std::string_view field, std::string_view code) {
  auto payload = std::make_shared<ValidationPayload>();
  payload->fields.push_back({std::string(field), std::string(code)});
  return Error(fmt::format("validation failed: {} {}", field, code)).WithPayload(payload);
}

}  // namespace vorlo::webhook
