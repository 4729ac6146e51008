/*
 * Adapts a principal and the audit writer to the interfaces that imports use. Permission checks
 * turn the textual permission name into a Permission and hand it, with the principal, to the auth
 * functions; audit records are rebuilt as audit::Entry and passed on. The adapters hold a pointer
 * and a reference and own neither object.
 */
#include "domain/auth/import_access.h"

#include <fmt/format.h>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"

namespace vorlo::auth {
namespace {

// A permission name that the accounts service does not know is a programming error of the
// import handler that asked for it.
Permission ImportPermissionNamed(std::string_view name) {
  auto p = ParsePermission(name);
  if (!p) throw Panic(fmt::format("auth: import asks for unknown permission {}", name));
  return *p;
}

class ImportPrincipalCaller final : public csvimport::Caller {
 public:
  explicit ImportPrincipalCaller(const Principal* p) : p_(p) {}

  store::MarinaScope Authorize(const Context& ctx, store::Runner& runner,
                               std::string_view marina_ref,
                               std::string_view permission) const override {
    // The auth:: prefix is needed: inside the class, plain Authorize finds this method first. The
    // permission name is resolved before the call, so an unknown one panics even when p_ is null.
    return auth::Authorize(ctx, runner, p_, marina_ref, ImportPermissionNamed(permission));
  }
  bool Can(std::string_view org_id, std::string_view marina_id,
           std::string_view permission) const override {
    return auth::Can(p_, org_id, marina_id, ImportPermissionNamed(permission));
  }
  // Null is handled here because this method reads through p_ itself, while the checks and
  // AuditActor pass the pointer on.
  std::string UserID() const override { return p_ ? p_->user_id : std::string(); }
  csvimport::Actor AuditActor() const override {
    audit::Actor a = ActorOf(p_);
    return csvimport::Actor{std::move(a.type), std::move(a.id)};
  }
  Error NotFound() const override { return Error(kErrNotFound); }
  Error Forbidden() const override { return Error(kErrForbidden); }

 private:
  const Principal* p_;
};

}  // namespace

std::unique_ptr<csvimport::Caller> ImportCallerFor(const Principal* principal) {
  return std::make_unique<ImportPrincipalCaller>(principal);
}

void ImportAuditLog::Write(const Context& ctx, store::Runner& runner,
                           const csvimport::AuditRecord& record) {
  // The entry is filled by position, so the values must keep the order that audit::Entry expects.
  writer_.Write(ctx, runner,
                audit::Entry{record.organization_id, record.marina_id,
                             audit::Actor{record.actor.type, record.actor.id}, record.action,
                             record.entity_type, record.entity_id, record.diff});
}

}  // namespace vorlo::auth
