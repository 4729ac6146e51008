// The fixture of the payment store tests: the charge fixture (customers, contracts, charges)
// plus factories for payments, matches, refunds and payment intents.
#pragma once

#include <string>

#include <fmt/format.h>

#include "store/charges_fixture_test.h"
#include "store/payment_intents.h"
#include "store/payment_matches.h"
#include "store/payments.h"
#include "store/refunds.h"

namespace vorlo::store {

class PaymentStoreTest : public ChargeStoreTest {
 protected:
  // A bank transfer of `amount` by the fixture's customer, received 2026-03-10, numbered
  // "P2026-00000n".
  Payment NewPayment(int64_t amount = 10000, std::string kind = "payment") {
    Payment p;
    p.id = NewID();
    p.marina_id = marina_.ID();
    p.number = fmt::format("P2026-{:06d}", ++payment_numbers_);
    p.customer_id = customer_;
    p.kind = std::move(kind);
    p.method = p.kind == "credit" ? "credit_note" : "bank_transfer";
    p.source = "manual";
    p.amount_cents = amount;
    p.received_on = ChargeDay(3, 10);
    p.recorded_by_actor = "user:test";
    p.created_at = p.updated_at = now_;
    return p;
  }
  Payment AddPayment(Payment p) {
    InsertPayment(ctx_, db(), p);
    return p;
  }
  Payment AddPayment(int64_t amount = 10000, std::string kind = "payment") {
    return AddPayment(NewPayment(amount, std::move(kind)));
  }

  // A match (or, with `reverses`, a reversal row) of the payment on the charge.
  PaymentMatch AddMatch(const Payment& p, const Charge& c, int64_t amount,
                        std::string reverses = {}) {
    PaymentMatch m;
    m.id = NewID();
    m.marina_id = marina_.ID();
    m.payment_id = p.id;
    m.charge_id = c.id;
    m.amount_cents = amount;
    m.reverses_match_id = std::move(reverses);
    m.created_by_actor = "user:test";
    m.created_at = now_;
    InsertPaymentMatch(ctx_, db(), m);
    return m;
  }

  // A succeeded manual refund of the payment (a payout without one), numbered "R2026-00000n".
  Refund NewRefund(const Payment* p, int64_t amount, std::string status = "succeeded") {
    Refund r;
    r.id = NewID();
    r.marina_id = marina_.ID();
    r.number = fmt::format("R2026-{:06d}", ++refund_numbers_);
    r.payment_id = p ? p->id : "";
    r.kind = p ? "refund" : "payout";
    r.method = "bank_transfer";
    r.source = "manual";
    r.status = std::move(status);
    r.amount_cents = amount;
    r.business_date = ChargeDay(3, 12);
    r.customer_id = customer_;
    if (r.status != "pending") r.completed_at = now_;
    r.created_at = r.updated_at = now_;
    return r;
  }

  // A created transit intent of the fixture's customer with the key "transit:<subject>:1".
  PaymentIntent NewIntent(std::string subject, std::string purpose = "transit") {
    PaymentIntent i;
    i.id = NewID();
    i.marina_id = marina_.ID();
    i.purpose = purpose;
    i.provider_code = "stripe";
    i.customer_id = customer_;
    i.amount_cents = 5000;
    i.idempotency_key = fmt::format("{}:{}:1", purpose, subject);
    i.created_by_actor = "system:test";
    i.created_at = i.updated_at = now_;
    return i;
  }

  int64_t payment_numbers_ = 0;
  int64_t refund_numbers_ = 0;
};

}  // namespace vorlo::store
