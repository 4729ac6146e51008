/*
 * Runs the budget calls of the rights service against a database and checks both results and
 * refusals. One test walks a single budget through draft, approval and closing, passing on the
 * version that each step leaves behind; the other fills in actual amounts from a list and a CSV
 * text. Refusals are compared as text, either "field/code" pairs or the error's message. The steps
 * build on each other, so moving one changes the versions and states that later ones expect.
 */
#include <gtest/gtest.h>

#include "domain/rights/rights_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::rights {
namespace {

class RightsBudgetTest : public testing::RightsTest {
 protected:
  // The base fixture goes first because it provides the service, owner and marina used here. Items
  // need an existing thousandths table, so one is made for each test.
  void SetUp() override {
    RightsTest::SetUp();
    table_ = svc_->CreateMillesimalTable(ctx_, owner_, marina_.ID(), "Generale", "G").Row.id;
  }
  BudgetItemInput Item(std::string name, int64_t cents) {
    return {std::move(name), table_, cents, std::nullopt};
  }
  // Counts the whole log, including entries from the setup, so a test compares two readings
  // instead of expecting a fixed number.
  int64_t Audits() { return Count("SELECT COUNT(*) FROM audit_log"); }
  std::string table_;
};
VORLO_DB_SUITE(RightsBudgetTest);

// The budget's version goes 1 at creation, 2 after approval, 3 after the rename and 4 after
// closing; the item calls in between leave it at 1.
TEST_P(RightsBudgetTest, ItemsInDraftThenApprovalThenClosing) {
  EXPECT_EQ(Fields([&] { svc_->CreateBudget(ctx_, owner_, marina_.ID(), 1999, ""); }),
            (std::vector<std::string>{"year/out_of_range"}));
  EXPECT_EQ(Fields([&] {
              // One byte over the limit of 120.
              svc_->CreateBudget(ctx_, owner_, marina_.ID(), 2026, std::string(121, 'x'));
            }),
            (std::vector<std::string>{"name/too_long"}));
  Budget b = svc_->CreateBudget(ctx_, owner_, marina_.ID(), 2026, " Spese 2026 ");
  const std::string id = b.Row.id;
  EXPECT_EQ(b.Row.name, "Spese 2026");
  EXPECT_EQ(b.ItemsCount, 0);
  EXPECT_FALSE(b.ActualCents);
  EXPECT_EQ(Fields([&] { svc_->CreateBudget(ctx_, owner_, marina_.ID(), 2026, ""); }),
            (std::vector<std::string>{"store: conflict"}));
  EXPECT_EQ(Fields([&] { svc_->ApproveBudget(ctx_, owner_, marina_.ID(), id, 1); }),
            (std::vector<std::string>{"items/required"}));
  EXPECT_EQ(Fields([&] { svc_->CloseBudget(ctx_, owner_, marina_.ID(), id, 1); }),
            (std::vector<std::string>{"rights: invalid transition"}));

  // Item refusals, in the order the fields are checked.
  struct Bad {
    BudgetItemInput in;
    std::string want;
  };
  // The second case collects two errors in one refusal. The third has the same two, but its
  // unknown table throws first and hides them.
  const std::vector<Bad> bad = {
      {{"Pulizia", std::nullopt, 100, std::nullopt}, "item/required"},
      {{" ", table_, -1, std::nullopt}, "name/invalid budget_cents/out_of_range"},
      {{" ", store::NewID(), -1, std::nullopt}, "store: not found"},
  };
  for (const Bad& c : bad) {
    std::vector<std::string> got = Fields([&] {
      svc_->CreateBudgetItem(ctx_, owner_, marina_.ID(), id, c.in);
    });
    std::string joined;
    for (const auto& g : got) joined += (joined.empty() ? "" : " ") + g;
    EXPECT_EQ(joined, c.want);
  }
  BudgetItem light = svc_->CreateBudgetItem(ctx_, owner_, marina_.ID(), id, Item("Luce", 50000));
  BudgetItem clean =
      svc_->CreateBudgetItem(ctx_, owner_, marina_.ID(), id, {" Pulizia ", table_, 30000, -1});
  EXPECT_EQ(clean.Row.name, "Pulizia");
  // Version 2 is ahead of the item's 1: any difference is refused, not just an older number.
  EXPECT_EQ(Fields([&] {
              svc_->UpdateBudgetItem(ctx_, owner_, marina_.ID(), id, 2, light.Row.id, {});
            }),
            (std::vector<std::string>{"rights: version mismatch"}));
  // Only the amount is given, so name, table and sort must survive.
  BudgetItem moved = svc_->UpdateBudgetItem(ctx_, owner_, marina_.ID(), id, 1, light.Row.id,
                                            {std::nullopt, std::nullopt, 60000, std::nullopt});
  EXPECT_EQ(moved.Row.budget_cents, 60000);
  EXPECT_EQ(moved.Row.name, "Luce");
  EXPECT_EQ(moved.Row.version, 2);
  std::vector<BudgetItem> items = svc_->ListBudgetItems(ctx_, owner_, marina_.ID(), id);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Row.name, "Pulizia");  // sort -1 first

  Budget read = svc_->GetBudget(ctx_, owner_, marina_.ID(), id);
  // 60000 after the change plus 30000.
  EXPECT_EQ(read.BudgetCents, 90000);
  EXPECT_EQ(read.ItemsCount, 2);
  EXPECT_EQ(read.Row.version, 1);  // item changes leave the budget alone

  EXPECT_EQ(Fields([&] {
              svc_->SetBudgetActuals(ctx_, owner_, marina_.ID(), id, 1, {}, std::nullopt);
            }),
            (std::vector<std::string>{"rights: invalid transition"}));
  Budget approved = svc_->ApproveBudget(ctx_, owner_, marina_.ID(), id, 1);
  EXPECT_EQ(approved.Row.status, "approved");
  EXPECT_NE(approved.Row.approved_at, Time{});
  EXPECT_EQ(Fields([&] {
              svc_->CreateBudgetItem(ctx_, owner_, marina_.ID(), id, Item("Acqua", 1));
            }),
            (std::vector<std::string>{"rights: invalid transition"}));
  EXPECT_EQ(Fields([&] { svc_->DeleteBudget(ctx_, owner_, marina_.ID(), id, 2); }),
            (std::vector<std::string>{"rights: invalid transition"}));
  // An empty name is a value and clears the old one; it also shows that renaming works after
  // approval.
  Budget renamed = svc_->UpdateBudget(ctx_, owner_, marina_.ID(), id, 2, "");
  EXPECT_EQ(renamed.Row.name, "");
  Budget closed = svc_->CloseBudget(ctx_, owner_, marina_.ID(), id, 3);
  EXPECT_EQ(closed.Row.status, "closed");
  EXPECT_EQ(Fields([&] { svc_->UpdateBudget(ctx_, owner_, marina_.ID(), id, 4, "x"); }),
            (std::vector<std::string>{"rights: invalid transition"}));
}

TEST_P(RightsBudgetTest, ActualsFromAListAndATextLastOneWins) {
  const std::string id = svc_->CreateBudget(ctx_, owner_, marina_.ID(), 2026, "").Row.id;
  BudgetItem light = svc_->CreateBudgetItem(ctx_, owner_, marina_.ID(), id, Item("Luce", 500));
  BudgetItem clean = svc_->CreateBudgetItem(ctx_, owner_, marina_.ID(), id, Item("Pulizia", 300));
  svc_->ApproveBudget(ctx_, owner_, marina_.ID(), id, 1);

  struct Bad {
    std::vector<BudgetActual> list;
    std::optional<std::string> csv;
    int64_t version;
    std::string want;
  };
  // Approval left the budget at version 2, so 1 is stale. In the last case the valid list entry
  // must not be kept either, because the text is parsed before any amount is written.
  const std::vector<Bad> bad = {
      {{}, std::nullopt, 1, "rights: version mismatch"},
      {{}, "voce;importo\nLuce;1,5\nPulizia\n", 2, "csv/columns"},
      {{}, "voce;importo\nLuce;1,5\nPulizia;1.234,00\n", 2, "csv/amount_row_3"},
      {{}, "Acqua;10\n", 2, "csv/item_row_1"},
      {{{store::NewID(), 10}}, std::nullopt, 2, "store: not found"},
      {{{light.Row.id, -1}}, std::nullopt, 2, "actual_cents/out_of_range"},
      {{{light.Row.id, 5}}, "Luce;\xff\n", 2, "csvimport: invalid csv: not UTF-8"},
  };
  const int64_t audits = Audits();
  for (const Bad& c : bad) {
    EXPECT_EQ(Fields([&] {
                svc_->SetBudgetActuals(ctx_, owner_, marina_.ID(), id, c.version, c.list, c.csv);
              }),
              std::vector<std::string>{c.want});
  }
  // None of the refused calls may leave an audit row or an amount.
  EXPECT_EQ(Audits(), audits);
  EXPECT_FALSE(svc_->GetBudget(ctx_, owner_, marina_.ID(), id).ActualCents);

  // Luce gets 1 from the list, then 61050 and 62000 from the text, and the last one stays. The
  // blank line, the spaces and the letter case make no difference.
  std::vector<BudgetItem> items = svc_->SetBudgetActuals(
      ctx_, owner_, marina_.ID(), id, 2, {{light.Row.id, 1}, {clean.Row.id, 2}},
      "voce;importo\n\n LUCE ;610,5\nluce;620\n");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Row.actual_cents, 62000);
  // Version 1 at creation plus one for each of the three writes.
  EXPECT_EQ(items[0].Row.version, 4);  // three amounts on the item
  EXPECT_EQ(items[1].Row.actual_cents, 2);
  EXPECT_EQ(items[0].AdvancesCents, 0);
  Budget b = svc_->GetBudget(ctx_, owner_, marina_.ID(), id);
  EXPECT_EQ(b.Row.version, 3);
  // 62000 plus 2; the total appears now that both items have an amount.
  EXPECT_EQ(b.ActualCents, 62002);
  // Four amounts, yet a single audit row for the call.
  EXPECT_EQ(Audits(), audits + 1);
}

}  // namespace
}  // namespace vorlo::rights
