// The import runs' view of the accounts service: the acting principal as a Caller and the audit
// writer as an AuditWriter, so that imports check rights and leave audit rows exactly as every
// other service does.
#pragma once

#include <memory>

#include "csvimport/registry.h"

namespace vorlo::auth {
struct Principal;
}  // namespace vorlo::auth
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit

namespace vorlo::csvimport {

// The caller for `principal`, which may be null (no principal: every check refuses, the actor
// is the system). The principal must outlive the caller.
std::unique_ptr<Caller> CallerFor(const auth::Principal* principal);

// Writes import audit rows through the accounts service's writer, which must outlive it.
class AuditLog final : public AuditWriter {
 public:
  explicit AuditLog(const audit::Writer& writer) : writer_(writer) {}
  void Write(const Context& ctx, store::Runner& runner, const AuditRecord& record) override;

 private:
  const audit::Writer& writer_;
};

}  // namespace vorlo::csvimport
