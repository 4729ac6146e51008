// What the webhook service and its deliverer need from their neighbours, as small seams bound
// at wiring time: the access check and audit writer of the accounts service, the field-error
// record of a failed validation, and the egress client that checks and sends outgoing calls.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "domain/auth/principal.h"
#include "store/audit.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::webhook {

using Principal = auth::Principal;

// Checks that `principal` holds `permission` on the marina and returns the marina's scope;
// throws "auth: not found" for a marina the principal may not see.
using AuthorizeFunc = std::function<store::MarinaScope(
    const Context& ctx, store::Runner& runner, const Principal& principal,
    std::string_view marina_id, std::string_view permission)>;

// Writes an audit entry in the caller's transaction. The service fills action, entity, diff,
// marina and organisation; the writer adds the actor from the principal (none: "system").
using AuditFunc = std::function<void(const Context& ctx, store::Runner& runner,
                                     const Principal* principal, store::AuditEntry entry)>;

// One (field, code) pair of a refused input.
struct FieldError {
  std::string field;
  std::string code;
};
// The payload of a validation failure; the error map answers it as a field-error problem.
struct ValidationPayload final : ErrorPayload {
  std::vector<FieldError> fields;
};
// "validation failed: <field> <code>", carrying a ValidationPayload.
Error ValidationError(std::string_view field, std::string_view code);

// The outgoing-call policy: which schemes and addresses an endpoint may use.
struct EgressPolicy {
  bool allow_http = false;     // plain http besides https
  bool allow_private = false;  // loopback, private and other non-public addresses
};

// Checks an endpoint URL against the policy and returns its normalised text; throws when the
// URL is refused (credentials, fragment, bad port, empty host, "localhost", a blocked literal).
using CheckURLFunc = std::function<std::string(std::string_view url, const EgressPolicy& policy)>;

struct PostRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Duration timeout{};
  size_t excerpt_limit = 0;  // bytes of the response body kept
};
struct PostResponse {
  int status = 0;
  std::string excerpt;
};

// The egress client: posts under the policy (connect-time address check, no redirects, no
// proxy). Throws on a transport or policy error; any HTTP answer is a response.
class Egress {
 public:
  virtual ~Egress() = default;
  virtual PostResponse PostJSON(const Context& ctx, const PostRequest& request) = 0;
  // The error text made safe to store: no credentials or control characters, at most `max`
  // bytes.
  virtual std::string Sanitize(std::string_view text, size_t max) const = 0;
};

}  // namespace vorlo::webhook
