// The import runs' view of the accounts service: the acting principal as an import Caller and
// the audit writer as an import AuditWriter, so that imports check rights and leave audit rows
// exactly as every other service does. The import registry knows nothing of accounts; this
// side adapts to it.
#pragma once

#include <memory>

#include "csvimport/registry.h"

namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit

namespace vorlo::auth {

struct Principal;

// The import caller for `principal`, which may be null (no principal: every check refuses, the
// actor is the system). The principal must outlive the caller.
std::unique_ptr<csvimport::Caller> ImportCallerFor(const Principal* principal);

// Writes import audit rows through the accounts service's writer, which must outlive it.
class ImportAuditLog final : public csvimport::AuditWriter {
 public:
  explicit ImportAuditLog(const audit::Writer& writer) : writer_(writer) {}
  void Write(const Context& ctx, store::Runner& runner,
             const csvimport::AuditRecord& record) override;

 private:
  const audit::Writer& writer_;
};

}  // namespace vorlo::auth
