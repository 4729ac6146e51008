// The counter sale: catalogue items sold at the desk and paid at once. One transaction creates
// the charge (receipt when a fiscal document is wanted, invoice otherwise), records the payment
// matched to it through the payments ledger, which puts a cash payment into the register's open
// session and records the fiscal document, and writes the audit entry.
#include <algorithm>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/cash/service.h"
#include "domain/charge/errors.h"
#include "domain/charge/service.h"
#include "domain/fiscal/service.h"
#include "store/collections.h"
#include "store/db/errors.h"
#include "store/payment_matches.h"

namespace vorlo::cash {
namespace {

// ValidateSale applies this bound before any line is priced.
constexpr size_t kMaxSaleLines = 100;
// Keeps sale keys apart from other payment keys: "abc" is stored as "counter_sale:abc".
// CounterSale looks up and CounterSaleTx writes with this same prefix; if the two differed, a
// repeated request would not find its sale.
constexpr std::string_view kSaleKeyPrefix = "counter_sale:";

bool SaleMethod(std::string_view m) {
  return m == "cash" || m == "card_pos" || m == "bank_transfer" || m == "cheque" ||
         m == "other";
}

// The field errors of a sale, all together; then the walk-in rules. An empty receipt becomes
// "none".
void ValidateSale(CounterSaleInput& in) {
  auth::ValidationError errs;
  if (in.lines.empty() || in.lines.size() > kMaxSaleLines) errs.Add("lines", "invalid");
  for (const CounterSaleLine& l : in.lines) {
    // Quantities are in thousandths, so 1500 means 1.5 units. Zero is refused as a quantity but
    // accepted as a unit price or a discount.
    if (!store::ValidID(l.item_id) || l.qty_milli <= 0 || l.discount < 0 ||
        (l.unit && *l.unit < 0)) {
      errs.Add("lines", "invalid");
      break;
    }
  }
  if (!SaleMethod(in.method)) errs.Add("payment.method", "invalid");
  // A missing amount is valid here; CounterSaleTx later reads it as the full total.
  if (in.amount && *in.amount <= 0) errs.Add("payment.amount_cents", "invalid");
  if (in.receipt.empty()) in.receipt = "none";
  if (in.receipt != "none" && in.receipt != "print" && in.receipt != "email") {
    errs.Add("receipt", "invalid");
  }
  errs.ThrowIfAny();
  // Reached only when every field is valid. An empty customer id marks a walk-in, who must take a
  // fiscal document and cannot ask for an emailed receipt.
  if (in.customer_id.empty()) {
    if (!in.fiscal_document) throw Error(charge::kErrCustomerRequired);
    if (in.receipt == "email") throw auth::MakeValidationError("receipt", "customer_required");
  }
}

}  // namespace

// Checks permission and input, then answers a repeated key with the sale already stored. Otherwise
// it runs CounterSaleTx in a transaction of its own.
CounterSaleResult Service::CounterSale(const Context& ctx, const auth::Principal& p,
                                       std::string_view marina_id, CounterSaleInput in) const {
  auto [scope, cash_only] = AuthorizeCollect(ctx, p, marina_id);
  if (cash_only && in.method != "cash") throw Error(auth::kErrForbidden);
  ValidateSale(in);
  // Any explicit unit price, even zero, needs the permission to manage charges on top of the right
  // to collect. Lines without one need nothing more.
  if (std::any_of(in.lines.begin(), in.lines.end(),
                  [](const CounterSaleLine& l) { return l.unit.has_value(); })) {
    p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  }
  // An absent key stays empty instead of becoming the bare prefix, so the key.empty() tests below
  // still mean "no key given".
  const std::string key =
      in.idempotency_key.empty() ? std::string() : std::string(kSaleKeyPrefix) + in.idempotency_key;
  // Not found, from either call, means no earlier sale; every other error goes up to the caller.
  auto earlier = [&]() -> std::optional<CounterSaleResult> {
    try {
      store::Payment pay = store::PaymentByIdempotencyKey(ctx, *d_.db, scope, key);
      return SaleOfPayment(ctx, *d_.db, scope, pay);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
    return std::nullopt;
  };
  if (!key.empty()) {
    if (auto sale = earlier()) return *sale;
  }
  const audit::Actor actor = p.Actor();
  try {
    return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      return CounterSaleTx(c, tx, scope, actor, in);
    });
  } catch (const Error& e) {
    // Two requests with one key can both miss the first lookup. The one that loses the race gets a
    // unique violation, and the second lookup then returns the winner's sale.
    if (key.empty() || !store::IsUniqueViolation(e)) throw;
    if (auto sale = earlier()) return *sale;
    // The violation did not come from a stored sale with this key, so the original error is
    // rethrown.
    throw;
  }
}

// Does the sale inside the caller's transaction. It neither checks permissions nor looks for an
// earlier sale with the same key, so a direct caller must do both first.
CounterSaleResult Service::CounterSaleTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope,
                                         const audit::Actor& actor, CounterSaleInput in) const {
  // Covers callers that bring their own transaction. After CounterSale it is a harmless repeat, as
  // the empty receipt has already become "none".
  ValidateSale(in);
  // Read once, so that service, issue, due and payment dates all agree.
  const calendar::Date day = Today(ctx, tx, scope);
  std::vector<charge::ItemLine> items;
  items.reserve(in.lines.size());
  for (const CounterSaleLine& l : in.lines) {
    items.push_back({.item_id = l.item_id,
                     .qty = l.qty_milli,
                     .unit = l.unit,
                     .discount = l.discount,
                     .service_from = day,
                     .service_to = day});
  }
  charge::CreateInput ci;
  ci.origin_type = "counter_sale";
  ci.customer_id = in.customer_id;
  ci.vessel_id = in.vessel_id;
  ci.issued_on = day;
  ci.due_on = day;
  ci.fiscal_mode = in.fiscal_document ? "receipt" : "invoice";
  ci.lines = d_.charges->PriceLines(ctx, tx, scope, items, false);
  // The charge says what was sold, so that a list or a statement of charges reads without
  // opening it.
  std::string sold;
  // Lines without a description are left out along with their separator: "Ice", "" and "Rope" give
  // "Ice, Rope".
  for (const charge::LineInput& l : ci.lines) {
    if (l.description.empty()) continue;
    if (!sold.empty()) sold += ", ";
    sold += l.description;
  }
  ci.description = charge::Describe(ctx, tx, scope, "counter_sale", sold, 0);
  // With no description to show, the text is cut at its first colon, so "Sale: " would end as
  // "Sale".
  if (size_t cut = ci.description.find(':'); sold.empty() && cut != std::string::npos) {
    ci.description.resize(cut);
  }
  charge::Created created = d_.charges->CreateTx(ctx, tx, scope, actor, std::move(ci));
  // The charge has already been created at this point, so a refusal must leave by exception for
  // the transaction to undo it. The same holds for the throws below.
  if (created.Empty() || created.charge.total_cents < 1) {
    throw auth::MakeValidationError("lines", "invalid");
  }
  const int64_t total = created.charge.total_cents;
  const int64_t amount = in.amount.value_or(total);
  // A walk-in has no customer to carry a balance, so the payment must equal the total. A known
  // customer may pay less or more.
  if (in.customer_id.empty() && amount != total) {
    throw auth::MakeValidationError("payment.amount_cents", "must_equal_total");
  }

  payment::RecordInput pi;
  pi.customer_id = in.customer_id;
  pi.kind = "payment";
  pi.method = in.method;
  pi.source = "manual";
  pi.amount = amount;
  pi.received_on = day;
  // The match never exceeds the charge. For a total of 5000, paying 6000 matches 5000 and leaves
  // 1000 unmatched, while paying 3000 matches 3000 and leaves 2000 of the charge open.
  pi.matches = std::vector<payment::MatchInput>{{created.charge.id, std::min(total, amount)}};
  pi.cash_register_id = in.register_id;
  if (!in.idempotency_key.empty()) {
    pi.idempotency_key = std::string(kSaleKeyPrefix) + in.idempotency_key;
  }
  pi.send_receipt = in.receipt == "email";
  store::Payment pay = d_.payments->RecordTx(ctx, tx, scope, actor, std::move(pi));

  CounterSaleResult out;
  // Read again because created.charge dates from before the payment. If the read throws, that
  // earlier copy is returned instead.
  try {
    out.charge = store::GetCharge(ctx, tx, scope, created.charge.id);
  } catch (const Error&) {
    out.charge = created.charge;
  }
  out.lines = std::move(created.lines);
  out.payment = pay;
  std::vector<store::FiscalDocument> docs = store::FiscalDocumentsOfPayment(ctx, tx, scope, pay.id);
  if (!docs.empty()) out.fiscal_document = docs.back();
  // Throwing here makes the whole sale fail, so that no charge or payment is kept without the
  // document that was asked for.
  if (in.fiscal_document && !out.fiscal_document) throw Error(kErrFiscalNotIssued);

  json::Writer w;
  w.BeginObject()
      .Key("charge_id").String(out.charge.id)
      .Key("payment_id").String(pay.id)
      .Key("total_cents").Int(total)
      .Key("amount_cents").Int(amount)
      .Key("method").String(in.method)
      .Key("fiscal_document").Bool(in.fiscal_document)
      .Key("walk_in").Bool(in.customer_id.empty())
      .EndObject();
  // Written through the same transaction, so the entry stands or falls with the sale.
  Audit(ctx, tx, scope, actor, "counter_sale.create", "charge", out.charge.id, w.Take());
  return out;
}

// Rebuilds the result of an earlier sale from its payment, for a repeated key.
CounterSaleResult Service::SaleOfPayment(const Context& ctx, store::Runner& r,
                                         const store::MarinaScope& scope,
                                         const store::Payment& payment) const {
  CounterSaleResult out;
  out.payment = payment;
  std::vector<store::PaymentMatch> matches =
      store::MatchesOfPayments(ctx, r, scope, {payment.id});
  // Sorting by id makes the choice of charge independent of the order in which the store returns
  // the matches.
  std::sort(matches.begin(), matches.end(),
            [](const store::PaymentMatch& a, const store::PaymentMatch& b) { return a.id < b.id; });
  // A payment without matches comes back with a default charge and no lines.
  if (!matches.empty()) {
    out.charge = store::GetCharge(ctx, r, scope, matches.front().charge_id);
    out.lines = store::CollectChargeLines(ctx, r, scope, out.charge.id);
  }
  std::vector<store::FiscalDocument> docs =
      store::FiscalDocumentsOfPayment(ctx, r, scope, payment.id);
  if (!docs.empty()) out.fiscal_document = docs.back();
  return out;
}

}  // namespace vorlo::cash
