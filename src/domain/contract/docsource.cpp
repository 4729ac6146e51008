// The contract service as a document data source: the views the contract documents, the
// instalment letters and the renewal proposals print. It only reads, through the runner the document service hands in.
#include "domain/contract/docsource.h"

#include <fmt/format.h>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/contract/addenda.h"
#include "domain/contract/policy.h"
#include "domain/contract/records.h"
#include "domain/contract/service.h"
#include "domain/contract/settings.h"
#include "domain/contract/snapshot.h"
#include "domain/docs/fields.h"
#include "domain/docs/service.h"
#include "money/cents.h"
#include "store/addenda.h"
#include "store/contract_settings.h"
#include "store/contracts.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/installments.h"
#include "store/occupancy_reads.h"
#include "store/renewals.h"
#include "store/vessels.h"

namespace vorlo::contract {

namespace {

// Read just by Kinds: GetView has no branch for these names and sends them to ContractView by
// falling through its other tests. A new kind that prints a contract therefore needs an entry here
// and nothing in GetView.
constexpr std::string_view kContractKinds[] = {"contract_annual", "contract_seasonal",
                                               "contract_monthly", "contract_period", "charter"};
// These are listed by Kinds and also matched in GetView, where a match means the subject id is
// that of an instalment, not of a contract. A name moved between this list and the one above
// changes which record is read.
constexpr std::string_view kInstallmentKinds[] = {"payment_request", "reminder",
                                                  "installment_notice"};
constexpr std::string_view kRenewalKind = "renewal_proposal";
constexpr std::string_view kAddendumKind = "addendum";

// A date that was never set prints as empty text, so a template can test for it and no placeholder
// day reaches the paper.
std::string DayText(calendar::Date d) { return d.IsZero() ? "" : d.String(); }

}  // namespace

// Every version up to 1 takes the short form: code C with instalment 3 gives "C-3" for version 0
// or 1 and "C-V2-3" for version 2. The reference is built anew for each letter, so a change of
// format would make a reprint differ from the letter the customer already has.
std::string InstallmentReference(std::string_view contract_code, int64_t plan_version,
                                 int64_t seq) {
  // A replanned contract numbers its instalments from 1 again: without the version a transfer
  // quoting the reference of an old plan would match the new plan's instalment.
  if (plan_version <= 1) return fmt::format("{}-{}", contract_code, seq);
  return fmt::format("{}-V{}-{}", contract_code, plan_version, seq);
}

namespace {

// Runs the read of the record a document is about and turns the store's "not found" into the one
// of the auth errors. The views wrap just that first read in it: a contract missing behind an
// instalment, an addendum or a proposal keeps its store error.
template <class F>
auto Subject(F&& read) {
  try {
    return read();
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    // Rethrows the caught error itself, so its sentinel and payload reach the caller unchanged.
    throw;
  }
}

// GetView picks one of four views by kind. Each view reads its subject and the contract behind it,
// writes one JSON object in which the marina, party, vessel and price parts are spliced as ready
// JSON text, and has docs::DecodeSnapshot turn that text into the View. Reads of the subject, the
// contracts and the instalments throw when they fail; the customer, vessel, berths, own policy and
// campaign message are optional and print empty instead. The helpers for those parts must
// therefore return valid JSON even after a failed read, or the whole view would not decode.
class ContractSource final : public docs::DataSource {
 public:
  explicit ContractSource(const Service* svc) : svc_(svc) {}

  docs::View DemoView(std::string_view kind, std::string_view /*locale*/) const override {
    // A kind without a demo gives an empty view, not an error.
    return docs::DemoView(kind).value_or(docs::View{});
  }

  std::vector<std::string> Kinds() const override {
    std::vector<std::string> out;
    for (std::string_view k : kContractKinds) out.emplace_back(k);
    for (std::string_view k : kInstallmentKinds) out.emplace_back(k);
    out.emplace_back(kRenewalKind);
    out.emplace_back(kAddendumKind);
    return out;
  }

  // The order of the tests matters. Instalment letters, renewals and addenda are chosen by kind
  // alone, before subject_type is looked at, because their subject is not a contract. What is left
  // must have the subject type "contract", and its kind is not checked against the list.
  docs::View GetView(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                     std::string_view kind, std::string_view subject_type,
                     std::string_view subject_id, std::string_view /*locale*/) const override {
    // Built once before the choice of view, since all four print the same marina object; a failure
    // here stops the document whatever its kind.
    std::string marina = docs::MarinaJSON(docs::MarinaHeader(ctx, runner, scope, svc_->deps().keys));
    for (std::string_view k : kInstallmentKinds) {
      if (kind == k) return InstallmentView(ctx, runner, scope, marina, subject_id);
    }
    if (kind == kRenewalKind) return RenewalView(ctx, runner, scope, marina, subject_id);
    if (kind == kAddendumKind) return AddendumView(ctx, runner, scope, marina, subject_id);
    if (subject_type != "contract") {
      throw Error(fmt::format("contract: unexpected subject {}", subject_type));
    }
    return ContractView(ctx, runner, scope, marina, subject_id);
  }

 private:
  // Returns an object in every case, because callers splice the result with Raw and empty text
  // would leave a key without a value. An empty id skips the read.
  static std::string Party(const Context& ctx, store::Runner& runner,
                           const store::MarinaScope& scope, std::string_view id) {
    if (id.empty()) return "{}";
    try {
      return docs::PartyJSON(docs::PartyOf(store::GetCustomer(ctx, runner, scope, id)));
    } catch (const Error&) {
      return "{}";
    }
  }

  static std::string Vessel(const Context& ctx, store::Runner& runner,
                            const store::MarinaScope& scope, std::string_view id) {
    json::Writer w;
    w.BeginObject();
    // The row is read in full before the first key is written, so a failed read leaves the object
    // open but empty and the result is "{}", not half a vessel.
    try {
      store::Vessel v = store::GetVessel(ctx, runner, scope, id);
      w.Key("name").String(v.name);
      w.Key("registration").String(v.registration);
      w.Key("flag").String(v.flag);
      w.Key("hull_type").String(v.hull_type);
      w.Key("loa_cm").Int(v.loa_cm);
      w.Key("beam_cm").Int(v.beam_cm);
      w.Key("draft_cm").Int(v.draft_cm);
    } catch (const Error&) {
    }
    w.EndObject();
    return w.Take();
  }

  // Shared by all the views, so a key renamed here changes every document. Unset start and end
  // days print as empty text.
  static std::string Info(const store::Contract& c) {
    json::Writer w;
    w.BeginObject();
    w.Key("code").String(Code(c));
    w.Key("kind").String(c.kind);
    w.Key("term").String(c.term);
    w.Key("starts_on").String(DayText(c.starts_on));
    w.Key("ends_on").String(DayText(c.ends_on));
    // The issue day is the day the contract record was created; the signing day is a separate key.
    w.Key("issued_on").String(calendar::In(c.created_at, nullptr).String());
    // The key is left out altogether until the contract is signed, unlike the days above, which
    // are present but empty.
    if (!IsZero(c.signed_at)) {
      w.Key("signed_on").String(calendar::In(c.signed_at, nullptr).String());
    }
    w.EndObject();
    return w.Take();
  }

  // Writes one object into the caller's writer, so it can stand as an array element or directly
  // after a key; InstallmentView uses it both ways.
  static void InstallmentJSON(json::Writer& w, const store::Installment& i) {
    w.BeginObject();
    w.Key("seq").Int(i.seq);
    w.Key("kind").String(i.kind);
    w.Key("issue_on").String(DayText(i.issue_on));
    w.Key("due_on").String(DayText(i.due_on));
    w.Key("amount_cents").Int(i.amount_cents);
    w.Key("status").String(i.status);
    w.EndObject();
  }

  // Flattens the effective clauses into plain numbers and flags. An absent optional clause prints
  // as 0, so a document cannot tell "no discount" from a discount of 0.
  static std::string PolicyJSON(const EffectiveClauses& e) {
    const PaymentPolicy& p = e.payment;
    // The stored count holds only for the modes not named below. With mode "single" and a stored
    // count of 4 the document says 1; with "fixed_dates" and three dates it says 3.
    int64_t count = p.schedule.count;
    if (p.schedule.mode == "single") count = 1;
    if (p.schedule.mode == "fixed_dates") count = static_cast<int64_t>(p.schedule.dates.size());
    json::Writer w;
    w.BeginObject();
    // Both deposit keys are written each time, with 0 for the form not set: a deposit of 3000
    // basis points gives deposit_bp 3000 and deposit_cents 0.
    w.Key("deposit_bp").Int(p.deposit && p.deposit->bp ? *p.deposit->bp : 0);
    w.Key("deposit_cents").Int(p.deposit && p.deposit->cents ? *p.deposit->cents : 0);
    w.Key("deposit_due_days").Int(p.deposit_due_days);
    w.Key("installments_count").Int(count);
    w.Key("early_payment_discount_bp").Int(p.early_payment ? p.early_payment->discount_bp : 0);
    w.Key("sepa").Bool(p.sepa);
    w.Key("tacit_renewal").Bool(e.renewal.tacit);
    w.Key("renewal_notice_days").Int(e.renewal.notice_days);
    w.Key("cancellation_notice_days").Int(e.cancellation.notice_days);
    w.Key("refund").String(e.cancellation.refund);
    w.Key("penalty_bp").Int(e.cancellation.penalty_bp);
    w.EndObject();
    return w.Take();
  }

  // The active places of the contract's allocations; empty when they cannot be read.
  static std::string Places(const Context& ctx, store::Runner& runner,
                            const store::MarinaScope& scope, std::string_view contract_id) {
    json::Writer places;
    places.BeginArray();
    try {
      std::vector<store::Allocation> allocs = ContractAllocs(ctx, runner, scope, contract_id);
      std::vector<std::string> ids;
      for (const store::Allocation& a : allocs) ids.push_back(a.resource_id);
      std::map<std::string, store::ResourceRef> refs;
      // The inner try keeps the berths when just their codes cannot be read: refs stays empty and
      // each place is printed with its type and nights but an empty code. A failure of the
      // allocations read goes to the outer catch and gives an empty array.
      try {
        refs = store::ResourceRefs(ctx, runner, scope, ids);
      } catch (const Error&) {
      }
      for (const store::Allocation& a : allocs) {
        // Cancelled, expired and other inactive allocations were part of the id list above but are
        // not printed.
        if (a.status != "active") continue;
        places.BeginObject();
        auto ref = refs.find(a.resource_id);
        places.Key("code").String(ref == refs.end() ? "" : ref->second.code);
        places.Key("type").String(a.resource_type);
        places.Key("first_night").String(DayText(a.first_night));
        places.Key("last_night").String(DayText(a.last_night));
        places.EndObject();
      }
    } catch (const Error&) {
    }
    places.EndArray();
    return places.Take();
  }

  // Prints the contract with its price, live instalments and the clauses that apply. Instalments
  // and settings are required reads: a document without them would be wrong, not just shorter, so
  // their errors pass through.
  docs::View ContractView(const Context& ctx, store::Runner& runner,
                          const store::MarinaScope& scope, const std::string& marina,
                          std::string_view id) const {
    store::Contract c = Subject([&] { return store::GetContract(ctx, runner, scope, id); });
    std::vector<store::Installment> live =
        store::InstallmentsOfContracts(ctx, runner, scope, true, {c.id});
    store::ContractSettings settings =
        store::GetContractSettings(ctx, runner, scope, svc_->Now());


    // A policy that cannot be decoded leaves this one at its defaults, and Effective below then
    // combines those defaults with the marina's settings.
    Policy own;
    try {
      own = DecodePolicy(c.policy.bytes());
    } catch (const Error&) {
    }
    std::string lines;
    // Must run before the object is written: the call fills lines, which is printed under its own
    // key ahead of the price object that also contains it.
    std::string price = PriceDocJSON(c.price_snapshot.bytes(), c.total_cents, c.deposit_cents,
                                     true, lines);
    std::string customer = Party(ctx, runner, scope, c.customer_id);

    json::Writer w;
    w.BeginObject();
    w.Key("marina").Raw(marina);
    w.Key("customer").Raw(customer);
    // With no separate payer the customer text already built is used again, which saves a second
    // read and keeps the two keys identical.
    w.Key("billing_customer")
        .Raw(c.billing_customer_id.empty() ? customer
                                           : Party(ctx, runner, scope, c.billing_customer_id));
    w.Key("vessel").Raw(Vessel(ctx, runner, scope, c.vessel_id));
    w.Key("contract").Raw(Info(c));
    w.Key("berths").Raw(Places(ctx, runner, scope, c.id));
    w.Key("lines").Raw(lines);
    w.Key("price").Raw(price);
    w.Key("installments").BeginArray();
    for (const store::Installment& i : live) InstallmentJSON(w, i);
    w.EndArray();
    w.Key("policy").Raw(PolicyJSON(Effective(own, &settings)));
    w.EndObject();
    // This is the docs function that turns JSON text into a View. The unqualified DecodeSnapshot
    // used in PriceDocJSON is a different one, for stored price snapshots.
    return docs::DecodeSnapshot("ContractView", w.str());
  }

  // The addendum as signed: the contract it changes, its totals before and after, the price
  // lines and the live instalments of the contract.
  docs::View AddendumView(const Context& ctx, store::Runner& runner,
                          const store::MarinaScope& scope, const std::string& marina,
                          std::string_view id) const {
    store::ContractAddendum a =
        Subject([&] { return store::GetAddendumByID(ctx, runner, scope, id); });
    store::Contract c = store::GetContract(ctx, runner, scope, a.contract_id);
    std::vector<store::Installment> live =
        store::InstallmentsOfContracts(ctx, runner, scope, true, {c.id});
    std::string lines;
    // Called for the lines it writes; the returned price object is dropped because an addendum
    // prints its own totals.
    PriceDocJSON(c.price_snapshot.bytes(), c.total_cents, c.deposit_cents, true, lines);
    const Addendum view = DecodeAddendum(a);

    json::Writer w;
    w.BeginObject();
    w.Key("marina").Raw(marina);
    w.Key("customer").Raw(Party(ctx, runner, scope, c.customer_id));
    w.Key("vessel").Raw(Vessel(ctx, runner, scope, c.vessel_id));
    w.Key("contract").Raw(Info(c));
    w.Key("addendum").BeginObject();
    w.Key("seq").Int(a.seq);
    w.Key("kind").String(a.kind);
    w.Key("effective_on").String(DayText(a.effective_on));
    w.Key("description").String(view.payload.reason);
    w.Key("old_total_cents").Int(c.total_cents);
    w.Key("new_total_cents").Int(c.total_cents + a.amount_delta_cents);
    w.Key("delta_cents").Int(a.amount_delta_cents);
    w.EndObject();
    w.Key("lines").Raw(lines);
    w.Key("installments").BeginArray();
    for (const store::Installment& i : live) InstallmentJSON(w, i);
    w.EndArray();
    w.EndObject();
    return docs::DecodeSnapshot("AddendumView", w.str());
  }

  // The letter goes to whoever pays: the billing customer when the contract has one, else its
  // customer. It prints the instalment it is about and, under "open", those of the plan still to
  // be paid.
  docs::View InstallmentView(const Context& ctx, store::Runner& runner,
                             const store::MarinaScope& scope, const std::string& marina,
                             std::string_view id) const {
    store::Installment inst =
        Subject([&] { return store::GetInstallment(ctx, runner, scope, id); });
    store::Contract c = store::GetContract(ctx, runner, scope, inst.contract_id);
    std::vector<store::Installment> live =
        store::InstallmentsOfContracts(ctx, runner, scope, true, {c.id});
    // Only an issued instalment can be overdue, and only from the day after its due day, by the
    // marina's own date: due on 10 March, it is not overdue on the 10th and is on the 11th.
    bool overdue = inst.status == "issued" && inst.due_on < svc_->Today(ctx, runner, scope);

    json::Writer w;
    w.BeginObject();
    w.Key("marina").Raw(marina);
    w.Key("customer").Raw(Party(ctx, runner, scope,
                                c.billing_customer_id.empty() ? c.customer_id
                                                              : c.billing_customer_id));
    w.Key("contract").Raw(Info(c));
    w.Key("installment");
    InstallmentJSON(w, inst);
    w.Key("overdue").Bool(overdue);
    w.Key("payment_reference").String(InstallmentReference(Code(c), inst.plan_version, inst.seq));
    w.Key("open").BeginArray();
    for (const store::Installment& i : live) {
      // The letter's own instalment is not filtered out, so it can appear here too while it is
      // issued or scheduled.
      if (i.status == "issued" || i.status == "scheduled") InstallmentJSON(w, i);
    }
    w.EndArray();
    w.EndObject();
    return docs::DecodeSnapshot("InstallmentView", w.str());
  }

  // Sets the contract that ends beside the one proposed to follow it. The proposal may not have a
  // new contract yet, and both cases must yield a printable view.
  docs::View RenewalView(const Context& ctx, store::Runner& runner,
                         const store::MarinaScope& scope, const std::string& marina,
                         std::string_view id) const {
    store::RenewalProposal p =
        Subject([&] { return store::GetRenewalProposal(ctx, runner, scope, id); });
    store::Contract source = store::GetContract(ctx, runner, scope, p.source_contract_id);
    std::string message;
    // The campaign's message is an extra: a proposal outside a campaign, or one whose campaign
    // cannot be read, prints without it.
    if (!p.campaign_id.empty()) {
      try {
        message = store::GetRenewalCampaign(ctx, runner, scope, p.campaign_id).message;
      } catch (const Error&) {
        message.clear();
      }
    }
    // PriceDocJSON needs somewhere to write the lines, but here they are printed only inside the
    // two price objects.
    std::string unused_lines;
    json::Writer w;
    w.BeginObject();
    w.Key("marina").Raw(marina);
    w.Key("customer").Raw(Party(ctx, runner, scope, source.customer_id));
    w.Key("vessel").Raw(Vessel(ctx, runner, scope, source.vessel_id));
    w.Key("contract").Raw(Info(source));
    w.Key("old_price").Raw(PriceDocJSON(source.price_snapshot.bytes(), source.total_cents,
                                        source.deposit_cents, true, unused_lines));
    w.Key("deadline").String(DayText(p.deadline_on));
    w.Key("link").String("");
    w.Key("message").String(message);
    // Without a new contract the lists are present and empty and the early payment total is 0,
    // while "new_contract" and "new_price" are missing, so a template has to test for those two.
    if (p.new_contract_id.empty()) {
      w.Key("berths").BeginArray().EndArray();
      w.Key("installments").BeginArray().EndArray();
      w.Key("early_payment_total_cents").Int(0);
    } else {
      store::Contract next = store::GetContract(ctx, runner, scope, p.new_contract_id);
      w.Key("new_contract").Raw(Info(next));
      w.Key("new_price").Raw(PriceDocJSON(next.price_snapshot.bytes(), next.total_cents,
                                          next.deposit_cents, true, unused_lines));
      w.Key("berths").Raw(Places(ctx, runner, scope, next.id));
      w.Key("installments").BeginArray();
      for (const store::Installment& i :
           store::InstallmentsOfContracts(ctx, runner, scope, true, {next.id})) {
        InstallmentJSON(w, i);
      }
      w.EndArray();
      // A contract for which no early payment total is returned prints 0, the same as a proposal
      // without a new contract.
      w.Key("early_payment_total_cents")
          .Int(svc_->EarlyPaymentTotal(ctx, runner, scope, next).value_or(0));
    }
    w.EndObject();
    return docs::DecodeSnapshot("RenewalView", w.str());
  }

  // Not owned. It supplies the header keys, the clock, the marina's date and the early payment
  // total.
  const Service* svc_;
};

}  // namespace

// Total and deposit are printed as passed in; net, VAT, lines and adjustments come from the
// snapshot. When the snapshot does not decode to a value the object keeps its shape, with net and
// VAT 0 and both arrays empty. Whatever lines held before is replaced.
std::string PriceDocJSON(std::string_view snapshot, int64_t total_cents, int64_t deposit_cents,
                         bool adjustments, std::string& lines) {
  json::Writer lw;
  lw.BeginArray();
  json::Writer aw;
  aw.BeginArray();
  int64_t net = 0, vat = 0;
  if (std::optional<PriceSnapshot> s = DecodeSnapshot(snapshot)) {
    net = s->breakdown.net.value();
    vat = s->breakdown.vat.value();
    for (const auto& l : s->breakdown.lines) {
      int64_t qty = l.qty.value();
      lw.BeginObject();
      lw.Key("description").String(l.item_code);
      lw.Key("qty_milli").Int(qty);
      lw.Key("unit").String("");
      // Quantities are in thousandths, hence the factor 1000: a gross of 10000 cents for qty 2500,
      // that is 2.5 units, gives 10000 * 1000 / 2500 = 4000 cents a unit. A quantity of 0 or less
      // prints 0 and avoids the division.
      lw.Key("unit_price_cents").Int(qty > 0 ? l.gross.MulRat(1000, qty).value() : 0);
      lw.Key("amount_cents").Int(l.gross.value());
      lw.Key("vat_rate_bp").Int(l.vat_rate_bp);
      lw.EndObject();
    }
    if (adjustments) {
      for (const PriceAdjustment& a : s->adjustments) {
        aw.BeginObject();
        aw.Key("kind").String(a.kind);
        aw.Key("reason").String("");
        // The signed change, not the new amount: from 10000 to 9000 cents gives -1000, so
        // reductions are negative.
        aw.Key("amount_cents").Int(a.new_cents - a.old_cents);
        aw.EndObject();
      }
    }
  }
  lw.EndArray();
  aw.EndArray();
  lines = lw.Take();
  json::Writer w;
  w.BeginObject();
  w.Key("total_cents").Int(total_cents);
  w.Key("net_cents").Int(net);
  w.Key("vat_cents").Int(vat);
  w.Key("deposit_cents").Int(deposit_cents);
  w.Key("lines").Raw(lines);
  w.Key("adjustments").Raw(aw.str());
  w.EndObject();
  return w.Take();
}

std::shared_ptr<const docs::DataSource> NewDocumentSource(const Service* svc) {
  return std::make_shared<ContractSource>(svc);
}

}  // namespace vorlo::contract
