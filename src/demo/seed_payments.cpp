// The payments step: about three quarters of the charges that fell due paid (some in half) by
// transfer, card or cheque on their due day, one overpayment partly refunded, one goodwill
// credit, one mandate settled as a credit and one deposit with a retention. A goodwill credit
// or a deposit of the marina is the step's re-run test.
#include <fmt/format.h>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "demo/seed_money.h"
#include "domain/charge/errors.h"
#include "domain/payment/errors.h"
#include "domain/payment/service.h"
#include "money/cents.h"
#include "store/collections.h"
#include "store/customers.h"
#include "store/db/db.h"
#include "store/deadlines.h"
#include "store/demo_reads.h"
#include "store/mandates.h"
#include "store/payments.h"

namespace vorlo::demo {

// Turns random draws into payments and then builds the special cases on what those left behind.
// The charge loop picks the customer who overpays, the refund draws on that customer's unallocated
// money, and the goodwill credit goes to somebody else on the first customer page; mandates and
// the deposit follow. Counters in the result rise only after the service call has returned. Here a
// draw from 0 to 59 means a transfer, 60 to 84 a card and 85 upwards a cheque.
std::string_view seedPaymentMethod(uint64_t d) {
  if (d < 60) return "bank_transfer";
  if (d < 85) return "card_pos";
  return "cheque";
}

// Works on what is still owed: 10000 less 2000 paid and 1000 credited leaves 7000, paid whole for
// a draw below 60 and as 3500 from 60 up. The rest can be zero or less, which the caller must
// skip.
int64_t seedPaidAmount(const store::Charge& c, uint64_t h) {
  if (c.total_cents < 1 || c.payment_status == "cancelled") return 0;
  const int64_t rest = c.total_cents - c.paid_amount_cents - c.credited_cents;
  return h >= 60 ? money::Cents(rest).MulRat(1, 2).value() : rest;
}

void seedPayments(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  if (!a.components().payments) return;
  const payment::Service& pay = *a.components().payments;
  store::DB& db = a.db();
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, db, r.marina_id);
  const std::string& m = scope.ID();
  if (store::CountMoneyRows(ctx, db, scope, "demo_payments") > 0) return;
  std::shared_ptr<const calendar::Location> loc = seedMarinaZone(ctx, a, scope);
  const calendar::Date today = calendar::In(a.clock().Now(), loc.get());
  // Fixed arguments and a fixed order of draws decide who pays. An extra draw in the loop would
  // shift the outcome for all later charges.
  Rand rnd(51, 5);

  std::string credit_customer;
  const std::vector<store::Charge> open =
      store::OpenPositiveCharges(ctx, db, scope, "", std::nullopt);
  for (size_t i = 0; i < open.size(); ++i) {
    const store::Charge& c = open[i];
    // A charge due today counts as due. Charges without a customer are left out, as a payment is
    // recorded against one.
    if (c.customer_id.empty() || c.due_on.After(today)) continue;
    const uint64_t h = rnd.Below(100);
    // Draws from 75 to 99 leave the charge unpaid, so the seedPaidAmount call below sees only 0 to
    // 74.
    if (h >= 75) continue;
    const int64_t amount = seedPaidAmount(c, h);
    if (amount <= 0) continue;
    payment::RecordInput in;
    in.customer_id = c.customer_id;
    in.kind = "payment";
    in.method = std::string(seedPaymentMethod(rnd.Below(100)));
    in.amount = amount;
    // Money is never received before the charge was issued: due on the 1st but issued on the 5th
    // gives the 5th.
    in.received_on = c.due_on.Before(c.issued_on) ? c.issued_on : c.due_on;
    in.matches = std::vector<payment::MatchInput>{{c.id, amount}};
    // Happens at most once, on the first paid charge at list index 3, 10, 17 and so on. The match
    // above keeps the original amount, so the extra 5000 cents stay unallocated for the refund.
    if (credit_customer.empty() && i % 7 == 3) {
      in.amount += 5000;
      credit_customer = c.customer_id;
    }
    // The lambda moves the input away, so it must run only once and the input must not be read
    // afterwards.
    seedWrapped(fmt::format("payment of {}", c.number),
                [&] { return pay.Record(ctx, p, m, std::move(in)); });
    ++r.payments;
  }

  const std::vector<store::Customer> page =
      store::ListCustomers(ctx, db, scope, store::CustomerFilter{}, 20, "").items;
  // If no charge produced the overpayment, a payment without matches creates it, so the refund
  // below still has unallocated money to draw on.
  if (credit_customer.empty() && !page.empty()) {
    payment::RecordInput in;
    in.customer_id = page[0].id;
    in.kind = "payment";
    in.method = "bank_transfer";
    in.amount = 5000;
    seedWrapped("overpayment", [&] { return pay.Record(ctx, p, m, std::move(in)); });
    ++r.payments;
    credit_customer = page[0].id;
  }
  if (!credit_customer.empty()) {
    ++r.customers_credit;
    std::vector<store::Payment> rest =
        store::UnallocatedPayments(ctx, db, scope, credit_customer, {"payment"});
    if (!rest.empty()) {
      const store::Payment& first = rest.front();
      payment::RefundInput in;
      // Refunds at most 2000 cents and never more than is free: of 5000 unallocated, 3000 remain
      // as the customer's credit.
      in.amount = std::min<int64_t>(
          first.amount_cents - first.allocated_cents - first.refunded_cents, 2000);
      in.method = "bank_transfer";
      in.reason = "Rimborso eccedenza";
      seedWrapped("refund", [&] { return pay.Refund(ctx, p, m, first.id, in); });
      ++r.refunds;
    }
  }

  // Credits the first customer on the page who did not overpay, then stops; a page holding only
  // that customer yields no goodwill.
  for (const store::Customer& cu : page) {
    if (cu.id == credit_customer) continue;
    seedWrapped("goodwill", [&] {
      return pay.GrantCredit(ctx, p, m, cu.id,
                             payment::CreditInput{.amount = 3000,
                                                  .reason = "Disservizio colonnina elettrica",
                                                  .source = "goodwill",
                                                  .release_id = ""},
                             "");
    });
    ++r.payments;
    ++r.customers_credit;
    break;
  }

  for (const store::ManagementMandate& md : store::AllMandates(ctx, db, scope)) {
    // Settles up to the mandate's end or today, whichever is earlier, so no future period is
    // included.
    const calendar::Date through = md.to_on.Before(today) ? md.to_on : today;
    payment::SettleMandateResult settled;
    try {
      settled = pay.SettleMandate(ctx, p, m, md.id, through, "credit");
    } catch (const Error& e) {
      // A mandate with nothing to settle is no failure; the search moves on to the next one.
      if (errors::Is(e, payment::kErrNothingToSettle)) continue;
      throw errors::Wrap("mandate settlement", e);
    }
    // Only a settlement that credited something ends the search and is counted.
    if (settled.credited > 0) {
      ++r.customers_credit;
      break;
    }
  }

  // The deposit goes to the third customer on the page, so with fewer than three the step ends
  // here.
  if (page.size() < 3) return;
  payment::RecordInput deposit;
  deposit.customer_id = page[2].id;
  deposit.kind = "deposit";
  deposit.method = "card_pos";
  deposit.amount = 10000;
  deposit.notes = "Cauzione chiavi e badge";
  payment::Detail made =
      seedWrapped("deposit", [&] { return pay.Record(ctx, p, m, std::move(deposit)); });
  ++r.payments;
  try {
    pay.Retain(ctx, p, m, made.payment.id,
               payment::RetainInput{.amount = 3000, .item_id = "", .reason = "Badge non restituito"});
  } catch (const Error& e) {
    // A missing billing item is tolerated and the deposit simply stays without a retention; other
    // errors stop the seed.
    if (!errors::Is(e, charge::kErrBillingItemMissing)) throw errors::Wrap("retention", e);
  }
}

}  // namespace vorlo::demo
