/*
 * Builds the richer contract answer on top of the base conversion, replacing its flags-only policy
 * with one that has all clauses and adding signing, suspension, renewal, termination and charter
 * data. It also converts policies, instalments, payment plans and addenda on their own. Stored
 * JSON is decoded here leniently: a policy or a list of nights that does not decode is dropped
 * while the rest is still answered. Decoded policies pass through one shared converter, so a
 * policy looks the same alone or inside a contract.
 */
#include "http/view/contracts_m4.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/contract/policy.h"
#include "http/view/contracts.h"

namespace vorlo::http::view {
namespace {

std::optional<std::string> M4Text(const std::string& v) {
  if (v.empty()) return std::nullopt;
  return v;
}

std::optional<Time> M4Time(Time t) {
  if (t == Time{}) return std::nullopt;
  return t;
}

// In the payment policy a zero number means "not set", so it is left out. Negative values pass
// through unchanged. Do not use it where zero is a real answer, such as an amount.
std::optional<int64_t> M4NonZero(int64_t v) {
  if (v == 0) return std::nullopt;
  return v;
}

// Decodes all or nothing: one bad entry empties the whole list, so a client is not shown a part of
// the nights as if it were complete.
std::vector<api::OutNights> M4OutNights(const store::JSON& stored) {
  std::vector<api::OutNights> out;
  if (stored.empty()) return out;
  try {
    nlohmann::ordered_json list = json::Parse(stored.bytes());
    if (!list.is_array()) return {};
    for (const auto& e : list) {
      api::OutNights n;
      // Both ends are required. A missing key, a value that is not a string or an entry that is
      // not an object throws here and ends in the catch below.
      n.from = e.at("from").get<std::string>();
      n.to = e.at("to").get<std::string>();
      // The berth is optional, and a value of another type is ignored instead of failing the list.
      // The contains check must come first, because operator[] on a const JSON value needs the key
      // to exist.
      if (e.contains("berth_id") && e["berth_id"].is_string()) {
        n.berth_id = M4Text(e["berth_id"].get<std::string>());
      }
      out.push_back(std::move(n));
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

}  // namespace

api::PaymentPolicy PaymentPolicy(const contract::PaymentPolicy& p) {
  api::PaymentPolicy out;
  // Presence follows the clause, not its numbers, so a deposit of 0 bp is still shown.
  if (p.deposit) out.deposit = api::PaymentDeposit{.bp = p.deposit->bp, .cents = p.deposit->cents};
  out.deposit_due_days = M4NonZero(p.deposit_due_days);
  api::PaymentSchedule sched;
  sched.mode = api::PaymentScheduleMode(p.schedule.mode);
  if (!p.schedule.dates.empty()) {
    // The optional list must be created before anything is pushed into it. It stays absent when
    // the schedule has no fixed dates.
    sched.dates.emplace();
    for (const contract::FixedDueOn& d : p.schedule.dates) {
      sched.dates->push_back(api::FixedDue{.bp = d.bp, .due_on = d.due_on});
    }
  }
  sched.every_months = M4NonZero(p.schedule.every_months);
  sched.count = M4NonZero(p.schedule.count);
  sched.first_due_offset_months = M4NonZero(p.schedule.first_due_offset_months);
  sched.due_offset_days = M4NonZero(p.schedule.due_offset_days);
  out.schedule = std::move(sched);
  out.issue_days_before_due = M4NonZero(p.issue_days_before_due);
  // An unset rounding unit of 0 is answered as 1, which means rounding to the single cent.
  out.rounding_unit_cents =
      api::PaymentPolicyRoundingUnitCents(p.rounding_unit_cents == 0 ? 1 : p.rounding_unit_cents);
  if (p.early_payment) {
    out.early_payment = api::EarlyPayment{.discount_bp = p.early_payment->discount_bp,
                                          .pay_by_offset_days = p.early_payment->pay_by_offset_days};
  }
  out.sepa = p.sepa;
  return out;
}

// Takes an already decoded policy and does not check its version; PolicyM4 filters out version 0
// before calling it.
api::ContractPolicy PolicyOf(const contract::Policy& p) {
  api::ContractPolicy out;
  out.version = api::ContractPolicyVersion(p.version);
  out.reprice_on_move = p.reprice_on_move;
  // An empty release policy is left out here, whereas CtrPolicy writes it as empty text.
  if (!p.release_policy.empty()) out.release_policy = api::ReleasePolicy(p.release_policy);
  out.allow_segments = p.allow_segments;
  if (p.payment) out.payment = PaymentPolicy(*p.payment);
  if (p.renewal) {
    out.renewal = api::RenewalPolicy{.notice_days = p.renewal->notice_days, .tacit = p.renewal->tacit};
  }
  if (p.cancellation) {
    // The refund is wrapped even when empty, so a cancellation clause without one answers empty
    // text.
    out.cancellation = api::CancellationPolicy{.notice_days = p.cancellation->notice_days,
                                               .penalty_bp = p.cancellation->penalty_bp,
                                               .refund = api::CancellationPolicyRefund(
                                                   p.cancellation->refund)};
  }
  return out;
}

// Gives none both for a policy that fails to decode and for one that decodes with version 0. Only
// Error is caught.
std::optional<api::ContractPolicy> PolicyM4(std::string_view stored) {
  contract::Policy p;
  try {
    p = contract::DecodePolicy(stored);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (p.version == 0) return std::nullopt;
  return PolicyOf(p);
}

api::Contract ContractM4(const contract::Detail& d) {
  // The base conversion must run first, because the policy it sets is overwritten below and the
  // other fields are added to its result.
  api::Contract out = Contract(d);
  const store::Contract& r = d.row;
  out.policy = PolicyM4(r.policy.bytes());
  out.signed_at = M4Time(r.signed_at);
  out.signed_document_id = M4Text(r.signed_document_id);
  out.signature_request_id = M4Text(r.signature_request_id);
  out.suspended_at = M4Time(r.suspended_at);
  out.suspend_reason = M4Text(r.suspend_reason);
  out.renewed_at = M4Time(r.renewed_at);
  // Copied without a zero test, so a termination amount of 0 stays visible and differs from one
  // that was not set.
  out.termination_amount_cents = r.termination_amount_cents;
  out.installment_plan_version = r.installment_plan_version;
  out.renewal_proposal_id = M4Text(d.renewal_proposal_id);
  out.successor_contract_id = M4Text(d.successor_id);
  if (d.charter) {
    api::CharterInfo c;
    c.fleet_id = d.charter->fleet_id;
    c.fleet_name = M4Text(d.fleet_name);
    c.changeover_weekday = d.charter->changeover_weekday;
    c.pricing_mode = api::CharterPricingMode(d.charter->pricing_mode);
    // Broken stored nights give an empty list, and the charter block itself is still answered.
    c.out_nights = M4OutNights(d.charter->out_nights);
    out.charter = std::move(c);
  }
  return out;
}

api::Installment Installment(const store::Installment& i, std::string_view contract_code) {
  api::Installment out;
  out.id = i.id;
  out.contract_id = i.contract_id;
  // The row holds only the contract id, so the caller supplies the code; empty text leaves the
  // field out.
  out.contract_code = M4Text(std::string(contract_code));
  out.plan_version = i.plan_version;
  out.seq = i.seq;
  out.kind = api::InstallmentKind(i.kind);
  out.issue_on = i.issue_on.String();
  out.due_on = i.due_on.String();
  out.amount_cents = i.amount_cents;
  out.status = api::InstallmentStatus(i.status);
  out.overdue = false;
  out.issued_at = M4Time(i.issued_at);
  if (!i.settlement_source.empty()) {
    out.settlement_source = api::SettlementSource(i.settlement_source);
  }
  if (!i.settlement_method.empty()) {
    out.settlement_method = api::SettlementMethod(i.settlement_method);
  }
  if (!i.settled_on.IsZero()) out.settled_on = i.settled_on.String();
  out.settled_at = M4Time(i.settled_at);
  out.charge_id = M4Text(i.charge_id);
  out.version = i.version;
  return out;
}

// Passes no contract code, so these instalments identify their contract by id alone.
std::vector<api::Installment> Installments(const std::vector<store::Installment>& rows) {
  std::vector<api::Installment> out;
  out.reserve(rows.size());
  for (const store::Installment& i : rows) out.push_back(Installment(i, ""));
  return out;
}

// Planned items carry only dates, amount, kind and order; unlike stored instalments they have no
// id or status.
std::vector<api::PlannedInstallment> Planned(const std::vector<schedule::Item>& items) {
  std::vector<api::PlannedInstallment> out;
  out.reserve(items.size());
  for (const schedule::Item& it : items) {
    out.push_back(api::PlannedInstallment{.amount_cents = it.amount.value(),
                                          .due_on = it.due_on.String(),
                                          .issue_on = it.issue_on.String(),
                                          .kind = api::InstallmentKind(it.kind),
                                          .seq = it.seq});
  }
  return out;
}

api::InstallmentPlan InstallmentPlan(std::string_view contract_id, const contract::PlanView& v,
                                     std::string_view contract_code) {
  api::InstallmentPlan out;
  out.contract_id = std::string(contract_id);
  out.plan_version = v.plan_version;
  out.items.reserve(v.items.size());
  for (const store::Installment& i : v.items) out.items.push_back(Installment(i, contract_code));
  // Total and sum are both taken from the plan view and not added up here, so they can differ: a
  // plan without items may show a total of 12345 and a sum of 0.
  out.total_cents = v.total;
  out.sum_cents = v.sum;
  // The alternative depends on the offer being present, not on its items; an offer with none still
  // answers an empty list.
  if (v.early_payment) {
    api::InstallmentPlanAlternatives alt;
    alt.early_payment.discount_cents = v.early_payment->discount.value();
    alt.early_payment.total_cents = v.early_payment->total.value();
    alt.early_payment.items = Planned(v.early_payment->items);
    out.alternatives = std::move(alt);
  }
  return out;
}

api::Addendum Addendum(const contract::Addendum& a) {
  const store::ContractAddendum& r = a.row;
  const contract::AddendumPayload& pay = a.payload;
  api::Addendum out;
  out.id = r.id;
  out.contract_id = r.contract_id;
  out.seq = r.seq;
  out.kind = api::AddendumKind(r.kind);
  out.effective_on = r.effective_on.String();
  out.payload.customer_id = M4Text(pay.customer_id);
  out.payload.item_id = M4Text(pay.item_id);
  out.payload.land_resource_id = M4Text(pay.land_resource_id);
  out.payload.line_id = M4Text(pay.line_id);
  out.payload.new_total_cents = pay.new_total_cents;
  // A quantity of 0 means the addendum does not change one, so it is left out.
  if (pay.qty_milli != 0) out.payload.qty_milli = pay.qty_milli;
  out.payload.reason = M4Text(pay.reason);
  out.payload.vessel_id = M4Text(pay.vessel_id);
  out.amount_delta_cents = r.amount_delta_cents;
  if (a.price_effect) {
    // Names the type held by the optional field through decltype, so this code follows the record
    // if that type changes.
    decltype(out.price_effect)::value_type effect;
    effect.old_remaining_cents = pay.old_remaining_cents;
    effect.new_remaining_cents = pay.new_remaining_cents;
    // The count is shown only when at least one instalment was replanned; 0 leaves it absent.
    if (a.replanned > 0) effect.replanned_installments = a.replanned;
    out.price_effect = effect;
  }
  out.status = api::AddendumStatus(r.status);
  out.document_id = M4Text(r.document_id);
  out.signature_request_id = M4Text(r.signature_request_id);
  out.activated_at = M4Time(r.activated_at);
  out.created_at = r.created_at;
  out.version = r.version;
  return out;
}

}  // namespace vorlo::http::view
