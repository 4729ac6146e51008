// The deposit settlement job: every card deposit waiting in capture_pending is captured for its
// decided amount, or released. The job walks each marina's waiting deposits by booking id from
// where its last page ended, so deposits whose capture keeps failing never hold back the rest.
#include "domain/collect/service.h"
#include "domain/rental/handover/service.h"
#include "store/db/errors.h"
#include "store/contracts.h"
#include "store/payment_intents.h"

namespace vorlo::rental::handover {

void Service::EachMarina(const Context& ctx, std::string_view what,
                         const std::function<void(const store::MarinaScope&)>& step) const {
  std::vector<Error> failures;
  for (const std::string& id : store::MarinaIDsForJobs(ctx, *d_.db)) {
    store::MarinaScope scope;
    try {
      scope = store::SystemMarinaScope(ctx, *d_.db, id);
    } catch (const Error&) {
      continue;
    }
    try {
      step(scope);
    } catch (const Error& e) {
      failures.push_back(errors::Wrap(std::string(what) + " " + id, e));
    }
  }
  if (!failures.empty()) throw errors::Join(std::string(what), std::move(failures));
}

void Service::RunDeposits(const Context& ctx) const {
  EachMarina(ctx, "rental handover: deposits",
             [&](const store::MarinaScope& scope) { SettleDeposits(ctx, scope); });
}

int64_t Service::SettleDeposits(const Context& ctx, const store::MarinaScope& scope) const {
  if (d_.collect == nullptr) return 0;
  std::string after;
  {
    std::lock_guard<std::mutex> lock(deposit_mu_);
    after = deposit_pos_[scope.ID()];
  }
  std::vector<store::RentalBooking> page =
      store::RentalDepositsToSettle(ctx, *d_.db, scope, after, kDepositBatch);
  int64_t settled = 0;
  for (const store::RentalBooking& b : page) {
    after = b.id;
    if (!b.deposit_decision_cents) continue;
    try {
      store::PaymentIntent intent =
          store::GetPaymentIntent(ctx, *d_.db, scope, b.deposit_intent_id);
      if (!IsZero(intent.voided_at)) {
        // Released at the provider already, and the booking never heard of it (a release
        // stored before the release hook existed): taken as the provider's release.
        d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
          d_.reservations->LockBookingTx(c, tx, scope, b.id);
          DepositVoidedTx(c, tx, scope, audit::Actor{"system", ""}, intent);
        });
      } else {
        d_.collect->CaptureIntentAmount(ctx, scope, intent.id, *b.deposit_decision_cents);
      }
      ++settled;
    } catch (const Error& e) {
      d_.log.Warn("rental deposit not settled", {{"marina_id", scope.ID()},
                                                 {"booking_id", b.id},
                                                 {"intent_id", b.deposit_intent_id},
                                                 {"err", std::string(e.what())}});
    }
  }
  // A short page reached the end: the next run starts from the first again.
  if (static_cast<int>(page.size()) < kDepositBatch) after.clear();
  std::lock_guard<std::mutex> lock(deposit_mu_);
  deposit_pos_[scope.ID()] = after;
  return settled;
}

}  // namespace vorlo::rental::handover
