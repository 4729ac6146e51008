/*
 * Serves one page of a marina's audit log inside a single read transaction: the principal is
 * authorised first, and the resulting scope limits the query.
 */
#include "domain/auditlog/auditlog.h"

#include "domain/auth/errors.h"

namespace vorlo::auditlog {

store::Page<store::AuditEntry> Service::List(const Context& ctx, const auth::Principal* principal,
                                             std::string_view marina_id, std::string_view cursor,
                                             int64_t limit, const Filter& filter) const {
  return db_.ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope =
        auth::Authorize(c, tx, principal, marina_id, auth::Permission::kAuditRead);
    // Checked after Authorize, so a caller without access gets that refusal and not a hint about
    // the filter.
    if (filter.from != Time{} && filter.to != Time{} && !(filter.from < filter.to)) {
      throw auth::MakeValidationError("to", "before_from");
    }
    return store::ListAudit(c, tx, scope, filter, cursor, store::ClampLimit(limit));
  });
}

}  // namespace vorlo::auditlog
