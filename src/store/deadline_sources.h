// The ten source queries of the deadline engine: the records that cause deadlines (contract
// ends, instalments, holder instalments, berth rights, mandates, the concession and its
// obligations, renewal proposals, waiting-list offers, failed documents, signature requests),
// each as rows of one shape. Every query filters on the scope's marina first, has no order and
// no limit, and runs in the caller's runner. Safe from any thread.
#pragma once

#include <vector>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/deadlines.h"

namespace vorlo::store {

// Mooring and charter contracts past signature: their end day.
std::vector<DeadlineSource> ContractEndSources(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope);
// Instalments of the plan each contract uses now.
std::vector<DeadlineSource> InstallmentSources(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope);
std::vector<DeadlineSource> HolderInstallmentSources(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope);
// Berth rights with an end day.
std::vector<DeadlineSource> RightEndSources(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope);
std::vector<DeadlineSource> MandateEndSources(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope);
// The concessions with an expiry day, then every obligation ("open" until done).
std::vector<DeadlineSource> ConcessionSources(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope);
// Renewal proposals past "previewed", with their contract's customer and vessel.
std::vector<DeadlineSource> RenewalDeadlineSources(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope);
// Waiting-list entries past "waiting", at the offer (or, without one, the last update).
std::vector<DeadlineSource> WaitlistOfferSources(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope);
// Generated documents that failed or carry an error code, at their last update.
std::vector<DeadlineSource> FailedDocumentSources(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope);
// Signature requests at their expiry.
std::vector<DeadlineSource> SignatureExpirySources(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope);

}  // namespace vorlo::store
