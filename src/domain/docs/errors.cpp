/*
 * Builds template errors, maps refusals by the database's guards to the domain's own error, and
 * picks the code for a failed render.
 */
#include "domain/docs/errors.h"

#include <fmt/format.h>

#include <memory>

#include "store/db/errors.h"
#include "store/generated_documents.h"
#include "store/templates.h"

namespace vorlo::docs {

Error MakeTemplateError(std::vector<TemplateIssue> issues) {
  auto payload = std::make_shared<TemplateError>();
  // The count is taken before the issues are moved into the payload below.
  std::string message =
      fmt::format("{}: {} issue(s)", kErrTemplateInvalid.text(), issues.size());
  payload->issues = std::move(issues);
  return Error(std::move(message)).WithSentinel(kErrTemplateInvalid).WithPayload(payload);
}

Error MapImmutable(const Error& err) {
  if (store::IsGuardViolation(err, store::kTemplateVersionGuard) ||
      store::IsGuardViolation(err, store::kGeneratedDocumentGuard)) {
    // The original error goes along as the cause, so callers can still reach the database details.
    return Error(std::string(kErrImmutable.text()) + ": " + err.message(), {err})
        .WithSentinel(kErrImmutable);
  }
  return err;
}

std::string_view ErrorCode(const Error& err) {
  if (errors::Is(err, kErrTemplateInvalid)) return "template_invalid";
  if (errors::Is(err, kErrTemplateLimits)) return "template_limits";
  return "render_failed";
}

}  // namespace vorlo::docs
