// The background jobs of online collection. Reconcile asks providers about intents that have
// waited too long and applies each answer as a provider event, resends pending provider
// refunds and drops old provider event rows. Expiry ends checkouts and links whose time ran
// out, reverting their transits, and closes the abandoned sessions at the provider after the
// commit. Providers are never called inside a transaction.
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/collect/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/payment_providers.h"
#include "store/payment_requests.h"
#include "store/walk_positions.h"

namespace vorlo::collect {

namespace {

constexpr int64_t kReconcileBatch = 50;
constexpr int64_t kRefundBatch = 50;
constexpr int64_t kExpireBatch = 200;
constexpr auto kReconcileAge = std::chrono::minutes(10);
constexpr auto kEventRetention = std::chrono::hours(24 * 180);

struct CloseRequest {
  std::string provider_code;
  std::string session_ref;
};

}  // namespace

void Service::RunReconcile(const Context& ctx) const {
  std::vector<std::string> marinas = store::MarinasWithEnabledProvider(ctx, *d_.db);
  std::vector<Error> failed;
  for (const std::string& id : marinas) {
    try {
      ReconcileMarina(ctx, id);
    } catch (const Error& e) {
      failed.push_back(e);
    }
  }
  try {
    store::DeleteOldProviderEvents(ctx, *d_.db, Now() - kEventRetention);
  } catch (const Error& e) {
    failed.push_back(e);
  }
  if (!failed.empty()) throw errors::Join("collect: reconcile", std::move(failed));
}

int64_t Service::ReconcileMarina(const Context& ctx, std::string_view marina_id) const {
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  Time cutoff = Now() - kReconcileAge;
  int64_t applied = 0;
  for (store::PaymentIntent& in :
       store::IntentsToReconcile(ctx, *d_.db, scope, kReconcileBatch, cutoff)) {
    // Every intent examined is stamped, the skipped ones too: the batch is taken least
    // recently checked first, so unstamped skips would hold the head of it for ever.
    auto touch = [&] {
      try {
        store::TouchIntentChecked(ctx, *d_.db, scope, in.id, Now());
      } catch (const Error&) {
        // Asked again at a later run.
      }
    };
    if (in.purpose == "mandate_setup") {
      touch();
      continue;
    }
    EnabledProvider e;
    Context cctx;
    try {
      e = ProviderByCode(ctx, *d_.db, scope, in.provider_code);
      if (!e.drv->Capabilities().status_check) {
        touch();
        continue;
      }
      cctx = WithCreds(ctx, scope, e.row);
    } catch (const Error&) {
      touch();
      continue;
    }
    ext::ProviderRef ref;
    std::string used;
    if (!in.provider_payment_ref.empty()) {
      ref.payment_ref = in.provider_payment_ref;
      used = ref.payment_ref;
    } else if (!in.provider_session_ref.empty()) {
      ref.session_ref = in.provider_session_ref;
      used = ref.session_ref;
    } else {
      touch();
      continue;
    }
    std::optional<ext::PaymentEvent> answer;
    try {
      answer = e.drv->Status(cctx, ref);
    } catch (const Error&) {
      answer.reset();
    }
    touch();
    if (!answer || answer->kind.empty()) continue;
    answer->event_id = "reconcile:" + used + ":" + answer->kind;
    answer->metadata["intent_id"] = in.id;
    answer->metadata["marina_id"] = scope.ID();
    try {
      ApplyProviderEvent(ctx, in.provider_code, marina_id, &*answer);
      ++applied;
    } catch (const Error& err) {
      d_.log.Warn("reconcile apply failed",
                  {{"marina_id", scope.ID()}, {"intent_id", in.id}, {"err", err.message()}});
    }
  }
  // Pending refunds are walked from where the last run stopped, going round, so that refunds
  // whose sending keeps failing do not hold back the rest.
  const std::string after =
      store::WalkPosition(ctx, *d_.db, scope, store::kWalkProviderRefunds);
  std::vector<store::Refund> refunds =
      store::PendingProviderRefundsAfter(ctx, *d_.db, scope, kRefundBatch, cutoff, after);
  for (const store::Refund& r : refunds) {
    try {
      SendRefundOrThrow(ctx, scope, r.id);
    } catch (const Error& err) {
      d_.log.Warn("reconcile refund failed",
                  {{"marina_id", scope.ID()}, {"refund_id", r.id}, {"code", ProviderCodeOf(err)}});
    }
  }
  store::SetWalkPosition(
      ctx, *d_.db, scope, store::kWalkProviderRefunds,
      static_cast<int64_t>(refunds.size()) < kRefundBatch ? "" : refunds.back().id, Now());
  return applied;
}

void Service::RunIntentsExpire(const Context& ctx) const {
  std::vector<std::string> marinas = store::MarinaIDsForJobs(ctx, *d_.db);
  std::vector<Error> failed;
  for (const std::string& id : marinas) {
    try {
      ExpireMarina(ctx, id);
    } catch (const Error& e) {
      failed.push_back(e);
    }
  }
  if (!failed.empty()) throw errors::Join("collect: intents expire", std::move(failed));
}

void Service::ExpireMarina(const Context& ctx, std::string_view marina_id) const {
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  const audit::Actor actor{"system", "system:payments.intents_expire"};
  std::vector<CloseRequest> closes;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    closes.clear();
    Time now = Now();
    for (const store::PaymentIntent& found :
         store::ExpiredOpenIntents(c, tx, scope, kExpireBatch, now)) {
      store::PaymentIntent in = store::LockPaymentIntent(c, tx, scope, found.id);
      ExpiredTx(c, tx, scope, actor, in);
      if (!in.provider_session_ref.empty()) {
        closes.push_back(CloseRequest{in.provider_code, in.provider_session_ref});
      }
    }
    for (const store::PaymentRequest& r :
         store::ExpiredOpenRequests(c, tx, scope, now, kExpireBatch)) {
      if (!store::SetRequestStatus(c, tx, scope, r.id, "expired", 0, now)) continue;
      Audit(c, tx, scope, actor, "payment_request.expire", "payment_request", r.id,
            nlohmann::ordered_json{{"status", "expired"}}.dump());
      EmitRequest(c, tx, scope, r, "expired", 0);
      for (const store::PaymentIntent& in : store::LiveIntentsOf(c, tx, scope, r.id, "", "")) {
        if (in.status == "processing") continue;
        store::SetIntentStatus(c, tx, scope, in.id, {"created", "open"}, "expired", "", now);
      }
      if (r.source == "transit") {
        if (auto contract = TransitOf(c, tx, scope, r)) RevertTransitTx(c, tx, scope, contract->id);
      }
    }
  });
  for (const CloseRequest& close : closes) {
    try {
      EnabledProvider e = ProviderByCode(ctx, *d_.db, scope, close.provider_code);
      e.drv->CloseCheckout(WithCreds(ctx, scope, e.row), close.session_ref);
    } catch (const Error&) {
      // The session stays open at the provider; a later payment on it arrives as a late one.
    }
  }
}

}  // namespace vorlo::collect
