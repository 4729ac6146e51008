/*
 * Exercises the mandate store against a database: first the life of a mandate from pending to
 * active, revoked or failed, then the choice of charges to collect. The fixture supplies the
 * marina, customers, user and clock, and its helper inserts mandates straight into a wanted
 * status. Each test builds on the rows it made earlier, so the order of steps within a test
 * matters.
 */
#include "store/sepa_mandates.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store/payments_fixture_test.h"

namespace vorlo::store {
namespace {

class SEPAMandatesTest : public PaymentStoreTest {
 protected:
  // Inserts a mandate and returns it as written, so that a test can compare it with what is read
  // back. An empty customer means the fixture's main one.
  SEPAMandate AddSEPAMandate(std::string provider = "stripe", std::string status = "pending",
                             std::string customer = {}) {
    SEPAMandate m;
    m.id = NewID();
    m.marina_id = marina_.ID();
    m.customer_id = customer.empty() ? customer_ : customer;
    m.provider_code = std::move(provider);
    m.status = std::move(status);
    // A new id for each mandate lets the lookup by setup intent match exactly one row.
    m.setup_intent_id = NewID();
    // Starts filled so that a later activation with an empty reference visibly clears it.
    m.payment_method_ref_enc = "old-pm";
    if (m.status == "active") m.activated_at = now_;
    m.created_by_user_id = user_id_;
    m.created_at = m.updated_at = now_;
    InsertSEPAMandate(ctx_, db(), m);
    return m;
  }
};

TEST_P(SEPAMandatesTest, ActivationRevokesThePreviousActiveMandateOfTheProvider) {
  SEPAMandate old = AddSEPAMandate("stripe", "active");
  SEPAMandate elsewhere = AddSEPAMandate("gocardless", "active");
  SEPAMandate fresh = AddSEPAMandate();
  // Compares whole records, so it covers the column order of insert and scan as well as the empty
  // fields that pass through NULL.
  EXPECT_EQ(GetSEPAMandate(ctx_, db(), marina_, fresh.id), fresh);
  EXPECT_EQ(SEPAMandateBySetupIntent(ctx_, db(), marina_, fresh.setup_intent_id), fresh);

  // Differs from now_, so the times set by the activation cannot be mistaken for those of the
  // insert.
  Time later = now_ + std::chrono::minutes(1);
  SEPAMandate with_refs = fresh;
  with_refs.provider_customer_ref_enc = "sealed-cus";
  with_refs.payment_method_ref_enc = "";  // clears the stored one
  with_refs.mandate_ref = "mdt_1";
  with_refs.iban_last4 = "3000";
  EXPECT_TRUE(ActivateSEPAMandate(ctx_, db(), marina_, with_refs, later));
  SEPAMandate active = GetSEPAMandate(ctx_, db(), marina_, fresh.id);
  EXPECT_EQ(active.status, "active");
  EXPECT_EQ(active.activated_at, later);
  EXPECT_EQ(active.payment_method_ref_enc, "");
  EXPECT_EQ(active.provider_customer_ref_enc, "sealed-cus");
  // Inserted at 1 and raised once by the activation.
  EXPECT_EQ(active.version, 2);
  SEPAMandate revoked = GetSEPAMandate(ctx_, db(), marina_, old.id);
  EXPECT_EQ(revoked.status, "revoked");
  EXPECT_EQ(revoked.revoked_at, later);
  // The same customer's mandate with another provider is left alone, since the revocation matches
  // on provider_code.
  EXPECT_EQ(GetSEPAMandate(ctx_, db(), marina_, elsewhere.id).status, "active");

  // Activating a mandate that is no longer pending answers false, but the customer's other
  // active mandate of the provider is revoked all the same.
  SEPAMandate failed = AddSEPAMandate();
  ASSERT_TRUE(SetSEPAMandateStatus(ctx_, db(), marina_, failed.id, {"pending"}, "failed", later));
  // `failed` still says "pending" in memory; the refusal comes from the stored row.
  EXPECT_FALSE(ActivateSEPAMandate(ctx_, db(), marina_, failed, later));
  EXPECT_EQ(GetSEPAMandate(ctx_, db(), marina_, failed.id).status, "failed");
  EXPECT_EQ(GetSEPAMandate(ctx_, db(), marina_, fresh.id).status, "revoked");
  // Stays zero because the move to "failed" writes no revoked_at and the revocation excludes the
  // mandate being activated.
  EXPECT_EQ(GetSEPAMandate(ctx_, db(), marina_, failed.id).revoked_at, Time{});

  // "failed" is not among the allowed statuses, so the row stays as it is.
  EXPECT_FALSE(SetSEPAMandateStatus(ctx_, db(), marina_, failed.id, {"pending", "active"},
                                    "revoked", later));
  EXPECT_EQ(ListSEPAMandates(ctx_, db(), marina_, customer_).front().id, failed.id);
  EXPECT_EQ(SEPAMandateByRef(ctx_, db(), marina_, "stripe", "mdt_1").id, fresh.id);
  EXPECT_CHARGE_ERR(SEPAMandateByRef(ctx_, db(), marina_, "gocardless", "mdt_1"), kErrNotFound);
  // Counts statements to prove that a malformed id is turned away before the database is asked.
  CountingRunner counting(db());
  EXPECT_CHARGE_ERR(GetSEPAMandate(ctx_, counting, marina_, "nope"), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  EXPECT_CHARGE_ERR(GetSEPAMandate(ctx_, db(), other_, fresh.id), kErrNotFound);
}

// Two charges qualify at first, and each of the others breaks one condition of the query.
// Releasing the held charge then shows that the exclusion lasts only as long as its intent is
// open.
TEST_P(SEPAMandatesTest, CandidatesAreUnheldDueInstalmentsUnderAnActiveMandate) {
  AddSEPAMandate("stripe", "active");
  Contract contract = AddContract();
  auto charge = [&](int64_t total, calendar::Date due, std::string origin = "installment",
                    std::string customer = {}) {
    Charge c = NewCharge(total, std::move(origin));
    c.contract_id = contract.id;
    c.due_on = due;
    if (!customer.empty()) c.customer_id = customer;
    return AddCharge(c);
  };
  Charge late = charge(5000, ChargeDay(3, 1));
  // Due on the very day asked for, which still counts as due.
  Charge due = charge(5000, ChargeDay(3, 31));
  charge(5000, ChargeDay(4, 1));                    // due after the day
  charge(5000, ChargeDay(3, 1), "manual");          // not an instalment
  charge(5000, ChargeDay(3, 1), "installment", customer2_);  // no mandate
  Charge paid = charge(5000, ChargeDay(3, 1));
  SetChargeColumns(paid, "paid_amount_cents = 5000, payment_status = 'paid'");
  Charge held = charge(5000, ChargeDay(3, 2));
  // An open intent holds this charge, so it is missing from the first listing although it is due
  // and unpaid.
  PaymentIntent collecting = NewIntent(held.id, "sepa_collect");
  InsertPaymentIntent(ctx_, db(), marina_, collecting, {{held.id, 5000}});

  auto ids = [&](std::string_view provider) {
    std::vector<std::string> out;
    for (const SEPACandidate& c :
         SEPACandidates(ctx_, db(), marina_, 100, provider, ChargeDay(3, 31))) {
      out.push_back(c.charge_id);
    }
    return out;
  };
  EXPECT_EQ(ids("stripe"), (std::vector<std::string>{late.id, due.id}));
  EXPECT_TRUE(ids("gocardless").empty());
  ASSERT_TRUE(SetIntentStatus(ctx_, db(), marina_, collecting.id, {"created"}, "failed", "", now_));
  // Failing the intent frees the charge, which takes its place by due day: 1 March, 2 March, 31
  // March.
  EXPECT_EQ(ids("stripe"), (std::vector<std::string>{late.id, held.id, due.id}));
  std::vector<SEPACandidate> one =
      SEPACandidates(ctx_, db(), marina_, 1, "stripe", ChargeDay(3, 31));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].contract_id, contract.id);
  EXPECT_FALSE(one[0].policy.empty());
  // After a position: only the candidates that follow it by due day, then id.
  std::vector<std::string> after;
  // Uses the one row of the limited call as the position, so that row is left out and the two
  // later ones follow.
  for (const SEPACandidate& c : SEPACandidatesAfter(ctx_, db(), marina_, 100, "stripe",
                                                    ChargeDay(3, 31), one[0].due_on,
                                                    one[0].charge_id)) {
    after.push_back(c.charge_id);
  }
  EXPECT_EQ(after, (std::vector<std::string>{held.id, due.id}));
}

VORLO_STORE_SUITE(SEPAMandatesTest);

}  // namespace
}  // namespace vorlo::store
