// The contract operations of the admin API: the list, creation, detail and update of mooring
// contracts and a contract's instalment plan, with the conversions every contract-shaped body
// shares. The contract service holds every rule; these handlers convert and forward.
#include "http/admin/contract_handlers.h"

#include "domain/contract/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/respond/respond.h"
#include "http/view/contracts.h"
#include "http/view/contracts_m4.h"

namespace vorlo::http::admin {

// Missing text members become "" and are not refused here. The caller must look at `dates.ok`
// after the conversion, because the list comes back at full length even when a night was
// malformed.
std::vector<contract::Segment> CtrSegments(CtrDates& dates,
                                           const std::vector<api::SegmentInput>& in) {
  std::vector<contract::Segment> out;
  out.reserve(in.size());
  for (const api::SegmentInput& s : in) {
    contract::Segment seg;
    seg.resource_type = s.resource_type ? s.resource_type->value() : "";
    seg.resource_id = s.resource_id.value_or("");
    // No default is put in for these three members, unlike the texts around them.
    seg.x = s.x_cm;
    seg.y = s.y_cm;
    seg.rotation_dd = s.rotation_dd;
    // A night that yields no date becomes the default Date, which only keeps the segment complete.
    // The `ok` flag, not this value, tells the caller that parsing failed.
    seg.first = dates.Parse(s.first_night.value_or(""), "first_night").value_or(calendar::Date());
    seg.last = dates.Parse(s.last_night.value_or(""), "last_night").value_or(calendar::Date());
    out.push_back(std::move(seg));
  }
  return out;
}

// An absent policy stays absent, while a present but empty one becomes a full policy of defaults:
// zero days, no SEPA and a rounding unit of 1. Callers rely on that difference to tell "not given"
// from "given empty".
std::optional<contract::PaymentPolicy> CtrPaymentIn(const std::optional<api::PaymentPolicy>& in) {
  if (!in) return std::nullopt;
  contract::PaymentPolicy p;
  p.deposit_due_days = in->deposit_due_days.value_or(0);
  p.issue_days_before_due = in->issue_days_before_due.value_or(0);
  p.sepa = in->sepa.value_or(false);
  // The fallback is 1 and not 0 like its neighbours: a unit of one cent leaves whole-cent amounts
  // unchanged, whereas 0 is no usable unit to round to.
  p.rounding_unit_cents = in->rounding_unit_cents ? in->rounding_unit_cents->value() : 1;
  if (in->deposit) p.deposit = contract::DepositPolicy{in->deposit->bp, in->deposit->cents};
  if (in->early_payment) {
    p.early_payment = contract::EarlyPaymentPolicy{in->early_payment->discount_bp.value_or(0),
                                                   in->early_payment->pay_by_offset_days.value_or(0)};
  }
  // Without a schedule the members keep what PaymentPolicy starts with. With one, each missing
  // member is written explicitly, the mode as "" and the numbers as 0.
  if (in->schedule) {
    const auto& s = *in->schedule;
    p.schedule.mode = s.mode ? s.mode->value() : "";
    p.schedule.every_months = s.every_months.value_or(0);
    p.schedule.count = s.count.value_or(0);
    p.schedule.first_due_offset_months = s.first_due_offset_months.value_or(0);
    p.schedule.due_offset_days = s.due_offset_days.value_or(0);
    if (s.dates) {
      // The due dates stay text here and do not pass through CtrDates, so a malformed one does not
      // turn `dates.ok` false. An entry without due_on is kept with "" and not dropped, so the
      // number of entries is preserved.
      for (const auto& d : *s.dates) {
        p.schedule.dates.push_back({d.due_on.value_or(""), d.bp.value_or(0)});
      }
    }
  }
  return p;
}

// The payment is always overwritten, even with nothing when the input has none, while renewal and
// cancellation are touched only when present. This matters if `out` already holds clauses.
void CtrClausesIn(contract::PolicyInput& out, const api::ContractPolicy& in) {
  out.payment = CtrPaymentIn(in.payment);
  if (in.renewal) {
    // An empty renewal object still creates a policy: not tacit, with 60 days' notice.
    out.renewal = contract::RenewalPolicy{in.renewal->tacit.value_or(false),
                                          in.renewal->notice_days.value_or(60)};
  }
  if (in.cancellation) {
    // Each missing member gets its own default. A cancellation that gives only a penalty_bp of 500
    // becomes 30 days' notice, a "pro_rata" refund and that 500.
    out.cancellation = contract::CancellationPolicy{in.cancellation->notice_days.value_or(30),
                                                    in.cancellation->refund
                                                        ? in.cancellation->refund->value()
                                                        : "pro_rata",
                                                    in.cancellation->penalty_bp.value_or(0)};
  }
}

// The result is empty only if the whole policy is absent, so an update can leave the policy out.
// The version and release policy are set only when given, since their values cannot be read
// otherwise; the clauses follow through CtrClausesIn.
std::optional<contract::PolicyInput> CtrPolicyIn(const std::optional<api::ContractPolicy>& in) {
  if (!in) return std::nullopt;
  contract::PolicyInput p;
  p.reprice_on_move = in->reprice_on_move;
  p.allow_segments = in->allow_segments;
  if (in->version) p.version = in->version->value();
  if (in->release_policy) p.release_policy = in->release_policy->value();
  CtrClausesIn(p, *in);
  return p;
}

// Creation, reading, update and the life-cycle operations all answer through here, so a change to
// the contract's shape reaches each of them. The version sent is the one a client returns in
// If-Match for its next change.
void WriteContract(ResponseWriter& w, const contract::Detail& d, int status) {
  WriteVersioned(w, status, d.row.version, view::ContractM4(d));
}

void Handler::ListContracts(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id,
                            const api::ListContractsParams& params) const {
  // Absent filters are passed on as "", except active_on, which stays optional.
  contract::ListFilter f;
  f.kind = params.kind ? params.kind->value() : "";
  f.status = params.status ? params.status->value() : "";
  f.term = params.term ? params.term->value() : "";
  f.customer_id = params.customer_id.value_or("");
  f.vessel_id = params.vessel_id.value_or("");
  f.search = params.q.value_or("");
  CtrDates dates;
  f.active_on = dates.Parse(params.active_on.value_or(""), "active_on");
  // A malformed date ends the request here, before the service is asked, so it cannot silently
  // widen the list to an unfiltered one.
  if (!dates.ok) return BadPricingBody(*this, w, ctx, req, marina_id, dates);
  // The callable captures locals by reference, so it must have run by the time the handler
  // returns.
  Answer(ctx, w, req, [&] {
    // A missing cursor goes to the service as "" and a missing limit as 0; no page size is chosen
    // here.
    contract::SummaryPage page = contracts->ListContracts(
        ctx, &Caller(ctx), marina_id, params.cursor.value_or(""), params.limit.value_or(0), f);
    api::ContractPage out{.items = view::ContractSummaries(page.items)};
    // The cursor member is set only when another page exists, so the last page leaves it out and
    // does not send "".
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    WriteRecord(w, 200, out);
  });
}

void Handler::CreateContract(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id) const {
  api::ContractCreate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // One CtrDates collects the outcome for starts_on, ends_on and the nights of the placements, so
  // a single check further down covers them all.
  CtrDates dates;
  contract::MooringInput in;
  in.term = body.term ? body.term->value() : "";
  in.customer_id = body.customer_id.value_or("");
  in.billing_customer_id = body.billing_customer_id.value_or("");
  in.vessel_id = body.vessel_id.value_or("");
  in.starts_on = dates.Parse(body.starts_on.value_or(""), "starts_on").value_or(calendar::Date());
  // Unlike starts_on, the end keeps its empty optional, so the service can see that no end was
  // given.
  in.ends_on = dates.Parse(body.ends_on.value_or(""), "ends_on");
  if (body.placements) in.placements = CtrSegments(dates, *body.placements);
  if (body.extra_resources) {
    for (const api::ExtraResourceInput& e : *body.extra_resources) {
      in.extras.push_back({e.land_resource_id.value_or(""), e.item_id.value_or("")});
    }
  }
  if (body.services) {
    for (const api::ServiceInput& s : *body.services) {
      // The quantity counts thousandths: a missing one becomes 1000, which is one unit, and 2500
      // would be two and a half.
      in.services.push_back({s.item_id.value_or(""), s.qty_milli.value_or(1000)});
    }
  }
  in.policy = CtrPolicyIn(body.policy);
  in.notes = body.notes.value_or("");
  in.activate = body.activate.value_or(false);
  if (body.fit_override) in.fit_override = contract::FitOverrideInput{body.fit_override->reason};
  // This check has to stay after the last date conversion and before the service call. Otherwise
  // default dates standing in for malformed ones could be stored.
  if (!dates.ok) return BadPricingBody(*this, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    // The input is moved into the service, so the callable is good for one run only.
    contract::Detail d = contracts->CreateContract(ctx, &Caller(ctx), marina_id, std::move(in));
    WriteContract(w, d, 201);
  });
}

void Handler::GetContract(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view contract_id) const {
  Answer(ctx, w, req, [&] {
    WriteContract(w, contracts->GetContract(ctx, &Caller(ctx), marina_id, contract_id), 200);
  });
}

void Handler::UpdateContract(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view contract_id,
                             const api::UpdateContractParams& params) const {
  // IfMatch comes before the body is decoded, so a request without a usable version is refused
  // whatever its body holds. When it returns nothing, the answer has been written and the handler
  // must just return.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ContractPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  contract::ContractPatch patch;
  // Notes and billing customer get no "" fallback here, unlike in CreateContract, so leaving them
  // out is not turned into clearing them.
  patch.notes = body.notes;
  patch.billing_customer_id = body.billing_customer_id;
  // Absence is kept for the policy as a whole, not inside a clause. A patch whose payment only
  // sets sepa to true reaches the service with deposit_due_days 0 and a rounding unit of 1, not
  // with those members marked as missing.
  patch.policy = CtrPolicyIn(body.policy);
  Answer(ctx, w, req, [&] {
    WriteContract(w,
                  contracts->UpdateContract(ctx, &Caller(ctx), marina_id, *version, contract_id,
                                            std::move(patch)),
                  200);
  });
}

void Handler::ListContractInstallments(const Context& ctx, ResponseWriter& w, Request& req,
                                       std::string_view marina_id,
                                       std::string_view contract_id) const {
  Answer(ctx, w, req, [&] {
    contract::PlanView v = contracts->ContractInstallments(ctx, &Caller(ctx), marina_id, contract_id);
    WriteRecord(w, 200, view::InstallmentPlan(contract_id, v, ""));
  });
}

// Without a contract service none of these operations is registered, nor are the four groups added
// at the end. The handlers therefore use `contracts` without checking it again.
void AddContractOperations(const Handler& handler, OperationTable& ops) {
  if (handler.contracts == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The table key is the operation's name and the strings given to Get are its path parameters;
  // both have to match the API's definition exactly, as the compiler cannot check them.
  ops["listContracts"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListContracts(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListContractsParams>(a));
  };
  ops["createContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateContract(ctx, w, req, p.Get("marinaId"));
  };
  ops["getContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetContract(ctx, w, req, p.Get("marinaId"), p.Get("contractId"));
  };
  ops["updateContract"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UpdateContract(ctx, w, req, p.Get("marinaId"), p.Get("contractId"),
                     api::ParamsOf<api::UpdateContractParams>(a));
  };
  ops["listContractInstallments"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.ListContractInstallments(ctx, w, req, p.Get("marinaId"), p.Get("contractId"));
  };
  // These groups write into the same table by name, so an operation name used twice would keep
  // only the later handler.
  AddContractLifeOperations(handler, ops);
  AddTransitOperations(handler, ops);
  AddContractSettingsOperations(handler, ops);
  AddInstallmentOperations(handler, ops);
}

}  // namespace vorlo::http::admin
