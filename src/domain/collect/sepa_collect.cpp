// The SEPA collection job: open instalment charges due within the marina's lead time, of
// customers with an active mandate at the marina's SEPA provider, are debited off-session. Each
// debit is a "sepa_collect" intent committed first; the provider is called afterwards and its
// answer written in a short transaction of its own.
//
// Each marina's walk goes on from where the previous run stopped (wrapping round; the position
// is stored, so whichever process runs the job next goes on from it), so charges
// that keep failing cannot hold later ones back for ever; and a charge is tried at most
// kMaxSEPAAttempts times, after which the office has to collect it another way.
#include <nlohmann/json.hpp>

#include "domain/collect/service.h"
#include "store/billing_settings.h"
#include "store/charges.h"
#include "store/contract_settings.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/locks.h"
#include "store/payment_intents.h"
#include "store/payment_providers.h"
#include "store/sepa_mandates.h"
#include "store/walk_positions.h"

namespace vorlo::collect {

namespace {

constexpr std::string_view kSEPAJob = "payments.sepa_collect";

// Where a marina's walk goes on at the next run: after this charge, due on that day. Stored as
// "yyyy-mm-dd/<charge id>"; nothing stored (or anything else) starts from the earliest.
struct SEPAPosition {
  calendar::Date due_on;
  std::string charge_id;

  std::string String() const {
    return charge_id.empty() ? std::string() : due_on.String() + "/" + charge_id;
  }
  static SEPAPosition Parse(std::string_view stored) {
    size_t slash = stored.find('/');
    if (slash == std::string_view::npos || slash + 1 == stored.size()) return {};
    try {
      return SEPAPosition{calendar::Parse(stored.substr(0, slash)),
                          std::string(stored.substr(slash + 1))};
    } catch (const Error&) {
      return {};
    }
  }
};

}  // namespace

bool SEPAPolicy(std::string_view policy, bool fallback) {
  nlohmann::json j = nlohmann::json::parse(policy, nullptr, false);
  if (!j.is_object()) return fallback;
  auto pay = j.find("payment");
  if (pay == j.end() || !pay->is_object()) return fallback;
  auto sepa = pay->find("sepa");
  return sepa != pay->end() && sepa->is_boolean() && sepa->get<bool>();
}

void Service::RunSEPACollect(const Context& ctx) const {
  std::vector<Error> failures;
  for (const std::string& id : store::MarinasWithEnabledProvider(ctx, *d_.db)) {
    try {
      SEPACollectMarina(ctx, id);
    } catch (const Error& e) {
      failures.push_back(e);
    }
  }
  if (!failures.empty()) throw errors::Join("collect: sepa collect", std::move(failures));
}

int64_t Service::SEPACollectMarina(const Context& ctx, std::string_view marina_id) const {
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  EnabledProvider provider;
  try {
    provider = FindEnabledProvider(ctx, *d_.db, scope, &Service::NeedSEPA);
  } catch (const Error& e) {
    if (errors::Is(e, kErrProviderDisabled)) return 0;
    throw;
  }
  Time now = Now();
  store::BillingSettings billing = store::GetBillingSettings(ctx, *d_.db, scope, now);
  bool marina_default = false;
  try {
    marina_default =
        SEPAPolicy(store::GetContractSettings(ctx, *d_.db, scope, now).default_policy.bytes(),
                   false);
  } catch (const Error&) {
    marina_default = false;
  }
  calendar::Date today =
      d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) { return TodayTx(c, tx, scope); });
  calendar::Date horizon = today.AddDays(billing.sepa_lead_days);

  // Go on after the last candidate of the previous run; wrap to the start for the rest.
  const SEPAPosition from =
      SEPAPosition::Parse(store::WalkPosition(ctx, *d_.db, scope, store::kWalkSEPADebits));
  std::vector<store::SEPACandidate> cands = store::SEPACandidatesAfter(
      ctx, *d_.db, scope, kSEPABatch, provider.row.provider_code, horizon, from.due_on,
      from.charge_id);
  if (!from.charge_id.empty() && static_cast<int64_t>(cands.size()) < kSEPABatch) {
    std::vector<store::SEPACandidate> head = store::SEPACandidates(
        ctx, *d_.db, scope, kSEPABatch - static_cast<int64_t>(cands.size()),
        provider.row.provider_code, horizon);
    for (auto& c : head) {
      bool seen = false;
      for (const auto& k : cands) seen = seen || k.charge_id == c.charge_id;
      if (!seen) cands.push_back(std::move(c));
    }
  }
  SEPAPosition next;
  if (static_cast<int64_t>(cands.size()) >= kSEPABatch) {
    next = SEPAPosition{cands.back().due_on, cands.back().charge_id};
  }
  store::SetWalkPosition(ctx, *d_.db, scope, store::kWalkSEPADebits, next.String(), now);

  audit::Actor actor{"system", "system:" + std::string(kSEPAJob)};
  int64_t count = 0;
  for (const store::SEPACandidate& c : cands) {
    if (!SEPAPolicy(c.policy.bytes(), marina_default)) continue;
    try {
      CollectOne(ctx, scope, provider, actor, c);
      ++count;
    } catch (const Error& e) {
      d_.log.Warn("sepa collection failed", {{"marina_id", scope.ID()},
                                             {"charge_id", c.charge_id},
                                             {"code", ProviderCodeOf(e)}});
    }
  }
  return count;
}

void Service::CollectOne(const Context& ctx, const store::MarinaScope& scope,
                         const EnabledProvider& provider, const audit::Actor& actor,
                         const store::SEPACandidate& cand) const {
  std::string prefix = "sepa_collect:" + cand.charge_id + ":";
  auto made = d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx)
                                      -> std::optional<std::pair<store::PaymentIntent,
                                                                 store::SEPAMandate>> {
    std::vector<store::Charge> locked = store::LockChargesSorted(ctx, tx, scope, {cand.charge_id});
    int64_t residual = locked.at(0).ResidualCents();
    if (residual <= 0) return std::nullopt;
    if (store::CountIntents(ctx, tx, scope, prefix) >= kMaxSEPAAttempts) return std::nullopt;
    store::SEPAMandate mandate = store::GetSEPAMandate(ctx, tx, scope, cand.mandate_id);
    store::PaymentIntent in;
    in.purpose = "sepa_collect";
    in.provider_code = provider.row.provider_code;
    in.customer_id = cand.customer_id;
    in.amount_cents = residual;
    in.method = "sepa_debit";
    in.contract_id = cand.contract_id;
    in.sepa_mandate_id = mandate.id;
    store::PaymentIntent intent =
        NewIntentTx(ctx, tx, scope, actor, in, cand.charge_id, {{cand.charge_id, residual}});
    return std::make_pair(intent, mandate);
  });
  if (!made) return;
  const auto& [intent, mandate] = *made;

  std::vector<Error> errs;
  std::string customer_ref, method_ref;
  std::optional<Context> call;
  try {
    if (!d_.keys) throw Error(kErrKeyRingNotWired);
    customer_ref = d_.keys->DecryptString(mandate.provider_customer_ref_enc,
                                          SEPACustomerContext(mandate.id));
  } catch (const Error& e) {
    errs.push_back(e);
  }
  try {
    if (!d_.keys) throw Error(kErrKeyRingNotWired);
    method_ref = d_.keys->DecryptString(mandate.payment_method_ref_enc,
                                        SEPAPaymentMethodContext(mandate.id));
  } catch (const Error& e) {
    errs.push_back(e);
  }
  try {
    call = WithCreds(ctx, scope, provider.row);
  } catch (const Error& e) {
    errs.push_back(e);
  }
  std::string failure;
  ext::ProviderPayment payment;
  if (!errs.empty()) {
    failure = "unavailable";
  } else {
    ext::MandateChargeRequest req;
    req.marina_id = scope.ID();
    req.intent_id = intent.id;
    req.idempotency_key = intent.idempotency_key;
    req.amount_cents = intent.amount_cents;
    req.currency = intent.currency;
    try {
      req.description = store::GetCharge(ctx, *d_.db, scope, cand.charge_id).number;
    } catch (const Error&) {
      req.description.clear();
    }
    req.customer_ref = customer_ref;
    req.payment_method_ref = method_ref;
    try {
      payment = provider.drv->ChargeMandate(*call, req);
    } catch (const std::exception& e) {
      failure = ProviderCodeOf(e);
    }
  }

  d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    if (!failure.empty()) {
      FailedTx(ctx, tx, scope, actor, intent, failure);
      return;
    }
    store::SetIntentRefs(ctx, tx, scope,
                         store::IntentRefs{.id = intent.id,
                                           .payment_ref = payment.payment_ref,
                                           .now = Now()});
    if (payment.status == "failed") {
      FailedTx(ctx, tx, scope, actor, intent, "declined");
      return;
    }
    MoveIntent(ctx, tx, scope, intent.id, IntentMove::kProcessing);
  });
}

}  // namespace vorlo::collect
