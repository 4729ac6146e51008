// The errors of the document service. Each sentinel is compared by identity through wrapping;
// a template that breaks the template language or its kind's fields travels as a
// TemplateError, which is kErrTemplateInvalid and carries every issue found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vorlo::docs {

inline constexpr Sentinel kErrDocumentNotReady{"docs: document not ready"};
// A change the database's guard of template versions or generated documents refused.
inline constexpr Sentinel kErrImmutable{"docs: immutable"};
inline constexpr Sentinel kErrKindNotPublishable{"docs: kind not publishable yet"};
inline constexpr Sentinel kErrNoDataSource{"docs: no data source for kind"};
inline constexpr Sentinel kErrNoTemplate{"docs: no template"};
inline constexpr Sentinel kErrNotEphemeralKind{"docs: not an ephemeral kind"};
// Answered by no operation of the service; the HTTP error table knows it.
inline constexpr Sentinel kErrNotImplemented{"docs: not implemented"};
inline constexpr Sentinel kErrRenderLeaseLost{"docs: render lease lost"};
inline constexpr Sentinel kErrTemplateCodeTaken{"docs: template code taken"};
// The identity of every TemplateError.
inline constexpr Sentinel kErrTemplateInvalid{"docs: template invalid"};
inline constexpr Sentinel kErrTemplateLimits{"docs: template limits exceeded"};

// One problem of a template source. Header and footer issues carry their section's name
// before the code ("header.unknown_path").
struct TemplateIssue {
  int line = 0;
  int col = 0;
  std::string code;
  std::string path;  // left out of JSON when empty
  bool operator==(const TemplateIssue&) const = default;
};

// The payload of a TemplateError: the issues in the order found (body, header, footer).
struct TemplateError : ErrorPayload {
  std::vector<TemplateIssue> issues;
};

// "docs: template invalid: N issue(s)", which is kErrTemplateInvalid and carries `issues`.
Error MakeTemplateError(std::vector<TemplateIssue> issues);

// A refusal of the guard triggers of template versions or generated documents becomes
// kErrImmutable, still wrapping the database error; anything else comes back unchanged.
// Use it as `catch (const Error& e) { throw MapImmutable(e); }`.
Error MapImmutable(const Error& err);

// The failure code a generated document keeps after a failed render: "template_invalid",
// "template_limits" or "render_failed". Only the last is retried.
std::string_view ErrorCode(const Error& err);

}  // namespace vorlo::docs
