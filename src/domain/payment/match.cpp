// Matching payments to charges: the plan, the locks in their fixed order, the guarded updates,
// the VAT split and the hand-back to the owners of instalments.
#include <algorithm>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "crypto/keyring.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/payment/service.h"
#include "store/berth_rights.h"
#include "store/collections.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/db/insert_batch.h"
#include "store/locks.h"

namespace vorlo::payment {
namespace {

// The principal an actor stands for; none for the system.
std::optional<auth::Principal> PrincipalOf(const audit::Actor& a) {
  // Only the id that belongs to the actor's type is filled in. An actor of another type gives no
  // principal, and the owners of instalments then get a null pointer.
  if (a.type == "user") return auth::Principal{.kind = "user", .user_id = a.id};
  if (a.type == "device") return auth::Principal{.kind = "device", .device_id = a.id};
  if (a.type == "api_key") return auth::Principal{.kind = "api_key", .api_key_id = a.id};
  return std::nullopt;
}

}  // namespace

// Spends the amount on the charges in the order given and does no sorting, so "oldest first" rests
// on the caller's list. With 150 to spend on residuals of 100, 30 and 80, the plan is 100, 30 and
// 20. Whatever is left over stays out of the plan.
std::vector<MatchInput> Service::PlanOldestFirst(const std::vector<store::Charge>& open,
                                                 int64_t amount) {
  std::vector<MatchInput> plan;
  for (const store::Charge& c : open) {
    if (amount < 1) break;
    int64_t residual = c.ResidualCents();
    // Settled charges are passed over; they would otherwise produce matches of zero or less.
    if (residual <= 0) continue;
    int64_t take = std::min(amount, residual);
    plan.push_back(MatchInput{c.id, take});
    amount -= take;
  }
  return plan;
}

// Locks the contracts and rights behind instalment charges: contracts first, then rights, each in
// ascending id order. One fixed order keeps two transactions that share parents from waiting on
// each other in a circle.
void Service::LockParents(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const std::vector<store::Charge>& charges) const {
  // Sets do two jobs here: they sort the ids for the lock order and drop repeats when several
  // instalments share a parent.
  std::set<std::string> contracts, rights;
  for (const store::Charge& c : charges) {
    if (c.origin_type == "installment" && !c.contract_id.empty()) contracts.insert(c.contract_id);
    if (c.origin_type == "holder_installment" && !c.right_id.empty()) rights.insert(c.right_id);
  }
  for (const std::string& id : contracts) store::LockContract(ctx, tx, scope, id);
  for (const std::string& id : rights) store::LockBerthRight(ctx, tx, scope, id);
}

// Lets a caller take the parents' locks before locks of its own, in the order that matching uses.
// The charges are only read here, not locked.
void Service::LockChargeParentsTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope,
                                  const std::vector<std::string>& charge_ids) const {
  if (charge_ids.empty()) return;
  std::vector<std::string> ids;
  for (const std::string& id : charge_ids) ids.push_back(LowerASCII(id));
  LockParents(ctx, tx, scope, store::LedgerChargesByIDs(ctx, tx, scope, ids));
}

std::vector<store::PaymentMatch> Service::MatchTx(const Context& ctx, store::Runner& tx,
                                                  const store::MarinaScope& scope,
                                                  const audit::Actor& actor,
                                                  std::string_view payment_id,
                                                  std::vector<MatchInput> matches) const {
  return MatchTxWith(ctx, tx, scope, actor, payment_id, std::move(matches), MatchOptions{});
}

// Checks the list before opening a transaction and reads the detail after the commit. The list is
// checked once more further down, because MatchTx can also be reached without this call.
Detail Service::Match(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                      std::string_view payment_id, std::vector<MatchInput> matches) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kPaymentsCollect);
  CheckMatches(matches);
  audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    MatchTx(c, tx, scope, actor, payment_id, matches);
  });
  return DetailOf(ctx, *d_.db, scope, &p, payment_id);
}

// Picks the charges, then locks in a fixed order: parents, the payment, the charges sorted by id.
// The automatic mode plans its own list and returns empty when there is nothing to do, while an
// explicit list with an unknown charge throws.
std::vector<store::PaymentMatch> Service::MatchTxWith(const Context& ctx, store::Runner& tx,
                                                      const store::MarinaScope& scope,
                                                      const audit::Actor& actor,
                                                      std::string_view payment_id,
                                                      std::vector<MatchInput> list,
                                                      const MatchOptions& opts) const {
  // Read without a lock, just to learn the customer and the id; the copy taken under the lock
  // below replaces it before an amount is used.
  store::Payment payment = store::GetPayment(ctx, tx, scope, payment_id);
  std::vector<store::Charge> candidates;
  if (opts.automatic) {
    // Without a customer there are no charges to look for, so a walk-in's payment simply stays
    // unmatched.
    if (payment.customer_id.empty()) return {};
    candidates =
        store::OpenCustomerCharges(ctx, tx, scope, payment.customer_id, opts.only_charge_ids);
  } else {
    CheckMatches(list);
    // Later lookups compare ids exactly, so an id sent in capitals would not be found among the
    // locked charges.
    for (MatchInput& m : list) m.charge_id = LowerASCII(m.charge_id);
    std::vector<std::string> ids;
    for (const MatchInput& m : list) ids.push_back(m.charge_id);
    candidates = store::LedgerChargesByIDs(ctx, tx, scope, ids);
    // Fewer rows than ids means that some charge does not exist in this marina, and the whole list
    // is refused.
    if (candidates.size() < ids.size()) throw Error(store::kErrNotFound);
  }
  if (candidates.empty()) return {};
  LockParents(ctx, tx, scope, candidates);
  // Read again under the lock, since another match may have used part of the payment since the
  // first read.
  payment = store::LockPayment(ctx, tx, scope, payment.id);
  std::vector<std::string> ids;
  for (const store::Charge& c : candidates) ids.push_back(c.id);
  std::map<std::string, store::Charge> locked;
  for (store::Charge& c : store::LockChargesSorted(ctx, tx, scope, ids)) {
    locked.emplace(c.id, std::move(c));
  }
  if (opts.automatic) {
    std::vector<store::Charge> open;
    // Walks the candidates for their age order but takes the values from the locked rows. The map
    // itself is sorted by id and would lose that order; a charge paid in the meantime drops out
    // here.
    for (const store::Charge& c : candidates) {
      const store::Charge& l = locked.at(c.id);
      if (l.payment_status == "open" || l.payment_status == "partially_paid") open.push_back(l);
    }
    list = PlanOldestFirst(open, payment.UnallocatedCents());
    if (list.empty()) return {};
  }
  return ApplyMatches(ctx, tx, scope, actor, payment, locked, list, opts);
}

// Checks each match before changing anything, then moves the payment and the charges by guarded
// updates. The payment and the charges must already be locked. A guard that fails halfway throws
// and leaves the undoing to the caller's transaction. On return the payment passed in carries the
// new allocated amount, version and VAT split.
std::vector<store::PaymentMatch> Service::ApplyMatches(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    const audit::Actor& actor, store::Payment& payment,
    const std::map<std::string, store::Charge>& locked, const std::vector<MatchInput>& list,
    const MatchOptions& opts) const {
  bool deposit = payment.kind == "deposit";
  // A deposit pays nothing but its own retention, and only when the caller explicitly allows it.
  if (deposit && !opts.allow_deposit) throw Error(kErrNotDeposit);
  int64_t sum = 0;
  for (const MatchInput& m : list) {
    auto it = locked.find(m.charge_id);
    if (it == locked.end()) throw Error(store::kErrNotFound);
    const store::Charge& c = it->second;
    // Two empty customers compare equal, which lets a walk-in's deposit pay a retention without a
    // customer.
    if (c.customer_id != payment.customer_id) {
      throw auth::MakeValidationError("matches.charge_id", "other_customer");
    }
    if (deposit && c.origin_type != "deposit_retention") throw Error(kErrNotDeposit);
    if (c.payment_status == "cancelled" || c.total_cents < 1) throw MakeLimitError("charge", c.id);
    // A sum too large for 64 bits is reported as the payment's limit, since no payment could hold
    // it.
    if (__builtin_add_overflow(sum, m.amount, &sum)) throw MakeLimitError("payment");
  }
  Time now = Now();
  // One update for the whole sum, ahead of the charges. The guard refuses when the sum is more
  // than is left, so two matches of 60 on a payment of 100 cannot both pass.
  if (!store::AddPaymentAllocated(ctx, tx, scope, payment.id, sum, now)) {
    throw MakeLimitError("payment");
  }
  std::vector<std::string> ids;
  for (const MatchInput& m : list) ids.push_back(m.charge_id);
  auto buckets = store::ChargeVATBuckets(ctx, tx, scope, ids);
  // Starts from the split of earlier matches, so the shares added below accumulate over the
  // payment's life.
  std::vector<VATBucket> split = DecodeSplit(payment.vat_split.bytes());

  std::vector<store::PaymentMatch> out;
  std::vector<std::string> changed;
  std::vector<std::string> paid_ids;
  std::map<std::string, store::Charge> updated;
  // The charges' events are collected and written together. The owners of instalments write
  // events of their own on the transaction, so what is collected is written before each
  // hand-back, and the events are stored in the order of their identifiers.
  store::BatchedInserts events(tx, {"outbox_events"});
  // Without instalments (whose owners act on the transaction between the charges), the
  // charges move together; each one's guard and outcome are those of its own update.
  bool together = std::none_of(list.begin(), list.end(), [&](const MatchInput& m) {
    const std::string& origin = locked.at(m.charge_id).origin_type;
    return origin == "installment" || origin == "holder_installment";
  });
  std::map<std::string, store::ChargePaidResult, std::less<>> moved;
  if (together) {
    std::vector<store::ChargePaidDelta> deltas;
    deltas.reserve(list.size());
    for (const MatchInput& m : list) deltas.push_back({m.charge_id, m.amount});
    moved = store::AddChargesPaid(ctx, tx, scope, deltas, now);
  }
  for (const MatchInput& m : list) {
    store::Charge c = locked.at(m.charge_id);
    // Kept before the row is updated, because the VAT share depends on which stretch of the charge
    // this match covers: with 3000 paid before and 2000 matched, it runs from 3000 to 5000.
    int64_t before = c.paid_amount_cents;
    store::ChargePaidResult r;
    if (!together) {
      r = store::AddChargePaid(ctx, tx, scope, c.id, m.amount, now);
    } else if (auto it = moved.find(c.id); it != moved.end()) {
      r = std::move(it->second);
    }
    // Earlier charges in the list may already be updated at this point; the throw has to reach the
    // transaction so that they are undone with it.
    if (!r.ok) throw MakeLimitError("charge", c.id);
    store::PaymentMatch row;
    row.id = store::NewID();
    row.marina_id = scope.ID();
    row.payment_id = payment.id;
    row.charge_id = c.id;
    row.amount_cents = m.amount;
    row.created_by_user_id = UserOf(actor);
    row.created_by_actor = ActorString(actor);
    row.created_at = now;
    out.push_back(row);
    auto b = buckets.find(c.id);
    if (b != buckets.end()) split = AddBuckets(split, ShareOf(BucketsOf(b->second), before, m.amount));
    bool status_changed = r.payment_status != c.payment_status;
    // The copy is brought up to date by hand, so the owner, the events and the receipts see the
    // new state without another read.
    c.paid_amount_cents = r.paid_amount_cents;
    c.payment_status = r.payment_status;
    c.version++;
    c.updated_at = now;
    // Owners and events follow changes of status, not of amount: the first part payment takes a
    // charge from open to partially paid and is passed on, a second part that leaves it there is
    // not.
    if (status_changed) {
      changed.push_back(c.id);
      if (c.origin_type == "installment" || c.origin_type == "holder_installment") {
        events.Flush(ctx);
      }
      FollowOrigin(ctx, tx, scope, actor, c, payment);
      if (c.payment_status == "paid") {
        event::ChargePaidData paid;
        paid.charge_id = c.id;
        paid.total_cents = c.total_cents;
        paid.paid_amount_cents = c.paid_amount_cents;
        d_.outbox->Write(ctx, events, scope, "charge.paid", paid);
        paid_ids.push_back(c.id);
      }
    }
    // Kept for the receipts only.
    if (opts.issue_receipts && fiscal_) updated.insert_or_assign(c.id, std::move(c));
  }
  // The match rows in one statement: nothing in the loop above reads them back.
  store::InsertPaymentMatches(ctx, tx, out);
  // Mirrors the update already made in the database, so that the audit entry below and the caller
  // see the new total.
  payment.allocated_cents += sum;
  payment.version++;
  payment.updated_at = now;
  payment.vat_split = store::JSON(EncodeSplit(split));
  store::SetPaymentVATSplit(ctx, tx, scope, payment.id, payment.vat_split);

  json::Writer w;
  w.BeginObject().Key("matches").BeginArray();
  for (const store::PaymentMatch& row : out) {
    w.BeginObject()
        .Key("match_id").String(row.id)
        .Key("charge_id").String(row.charge_id)
        .Key("amount_cents").Int(row.amount_cents)
        .EndObject();
  }
  // The payment's total after this call, earlier matches included, so it can be more than the sum
  // of the matches listed beside it.
  w.EndArray().Key("allocated_cents").Int(payment.allocated_cents).Key("status_changed");
  w.BeginArray();
  for (const std::string& id : changed) w.String(id);
  w.EndArray().EndObject();
  Audit(ctx, tx, scope, actor, "payment.match", payment.id, w.Take());

  event::PaymentChangedData ev;
  ev.payment_id = payment.id;
  ev.change = "matched";
  ev.charge_ids = ids;
  d_.outbox->Write(ctx, events, scope, "payment.changed", ev);
  // Written out before the settled requests and the receipts are handled, which work on the
  // transaction directly.
  events.Flush(ctx);

  // Only charges that became fully paid in this call; part payments close no request.
  if (requests_ && !paid_ids.empty()) {
    requests_->CloseSettledRequestsTx(ctx, tx, scope, actor, paid_ids);
  }

  if (opts.issue_receipts && fiscal_) {
    for (const MatchInput& m : list) {
      // Cannot miss: the loop above filled the map for each match under this same condition. These
      // copies carry the new paid amount and status, unlike the locked ones.
      const store::Charge& c = updated.at(m.charge_id);
      if (c.fiscal_mode == "receipt") fiscal_->RecordTx(ctx, tx, scope, actor, payment, c);
    }
  }
  return out;
}

// Tells the owner of an instalment that its charge changed status. Contracts own one kind and
// berth rights the other; a charge of another origin, or an owner that is not wired, is passed
// over silently.
void Service::FollowOrigin(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const audit::Actor& actor, const store::Charge& charge,
                           const store::Payment& payment) const {
  InstallmentOwner* owner = nullptr;
  if (charge.origin_type == "installment") owner = d_.contracts;
  if (charge.origin_type == "holder_installment") owner = d_.rights;
  if (owner == nullptr) return;
  SettlementPayment s{payment.id, payment.method, payment.received_on, {}};
  // The reference is decrypted only for a charge now fully paid; for a part payment the owner gets
  // it empty.
  if (!payment.reference_enc.empty() && d_.keys != nullptr && charge.payment_status == "paid") {
    try {
      s.reference = d_.keys->DecryptString(payment.reference_enc, "payment-ref:" + payment.id);
    } catch (const Error&) {
      // A reference that cannot be decrypted must not stop the settlement, so it is passed on
      // empty.
      s.reference.clear();
    }
  }
  std::optional<auth::Principal> p = PrincipalOf(actor);
  // The principal points into a local of this method and is valid only during the call.
  owner->ApplyChargeSettlementTx(ctx, tx, scope, p ? &*p : nullptr, charge.origin_id,
                                 charge.payment_status, s);
}

// Pays whatever the charge still owes by recording a manual payment that is matched to it in the
// same transaction, and returns the payment's id. A charge of 10000 with 4000 paid gives a payment
// of 6000.
std::string Service::SettleChargeTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const auth::Principal* p,
                                    std::string_view charge_id, const contract::SettleCharge& s) {
  store::Charge c = store::LedgerCharge(ctx, tx, scope, charge_id);
  int64_t residual = c.ResidualCents();
  // With nothing left to pay, it is refused as passing the charge's limit instead of recording an
  // empty payment.
  if (residual <= 0) throw MakeLimitError("charge", c.id);
  RecordInput in;
  in.customer_id = c.customer_id;
  in.kind = "payment";
  in.source = "manual";
  in.method = s.method;
  in.amount = residual;
  // Without a date the field keeps its default, and the choice is left to the recording.
  if (!s.received_on.IsZero()) in.received_on = s.received_on;
  in.reference = s.reference;
  in.matches = std::vector<MatchInput>{{c.id, residual}};
  return RecordTx(ctx, tx, scope, auth::ActorOf(p), std::move(in)).id;
}

// Instalments of right holders settle exactly like those of contracts; the charge's origin, read
// later in FollowOrigin, decides which owner hears of it.
std::string Service::SettleHolderChargeTx(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope,
                                          const auth::Principal* p, std::string_view charge_id,
                                          const contract::SettleCharge& s) {
  return SettleChargeTx(ctx, tx, scope, p, charge_id, s);
}

}  // namespace vorlo::payment
