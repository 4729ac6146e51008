// The audit log of one marina, newest first, for the admin list. Entries without a marina
// (account-wide and organisation-wide changes) are listed nowhere.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/context.h"
#include "domain/auth/principal.h"
#include "store/audit.h"
#include "store/db/db.h"

namespace vorlo::auditlog {

// Entity type, entity id, actor id, From (inclusive), To (exclusive); empty or zero: no condition.
using Filter = store::AuditFilter;

// Holds the database handle only; safe for concurrent use. `db` must outlive the service.
class Service {
 public:
  explicit Service(store::DB& db) : db_(db) {}

  // One page of the marina's entries. Throws what Authorize throws for "audit.read" (a hidden
  // marina reads "auth: not found"); a validation error (field "to", code "before_from") when
  // both bounds are set and From is not before To; kErrInvalidCursor for a malformed cursor.
  // The limit is brought into 1..200 (0 or less: 50).
  store::Page<store::AuditEntry> List(const Context& ctx, const auth::Principal* principal,
                                      std::string_view marina_id, std::string_view cursor,
                                      int64_t limit, const Filter& filter) const;

 private:
  store::DB& db_;
};

}  // namespace vorlo::auditlog
