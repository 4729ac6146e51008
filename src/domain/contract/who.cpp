/*
 * Resolves who an audit entry names; an explicit actor without a type is passed over.
 */
#include "domain/contract/who.h"

namespace vorlo::contract {

audit::Actor Who::AuditActor() const {
  if (!actor.type.empty()) return actor;
  if (principal) return principal->Actor();
  return audit::Actor{"system", ""};
}

}  // namespace vorlo::contract
