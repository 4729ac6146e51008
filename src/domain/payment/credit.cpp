// Customer credits: grants by the office and by the charge ledger, their application to open
// charges, and who holds money.
#include "base/json.h"
#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/customer/codes.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/payment/service.h"
#include "store/customers.h"
#include "store/db/errors.h"

namespace vorlo::payment {

// An id whose customer is found gets an entry even when the principal may not read customers; the
// name is then empty. Presence in the map therefore means that the customer exists, which
// CustomerCredit relies on, while an empty name says nothing about existence.
std::map<std::string, std::string> Service::CustomerNames(
    const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
    const auth::Principal* p, const std::vector<std::string>& ids) const {
  std::map<std::string, std::string> out;
  std::vector<std::string> valid = store::ValidIDs(ids);
  if (valid.empty()) return out;
  bool names = auth::Can(p, scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  for (const store::Customer& c : store::CustomerNamesByIDs(ctx, r, scope, valid)) {
    out[c.id] = names ? customer::DisplayName(c) : std::string();
  }
  return out;
}

// Works inside the caller's transaction, so the amount booked on a release, the payment and the
// audit entry stand or fall together. It neither looks up the customer nor compares an earlier
// grant under the same key; GrantCredit does both before calling it.
store::Payment Service::GrantCreditTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const audit::Actor& actor,
                                      std::string_view customer_id, CreditInput in,
                                      std::string_view idempotency_key) const {
  auth::ValidationError v;
  if (in.amount < 1) v.Add("amount_cents", "positive");
  // Trimmed before the checks, so a reason of blanks counts as missing, and the trimmed text is
  // what ends up in the payment's notes.
  in.reason = std::string(TrimSpace(in.reason));
  if (in.reason.empty()) {
    v.Add("reason", "required");
  } else if (CountRunes(in.reason) > 500) {
    v.Add("reason", "too_long");
  }
  if (in.source != "goodwill" && in.source != "release") v.Add("source", "invalid");
  if (in.source == "release" && !store::ValidID(in.release_id)) v.Add("release_id", "required");
  v.ThrowIfAny();
  // The release has to accept the amount before a payment exists. A refusal throws, and a goodwill
  // grant skips the call altogether because the source is tested first.
  if (in.source == "release" &&
      !store::AddReleaseCredit(ctx, tx, scope, in.amount, in.release_id, customer_id, Now())) {
    throw Error(kErrReleaseNotResold);
  }
  RecordInput r;
  r.customer_id = std::string(customer_id);
  r.kind = "credit";
  r.method = "credit_note";
  r.source = in.source;
  r.amount = in.amount;
  r.notes = in.reason;
  r.release_id = in.release_id;
  r.idempotency_key = std::string(idempotency_key);
  store::Payment p = RecordTx(ctx, tx, scope, actor, std::move(r));
  json::Writer w;
  w.BeginObject()
      .Key("customer_id").String(p.customer_id)
      .Key("source").String(in.source)
      .Key("amount_cents").Int(in.amount)
      .Key("release_id").String(in.release_id)
      .EndObject();
  Audit(ctx, tx, scope, actor, "payment.credit_grant", p.id, w.Take());
  return p;
}

// The customer is checked before the transaction opens, and the id is lowercased first so that the
// later comparison with a stored payment's customer_id is like with like.
Detail Service::GrantCredit(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, std::string_view customer_id,
                            CreditInput in, std::string_view idempotency_key) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kRefundsIssue);
  std::string cid = LowerASCII(std::string(customer_id));
  if (!store::ValidID(cid) || store::CustomersByIDs(ctx, *d_.db, scope, {cid}).empty()) {
    throw Error(store::kErrNotFound);
  }
  audit::Actor actor = p.Actor();
  std::string id = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // A repeated key returns the id of the payment already recorded and grants nothing more. For
    // example, a retry of 5000 goodwill for the same customer gets the first payment back, while
    // 6000 under that key is refused.
    if (!idempotency_key.empty()) {
      try {
        store::Payment found = store::PaymentByIdempotencyKey(c, tx, scope, idempotency_key);
        // The key answers only for the same grant: another customer, amount or source is
        // another request that must not be told it succeeded.
        if (found.kind != "credit" || found.customer_id != cid ||
            found.amount_cents != in.amount || found.source != in.source) {
          throw Error(kErrIdempotencyReused);
        }
        return found.id;
      } catch (const Error& err) {
        // The reuse error thrown above also lands in this handler and is passed on. Only a key
        // that was not found falls through to a new grant.
        if (!errors::Is(err, store::kErrNotFound)) throw;
      }
    }
    return GrantCreditTx(c, tx, scope, actor, cid, in, idempotency_key).id;
  });
  // Read after the transaction has committed, so a new grant and a repeated one are answered in
  // the same way.
  return DetailOf(ctx, *d_.db, scope, &p, id);
}

// Turns a negative charge into a credit of its customer. The amount is passed as a positive
// number; zero or less is a silent no-op, so callers need not test for it. A charge without a
// customer is refused because nobody could hold the credit.
void Service::GrantAdjustmentCreditTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const audit::Actor& actor,
                                      const store::Charge& negative, int64_t amount_cents) {
  if (amount_cents <= 0) return;
  if (negative.customer_id.empty()) throw auth::MakeValidationError("customer_id", "required");
  RecordInput r;
  r.customer_id = negative.customer_id;
  r.kind = "credit";
  r.method = "credit_note";
  r.source = negative.origin_type == "opening_balance" ? "opening_balance" : "adjustment";
  r.amount = amount_cents;
  // The credit carries the charge's issue date instead of today's, and the link back to the charge
  // that gave rise to it.
  r.received_on = negative.issued_on;
  r.adjustment_charge_id = negative.id;
  RecordTx(ctx, tx, scope, actor, std::move(r));
}

// Goes through the customer's payments and credits with money left, lets MatchTxWith match each
// one automatically, and returns the sum matched. If three payments match 3000, 0 and 1500, the
// result is 4500, with two events and one audit entry.
int64_t Service::ApplyCreditTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const audit::Actor& actor,
                               std::string_view customer_id,
                               const std::vector<std::string>& charge_ids) const {
  std::string cid = LowerASCII(std::string(customer_id));
  if (!store::ValidID(cid) || store::CustomersByIDs(ctx, tx, scope, {cid}).empty()) {
    throw Error(store::kErrNotFound);
  }
  MatchOptions opts{.automatic = true};
  // With no ids given, only_charge_ids stays unset and the matching is not narrowed to particular
  // charges. Setting it to an empty list would be a different request.
  if (!charge_ids.empty()) {
    std::vector<std::string> ids;
    for (const std::string& id : charge_ids) ids.push_back(LowerASCII(id));
    opts.only_charge_ids = ids;
  }
  int64_t total = 0;
  std::vector<std::string> matched;
  // Deposits are left out on purpose of the kinds asked for: they pay a charge only through a
  // retention, which sets allow_deposit.
  for (const store::Payment& p :
       store::UnallocatedPayments(ctx, tx, scope, cid, {"payment", "credit"})) {
    int64_t sum = 0;
    for (const store::PaymentMatch& m : MatchTxWith(ctx, tx, scope, actor, p.id, {}, opts)) {
      sum += m.amount_cents;
    }
    if (sum > 0) {
      total += sum;
      matched.push_back(p.id);
    }
  }
  // Matching nothing is an error, not a result of zero. Thrown before any event or audit entry is
  // written, it also makes ApplyCredit's transaction fail.
  if (total == 0) throw Error(kErrCreditInsufficient);
  for (const std::string& id : matched) {
    event::PaymentChangedData ev;
    ev.payment_id = id;
    ev.change = "credit_applied";
    ev.charge_ids = charge_ids;
    d_.outbox->Write(ctx, tx, scope, "payment.changed", ev);
  }
  json::Writer w;
  w.BeginObject().Key("matched_cents").Int(total).Key("payment_ids").BeginArray();
  for (const std::string& id : matched) w.String(id);
  w.EndArray().Key("charge_ids").BeginArray();
  for (const std::string& id : charge_ids) w.String(id);
  w.EndArray().EndObject();
  // One entry on the customer covers the whole call and lists the payments used, whereas the
  // events above are written per payment.
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = actor;
  e.action = "payment.credit_apply";
  e.entity_type = "customer";
  e.entity_id = cid;
  e.diff = w.Take();
  d_.audit->Write(ctx, tx, e);
  return total;
}

int64_t Service::ApplyCredit(const Context& ctx, const auth::Principal& p,
                             std::string_view marina_id, std::string_view customer_id,
                             std::vector<std::string> charge_ids) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kPaymentsCollect);
  // Bounds the list before a transaction is opened; exactly 500 ids still pass.
  if (charge_ids.size() > 500) throw auth::MakeValidationError("charge_ids", "count");
  audit::Actor actor = p.Actor();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    return ApplyCreditTx(c, tx, scope, actor, customer_id, charge_ids);
  });
}

CreditPage Service::ListCredits(const Context& ctx, const auth::Principal& p,
                                std::string_view marina_id, std::string_view cursor,
                                int64_t limit) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  store::Page<store::CustomerCreditTotals> page =
      store::CustomersWithCredit(ctx, *d_.db, scope, cursor, limit);
  std::vector<std::string> ids;
  for (const auto& t : page.items) ids.push_back(t.customer_id);
  // Names are fetched once for the whole page. A customer without an entry gets an empty name from
  // the map's operator[] and keeps its row.
  std::map<std::string, std::string> names = CustomerNames(ctx, *d_.db, scope, &p, ids);
  CreditPage out;
  for (const auto& t : page.items) {
    out.rows.push_back(CreditRow{t.customer_id, names[t.customer_id], t.credit_cents,
                                 t.deposits_cents});
  }
  out.next_cursor = page.next_cursor;
  return out;
}

CustomerCreditView Service::CustomerCredit(const Context& ctx, const auth::Principal& p,
                                           std::string_view marina_id,
                                           std::string_view customer_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  std::string cid = LowerASCII(std::string(customer_id));
  std::map<std::string, std::string> names = CustomerNames(ctx, *d_.db, scope, &p, {cid});
  // Tests for the entry, not for its text: a reader without the right to names still gets the
  // figures, with an empty name.
  if (!names.contains(cid)) throw Error(store::kErrNotFound);
  store::CustomerCreditTotals t = store::CreditOf(ctx, *d_.db, scope, cid);
  CustomerCreditView v;
  v.row = CreditRow{cid, names[cid], t.credit_cents, t.deposits_cents};
  // Deposits are listed here as money held, although ApplyCreditTx does not draw on them.
  v.unallocated_payments =
      store::UnallocatedPayments(ctx, *d_.db, scope, cid, {"payment", "credit", "deposit"});
  return v;
}

}  // namespace vorlo::payment
