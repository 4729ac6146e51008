// The booking jobs: the expiry of approvals whose deadline passed without a decision, and the
// retry of card authorisations a decision left unsettled (online collection's run).
#include "domain/booking/service.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "store/online_bookings.h"

namespace vorlo::booking {

namespace {

// The most overdue bookings of one marina expired per run; the rest follow a minute later.
constexpr int64_t kExpiriesPerRun = 200;

contract::Who JobWho() {
  return contract::Who{std::nullopt, audit::Actor{"system", std::string(kApprovalExpiryActor)}};
}

}  // namespace

void Service::RunApprovalExpiry(const Context& ctx) const {
  if (d_.contracts == nullptr) return;
  std::vector<Error> failed;
  for (const std::string& marina_id : store::MarinaIDsForJobs(ctx, *d_.db)) {
    store::MarinaScope scope;
    try {
      scope = store::ResolveMarinaScope(ctx, *d_.db, marina_id);
    } catch (const Error&) {
      continue;
    }
    std::vector<std::string> overdue;
    try {
      overdue = store::ApprovalsPastDeadline(ctx, *d_.db, scope, kExpiriesPerRun, Now());
    } catch (const Error& e) {
      failed.push_back(e);
      continue;
    }
    for (const std::string& contract_id : overdue) {
      std::string to_void;
      try {
        to_void = RejectTx(ctx, scope, contract_id, JobWho(), 0, "expire",
                           kApprovalTimeout, true);
      } catch (const Error& e) {
        // Decided or approved since the query: nothing to do.
        if (errors::Is(e, contract::kErrInvalidTransition)) continue;
        d_.log.Error("approval expiry failed",
                     {{"marina_id", marina_id}, {"contract_id", contract_id}, {"err", e.what()}});
        failed.push_back(e);
        continue;
      }
      // A void that fails is left to the capture job.
      SettleAfterCommit(ctx, scope, contract_id, to_void, false);
    }
  }
  if (!failed.empty()) throw errors::Join("bookings approval expiry", std::move(failed));
}

void Service::RunCaptureRetry(const Context& ctx) const {
  if (d_.collect == nullptr) return;
  d_.collect->RunAuthorizations(ctx);
}

}  // namespace vorlo::booking
