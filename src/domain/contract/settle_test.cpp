/*
 * Settles instalments by hand, singly and in bulk, and lets them follow the status of a charge,
 * then reads the rows and the audit log back. Refused requests are checked twice over: for the
 * error they give and for the rows they must leave untouched. The fixture's today is 2025-06-15,
 * which the expected dates rest on. The instalments are put directly into the status a case needs,
 * so no earlier step of the service has to succeed first.
 */
#include <gtest/gtest.h>

#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "store/installments.h"

namespace vorlo::contract {
namespace {

calendar::Date SettleDay(std::string_view s) { return calendar::Parse(s); }

class SettleTest : public testing::AnnualContractFixture {
 protected:
  // Puts an instalment into the given status without going through the service; the status is
  // whatever the test asks for.
  store::Installment Row(int64_t seq, std::string_view status) {
    return Instalment(seq, "2025-06-01", 1000 * seq, status);
  }

  // Reads the row afresh, since the copy a test holds keeps its old status and version.
  store::Installment Get(const store::Installment& i) {
    return store::GetInstallment(ctx_, db(), marina_, i.id);
  }
};
VORLO_DB_SUITE(SettleTest);

TEST_P(SettleTest, OneInstalmentByHand) {
  store::Installment a = Row(1, "issued");
  struct Case {
    std::string name;
    SettleInput in;
    std::vector<std::string> want;
  };
  // Each case breaks one rule and the last breaks all three, which also fixes the order of the
  // problems. Its reference is still 201 characters long after the spaces are trimmed, one too
  // many.
  std::vector<Case> cases = {
      {"method", {"bitcoin", "", std::nullopt}, {"method/invalid"}},
      {"reference", {"cash", std::string(201, 'r'), std::nullopt}, {"reference/too_long"}},
      {"tomorrow", {"cash", "", SettleDay("2025-06-16")}, {"settled_on/in_future"}},
      {"all", {"", " " + std::string(201, 'r') + " ", SettleDay("2026-01-01")},
       {"method/invalid", "reference/too_long", "settled_on/in_future"}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Refusal([&] { keyed_->SettleInstallment(ctx_, &owner_, marina_.ID(), a.id, 0, k.in); }),
              k.want)
        << k.name;
  }
  EXPECT_EQ(Refusal([&] {
              // The row is at a.version, so one more can never match; the status check after it
              // shows that the refusal wrote nothing.
              keyed_->SettleInstallment(ctx_, &owner_, marina_.ID(), a.id, a.version + 1,
                                        {"cash", "", std::nullopt});
            }),
            std::vector<std::string>{std::string(kErrVersionMismatch.text())});
  EXPECT_EQ(Get(a).status, "issued");

  // 200 code points after trimming pass; no date means the marina's today.
  std::string ref = std::string(199, 'r') + "è";
  InstallmentRow row = keyed_->SettleInstallment(ctx_, &owner_, marina_.ID(), a.id, a.version,
                                                 {"bank_transfer", "  " + ref + " ", std::nullopt});
  EXPECT_EQ(row.installment.status, "paid");
  EXPECT_EQ(row.installment.settlement_source, "manual");
  EXPECT_EQ(row.installment.settlement_method, "bank_transfer");
  EXPECT_EQ(row.installment.settled_on, SettleDay("2025-06-15"));
  EXPECT_EQ(row.installment.settled_by_user_id, user_id_);
  EXPECT_EQ(row.installment.version, a.version + 1);
  // The reference comes back trimmed and in the clear, so it was sealed and opened again under the
  // same instalment's id.
  EXPECT_EQ(row.reference, ref);
  auto audit = db().QueryRow(
      ctx_, "SELECT diff FROM audit_log WHERE action = 'installment.settle' AND entity_id = ?",
      {a.id});
  ASSERT_TRUE(audit.has_value());
  // The reference is nearly all r, so a run of four would give it away if any longer part of it
  // had reached the diff.
  EXPECT_EQ(audit->Text(0).find("rrrr"), std::string::npos) << "no reference in the audit";

  // Paid and cancelled rows are refused with the transition error; so is a partly paid one
  // without a charge path.
  int64_t seq = 5;
  // Numbered from 5 to keep clear of the instalments 1 and 2 of this test. Expected version 0
  // leaves the status as the only ground for refusal.
  for (std::string_view status : {"paid", "cancelled", "partially_paid"}) {
    store::Installment r = Row(seq++, status);
    auto got = Refusal([&] {
      keyed_->SettleInstallment(ctx_, &owner_, marina_.ID(), r.id, 0, {"cash", "", std::nullopt});
    });
    // Searched for as a part of the text, so the message may carry more around it.
    EXPECT_NE(got[0].find("invalid transition: settle from " + std::string(status)),
              std::string::npos)
        << got[0];
  }
  // A dock hand does not collect payments.
  auth::Principal dock{.kind = "user",
                       .user_id = user_id_,
                       .grants = {{org_id_, marina_.ID(), auth::Role::kDock}}};
  // A scheduled instalment could be settled by the owner, so the refusal comes from the role.
  store::Installment b = Row(2, "scheduled");
  EXPECT_EQ(Refusal([&] {
              keyed_->SettleInstallment(ctx_, &dock, marina_.ID(), b.id, 0, {"cash", "", {}});
            }),
            std::vector<std::string>{std::string(auth::kErrForbidden.text())});
}

TEST_P(SettleTest, ManyInstalmentsAllOrNothing) {
  store::Installment a = Row(1, "issued");
  store::Installment b = Row(2, "scheduled");
  store::Installment paid = Row(3, "paid");
  SettleInput cash{"cash", "", std::nullopt};
  EXPECT_EQ(Refusal([&] { keyed_->SettleInstallments(ctx_, &owner_, marina_.ID(), {}, cash); }),
            std::vector<std::string>{"ids/required"});
  EXPECT_EQ(Refusal([&] {
              // The same id 501 times is both too long and full of duplicates; only the length is
              // reported, as it is checked first.
              keyed_->SettleInstallments(ctx_, &owner_, marina_.ID(),
                                         std::vector<SettleItem>(501, {a.id, 0}), cash);
            }),
            std::vector<std::string>{"ids/too_many"});
  EXPECT_EQ(Refusal([&] {
              keyed_->SettleInstallments(ctx_, &owner_, marina_.ID(), {{a.id, 0}, {a.id, 0}},
                                         cash);
            }),
            std::vector<std::string>{"items/duplicate"});

  // The third is already paid, then one at a stale version, then one of no instalment: each
  // fails the request naming it, and nothing is settled.
  for (const SettleItem& bad : std::vector<SettleItem>{{paid.id, 0},
                                                       {b.id, b.version + 3},
                                                       {store::NewID(), 0}}) {
    // The bad item stands last, so the ones before it are already settled within the transaction
    // when it fails. Finding them unchanged afterwards proves the rollback.
    std::vector<SettleItem> items = {{a.id, a.version}, {b.id, 0}, bad};
    // The stale item is b itself. Keeping the plain b in the list too would end in items/duplicate
    // before any version was compared.
    if (bad.id == b.id) items = {{a.id, 0}, bad};
    try {
      keyed_->SettleInstallments(ctx_, &owner_, marina_.ID(), items, cash);
      ADD_FAILURE() << "settled";
    } catch (const Error& e) {
      const SettleError* se = errors::As<SettleError>(e);
      ASSERT_NE(se, nullptr) << e.what();
      EXPECT_EQ(se->id, bad.id);
      EXPECT_TRUE(errors::Is(e, kErrSettleConflict));
    }
    EXPECT_EQ(Get(a).status, "issued");
    EXPECT_EQ(Get(b).status, "scheduled");
  }
  // Given in the reverse order and with one version left at 0: neither matters to the result.
  EXPECT_EQ(keyed_->SettleInstallments(ctx_, &owner_, marina_.ID(), {{b.id, 0}, {a.id, a.version}},
                                       cash),
            2);
  EXPECT_EQ(Get(a).status, "paid");
  EXPECT_EQ(Get(b).status, "paid");
}

TEST_P(SettleTest, AnInstalmentFollowsItsChargeStatus) {
  struct Case {
    std::string charge, before, after, action;
  };
  // Charge status, the instalment's status before and after, and the audit action, empty where
  // nothing may be written. From "paid" to "partially_paid" counts as unsettling, from "issued" to
  // "partially_paid" does not.
  std::vector<Case> cases = {
      {"paid", "paid", "paid", ""},
      {"paid", "issued", "paid", "installment.settle"},
      {"partially_paid", "partially_paid", "partially_paid", ""},
      {"partially_paid", "paid", "partially_paid", "installment.unsettle"},
      {"partially_paid", "issued", "partially_paid", "installment.partially_paid"},
      {"open", "issued", "issued", ""},
      {"open", "paid", "issued", "installment.unsettle"},
      {"open", "partially_paid", "issued", "installment.unsettle"},
      {"paid", "cancelled", "cancelled", ""},
      {"cancelled", "issued", "issued", ""},
  };
  int64_t seq = 1;
  for (const Case& k : cases) {
    store::Installment i = Row(seq++, k.before);
    // The zero date makes the settlement fall back to the marina's today, and "card_online" has to
    // be recorded as "card_pos". Both are checked below.
    SettlementPayment pay{.payment_id = "pay-1", .method = "card_online", .received_on = {},
                          .reference = ""};
    // The method opens no transaction of its own, so the test supplies one.
    db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
      keyed_->ApplyChargeSettlementTx(cx, tx, marina_, &owner_, i.id, k.charge, pay);
    });
    store::Installment got = Get(i);
    EXPECT_EQ(got.status, k.after) << k.charge << " " << k.before;
    auto audit = db().QueryRow(
        ctx_, "SELECT action FROM audit_log WHERE entity_id = ? ORDER BY created_at DESC", {i.id});
    // No audit row at all reads as an empty action, which is how the cases without a change are
    // told from the others.
    EXPECT_EQ(audit ? audit->Text(0) : "", k.action) << k.charge << " " << k.before;
    if (k.after == "paid" && k.before != "paid") {
      EXPECT_EQ(got.settlement_source, "payment");
      EXPECT_EQ(got.settlement_method, "card_pos");
      EXPECT_EQ(got.settled_on, SettleDay("2025-06-15"));
    }
    // An instalment that is no longer paid must not keep the source or date of the settlement that
    // was undone.
    if (k.after != "paid" && k.action != "") {
      EXPECT_EQ(got.settlement_source, "");
      EXPECT_TRUE(got.settled_on.IsZero());
    }
  }
  // "credit_note" stands for a name the mapping does not list and falls to "other", just as
  // "other" itself does.
  for (auto [in, want] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"cash", "cash"},           {"cheque", "cheque"},     {"card_pos", "card_pos"},
           {"wallet", "card_pos"},     {"card_online", "card_pos"},
           {"bank_transfer", "bank_transfer"}, {"sepa_debit", "bank_transfer"},
           {"other", "other"},         {"credit_note", "other"}}) {
    EXPECT_EQ(SettlementMethodOf(in), want) << in;
  }
}

}  // namespace
}  // namespace vorlo::contract
