/*
 * Adapts the auth and audit code to the interfaces the imports use. CallerFor wraps a principal in
 * a PrincipalCaller, which turns permission names into auth permissions and passes the checks on
 * with the principal as it stands, null included. AuditLog rebuilds an import's audit record as an
 * audit entry and hands it to the writer.
 */
#include "csvimport/access.h"

#include <fmt/format.h>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"

namespace vorlo::csvimport {
namespace {

// A permission name that the accounts service does not know is a programming error of the
// import handler that asked for it.
auth::Permission PermissionNamed(std::string_view name) {
  auto p = auth::ParsePermission(name);
  if (!p) throw Panic(fmt::format("csvimport: unknown permission {}", name));
  return *p;
}

class PrincipalCaller final : public Caller {
 public:
  explicit PrincipalCaller(const auth::Principal* p) : p_(p) {}

  store::MarinaScope Authorize(const Context& ctx, store::Runner& runner,
                               std::string_view marina_ref,
                               std::string_view permission) const override {
    // The name is resolved before the check runs, so an unknown one panics whoever the principal
    // is.
    return auth::Authorize(ctx, runner, p_, marina_ref, PermissionNamed(permission));
  }
  bool Can(std::string_view org_id, std::string_view marina_id,
           std::string_view permission) const override {
    return auth::Can(p_, org_id, marina_id, PermissionNamed(permission));
  }
  std::string UserID() const override { return p_ ? p_->user_id : std::string(); }
  // The imports name the actor with their own type, so type and id are moved across here;
  // AuditLog::Write makes the opposite conversion.
  Actor AuditActor() const override {
    audit::Actor a = auth::ActorOf(p_);
    return Actor{std::move(a.type), std::move(a.id)};
  }
  Error NotFound() const override { return Error(auth::kErrNotFound); }
  Error Forbidden() const override { return Error(auth::kErrForbidden); }

 private:
  // Not owned, and may be null; UserID then answers with an empty string.
  const auth::Principal* p_;
};

}  // namespace

std::unique_ptr<Caller> CallerFor(const auth::Principal* principal) {
  return std::make_unique<PrincipalCaller>(principal);
}

void AuditLog::Write(const Context& ctx, store::Runner& runner, const AuditRecord& record) {
  writer_.Write(ctx, runner,
                audit::Entry{record.organization_id, record.marina_id,
                             audit::Actor{record.actor.type, record.actor.id}, record.action,
                             record.entity_type, record.entity_id, record.diff});
}

}  // namespace vorlo::csvimport
