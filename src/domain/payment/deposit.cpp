// Deposits kept: the office's retention and the rental handover's deposits and retentions. The
// kept part becomes a "deposit_retention" charge of one line that the deposit pays at once;
// what is not kept leaves through a refund.
#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "crypto/keyring.h"
#include "domain/auth/errors.h"
#include "domain/charge/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/payment/service.h"
#include "money/cents.h"
#include "store/db/errors.h"
#include "store/locks.h"

namespace vorlo::payment {

// Builds the single line of a retention from an amount that already includes VAT. The gross is the
// fixed figure, and net and VAT are derived from it, so the charge total can equal the sum kept
// from the deposit.
charge::LineInput Service::GrossLine(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope, const store::Item& item,
                                     int64_t gross, std::string_view description) const {
  int64_t net = gross;
  // Net is gross × 10000 / (10000 + rate), rounded half to even. At 2200 basis points, 12200 gives
  // net 10000. A result that cannot be computed becomes a limit error.
  if (!money::detail::MulDivHalfEven(gross, 10000, 10000 + item.vat_rate_bp, &net)) {
    throw MakeLimitError("charge");
  }
  charge::LineInput l;
  l.item_id = item.id;
  l.item_code = item.code;
  l.description = std::string(description);
  l.qty = 1000;
  l.unit = gross;
  l.net = net;
  // Taken as the difference, not computed from the rate, so that net and VAT add up to gross after
  // rounding: 100 at 2200 basis points gives net 82 and VAT 18.
  l.vat = gross - net;
  l.gross = gross;
  l.vat_rate_bp = item.vat_rate_bp;
  l.vat_nature = item.vat_nature;
  l.price_includes_vat = true;
  l.external_code = item.external_code;
  if (!item.revenue_class_id.empty()) {
    try {
      l.revenue_class_code = store::GetRevenueClass(ctx, r, scope, item.revenue_class_id).code;
    } catch (const Error& err) {
      // A revenue class that no longer exists leaves the code empty and does not block the line;
      // other failures are passed on.
      if (!errors::Is(err, store::kErrNotFound)) throw;
    }
  }
  return l;
}

// Shared by Retain and RetainDepositTx. Both lock the deposit and check its kind and free amount
// first, and this method repeats none of that. It creates the charge, pays it from the deposit in
// the same transaction, and hands back through item_used the item chosen, which the callers write
// to the audit.
store::Charge Service::RetainCoreTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const audit::Actor& actor,
                                    std::string_view payment_id, int64_t amount,
                                    std::string_view item_id, charge::CreateInput in,
                                    std::string& item_used) const {
  item_used = std::string(item_id);
  // Without an item from the caller, the one set up for deposit retentions is used. If none is set
  // up, the error names the missing billing item instead of a bare not found.
  if (item_used.empty()) {
    try {
      item_used = store::LedgerOriginItemID(ctx, tx, scope, "deposit_retention");
    } catch (const Error& err) {
      if (errors::Is(err, store::kErrNotFound)) throw Error(charge::kErrBillingItemMissing);
      throw;
    }
  }
  store::Item item = store::GetItem(ctx, tx, scope, item_used);
  in.lines = {GrossLine(ctx, tx, scope, item, amount, in.description)};
  store::Charge c = d_.charges->CreateTx(ctx, tx, scope, actor, std::move(in)).charge;
  // Goes on only with a charge that has an id, carries exactly this amount and has nothing paid on
  // it. Otherwise the match below would put the deposit's money on a charge that is not this
  // retention.
  if (c.id.empty() || c.total_cents != amount || c.paid_amount_cents != 0) {
    throw Error(charge::kErrOriginAlreadyCharged);
  }
  // The pair names charge and amount explicitly, so nothing else is paid from the deposit, and
  // allow_deposit is needed because a deposit is not ordinary money to spend.
  MatchTxWith(ctx, tx, scope, actor, payment_id, {{c.id, amount}},
              MatchOptions{.allow_deposit = true});
  return c;
}

// The office's retention. Input is checked before the transaction, but the deposit's kind and
// balance are judged on the locked row inside it.
store::Charge Service::Retain(const Context& ctx, const auth::Principal& p,
                              std::string_view marina_id, std::string_view payment_id,
                              RetainInput in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  store::Payment deposit = store::GetPayment(ctx, *d_.db, scope, payment_id);
  auth::ValidationError v;
  if (in.amount < 1) v.Add("amount_cents", "positive");
  in.reason = std::string(TrimSpace(in.reason));
  if (in.reason.empty()) {
    v.Add("reason", "required");
  } else if (CountRunes(in.reason) > 500) {
    v.Add("reason", "too_long");
  }
  if (!in.item_id.empty() && !store::ValidID(in.item_id)) v.Add("item_id", "invalid");
  v.ThrowIfAny();
  if (d_.charges == nullptr) throw Error(kErrChargeServiceNotWired);
  audit::Actor actor = p.Actor();
  std::string id = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The row read earlier may be out of date by now. Locking and reading again keeps two
    // retentions at once from both counting on the same free amount: with 20000 left and two
    // requests for 15000, the second sees 5000 and is refused.
    store::Payment locked = store::LockPayment(c, tx, scope, deposit.id);
    if (locked.kind != "deposit") throw Error(kErrNotDeposit);
    if (locked.UnallocatedCents() < in.amount) throw Error(kErrRefundExceeds);
    calendar::Date today = TodayTx(c, tx, scope);
    charge::CreateInput ci;
    ci.origin_type = "deposit_retention";
    // The origin here is the deposit itself, while RetainDepositTx uses the rental booking.
    ci.origin_id = locked.id;
    ci.customer_id = locked.customer_id;
    ci.issued_on = today;
    ci.due_on = today;
    ci.description = in.reason;
    std::string item_used;
    store::Charge created =
        RetainCoreTx(c, tx, scope, actor, locked.id, in.amount, in.item_id, ci, item_used);
    json::Writer w;
    w.BeginObject()
        .Key("charge_id").String(created.id)
        .Key("amount_cents").Int(in.amount)
        .Key("item_id").String(item_used)
        .EndObject();
    Audit(c, tx, scope, actor, "payment.retain", locked.id, w.Take());
    return created.id;
  });
  return store::LedgerCharge(ctx, *d_.db, scope, id);
}

// With a customer the deposit goes through RecordTx like other payments. A walk-in has none, so
// the rest of the method does by hand the steps needed: key lookup, cash session, number, insert,
// audit and event.
store::Payment Service::RecordRentalDepositTx(const Context& ctx, store::Runner& tx,
                                              const store::MarinaScope& scope,
                                              const audit::Actor& actor,
                                              RentalDepositInput in) const {
  if (in.method != "cash" && in.method != "card_pos") {
    throw auth::MakeValidationError("method", "invalid");
  }
  if (in.amount < 1) throw auth::MakeValidationError("amount_cents", "positive");
  if (!in.customer_id.empty()) {
    RecordInput r;
    r.customer_id = in.customer_id;
    r.kind = "deposit";
    r.source = "manual";
    r.method = in.method;
    r.amount = in.amount;
    r.notes = in.notes;
    r.cash_register_id = in.cash_register_id;
    r.idempotency_key = in.idempotency_key;
    return RecordTx(ctx, tx, scope, actor, std::move(r));
  }
  if (!in.idempotency_key.empty()) {
    try {
      store::Payment found = store::PaymentByIdempotencyKey(ctx, tx, scope, in.idempotency_key);
      // A replay must agree in kind, amount and method to get the earlier payment back. The reuse
      // error thrown below passes through the handler too, which swallows only not found.
      if (found.kind == "deposit" && found.amount_cents == in.amount &&
          found.method == in.method) {
        return found;
      }
      throw Error(kErrIdempotencyReused);
    } catch (const Error& err) {
      if (!errors::Is(err, store::kErrNotFound)) throw;
    }
  }
  std::string session;
  // The last argument tells the cash service whether the money is cash. Without that service a
  // card payment goes on with an empty session, but cash is refused because it could not be tied
  // to a register.
  if (cash_) {
    session = cash_->SessionForPaymentTx(ctx, tx, scope, in.cash_register_id, in.method == "cash");
  } else if (in.method == "cash") {
    throw Error(kErrCashNotWired);
  }
  calendar::Date today = TodayTx(ctx, tx, scope);
  // The same day supplies the year for the counter, the year in the number and received_on, so the
  // three cannot disagree around New Year.
  int64_t counter = store::NextLedgerNumber(ctx, tx, scope, today.Year(), "payment");
  Time now = Now();
  store::Payment p;
  p.id = store::NewID();
  p.marina_id = scope.ID();
  p.number = LedgerNumber("P", today.Year(), counter);
  p.kind = "deposit";
  p.method = in.method;
  p.source = "manual";
  p.amount_cents = in.amount;
  p.currency = "EUR";
  p.received_on = today;
  p.cash_session_id = session;
  p.vat_split = store::JSON("[]");
  p.notes = std::string(TrimSpace(in.notes));
  p.idempotency_key = in.idempotency_key;
  p.recorded_by_user_id = UserOf(actor);
  p.recorded_by_actor = ActorString(actor);
  p.version = 1;
  p.created_at = p.updated_at = now;
  store::InsertPayment(ctx, tx, p);

  json::Writer w;
  w.BeginObject()
      .Key("number").String(p.number)
      .Key("kind").String(p.kind)
      .Key("method").String(p.method)
      .Key("source").String(p.source)
      .Key("amount_cents").Int(p.amount_cents)
      .Key("received_on").String(p.received_on.String())
      .Key("cash_session_id").String(p.cash_session_id)
      .Key("walk_in").Bool(true)
      .EndObject();
  Audit(ctx, tx, scope, actor, "payment.record", p.id, w.Take());

  event::PaymentSucceededData ev;
  ev.payment_id = p.id;
  ev.kind = p.kind;
  ev.method = p.method;
  ev.source = p.source;
  ev.amount_cents = p.amount_cents;
  // Nothing has been matched to a deposit that was only just inserted.
  ev.allocated_cents = 0;
  d_.outbox->Write(ctx, tx, scope, "payment.succeeded", ev);
  return store::GetPayment(ctx, tx, scope, p.id);
}

// The rental handover's retention, run in the caller's transaction. Unlike Retain it accepts an
// empty reason, ties the charge to the booking and takes a fiscal mode, with receipt as the
// default.
store::Charge Service::RetainDepositTx(const Context& ctx, store::Runner& tx,
                                       const store::MarinaScope& scope,
                                       const audit::Actor& actor,
                                       RetainDepositInput in) const {
  if (in.amount < 1) throw auth::MakeValidationError("amount_cents", "positive");
  in.booking_id = LowerASCII(in.booking_id);
  if (!store::ValidID(in.booking_id)) throw auth::MakeValidationError("booking_id", "invalid");
  if (in.fiscal_mode.empty()) in.fiscal_mode = "receipt";
  if (in.fiscal_mode != "receipt" && in.fiscal_mode != "invoice") {
    throw auth::MakeValidationError("fiscal_mode", "invalid");
  }
  in.reason = std::string(TrimSpace(in.reason));
  if (CountRunes(in.reason) > 500) throw auth::MakeValidationError("reason", "too_long");
  if (d_.charges == nullptr) throw Error(kErrChargeServiceNotWired);
  store::Payment deposit = store::LockPayment(ctx, tx, scope, in.deposit_payment_id);
  if (deposit.kind != "deposit") throw Error(kErrNotDeposit);
  if (deposit.UnallocatedCents() < in.amount) throw Error(kErrRefundExceeds);
  // A customer named by the caller must be the deposit's own. Naming one for a walk-in deposit is
  // refused as well, since its customer is empty; leaving the field empty skips the check.
  if (!in.customer_id.empty() && LowerASCII(in.customer_id) != deposit.customer_id) {
    throw auth::MakeValidationError("customer_id", "other_customer");
  }
  // An invoice needs someone to be addressed to, so a walk-in deposit can only be kept with a
  // receipt. Checked before a charge is created.
  if (in.fiscal_mode == "invoice" && deposit.customer_id.empty()) {
    throw Error(charge::kErrCustomerRequired);
  }
  calendar::Date today = TodayTx(ctx, tx, scope);
  charge::CreateInput ci;
  ci.origin_type = "deposit_retention";
  ci.origin_id = in.booking_id;
  ci.customer_id = deposit.customer_id;
  ci.issued_on = today;
  ci.due_on = today;
  ci.fiscal_mode = in.fiscal_mode;
  ci.description = in.reason.empty() ? std::string("Trattenuta cauzione") : in.reason;
  std::string item_used;
  store::Charge created =
      RetainCoreTx(ctx, tx, scope, actor, deposit.id, in.amount, in.item_id, ci, item_used);
  // Only receipt mode is recorded here. Payment and charge are read again because deposit and
  // created were loaded before the match and do not show it.
  if (in.fiscal_mode == "receipt" && fiscal_) {
    fiscal_->RecordTx(ctx, tx, scope, actor, store::GetPayment(ctx, tx, scope, deposit.id),
                      store::LedgerCharge(ctx, tx, scope, created.id));
  }
  json::Writer w;
  w.BeginObject()
      .Key("charge_id").String(created.id)
      .Key("amount_cents").Int(in.amount)
      .Key("item_id").String(item_used)
      .Key("rental_booking_id").String(in.booking_id)
      .Key("fiscal_mode").String(in.fiscal_mode)
      .EndObject();
  Audit(ctx, tx, scope, actor, "payment.retain", deposit.id, w.Take());
  return store::LedgerCharge(ctx, tx, scope, created.id);
}

}  // namespace vorlo::payment
