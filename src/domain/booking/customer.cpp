// The customer's transits as the portal shows them: every transit of the customer at the
// marina, whatever its channel, with its money, its category and berth when they may be told,
// and, in the detail, the arrival information, documents, receipts and what the customer may
// still do. Every operation is a sequence of reads outside a transaction; reads that only
// decorate the answer (vessel, booking row, category, berth) never fail it.
#include <set>

#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/contract/records.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/online_bookings.h"
#include "store/payment_matches.h"
#include "store/payments.h"
#include "store/vessels.h"
#include "domain/booking/service.h"

namespace vorlo::booking {

namespace {

constexpr int64_t kCustomerTransits = 200;

// Gates the berth code in CustomerSummary and the QR payload and arrival information in
// CustomerBookingDetail. A held, unpaid, unapproved or cancelled transit gets none of them.
bool Revealable(std::string_view status) { return status == "confirmed" || status == "arrived"; }

}  // namespace

// The day is the marina's, not UTC's: at 22:30 UTC on 30 June a marina two hours ahead is already
// on 1 July. Refunds and the date change are judged against this day, so another zone would move
// their limits by up to a day. The zone is dereferenced and must not be null.
calendar::Date MarinaToday(Time now, const calendar::Location* zone) {
  calendar::CivilTime t = zone->ToCivil(now);
  return calendar::Date::FromCivil(t.year, t.month, t.day);
}

// A charge of 10000 with 3000 paid and 2000 credited leaves 5000. A total of zero or less counts
// as nothing due, so such a row does not lower the residual MoneyOf adds up. PayBalance uses the
// same figure to pick the charges it asks money for.
int64_t DuePart(const store::Charge& c) {
  if (c.total_cents <= 0) return 0;
  return c.total_cents - c.paid_amount_cents - c.credited_cents;
}

// The ownership test the customer's single-transit operations pass first. A malformed id, an
// unknown contract, one that is not a transit and one of another customer all end in the same
// error, so the answer does not tell whether the contract exists. A new operation on a contract id
// should start here too.
store::Contract Service::CustomerTransit(const Context& ctx, store::Runner& runner,
                                         const store::MarinaScope& scope,
                                         std::string_view customer_id,
                                         std::string_view contract_id) const {
  // The form is tested before the store is asked. The empty customer id must be refused here,
  // because it would equal the empty customer_id of a contract without a customer in the
  // comparison below.
  if (contract_id.size() != 36 || !store::ValidID(contract_id) || customer_id.empty()) {
    throw Error(kErrLinkInvalid);
  }
  store::Contract c;
  try {
    c = store::GetContract(ctx, runner, scope, contract_id);
  } catch (const Error&) {
    throw Error(kErrLinkInvalid);
  }
  if (c.kind != "transit" || c.customer_id != customer_id) throw Error(kErrLinkInvalid);
  return c;
}

// Cancelled charges are left out of both sums and of the live list. With one charge of 10000, 4000
// of it paid, and a cancelled one, paid is 4000 and residual 6000. Preview bases the refund on
// this paid figure, so a change here changes what a cancellation gives back.
TransitMoney Service::MoneyOf(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope, const store::Contract& c) const {
  TransitMoney out;
  for (store::Charge& ch : store::ChargesOfContract(ctx, runner, scope, c.id)) {
    if (ch.payment_status == "cancelled") continue;
    out.paid += ch.paid_amount_cents;
    out.residual += DuePart(ch);
    // The move comes last because it empties the charge the two sums above still read.
    out.live.push_back(std::move(ch));
  }
  return out;
}

// Fills the answer in stages, and an early return leaves the later fields empty: without an active
// allocation there is neither category nor berth, and with a policy that hides the berth there is
// still a category. A null booking row leaves only the reference empty.
CustomerBooking Service::CustomerSummary(const Context& ctx, store::Runner& runner,
                                         const MarinaCtx& mc, const store::Contract& c,
                                         const store::OnlineBooking* b) const {
  TransitMoney money = MoneyOf(ctx, runner, mc.scope, c);
  CustomerBooking out;
  out.contract_id = c.id;
  if (b != nullptr) out.reference = b->reference;
  out.code = contract::Code(c);
  out.status = c.status;
  out.channel = c.channel;
  out.arrival = c.starts_on;
  out.departure = c.ends_on;
  out.total = c.total_cents;
  out.paid = money.paid;
  out.residual = money.residual;
  out.approval_pending = c.status == "awaiting_approval";
  if (!c.vessel_id.empty()) {
    try {
      out.vessel_name = store::GetVessel(ctx, runner, mc.scope, c.vessel_id).name;
    } catch (const Error&) {
      // Listed without a vessel name.
    }
  }
  // Category and berth are both read from the active allocation, so a transit without one, such as
  // a cancelled one, ends here.
  HoldState hold = HoldExpiry(ctx, runner, mc.scope, c.id, Now());
  if (!hold.active) return out;
  const store::Allocation& a = *hold.active;
  try {
    std::string cls = store::ResourcePriceClass(ctx, runner, mc.scope, a.resource_type, a.resource_id);
    Catalogue cat = LoadCatalogue(ctx, runner, mc.scope);
    // A resource without a price class belongs to "standard". DateChange applies the same
    // fallback; if the two differed, a customer could be moved within another category than the
    // one shown here. A code the catalogue lacks leaves the category unset.
    std::string code = cls.empty() ? "standard" : cls;
    for (const Category& k : cat.categories) {
      if (k.code == code) out.category = k.name;
    }
  } catch (const Error&) {
    // Without a category.
  }
  // "never" hides the berth even from a confirmed customer. With another value, or no policy in
  // the snapshot, the status alone decides.
  std::optional<contract::OnlinePolicy> p = SnapshotPolicy(c);
  if (p && p->reveal_berth == "never") return out;
  if (Revealable(c.status)) {
    try {
      out.berth_code = store::ResourceCode(ctx, runner, mc.scope, a.resource_type, a.resource_id);
    } catch (const Error&) {
      // Without a berth code.
    }
  }
  return out;
}

// Goes from charges to matches to payments. Cancelled charges are included, unlike in MoneyOf, so
// a payment stays listed after its charge was cancelled. Each receipt shows the whole payment, not
// just the part matched to this transit.
std::vector<Receipt> Service::ReceiptsOf(const Context& ctx, store::Runner& runner,
                                         const store::MarinaScope& scope,
                                         const store::Contract& c) const {
  std::vector<std::string> charge_ids;
  for (const store::Charge& ch : store::ChargesOfContract(ctx, runner, scope, c.id)) {
    charge_ids.push_back(ch.id);
  }
  std::vector<std::string> payment_ids;
  std::set<std::string> seen;
  for (const store::PaymentMatch& m : store::MatchesOfCharges(ctx, runner, scope, charge_ids)) {
    // A payment spread over several charges, or partly reversed, has several matches; the set
    // keeps its first, so P1, P2, P1 gives P1, P2.
    if (seen.insert(m.payment_id).second) payment_ids.push_back(m.payment_id);
  }
  std::vector<Receipt> out;
  for (const store::Payment& p : store::PaymentsByIDs(ctx, runner, scope, payment_ids)) {
    out.push_back(Receipt{p.id, p.received_on, p.amount_cents, p.method});
  }
  return out;
}

// Only computes, so the detail, the preview and the cancellation can share it and agree on the
// figure. It does not look at the channel; can_cancel and CancelByCustomer add that test
// themselves.
CancellationPreview Service::Preview(const Context& ctx, store::Runner& runner,
                                     const MarinaCtx& mc, const store::Contract& c) const {
  CancellationPreview out;
  out.refund_as = "refund";
  // Settled before any refusal, because CancelByCustomer returns refund_as even for a transit that
  // is already cancelled.
  std::optional<contract::OnlinePolicy> p = SnapshotPolicy(c);
  if (p && !p->refund_as.empty()) out.refund_as = p->refund_as;
  if (c.status != "held" && c.status != "confirmed" && c.status != "pending_payment" &&
      c.status != "awaiting_approval") {
    out.reason = "status";
    return out;
  }
  out.paid = MoneyOf(ctx, runner, mc.scope, c).paid;
  calendar::Date today = MarinaToday(Now(), mc.loc.get());
  // The base is the money paid, not the contract's total, and the tiers come from the contract, so
  // later changes to the marina's terms do not touch this transit.
  policy::RefundResult r =
      policy::Refund(SnapshotTiers(c), money::Cents(out.paid), c.starts_on, today);
  if (!r.allowed) {
    out.reason = "arrival_passed";
    return out;
  }
  out.allowed = true;
  out.refund = r.refund.value();
  out.tier = r.tier;
  return out;
}

std::vector<CustomerBooking> Service::CustomerBookings(const Context& ctx,
                                                       const store::MarinaScope& scope,
                                                       std::string_view customer_id) const {
  MarinaCtx mc = Scoped(ctx, *d_.db, scope.ID(), scope.OrgID());
  std::vector<store::Contract> contracts =
      store::TransitsOfCustomer(ctx, *d_.db, mc.scope, customer_id, kCustomerTransits);
  std::vector<std::string> ids;
  for (const store::Contract& c : contracts) ids.push_back(c.id);
  // One read fetches the booking rows of all the contracts. A contract missing from the map has no
  // row and is summarised with a null one.
  std::map<std::string, store::OnlineBooking> rows =
      store::OnlineBookingsByContracts(ctx, *d_.db, mc.scope, ids);
  std::vector<CustomerBooking> out;
  for (const store::Contract& c : contracts) {
    auto it = rows.find(c.id);
    out.push_back(CustomerSummary(ctx, *d_.db, mc, c, it == rows.end() ? nullptr : &it->second));
  }
  return out;
}

CustomerBooking Service::CustomerBookingDetail(const Context& ctx,
                                               const store::MarinaScope& scope,
                                               std::string_view customer_id,
                                               std::string_view contract_id) const {
  store::Contract c = CustomerTransit(ctx, *d_.db, scope, customer_id, contract_id);
  MarinaCtx mc = Scoped(ctx, *d_.db, scope.ID(), scope.OrgID());
  std::optional<store::OnlineBooking> b;
  try {
    b = store::OnlineBookingByContract(ctx, *d_.db, mc.scope, c.id);
  } catch (const Error&) {
    // A desk or channel transit has no booking row.
  }
  CustomerBooking out = CustomerSummary(ctx, *d_.db, mc, c, b ? &*b : nullptr);
  // The same status test as for the berth code, but without the policy: a customer whose berth is
  // never revealed still gets the QR payload and arrival information.
  if (Revealable(c.status)) {
    out.qr_payload = "VT1:" + c.id;
    out.arrival_info = mc.set.arrival_info;
  }
  if (!c.vessel_id.empty()) {
    try {
      store::Vessel v = store::GetVessel(ctx, *d_.db, mc.scope, c.vessel_id);
      out.vessel = VesselView{v.name, v.loa_cm, v.beam_cm, v.draft_cm, v.hull_type};
    } catch (const Error&) {
      // Without the vessel's data.
    }
  }
  std::tie(out.documents, out.missing_documents) = BookingDocuments(ctx, *d_.db, mc, c, "");
  out.receipts = ReceiptsOf(ctx, *d_.db, mc.scope, c);
  out.cancellation = Preview(ctx, *d_.db, mc, c);
  // Reads the preview stored on the line above, so the order matters. A desk transit may have an
  // allowed preview and still not be the customer's to cancel.
  out.can_cancel = c.channel == "online" && out.cancellation->allowed;
  // These are the conditions DateChange enforces by throwing; keep both in step, or the portal
  // offers a change that is then refused. The comparison is strict, so the day of arrival is
  // already too late.
  out.can_change_dates = c.channel == "online" && c.status == "confirmed" &&
                         MarinaToday(Now(), mc.loc.get()).Before(c.starts_on);
  out.can_pay_balance = out.residual > 0;
  return out;
}

Document Service::AttachCustomerDocument(const Context& ctx, const store::MarinaScope& scope,
                                         std::string_view customer_id,
                                         std::string_view contract_id,
                                         const DocumentUpload& up) const {
  store::Contract c = CustomerTransit(ctx, *d_.db, scope, customer_id, contract_id);
  return AttachDocument(ctx, scope, c, up);
}

}  // namespace vorlo::booking
