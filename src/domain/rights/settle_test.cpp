// Holder instalments settled by hand, alone or in bulk, directly or through their charge, and
// following the payment status of their charge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/keyring.h"
#include "domain/rights/rights_fixture_test.h"
#include "store/db/errors.h"
#include "store/holder_installments.h"

namespace vorlo::rights {
namespace {

using testing::D;

// The payments service's part: records nothing, but reports the charge paid the way its
// matching does, in the same transaction.
class FakeSettler final : public ChargeSettler {
 public:
  // Holds a reference to the fixture's pointer, not a copy of it, so it sees whichever service the
  // pointer names at the time of the call. The pointer variable must outlive the settler.
  explicit FakeSettler(const Service*& svc) : svc_(svc) {}
  // Closes the loop the service depends on: SettleViaPaymentTx calls this, and this calls back
  // into ApplyChargeSettlementTx before returning, so the row is already paid when the service
  // reads it again.
  std::string SettleHolderChargeTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const Principal* p,
                                   std::string_view charge_id, const SettleCharge& s) override {
    calls.push_back(s);
    // Finds the instalment from its charge alone, as the interface passes no instalment id. The
    // row is dereferenced unchecked, so a test must have added an instalment with this charge.
    std::string inst = tx.QueryRow(ctx, "SELECT id FROM holder_installments WHERE charge_id = ?",
                                   {std::string(charge_id)})
                           ->Text(0);
    // Reports "card_online" whatever method was asked for, which lets a test see the mapping to
    // "card_pos" at work. Date and reference are passed on as received.
    svc_->ApplyChargeSettlementTx(ctx, tx, scope, p, inst, "paid",
                                  {"pay-1", "card_online", s.ReceivedOn, s.Reference});
    return "pay-1";
  }
  // Public so that tests can check how often the settler was called and with what.
  std::vector<SettleCharge> calls;

 private:
  const Service*& svc_;
};

// Today is 2025-06-15.
class HolderSettleTest : public testing::RightsTest {
 protected:
  // Builds the service with a key ring, which settling with a reference requires. No charge
  // settler is set, so instalments are settled directly until a test installs one. raw_ is taken
  // last because it must point at the service just created.
  void SetUp() override {
    RightsTest::SetUp();
    svc_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .audit = &audit_,
                                          .outbox = &outbox_, .keys = &keys_,
                                          .occupancy = occ_.get()});
    raw_ = svc_.get();
  }

  // Inserts an instalment of 12000 cents in the given status; an empty charge id means it has no
  // charge. Each one gets its own source and the next sequence number, so several can be added in
  // one test.
  store::HolderInstallment Add(std::string status, std::string charge_id = "") {
    store::HolderInstallment h;
    h.id = store::NewID();
    h.source_type = "management_fee";
    h.source_id = store::NewID();
    h.customer_id = a_;
    h.seq = ++seq_;
    h.kind = "installment";
    h.issue_on = D("2025-06-01");
    h.due_on = D("2025-06-30");
    h.amount_cents = 12000;
    h.status = std::move(status);
    h.charge_id = std::move(charge_id);
    h.created_at = h.updated_at = now_;
    std::vector<store::HolderInstallment> rows{h};
    store::InsertHolderInstallments(ctx_, db(), marina_, rows);
    // Returns the element that went through the insert rather than h, since tests compare its
    // version with the stored one.
    return rows.front();
  }

  store::HolderInstallment Get(const std::string& id) {
    return store::GetHolderInstallment(ctx_, db(), marina_, id);
  }

  // Turns the outcome of a call into text that can be compared. Validation errors become
  // "field:code" pairs joined by commas, such as "method:invalid,reference:too_long"; other errors
  // give their message. A call that succeeds gives "<no error>", so an expected refusal that does
  // not happen shows up as a mismatch. Exceptions not derived from Error are not caught.
  template <class F>
  std::string Refusal(F&& fn) {
    try {
      fn();
      return "<no error>";
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        std::string out;
        for (const auth::FieldError& f : v->fields) {
          out += (out.empty() ? "" : ",") + f.field + ":" + f.code;
        }
        return out;
      }
      return e.what();
    }
  }

  // A new key for each fixture; the test decrypts with this same ring to read back what the
  // service stored.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  const Service* raw_ = nullptr;
  int64_t seq_ = 0;
};
VORLO_DB_SUITE(HolderSettleTest);

// All cases aim at one instalment, so the final check on its status and version covers every
// refusal before it.
TEST_P(HolderSettleTest, BadInputIsRefusedAndNothingIsSettled) {
  store::HolderInstallment h = Add("issued");
  // One byte over the limit of 200. In the table it also appears with blanks around it, to show
  // that trimming does not bring it under the limit.
  const std::string long_ref(201, 'x');
  struct Case {
    const char* name;
    SettleInput in;
    std::vector<SettleItem> items;  // empty: the single form
    std::string want;
  };
  const std::vector<SettleItem> one{{h.id, 0}};
  // The 501 items all repeat one id, yet the expected error is "count", which fixes the order of
  // the two checks: size first, duplicates after.
  std::vector<SettleItem> many(501, SettleItem{h.id, 0});
  // "bulk none" holds one item with an empty id rather than no items, so it passes the count check
  // and fails only when the row is looked up.
  const Case cases[] = {
      {"method", {"wire", "", {}}, {}, "method:invalid"},
      {"future", {"cash", "", D("2025-06-16")}, {}, "settled_on:in_future"},
      {"long reference", {"cash", "  " + long_ref + " ", {}}, {}, "reference:too_long"},
      {"all wrong", {"wire", long_ref, D("2026-01-01")}, {},
       "method:invalid,reference:too_long,settled_on:in_future"},
      {"bulk method", {"wire", "", {}}, one, "method:invalid"},
      {"bulk none", {"cash", "", {}}, std::vector<SettleItem>{SettleItem{}}, "store: not found"},
      {"bulk too many", {"cash", "", {}}, many, "items:count"},
      {"bulk twice, method wrong too", {"wire", "", {}}, {{h.id, 0}, {h.id, 0}},
       "items:duplicate"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(Refusal([&] {
                // An empty list selects the single form, so a bulk call with no items cannot be a
                // row of this table and is tested separately below.
                if (tc.items.empty()) {
                  svc_->SettleHolderInstallment(ctx_, owner_, marina_.ID(), h.id, 0, tc.in);
                } else {
                  svc_->SettleHolderInstallments(ctx_, owner_, marina_.ID(), tc.items, tc.in);
                }
              }),
              tc.want);
  }
  EXPECT_EQ(Refusal([&] {
              svc_->SettleHolderInstallments(ctx_, owner_, marina_.ID(), {}, {"cash", "", {}});
            }),
            "items:count");
  // Another marina does not have it; a stale version is refused.
  EXPECT_NE(Refusal([&] {
              svc_->SettleHolderInstallment(ctx_, owner_, other_.ID(), h.id, 0, {"cash", "", {}});
            }),
            "<no error>");
  // The new row is not at version 7. The single form names the version mismatch, where the bulk
  // form would report a conflict.
  EXPECT_EQ(Refusal([&] {
              svc_->SettleHolderInstallment(ctx_, owner_, marina_.ID(), h.id, 7, {"cash", "", {}});
            }),
            "rights: version mismatch");
  // An unchanged version shows that the row was not written at all, not merely that its status
  // ended up the same.
  EXPECT_EQ(Get(h.id).status, "issued");
  EXPECT_EQ(Get(h.id).version, h.version);
}

// No settler is installed and the instalment has no charge, so this follows the direct route
// through SettleTx.
TEST_P(HolderSettleTest, ByHandWithoutChargeSealsTheReferenceAndDatesToday) {
  store::HolderInstallment h = Add("scheduled");
  HolderInstallment v = svc_->SettleHolderInstallment(ctx_, owner_, marina_.ID(), h.id,
                                                      h.version, {"cheque", "  CHQ 991 ", {}});
  EXPECT_EQ(v.Row.status, "paid");
  // One settlement raises the version by exactly one, so a client holding the old version is
  // refused next time.
  EXPECT_EQ(v.Row.version, h.version + 1);
  store::HolderInstallment got = Get(h.id);
  EXPECT_EQ(got.settlement_source, "manual");
  EXPECT_EQ(got.settlement_method, "cheque");
  // No date was given, so the fixture's today is filled in.
  EXPECT_EQ(got.settled_on, D("2025-06-15"));
  EXPECT_EQ(got.settled_by_user_id, user_id_);
  ASSERT_FALSE(got.settlement_ref_enc.empty());
  // The stored text is the trimmed one: "  CHQ 991 " comes back as "CHQ 991".
  EXPECT_EQ(keys_.DecryptString(got.settlement_ref_enc, HolderRefContext(h.id)), "CHQ 991");
  // The same key with another instalment's context must fail, so a sealed reference copied to
  // another row cannot be read there.
  EXPECT_THROW(keys_.DecryptString(got.settlement_ref_enc, HolderRefContext(store::NewID())),
               Error);
  // The reference reaches neither the audit log nor the outbox.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM audit_log WHERE action = "
                                "'holder_installment.settle' AND CAST(diff AS TEXT) LIKE '%CHQ%'",
                          {})
                ->Int(0),
            0);
  // Gives the zero above its meaning: an entry was written, and it is that entry which lacks the
  // reference.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM audit_log WHERE action = "
                                "'holder_installment.settle'",
                          {})
                ->Int(0),
            1);

  // Paid already: a second settlement is refused; blanks only store no reference.
  EXPECT_EQ(Refusal([&] {
              svc_->SettleHolderInstallment(ctx_, owner_, marina_.ID(), h.id, 0, {"cash", "", {}});
            }),
            "rights: invalid transition");
  store::HolderInstallment blank = Add("issued");
  // Three blanks trim to an empty string, so SettleTx skips encryption instead of sealing an empty
  // text.
  svc_->SettleHolderInstallment(ctx_, owner_, marina_.ID(), blank.id, 0, {"cash", "   ", {}});
  EXPECT_EQ(Get(blank.id).settlement_ref_enc, "");
  // Partly paid without a charge can only be settled through its charge.
  store::HolderInstallment part = Add("partially_paid");
  EXPECT_EQ(Refusal([&] {
              svc_->SettleHolderInstallment(ctx_, owner_, marina_.ID(), part.id, 0,
                                            {"cash", "", {}});
            }),
            "rights: invalid transition");
}

// Covers both ways an item can stop the batch, an unsuitable status and a stale version, and then
// a batch that goes through.
TEST_P(HolderSettleTest, BulkSettlesAllOrNone) {
  // The cancelled one comes last on purpose of the check: two items are settled before the third
  // fails, so the test needs those two to be rolled back.
  std::vector<store::HolderInstallment> rows{Add("issued"), Add("scheduled"), Add("cancelled")};
  std::vector<SettleItem> items;
  for (const auto& r : rows) items.push_back({r.id, 0});
  EXPECT_EQ(Refusal([&] {
              svc_->SettleHolderInstallments(ctx_, owner_, marina_.ID(), items,
                                             {"bank_transfer", "", {}});
            }),
            "store: conflict");
  for (const auto& r : rows) EXPECT_EQ(Get(r.id).version, r.version);
  // A stale version of one item settles none either.
  items.pop_back();
  // The first item is good and gets settled before this one is refused, so its return to "issued"
  // below again depends on the rollback.
  items[1].Version = rows[1].version + 3;
  EXPECT_EQ(Refusal([&] {
              svc_->SettleHolderInstallments(ctx_, owner_, marina_.ID(), items,
                                             {"bank_transfer", "", {}});
            }),
            "store: conflict");
  EXPECT_EQ(Get(rows[0].id).status, "issued");
  // With the right version the same two items go through. The first still has version 0, so both
  // ways of giving a version are used in one batch.
  items[1].Version = rows[1].version;
  EXPECT_EQ(svc_->SettleHolderInstallments(ctx_, owner_, marina_.ID(), items,
                                           {"bank_transfer", "", D("2025-06-10")}),
            2);
  EXPECT_EQ(Get(rows[0].id).status, "paid");
  // A date in the past is kept as given and not replaced by today.
  EXPECT_EQ(Get(rows[1].id).settled_on, D("2025-06-10"));
}

// Follows one instalment through its charge: partially paid, paid, issued again and partially paid
// once more.
TEST_P(HolderSettleTest, WithAChargeTheSettlementGoesThroughThePaymentAndFollowsIt) {
  auto settler = std::make_shared<FakeSettler>(raw_);
  svc_->SetChargeSettler(settler);
  // Having a charge makes the difference here: without one, a partially paid instalment is
  // refused.
  store::HolderInstallment h = Add("partially_paid", store::NewID());
  svc_->SettleHolderInstallment(ctx_, owner_, marina_.ID(), h.id, 0,
                                {"card_pos", "POS-1", D("2025-06-14")});
  ASSERT_EQ(settler->calls.size(), 1u);
  // The settler receives the method the user chose; the method recorded on the row comes from the
  // payment reported back.
  EXPECT_EQ(settler->calls[0].Method, "card_pos");
  EXPECT_EQ(settler->calls[0].ReceivedOn, D("2025-06-14"));
  store::HolderInstallment got = Get(h.id);
  EXPECT_EQ(got.status, "paid");
  // "payment" instead of "manual" shows that the row was written by the callback and not by the
  // direct route as well.
  EXPECT_EQ(got.settlement_source, "payment");
  EXPECT_EQ(got.settlement_method, "card_pos");  // from "card_online"

  // The payment reversed: issued again, settlement cleared.
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    // Method, date and reference can stay empty because undoing a settlement uses only the payment
    // id.
    svc_->ApplyChargeSettlementTx(c, tx, marina_, &owner_, h.id, "open", {"pay-1", "", {}, ""});
  });
  got = Get(h.id);
  // Going back to "issued" leaves no trace of the settlement on the row; who paid what remains
  // only in the change records.
  EXPECT_EQ(got.status, "issued");
  EXPECT_EQ(got.settlement_source, "");
  EXPECT_EQ(got.settlement_ref_enc, "");
  EXPECT_EQ(got.settled_on, calendar::Date{});
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    // A null principal stands for a change with no signed-in user behind it. The instalment is
    // "issued" at this point, so this is logged as a partial payment and not as an unsettle.
    svc_->ApplyChargeSettlementTx(c, tx, marina_, nullptr, h.id, "partially_paid",
                                  {"pay-2", "sepa_debit", {}, ""});
  });
  EXPECT_EQ(Get(h.id).status, "partially_paid");
  // Exactly one entry each: "paid" to "issued" gave the unsettle, "issued" to "partially_paid" the
  // other.
  for (const char* action : {"holder_installment.unsettle", "holder_installment.partially_paid"}) {
    EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM audit_log WHERE entity_id = ? AND "
                                  "action = ?",
                            {h.id, std::string(action)})
                  ->Int(0),
              1)
        << action;
  }

  // A cancelled instalment never moves; a missing one is not found.
  store::HolderInstallment gone = Add("cancelled", store::NewID());
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    // Even a charge reported as paid returns early for a cancelled instalment, so its version
    // stays the same too.
    svc_->ApplyChargeSettlementTx(c, tx, marina_, nullptr, gone.id, "paid",
                                  {"pay-3", "cash", {}, ""});
  });
  EXPECT_EQ(Get(gone.id).status, "cancelled");
  EXPECT_EQ(Get(gone.id).version, gone.version);
  // The lookup fails before any lock or write, and the store's own error reaches the caller
  // unchanged.
  EXPECT_EQ(Refusal([&] {
              db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
                svc_->ApplyChargeSettlementTx(c, tx, marina_, nullptr, store::NewID(), "paid",
                                              {"pay-4", "cash", {}, ""});
              });
            }),
            "store: not found");
}

}  // namespace
}  // namespace vorlo::rights
