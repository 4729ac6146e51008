// Pricing of new contracts, the instalment plans made when a contract is created, the issue of
// an instalment and the customer mails that go with it.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/pricelist/service.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/organizations.h"
#include "store/price_lists.h"

namespace vorlo::contract {

namespace {

// Returns true when the sum does not fit in 64 bits, so true means failure and the caller must not
// use out. The operands are passed by value, so out may be one of them, as in a running sum.
bool PlanAddChecked(int64_t a, int64_t b, int64_t& out) { return __builtin_add_overflow(a, b, &out); }

// Writes the event through the caller's transaction, so it is kept or rolled back together with
// the change it reports. An empty instalment id means that the change concerns the plan as a
// whole.
void PlanChanged(const Context& ctx, store::Runner& tx, const event::Outbox& outbox,
                 const store::MarinaScope& scope, std::string installment_id,
                 std::string contract_id, std::string change, int64_t plan_version) {
  event::InstallmentChangedData d;
  d.installment_id = std::move(installment_id);
  d.contract_id = std::move(contract_id);
  d.change = std::move(change);
  d.plan_version = plan_version;
  outbox.Write(ctx, tx, scope, "installment.changed", d);
}

}  // namespace

// Moves the total by the difference between the two prices instead of setting it to the new one,
// so an adjustment may cover just part of the contract. With a total of 120000, old 100000 and new
// 95000, the delta is -5000 and the total becomes 115000. An overflow or a negative total is
// refused before the contract is touched. Only the struct changes; saving it is up to the caller.
void ApplyAdjustment(store::Contract& c, const PriceAdjustment& adj) {
  int64_t delta = 0;
  int64_t total = 0;
  if (__builtin_sub_overflow(adj.new_cents, adj.old_cents, &delta) ||
      PlanAddChecked(c.total_cents, delta, total) || total < 0) {
    throw Error(kErrRepriceRefused);
  }
  // A snapshot that does not decode is left as it is, and the total still follows the adjustment.
  if (auto snap = DecodeSnapshot(c.price_snapshot.bytes())) {
    snap->adjustments.push_back(adj);
    c.price_snapshot = store::JSON(EncodeSnapshot(*snap));
  }
  c.total_cents = total;
}

// Looks for the adjustment kind that PlanTx records for an early payment. A contract without a
// readable snapshot counts as having none.
bool HasEarlyPayment(const store::Contract& c) {
  auto snap = DecodeSnapshot(c.price_snapshot.bytes());
  if (!snap) return false;
  for (const PriceAdjustment& a : snap->adjustments) {
    if (a.kind == "early_payment") return true;
  }
  return false;
}

// Turns the planner's complaints about the payment terms or a negative total into a field error on
// policy.payment; any other error passes through unchanged.
Error PlanErr(const Error& err) {
  if (errors::Is(err, schedule::kErrInvalidPaymentPolicy) ||
      errors::Is(err, schedule::kErrNegativeTotal)) {
    return auth::MakeValidationError("policy.payment", "invalid");
  }
  return err;
}

// Quotes inside the caller's transaction when a runner is given, so the quote can see rows not yet
// committed there; otherwise the price list service reads on its own.
Priced Service::Price(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                      const PriceRequest& req, store::Runner* runner) const {
  pricelist::QuoteRequest q = QuoteRequestOf(req);
  pricelist::QuoteResult r = runner != nullptr ? d_.prices->QuoteTx(ctx, *runner, p, marina_id, q)
                                               : d_.prices->Quote(ctx, p, marina_id, q);
  // The stored request is pinned to the list and the quote day that were actually used. Without
  // this, Recompute could pick another list or day and arrive at a different price.
  q.price_list_id = r.resolved.price_list_id;
  q.quoted_on = r.resolved.quoted_on;
  // A request that named no vessel dimensions gets the resolved ones, so a later change to the
  // vessel does not alter a recomputation. This has to happen before r.resolved is moved away
  // below.
  if (!req.vessel && r.resolved.loa_cm > 0) {
    q.vessel = pricing::Vessel{r.resolved.loa_cm, r.resolved.beam_cm, r.resolved.hull_type};
  }
  Priced out;
  out.snapshot.version = kSnapshotVersion;
  out.snapshot.engine_version = r.breakdown.engine_version;
  out.snapshot.request = std::move(q);
  out.snapshot.resolved = std::move(r.resolved);
  out.snapshot.breakdown = std::move(r.breakdown);
  // Encoded last, once the snapshot is filled, so that the text and the struct agree.
  out.raw = EncodeSnapshot(out.snapshot);
  return out;
}

// Throws kErrPriceListChanged unless the list behind the price is still the one that would serve
// the same contract type and arrival. A null price passes, as there is nothing to compare.
void Service::CheckListStillActive(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const Priced* priced) const {
  if (priced == nullptr) return;
  const pricelist::QuoteRequest& r = priced->snapshot.request;
  for (const store::PriceList& l : store::ActivePriceLists(ctx, tx, scope)) {
    bool serves = std::find(l.contract_types.begin(), l.contract_types.end(), r.contract_type) !=
                  l.contract_types.end();
    // Both ends of the validity count: a list valid from 1 January to 31 December still serves an
    // arrival on 31 December.
    if (!serves || r.arrival < l.valid_from || l.valid_to < r.arrival) continue;
    if (l.id == priced->snapshot.resolved.price_list_id) return;
    // Only the first list that serves the request decides. If the priced list merely comes later
    // in the order, the price is refused just as if the list were gone.
    break;
  }
  throw Error(kErrPriceListChanged);
}

// Quotes again from the stored request, which Price has pinned to its list, day and vessel.
// Nothing is saved.
pricing::Breakdown Service::Recompute(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id, const PriceSnapshot& s) const {
  return d_.prices->Quote(ctx, p, marina_id, s.request).breakdown;
}

store::ContractSettings Service::SettingsTx(const Context& ctx, store::Runner& tx,
                                            const store::MarinaScope& scope) const {
  return store::GetContractSettings(ctx, tx, scope, Now());
}

// Builds the instalments for the amount, stores them under the next plan version and updates the
// contract in place. The amount is passed separately from the contract's total, so a plan can
// cover less than the whole. The choice "early_payment" asks for the discounted alternative; any
// other value gives the regular plan.
std::vector<store::Installment> Service::PlanTx(const Context& ctx, store::Runner& tx,
                                                const store::MarinaScope& scope,
                                                store::Contract& c,
                                                const store::ContractSettings& settings,
                                                int64_t amount, std::string_view choice) const {
  calendar::Date today = Today(ctx, tx, scope);
  Policy policy = DecodePolicy(c.policy.bytes());
  EffectiveClauses eff = Effective(policy, &settings);
  // Payment terms that came from the marina's settings are copied into the contract's own policy,
  // so that later changes to the settings do not alter a contract already planned.
  if (!policy.payment) {
    policy.payment = eff.payment;
    if (policy.version == 0) policy.version = kPolicyVersion;
    c.policy = store::JSON(EncodePolicy(policy));
  }
  schedule::PaymentPolicy planner = Planner(eff.payment);
  std::vector<schedule::Item> items;
  if (choice == "early_payment") {
    std::optional<schedule::Alternative> alt;
    try {
      alt = schedule::EarlyPaymentPlan(money::Cents(amount), c.starts_on, c.ends_on, today,
                                       planner);
    } catch (const Error& err) {
      throw PlanErr(err);
    }
    // No alternative means that these terms or dates allow no early payment, which is reported as
    // an error on the chosen plan.
    if (!alt) throw auth::MakeValidationError("plan", "no_early_payment");
    PriceAdjustment adj;
    adj.kind = "early_payment";
    adj.from = adj.to = today;
    adj.old_cents = amount;
    // For an amount of 100000 and an early total of 95000, the adjustment lowers the contract's
    // total by 5000. It must be applied before the contract is saved below.
    adj.new_cents = alt->total.value();
    ApplyAdjustment(c, adj);
    // A total of zero leaves nothing to collect, so no instalments are made, though the plan
    // version still advances.
    if (alt->total.value() != 0) items = alt->items;
  } else {
    try {
      items = schedule::Plan(money::Cents(amount), c.starts_on, c.ends_on, today, planner);
    } catch (const Error& err) {
      throw PlanErr(err);
    }
  }
  // A contract at plan version 0 gets rows marked 1, and a new plan later gets 2, which keeps the
  // rows of successive plans apart. The row's own version, set to 1 below, is a separate counter.
  int64_t version = c.installment_plan_version + 1;
  Time now = Now();
  std::vector<store::Installment> rows;
  for (const schedule::Item& it : items) {
    store::Installment r;
    r.id = store::NewID();
    r.marina_id = scope.ID();
    r.contract_id = c.id;
    r.plan_version = version;
    r.seq = it.seq;
    r.kind = it.kind;
    r.issue_on = it.issue_on;
    r.due_on = it.due_on;
    r.amount_cents = it.amount.value();
    r.status = "scheduled";
    r.version = 1;
    r.created_at = r.updated_at = now;
    rows.push_back(std::move(r));
  }
  store::InsertInstallments(ctx, tx, rows);
  c.installment_plan_version = version;
  c.updated_at = now;
  // Plan columns are written without a version step, under the caller's lock of the contract.
  store::SetContractPlan(ctx, tx, scope, c, now);
  PlanChanged(ctx, tx, *d_.outbox, scope, "", c.id, "planned", version);
  return rows;
}

// Plans the contract's full total with the settings as read in this transaction.
std::vector<store::Installment> Service::PlanOnCreateTx(const Context& ctx, store::Runner& tx,
                                                        const store::MarinaScope& scope,
                                                        store::Contract& c,
                                                        std::string_view choice) const {
  store::ContractSettings settings = SettingsTx(ctx, tx, scope);
  return PlanTx(ctx, tx, scope, c, settings, c.total_cents, choice);
}

// Cancels the instalments that are still scheduled and, on request, the issued ones too, and
// returns their ids. The plan version stays as it is; the next PlanTx moves it on.
std::vector<std::string> Service::CancelPlanTx(const Context& ctx, store::Runner& tx,
                                               const store::MarinaScope& scope,
                                               const store::Contract& c,
                                               bool include_issued) const {
  std::vector<std::string> statuses = {"scheduled"};
  if (include_issued) statuses.push_back("issued");
  std::vector<std::string> ids;
  try {
    ids = store::CancelInstallments(ctx, tx, scope, std::nullopt, c.id, statuses, Now());
  } catch (const Error& err) {
    // Callers of this service expect its own version error, so the store's is translated.
    if (errors::Is(err, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }
  // No event is written when nothing was cancelled.
  if (!ids.empty()) {
    PlanChanged(ctx, tx, *d_.outbox, scope, "", c.id, "cancelled", c.installment_plan_version);
  }
  return ids;
}

// Issues one instalment with its audit entry, event and billing or mail step, all in the caller's
// transaction. Returns false, with none of these done, when the store reports that the row was not
// issued.
bool Service::IssueOneTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const Who& who, store::Installment& inst) const {
  Time now = Now();
  // The contract is locked before the instalment row is written, so work on the same contract that
  // also takes this lock waits its turn.
  store::LockContract(ctx, tx, scope, inst.contract_id);
  if (!store::IssueInstallmentRow(ctx, tx, scope, inst.id, now)) return false;
  // The row is not read back, so the caller's struct is brought up to date by hand; IssueFirstTx
  // returns it in this state.
  inst.status = "issued";
  inst.issued_at = now;
  inst.version += 1;
  json::Writer w;
  w.BeginObject();
  w.Key("contract_id").String(inst.contract_id);
  w.Key("seq").Int(inst.seq);
  w.Key("due_on").String(inst.due_on.String());
  w.Key("amount_cents").Int(inst.amount_cents);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "installment.issue", "installment", inst.id, w.Take());
  PlanChanged(ctx, tx, *d_.outbox, scope, inst.id, inst.contract_id, "issued", inst.plan_version);
  // With billing connected, the follow-up is left to InstallmentIssuedTx. Otherwise the customer
  // is sent a payment request, unless the amount is zero.
  if (d_.billing != nullptr) {
    store::Contract c = store::GetContract(ctx, tx, scope, inst.contract_id);
    InstallmentIssuedTx(ctx, tx, scope, who, c, inst);
  } else if (inst.amount_cents > 0) {
    try {
      InstallmentMailTx(ctx, tx, scope, inst, "installment_payment_request",
                        "installment:" + inst.id + ":issued");
    } catch (const Error& err) {
      // A customer without an e-mail address does not stop the issue; any other failure does.
      if (!errors::Is(err, kErrCustomerEmailMissing)) throw;
    }
  }
  return true;
}

// Takes the first scheduled instalment in the order the store returns them. If that one cannot be
// issued, it gives up and does not try the next, so a later instalment is not issued ahead of it.
std::optional<store::Installment> Service::IssueFirstTx(const Context& ctx, store::Runner& tx,
                                                        const store::MarinaScope& scope,
                                                        const Who& who,
                                                        const store::Contract& c) const {
  for (store::Installment& i : store::InstallmentsOfContracts(ctx, tx, scope, true, {c.id})) {
    if (i.status != "scheduled") continue;
    if (IssueOneTx(ctx, tx, scope, who, i)) return i;
    return std::nullopt;
  }
  return std::nullopt;
}

// Fills in the mail for one instalment and queues it. The dedupe key is chosen by the caller, who
// must keep it stable for the same occasion, such as one key per issued instalment.
std::string Service::InstallmentMailTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope,
                                       const store::Installment& inst,
                                       std::string_view template_name,
                                       std::string_view dedupe_key) const {
  store::Contract c = store::GetContract(ctx, tx, scope, inst.contract_id);
  Mail m;
  m.template_name = std::string(template_name);
  // The mail goes to the billing customer if the contract names one, otherwise to the contract's
  // customer.
  m.customer_id = c.billing_customer_id.empty() ? c.customer_id : c.billing_customer_id;
  m.dedupe_key = std::string(dedupe_key);
  m.values["contract_code"] = Code(c);
  m.values["seq"] = std::to_string(inst.seq);
  m.values["amount"] = money::Cents(inst.amount_cents).String();
  m.values["due_on"] = inst.due_on.String();
  // Bank details that cannot be opened are only left out of the mail.
  if (std::optional<BankDetails> bank = BankDetailsOf(d_.keys, SettingsTx(ctx, tx, scope))) {
    m.values["iban"] = bank->iban;
    m.values["bank_holder"] = bank->holder;
    m.values["bank"] = bank->bank;
    m.values["bic"] = bank->bic;
  }
  return QueueMailTx(ctx, tx, scope, std::move(m));
}

// Adds the recipient, language and marina name, then hands the mail to the mailer in the caller's
// transaction. Returns an empty string when no mailer is set.
std::string Service::QueueMailTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, Mail mail) const {
  auto [to, locale] = CustomerEmail(ctx, tx, scope, mail.customer_id);
  // This comes before the mailer check, so a missing address is reported even where no mail would
  // be sent.
  if (to.empty()) throw Error(kErrCustomerEmailMissing);
  if (mailer_ == nullptr) return "";
  store::Marina marina = store::GetMarina(ctx, tx, scope);
  mail.to = to;
  mail.locale = locale;
  mail.values["marina_name"] = marina.name;
  return mailer_->QueueCustomerMailTx(ctx, tx, scope, mail);
}

// Returns the first usable address and the customer's locale. Unreadable address data gives an
// empty address instead of an error; an unknown customer is an error.
std::pair<std::string, std::string> Service::CustomerEmail(const Context& ctx,
                                                           store::Runner& runner,
                                                           const store::MarinaScope& scope,
                                                           std::string_view customer_id) const {
  store::Customer c;
  try {
    c = store::GetCustomer(ctx, runner, scope, customer_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  std::string address;
  try {
    nlohmann::ordered_json list = json::Parse(c.emails.bytes().empty() ? "[]" : c.emails.bytes());
    if (list.is_array()) {
      for (const auto& e : list) {
        // Entries that are not objects with a text value are passed over, as are blank ones: with
        // a blank first entry and a filled second, the second is used.
        if (!e.is_object() || !e.contains("value") || !e["value"].is_string()) continue;
        std::string v(TrimSpace(e["value"].get<std::string>()));
        if (!v.empty()) {
          address = v;
          break;
        }
      }
    }
  } catch (const Error&) {
  }
  return {address, c.locale};
}

// Gives the plan with its sum next to the contract's total, and an early payment offer where one
// is still possible. It changes nothing.
PlanView Service::ContractInstallments(const Context& ctx, const auth::Principal* p,
                                       std::string_view marina_id,
                                       std::string_view contract_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  store::Contract c;
  try {
    c = store::GetContract(ctx, *d_.db, scope, contract_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  // Transits have no plan to show here, so they get the same answer as an unknown contract.
  if (c.kind == "transit") throw Error(auth::kErrNotFound);
  PlanView v;
  v.plan_version = c.installment_plan_version;
  v.items = store::InstallmentsOfContracts(ctx, *d_.db, scope, true, {c.id});
  v.total = c.total_cents;
  bool all_scheduled = true;
  for (const store::Installment& i : v.items) {
    if (PlanAddChecked(v.sum, i.amount_cents, v.sum)) {
      throw Error(fmt::format("contract: instalment sum overflows on contract {}", c.id));
    }
    if (i.status != "scheduled") all_scheduled = false;
  }
  // The offer is made only while no instalment has left the scheduled state and no early payment
  // has been taken. An empty plan passes this test as well.
  if (all_scheduled && !HasEarlyPayment(c)) {
    store::ContractSettings settings = store::GetContractSettings(ctx, *d_.db, scope, Now());
    Policy policy;
    try {
      policy = DecodePolicy(c.policy.bytes());
    } catch (const Error&) {
      // An unreadable policy falls back to an empty one, so the marina's settings decide the
      // terms.
      policy = Policy{};
    }
    EffectiveClauses eff = Effective(policy, &settings);
    try {
      v.early_payment =
          schedule::EarlyPaymentPlan(money::Cents(c.total_cents), c.starts_on, c.ends_on,
                                     Today(ctx, *d_.db, scope), Planner(eff.payment));
    } catch (const Error&) {
      // A failure to work out the offer only drops the offer; the plan itself is still returned.
      v.early_payment.reset();
    }
  }
  return v;
}

}  // namespace vorlo::contract
