// Tacit renewal: an ended mooring contract whose renewal clause is tacit gets an active
// successor at once and becomes "renewed", unless arrears, a missing insurance, a missing price
// or a taken berth block it; a block leaves one deadline for the office.
#include <fmt/format.h>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/pricelist/errors.h"
#include "store/deadlines.h"
#include "store/installments.h"
#include "store/renewals.h"

namespace vorlo::contract {

namespace {

// Goes through a marina's ended contracts and settles each one separately. TacitRenewalsMarina
// filters them, TacitCheck answers with either a block reason or a priced draft, and TacitRenewTx
// or TacitBlockedTx writes the outcome in its own transaction. An empty reason means that a draft
// is present. The contract may change between check and write, so TacitRenewTx tests it again: a
// contract that moved on is skipped, a taken berth becomes a block, and an unexpected error ends
// the run.
inline constexpr std::string_view kTacitBlockedKind = "tacit_renewal_blocked";

// Prices on behalf of the run and can do nothing else: one grant on the marina without a role,
// and the single scope "pricing.read".
auth::Principal PricingPrincipal(const store::MarinaScope& scope) {
  auth::Principal p;
  p.kind = std::string(auth::kKindAPIKey);
  p.grants = {{scope.OrgID(), scope.ID(), auth::Role::kNone}};
  p.scopes = {auth::Permission::kPricingRead};
  return p;
}

// An open proposal, or a signed one whose successor runs or ran.
bool RenewalUnderway(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                     std::string_view contract_id) {
  return store::OpenProposalOfSource(ctx, runner, scope, contract_id).has_value() ||
         store::SignedSuccessorOf(ctx, runner, scope, contract_id).has_value();
}

}  // namespace

int64_t Service::TacitRenewalsMarina(const Context& ctx, const store::MarinaScope& scope) const {
  calendar::Date today = Today(ctx, *d_.db, scope);
  std::vector<store::Contract> candidates =
      store::ActiveContractsEnded(ctx, *d_.db, scope, kExpiryBatch, today);
  if (candidates.empty()) return 0;
  store::ContractSettings settings = SettingsTx(ctx, *d_.db, scope);
  const auth::Principal pricing = PricingPrincipal(scope);
  int64_t renewed = 0;
  for (const store::Contract& c : candidates) {
    if (c.kind != "mooring") continue;
    Policy policy;
    // A policy that cannot be decoded passes over this contract alone, without a deadline, and the
    // loop goes on.
    try {
      policy = DecodePolicy(c.policy.bytes());
    } catch (const Error&) {
      continue;
    }
    if (!Effective(policy, &settings).renewal.tacit) continue;
    // Asked here to spare the pricing of a contract already being renewed; TacitRenewTx asks again
    // inside the transaction, where the answer counts.
    if (RenewalUnderway(ctx, *d_.db, scope, c.id)) continue;
    auto [reason, draft] = TacitCheck(ctx, pricing, scope, settings, c, today);
    if (reason.empty()) {
      try {
        d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
          TacitRenewTx(cx, tx, scope, c.id, *draft);
        });
        ++renewed;
        continue;
      } catch (const Error& err) {
        // Only a taken berth is something for the office to settle. The other three errors mean
        // that the contract or its renewal changed after it was read, so it is left alone and not
        // counted.
        if (IsTaken(err)) {
          reason = "berth_unavailable";
        } else if (errors::Is(err, kErrRenewalExists) ||
                   errors::Is(err, kErrInvalidTransition) ||
                   errors::Is(err, kErrVersionMismatch)) {
          continue;
        } else {
          throw;
        }
      }
    }
    // A second transaction is needed for a taken berth, because the exception has already ended
    // the one that tried to renew.
    d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      TacitBlockedTx(cx, tx, scope, c, reason, today);
    });
  }
  return renewed;
}

// The first obstacle found is the one reported, in the order arrears, insurance, then price or
// berth. Pricing comes last, so it is not attempted for a contract that is already blocked.
std::pair<std::string, std::optional<RenewalDraft>> Service::TacitCheck(
    const Context& ctx, const auth::Principal& pricing, const store::MarinaScope& scope,
    const store::ContractSettings& settings, const store::Contract& c,
    calendar::Date today) const {
  // With 30 arrears days and today at 2025-07-31 the cutoff is 2025-07-01. The search goes by the
  // customer, not by this contract's id.
  const calendar::Date cutoff = today.AddDays(-settings.arrears_days);
  if (store::OverdueInstallmentExists(ctx, *d_.db, scope, c.customer_id, "", cutoff)) {
    return {"arrears", std::nullopt};
  }
  // Insurance is judged on the first day of the next period, not today, and its lack blocks only
  // under the "block" policy.
  Period next = NextPeriod(c.term, c.starts_on, c.ends_on, std::nullopt);
  if (!InsuranceValid(ctx, *d_.db, scope, c.vessel_id, next.starts) &&
      settings.insurance_policy == "block") {
    return {"insurance_expired", std::nullopt};
  }
  try {
    return {"", PrepareRenewal(ctx, *d_.db, scope, pricing, c, std::nullopt, "")};
  } catch (const Error& err) {
    if (errors::Is(err, pricelist::kErrNoActivePriceList)) return {"no_price", std::nullopt};
    // From PrepareRenewal this error is read as a berth that cannot be had again. The same error
    // from TacitRenewTx makes the caller skip the contract instead.
    if (errors::Is(err, kErrInvalidTransition)) return {"berth_unavailable", std::nullopt};
    throw;
  }
}

void Service::TacitRenewTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           std::string_view contract_id, const RenewalDraft& draft) const {
  // The draft was priced from an earlier reading, so status, version and running renewals are
  // tested on the locked contract before anything is written.
  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "mooring");
  const Transition& row = FindContractTransition(c.status, kActionTacitRenew);
  if (c.version != draft.source.version) throw Error(kErrVersionMismatch);
  if (RenewalUnderway(ctx, tx, scope, c.id)) throw Error(kErrRenewalExists);
  Who system;
  // The successor is created before the old contract changes, and its id then goes into the audit
  // entry, the event and the mail.
  store::Contract successor =
      CreateSuccessorTx(ctx, tx, scope, system, draft, Time{}, true, "standard");
  Time now = Now();
  c.status = std::string(row.to);
  c.renewed_at = now;
  UpdateContractTx(ctx, tx, scope, c.version, c, now);

  json::Writer w;
  w.BeginObject();
  // c.status already holds the new status at this point, so the old one is written from the
  // constant.
  w.Key("from_status").String(std::string(kStatusActive));
  w.Key("status").String(c.status);
  w.Key("successor_contract_id").String(successor.id);
  w.Key("new_total_cents").Int(successor.total_cents);
  w.EndObject();
  WriteAudit(ctx, tx, scope, system, "contract.tacit_renew", "contract", c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  e.successor = successor.id;
  e.tacit = true;
  EmitTransition(ctx, tx, scope, e);

  Mail m;
  m.template_name = "renewal_tacit_notice";
  m.customer_id = successor.customer_id;
  // Built on the successor's id, so the key stays the same for one renewal and differs for the
  // next.
  m.dedupe_key = "contract:" + successor.id + ":tacit";
  m.values = {{"contract_code", ContractCode(CodeKind(successor.kind), successor.year,
                                             successor.number)},
              {"starts_on", successor.starts_on.String()},
              {"ends_on", successor.ends_on.String()}};
  m.source_type = "contract";
  m.source_id = successor.id;
  // A customer without an e-mail address is still renewed. Any other failure to queue the mail is
  // thrown on and takes the renewal with it.
  try {
    QueueMailTx(ctx, tx, scope, std::move(m));
  } catch (const Error& err) {
    if (!errors::Is(err, kErrCustomerEmailMissing)) throw;
  }
}

void Service::TacitBlockedTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const store::Contract& c,
                             std::string_view reason, calendar::Date due) const {
  // A blocked contract stays as it is and can come up again in a later run. A deadline of this
  // kind, whatever its status, ends the call before the audit entry and the event, so those are
  // not repeated either, and the first reason noted stays.
  for (const store::Deadline& d : store::DeadlinesOfSource(ctx, tx, scope, "contract", c.id)) {
    if (d.kind == kTacitBlockedKind) return;
  }
  Time now = Now();
  store::Deadline d;
  d.id = store::NewID();
  d.marina_id = scope.ID();
  d.source_type = "contract";
  d.source_id = c.id;
  d.kind = std::string(kTacitBlockedKind);
  d.customer_id = c.customer_id;
  d.vessel_id = c.vessel_id;
  // The caller passes today, so the deadline is due on the day the block was found.
  d.due_on = due;
  d.status = "open";
  d.note = std::string(reason);
  d.notified_at = store::JSON("[]");
  d.version = 1;
  d.created_at = d.updated_at = now;
  store::InsertDeadline(ctx, tx, d);

  json::Writer w;
  w.BeginObject();
  w.Key("blocked").Bool(true);
  w.Key("reason").String(reason);
  w.Key("deadline_kind").String(kTacitBlockedKind);
  w.Key("deadline_id").String(d.id);
  w.EndObject();
  // The empty Who marks an entry made by the run itself, not by a user.
  WriteAudit(ctx, tx, scope, Who{}, "contract.tacit_renew_blocked", "contract", c.id, w.Take());
  event::DeadlineChangedData ev;
  ev.deadline_id = d.id;
  ev.change = "created";
  d_.outbox->Write(ctx, tx, scope, "deadline.changed", ev);
}

}  // namespace vorlo::contract
