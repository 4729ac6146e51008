/*
 * Drives common-charge runs through the service and checks that the cents of a budget item are
 * neither lost nor doubled on their way into allocation rows, instalments and statements. The
 * fixture lays down who holds which berth; its helpers build an active table and an approved
 * budget, which a run needs before it can be created. CheckRun compares a run's totals with its
 * rows, and CheckIssued, meant for issued runs, compares those rows with the instalments. The
 * cases cover a full advance and balance cycle, refused tables, random amounts, the statements and
 * the data source for documents.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <random>

#include "domain/docs/fields.h"
#include "domain/docs/service.h"
#include "domain/rights/rights_fixture_test.h"
#include "store/db/errors.h"
#include "store/holder_installments.h"

namespace vorlo::rights {
namespace {

// B1 is held by A 600 and B 400, B2 by C alone, B3 by nobody.
class RightsCommonRunTest : public testing::RightsTest {
 protected:
  // The base SetUp must run first, as the service, the owner and the marina used here come from
  // it. No right is created for B3, so its part of any table has no holder to go to.
  void SetUp() override {
    RightsTest::SetUp();
    svc_->CreateRight(ctx_, owner_, marina_.ID(), Input(0));
    RightInput in = Input(1);
    in.Holders = {{c_, 1000}};
    in.Vessels = {};
    svc_->CreateRight(ctx_, owner_, marina_.ID(), in);
  }

  // An active table over B1..B3 with these thousandths.
  std::string Table(std::string code, std::vector<int64_t> millis) {
    // The versions passed below count the writes to the table: it is created at 1, replacing the
    // entries makes it 2, and activation needs that 2. Entry i goes to berth i, and a 0 is passed
    // as an entry too.
    std::string id = svc_->CreateMillesimalTable(ctx_, owner_, marina_.ID(), code, code).Row.id;
    MillesimalEntriesInput in;
    for (size_t i = 0; i < millis.size(); ++i) in.Entries.push_back({harbour_.berths[i], millis[i]});
    svc_->ReplaceMillesimalEntries(ctx_, owner_, marina_.ID(), id, 1, in);
    svc_->ActivateMillesimalTable(ctx_, owner_, marina_.ID(), id, 2);
    return id;
  }

  // An approved budget of `year` with one item per amount, all on `table`.
  std::pair<std::string, std::vector<std::string>> Approved(int64_t year, std::string table,
                                                            std::vector<int64_t> amounts) {
    // Items are added while the budget is a draft. Adding them does not raise its version, so
    // approval still passes 1; afterwards it is at 2, the version the tests give to
    // SetBudgetActuals.
    std::string id = svc_->CreateBudget(ctx_, owner_, marina_.ID(), year, "").Row.id;
    std::vector<std::string> items;
    for (size_t i = 0; i < amounts.size(); ++i) {
      items.push_back(svc_->CreateBudgetItem(ctx_, owner_, marina_.ID(), id,
                                             {"Voce " + std::to_string(i), table, amounts[i],
                                              static_cast<int64_t>(i)})
                          .Row.id);
    }
    svc_->ApproveBudget(ctx_, owner_, marina_.ID(), id, 1);
    return {id, items};
  }

  std::vector<store::HolderInstallment> Installments(std::string_view run_id) {
    store::HolderInstallmentFilter f;
    f.run_id = std::string(run_id);
    return store::AllHolderInstallments(ctx_, db(), marina_, f);
  }

  // Checks what every run must hold: each item's rows add up to its amount, each berth's
  // holder rows to its berth share, and the totals agree with the rows.
  void CheckRun(const CommonRun& run) {
    // The empty filters fetch all rows, the marina's included; without those the sum of an item
    // would fall short of its amount wherever a berth has no holder.
    auto rows = svc_->AllCommonAllocations(ctx_, owner_, marina_.ID(), run.Row.id, "", "");
    std::map<std::string, int64_t> by_item;
    std::map<std::pair<std::string, std::string>, int64_t> by_berth, share_of;
    int64_t total = 0;
    for (const CommonAllocation& a : rows) {
      by_item[a.Row.item_id] += a.Row.amount_cents;
      by_berth[{a.Row.item_id, a.Row.berth_id}] += a.Row.amount_cents;
      // Overwritten by each row of the berth, as they should all carry the same berth share.
      share_of[{a.Row.item_id, a.Row.berth_id}] = a.Row.berth_share_cents;
      total += a.Row.amount_cents;
    }
    // Going through the totals also covers an item without rows: its missing sum reads as 0, which
    // must then be its amount.
    for (const ItemTotal& t : run.Totals.Items) {
      EXPECT_EQ(by_item[t.ItemID], t.AmountCents) << t.Name;
      EXPECT_EQ(t.AllocatedCents, t.AmountCents);
    }
    for (const auto& [key, sum] : by_berth) EXPECT_EQ(sum, share_of[key]);
    EXPECT_EQ(total, run.Totals.TotalCents);
  }

  // Each customer's instalments of the run add up to that customer's rows.
  void CheckIssued(const CommonRun& run) {
    // Marina rows are left out, as no instalment is made for them. A customer whose rows come to 0
    // gets no instalment either, and the missing entry in `planned` reads as 0, so the comparison
    // holds.
    std::map<std::string, int64_t> owed, planned;
    for (const auto& a : svc_->AllCommonAllocations(ctx_, owner_, marina_.ID(), run.Row.id, "", "")) {
      if (!a.Row.customer_id.empty()) owed[a.Row.customer_id] += a.Row.amount_cents;
    }
    for (const auto& i : Installments(run.Row.id)) planned[i.customer_id] += i.amount_cents;
    for (const auto& [customer, sum] : owed) EXPECT_EQ(planned[customer], sum) << customer;
  }
};
VORLO_DB_SUITE(RightsCommonRunTest);

TEST_P(RightsCommonRunTest, AdvanceThenBalanceIssuedIntoHolderInstalments) {
  const std::string g = Table("G", {600, 400, 0});
  // At a share of 5000, 10001 gives 5000.5, which shows the rounding, and 24690 gives 12345
  // exactly.
  auto [budget, items] = Approved(2025, g, {10001, 24690});
  const std::string draft = svc_->CreateBudget(ctx_, owner_, marina_.ID(), 2026, "").Row.id;

  struct Bad {
    std::string budget, kind;
    std::optional<int64_t> share;
    std::string plan, want;
  };
  // Each case breaks one rule. Kinds are matched with their case, so "Advance" is refused; a share
  // of 0 is still one too many for a balance; and the plain balance fails because no actual
  // amounts have been set at this point.
  const std::vector<Bad> bad = {
      {budget, "Advance", 5000, "", "kind/invalid"},
      {budget, "advance", -1, "", "share_bp/required"},
      {budget, "advance", 10001, "", "share_bp/required"},
      {budget, "advance", std::nullopt, "", "share_bp/required"},
      {budget, "balance", 0, "", "share_bp/not_allowed"},
      {budget, "advance", 5000, "{", "plan/invalid"},
      {draft, "advance", 5000, "", "rights: invalid transition"},
      {budget, "balance", std::nullopt, "", "actual_cents/required"},
      {store::NewID(), "advance", 5000, "", "store: not found"},
  };
  for (const Bad& c : bad) {
    EXPECT_EQ(Fields([&] {
                svc_->CreateCommonRun(ctx_, owner_, marina_.ID(), c.budget, c.kind, c.share, c.plan);
              }),
              std::vector<std::string>{c.want})
        << c.kind;
  }

  CommonRun adv =
      svc_->CreateCommonRun(ctx_, owner_, marina_.ID(), budget, "advance", 5000, "");
  EXPECT_EQ(adv.Row.status, "draft");
  EXPECT_EQ(adv.Row.seq, 1);
  EXPECT_EQ(adv.Row.reference_on, D("2025-01-01"));
  ASSERT_EQ(adv.Totals.Items.size(), 2u);
  EXPECT_EQ(adv.Totals.Items[0].AmountCents, 5000);   // 5000.5 to the even cent
  EXPECT_EQ(adv.Totals.Items[1].AmountCents, 12345);
  EXPECT_EQ(adv.Totals.Items[0].MarinaShareCents, 0);  // B2 is held, B3 has no share
  EXPECT_EQ(adv.Totals.Holders, 3);
  CheckRun(adv);
  auto rows = svc_->AllCommonAllocations(ctx_, owner_, marina_.ID(), adv.Row.id, items[0], "");
  ASSERT_EQ(rows.size(), 3u);  // two holders of B1, one of B2, none for the 0 of B3
  EXPECT_FALSE(rows[0].DisplayName.empty());
  auto page = svc_->ListCommonAllocations(ctx_, key_, marina_.ID(), adv.Row.id, 2, "", "", "");
  ASSERT_EQ(page.Items.size(), 2u);
  EXPECT_FALSE(page.NextCursor.empty());
  EXPECT_EQ(page.Items[0].DisplayName, "");  // no customers.read
  EXPECT_FALSE(page.Items[0].BerthCode.empty());

  // The run is at version 1, so 2 is a mismatch. After the issue below 2 is right, and the same
  // call is then refused for the status instead.
  EXPECT_EQ(Fields([&] { svc_->IssueCommonRun(ctx_, owner_, marina_.ID(), adv.Row.id, 2); }),
            (std::vector<std::string>{"rights: version mismatch"}));
  // Counted beforehand so that the issue can be shown to add exactly one event.
  const int64_t events = static_cast<int64_t>(EventTypes().size());
  CommonRun issued = svc_->IssueCommonRun(ctx_, owner_, marina_.ID(), adv.Row.id, 1);
  EXPECT_EQ(issued.Row.status, "issued");
  EXPECT_EQ(issued.Row.version, 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'common_charges.issued'"), 1);
  EXPECT_EQ(static_cast<int64_t>(EventTypes().size()), events + 1);
  CheckIssued(issued);
  for (const auto& i : Installments(adv.Row.id)) {
    EXPECT_EQ(i.source_type, "common_advance");
    EXPECT_EQ(i.due_on, D("2025-06-15"));  // 30 days after 1 January is past: today
    EXPECT_EQ(i.kind, "installment");
    // Each of the three holders has a berth under one right only, so the instalment can name it.
    EXPECT_FALSE(i.right_id.empty());
  }
  EXPECT_EQ(Fields([&] { svc_->IssueCommonRun(ctx_, owner_, marina_.ID(), adv.Row.id, 2); }),
            (std::vector<std::string>{"rights: invalid transition"}));

  // Seq counts discarded runs too.
  CommonRun spare = svc_->CreateCommonRun(ctx_, owner_, marina_.ID(), budget, "advance", 0, "");
  EXPECT_EQ(svc_->DiscardCommonRun(ctx_, owner_, marina_.ID(), spare.Row.id, 1).Row.status,
            "discarded");
  // The first advance was issued and the second discarded, so this one is number 3. It stays a
  // draft with a share of 0 and adds nothing to the advances read below.
  EXPECT_EQ(svc_->CreateCommonRun(ctx_, owner_, marina_.ID(), budget, "advance", 0, "").Row.seq, 3);

  std::vector<BudgetItem> advanced = svc_->ListBudgetItems(ctx_, owner_, marina_.ID(), budget);
  EXPECT_EQ(advanced[0].AdvancesCents, 5000);
  EXPECT_EQ(advanced[1].AdvancesCents, 12345);

  // Actuals below the first advance and equal to the second: A and B are owed money back.
  svc_->SetBudgetActuals(ctx_, owner_, marina_.ID(), budget, 2,
                         {{items[0], 4000}, {items[1], 12345}}, std::nullopt);
  CommonRun bal = svc_->CreateCommonRun(ctx_, owner_, marina_.ID(), budget, "balance",
                                        std::nullopt, "");
  EXPECT_EQ(bal.Row.reference_on, D("2025-12-31"));
  EXPECT_EQ(bal.Totals.Items[0].AmountCents, -1000);
  EXPECT_EQ(bal.Totals.Items[1].AmountCents, 0);
  CheckRun(bal);
  // Drafted before the first balance is issued, so both hold the same -1000. Issuing both would
  // give that money back twice, which the conflict further down prevents.
  CommonRun twin = svc_->CreateCommonRun(ctx_, owner_, marina_.ID(), budget, "balance",
                                         std::nullopt, "");
  CommonRun closed = svc_->IssueCommonRun(ctx_, owner_, marina_.ID(), bal.Row.id, 1);
  CheckIssued(closed);
  std::vector<store::HolderInstallment> credits = Installments(bal.Row.id);
  // Of the -1000, B1 takes 600 thousandths and B2 400: A gets -360, B -240 and C -400, one credit
  // each.
  ASSERT_EQ(credits.size(), 3u);
  for (const auto& i : credits) {
    EXPECT_EQ(i.kind, "credit");
    EXPECT_EQ(i.source_type, "common_balance");
    EXPECT_LT(i.amount_cents, 0);
    EXPECT_EQ(i.issue_on, D("2025-06-15"));
  }
  // Advances and the balance of an item add up to its actual amount.
  auto advances = store::IssuedSumsByItem(ctx_, db(), marina_, budget, "advance");
  auto balances = store::IssuedSumsByItem(ctx_, db(), marina_, budget, "balance");
  EXPECT_EQ(advances[items[0]] + balances[items[0]], 4000);
  EXPECT_EQ(advances[items[1]] + balances[items[1]], 12345);

  // The counts are taken before the refused issue and compared after it: the whole transaction
  // must be undone, with the run still a draft and no instalment or audit entry left behind.
  const int64_t installments = Count("SELECT COUNT(*) FROM holder_installments");
  const int64_t audits = Count("SELECT COUNT(*) FROM audit_log");
  EXPECT_EQ(Fields([&] { svc_->IssueCommonRun(ctx_, owner_, marina_.ID(), twin.Row.id, 1); }),
            (std::vector<std::string>{"store: conflict"}));
  EXPECT_EQ(svc_->GetCommonRun(ctx_, owner_, marina_.ID(), twin.Row.id).Row.status, "draft");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM holder_installments"), installments);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits);

  std::vector<CommonRun> runs = svc_->ListCommonRuns(ctx_, owner_, marina_.ID(), budget);
  // Three advances, one each issued, discarded and draft, and two balances.
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].Row.kind, "advance");
}

TEST_P(RightsCommonRunTest, TablesThatDoNotSumOrAreNotActiveRefuseTheRun) {
  std::string draft_table =
      svc_->CreateMillesimalTable(ctx_, owner_, marina_.ID(), "D", "D").Row.id;
  MillesimalEntriesInput in;
  in.Entries = {{harbour_.berths[0], 1000}};
  svc_->ReplaceMillesimalEntries(ctx_, owner_, marina_.ID(), draft_table, 1, in);
  // Approval accepts a budget whose table is still a draft; it is creating the run that asks for
  // an active one.
  auto [budget, items] = Approved(2025, draft_table, {100});
  try {
    svc_->CreateCommonRun(ctx_, owner_, marina_.ID(), budget, "advance", 10000, "");
    FAIL() << "created";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrTableIncomplete));
    auto* sum = errors::As<SumError>(e);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->SumMillis, 1000);  // it sums, but is a draft
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM common_charge_runs"), 0);
}

// Random tables (some berths without a share), random amounts and actuals below or above the
// advances: no cent is created or lost at any step.
TEST_P(RightsCommonRunTest, NoCentCreatedOrLost) {
  // The fixed seed makes the rounds repeat with the same numbers under the same standard library,
  // so a failure can be reproduced.
  std::mt19937_64 rnd(88);
  for (int round = 0; round < 4; ++round) {
    std::uniform_int_distribution<int64_t> share(0, 1000);
    // The second share is drawn from what the first leaves, and the third takes the rest, so the
    // sum is always 1000: a first share of 700 leaves 0 to 300 for the second. Any of them can be
    // 0.
    int64_t first = share(rnd), second = std::uniform_int_distribution<int64_t>(0, 1000 - first)(rnd);
    const std::string table =
        Table("T" + std::to_string(round), {first, second, 1000 - first - second});
    std::uniform_int_distribution<int64_t> amount(0, 5'000'000);
    auto [budget, items] = Approved(2030 + round, table, {amount(rnd), amount(rnd), amount(rnd)});
    const int64_t bp = std::uniform_int_distribution<int64_t>(0, 10000)(rnd);
    CommonRun adv = svc_->CreateCommonRun(ctx_, owner_, marina_.ID(), budget, "advance", bp, "");
    CheckRun(adv);
    CheckIssued(svc_->IssueCommonRun(ctx_, owner_, marina_.ID(), adv.Row.id, 1));
    std::vector<BudgetActual> actuals;
    std::map<std::string, int64_t> want;
    for (const std::string& item : items) {
      // A third of the drawn amount, at most 1,666,666, so actuals can fall well below the
      // advances and turn the balance into credits, while a small advance share leaves them above.
      actuals.push_back({item, amount(rnd) / 3});
      want[item] = actuals.back().ActualCents;
    }
    svc_->SetBudgetActuals(ctx_, owner_, marina_.ID(), budget, 2, actuals, std::nullopt);
    CommonRun bal =
        svc_->CreateCommonRun(ctx_, owner_, marina_.ID(), budget, "balance", std::nullopt, "");
    CheckRun(bal);
    CheckIssued(svc_->IssueCommonRun(ctx_, owner_, marina_.ID(), bal.Row.id, 1));
    auto advances = store::IssuedSumsByItem(ctx_, db(), marina_, budget, "advance");
    auto balances = store::IssuedSumsByItem(ctx_, db(), marina_, budget, "balance");
    for (const auto& [item, actual] : want) {
      // The balance is reckoned from advances already rounded, so the two add up to the actual
      // exactly, whatever the share was.
      EXPECT_EQ(advances[item] + balances[item], actual) << round;
    }
  }
}

TEST_P(RightsCommonRunTest, StatementsPerHolderAndPerItem) {
  const std::string g = Table("G", {600, 400, 0});
  auto [budget, items] = Approved(2025, g, {10001});
  CommonRun adv = svc_->CreateCommonRun(ctx_, owner_, marina_.ID(), budget, "advance", 10000, "");
  svc_->IssueCommonRun(ctx_, owner_, marina_.ID(), adv.Row.id, 1);

  std::vector<HolderStatement> all =
      svc_->HolderStatements(ctx_, owner_, marina_.ID(), adv.Row.id, "");
  ASSERT_EQ(all.size(), 3u);
  // By display name: Bianchi, Rossi, Verdi.
  EXPECT_EQ(all[0].Holder.DisplayName, "Bianchi Bruno");
  EXPECT_EQ(all[2].Holder.DisplayName, "Verdi Carla");
  int64_t total = 0;
  for (const HolderStatement& s : all) {
    // One item and one berth per holder make one line each, so the statement's total equals that
    // line's amount.
    ASSERT_EQ(s.Lines.size(), 1u);
    EXPECT_EQ(s.Lines[0].Table, "G");
    EXPECT_EQ(s.Lines[0].ItemAmountCents, 10001);
    EXPECT_EQ(s.TotalCents, s.Lines[0].HolderAmountCents);
    EXPECT_EQ(s.Installments.size(), 1u);
    EXPECT_EQ(s.Year, 2025);
    total += s.TotalCents;
  }
  EXPECT_EQ(total, 10001);
  // This is B1's part in table G, not A's share in the berth, which happens to be 600 too.
  EXPECT_EQ(all[1].Lines[0].Millis, 600);  // Rossi holds B1

  std::vector<HolderStatement> one =
      svc_->HolderStatements(ctx_, owner_, marina_.ID(), adv.Row.id, c_);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].CustomerID, c_);

  ItemsStatement items_st = svc_->ItemsStatementOf(ctx_, owner_, marina_.ID(), adv.Row.id);
  ASSERT_EQ(items_st.Items.size(), 1u);
  EXPECT_EQ(items_st.Items[0].Item, "Voce 0");
  EXPECT_EQ(items_st.Items[0].AllocatedCents, 10001);
  EXPECT_EQ(items_st.TotalCents, 10001);
  EXPECT_EQ(items_st.Kind, "advance");
}

TEST_P(RightsCommonRunTest, DataSourceServesTheRunStatementsAndRefusesOtherKinds) {
  auto source = svc_->DataSource();
  EXPECT_EQ(source->Kinds(),
            (std::vector<std::string>{"holder_chain", "mandate_statement", "fee_notice",
                                      "common_charges_holder", "common_charges_items",
                                      "transfer"}));
  const std::string g = Table("G", {600, 400, 0});
  auto [budget, items] = Approved(2025, g, {10001});
  CommonRun adv = svc_->CreateCommonRun(ctx_, owner_, marina_.ID(), budget, "advance", 10000, "");
  svc_->IssueCommonRun(ctx_, owner_, marina_.ID(), adv.Row.id, 1);
  // Any of the three would do, as each holder has one line and one instalment.
  store::HolderInstallment inst = Installments(adv.Row.id).front();

  // The id means something different per kind: an instalment here, from which the run and the
  // holder are found; a run for the items statement; a berth for the holder chain.
  docs::View holder = source->GetView(ctx_, db(), marina_, "common_charges_holder", "", inst.id, "");
  EXPECT_EQ(holder.type, "CommonChargesHolderView");
  nlohmann::json snap = nlohmann::json::parse(docs::SnapshotJSON(holder));
  EXPECT_EQ(snap["kind"], "advance");
  EXPECT_EQ(snap["lines"].size(), 1u);
  EXPECT_EQ(snap["installments"].size(), 1u);
  docs::View all = source->GetView(ctx_, db(), marina_, "common_charges_items", "", adv.Row.id, "");
  EXPECT_EQ(nlohmann::json::parse(docs::SnapshotJSON(all))["total_cents"], 10001);
  docs::View chain = source->GetView(ctx_, db(), marina_, "holder_chain", "", harbour_.berths[0], "");
  EXPECT_EQ(nlohmann::json::parse(docs::SnapshotJSON(chain))["entries"].size(), 1u);

  // A common-charge instalment is no fee notice; other kinds are not this source's.
  EXPECT_EQ(Fields([&] { source->GetView(ctx_, db(), marina_, "fee_notice", "", inst.id, ""); }),
            (std::vector<std::string>{"store: not found"}));
  EXPECT_EQ(Fields([&] { source->GetView(ctx_, db(), marina_, "quote", "", inst.id, ""); }),
            (std::vector<std::string>{"docs: no data source for kind"}));
  EXPECT_EQ(Fields([&] { source->DemoView("quote", ""); }),
            (std::vector<std::string>{"docs: no data source for kind"}));
  // Demo data is asked for by kind alone, without the id of a stored record.
  EXPECT_EQ(source->DemoView("fee_notice", "").type, "FeeNoticeView");
  // Without a document service nothing renders.
  EXPECT_EQ(Fields([&] { svc_->RenderPDF(ctx_, owner_, marina_.ID(), "common_charges_items", all); }),
            (std::vector<std::string>{"docs: document not ready: no synchronous renderer"}));
}

}  // namespace
}  // namespace vorlo::rights
