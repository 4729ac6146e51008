// The acting principal of a contract request, or none for work no user requested (the expiry
// run, imports), with an optional explicit audit actor.
#pragma once

#include <optional>
#include <string>

#include "domain/audit/actor.h"
#include "domain/auth/principal.h"

namespace vorlo::contract {

struct Who {
  std::optional<auth::Principal> principal;
  audit::Actor actor;  // used when its type is not empty

  // The actor of audit entries and billing hooks: the explicit one, else the principal's
  // ("device", "api_key" or "user"), else "system" with an empty id.
  audit::Actor AuditActor() const;
};

}  // namespace vorlo::contract
