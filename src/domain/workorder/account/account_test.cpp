/*
 * Checks the account with small hand-made records whose results can be worked out on paper.
 * Helpers build budget lines, entries and a standard labour input; most tests then run a table of
 * cases through Build and look at lines, totals and targets. Assemble is tested together with
 * Build, because its empty fields get their meaning there. The remaining tests call the VAT,
 * margin, target, completion and charging functions directly. Failures are matched by sentinel or
 * message where the kind of error matters.
 */
#include "domain/workorder/account/account.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorlo::workorder::account {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// The rate is added on top of the price, so 10000 carries 2200 of VAT.
const VAT kVAT22{2200, "", false};

// Net and VAT are given, not worked out from quantity and unit, so a test can set amounts that do
// not follow from each other. Discount, unit cost and consumed quantity keep their defaults unless
// the test sets them.
BudgetLine budget(std::string item, std::string type, std::string wt, int64_t qty, int64_t unit,
                  int64_t net, int64_t vat = 0) {
  BudgetLine b;
  b.line_id = "l-" + item;
  b.item_id = std::move(item);
  b.item_type = std::move(type);
  b.work_type_id = std::move(wt);
  b.qty = Milli(qty);
  b.unit = Cents(unit);
  b.net = Cents(net);
  b.vat = Cents(vat);
  b.gross = Cents(net + vat);
  return b;
}

// The work type is left empty, so Build puts the hours under the order's work type.
ApprovedEntry entry(std::string id, std::string qual, int64_t hours, int64_t cost) {
  return ApprovedEntry{std::move(id), std::move(qual), "", Milli(hours), Cents(cost), false};
}

// The pointer leads into the account passed in, so that account must outlive it. Null means no
// line has the key.
const Line* lineByKey(const Account& a, const std::string& key) {
  for (const auto& l : a.lines) {
    if (l.key == key) return &l;
  }
  return nullptr;
}

// Budgets 8 hours at 4500, which is 36000, and records 6 + 4 hours costing 9000 + 6000. Worked and
// budgeted hours differ on purpose, so the modes give different revenue.
Input labourInput(std::string mode) {
  Input in;
  in.mode = std::move(mode);
  in.rates.order_work_type = "wt1";
  in.rates.labour_items = {{"q1", "lab"}};
  in.rates.units = {{"lab", Cents(4500)}};
  in.budget = {budget("lab", "labour", "", 8000, 4500, 36000)};
  in.entries = {entry("e1", "q1", 6000, 9000), entry("e2", "q1", 4000, 6000)};
  return in;
}

// Fixed and progress bill the budget of 36000, while actual bills 10 hours at 4500, which is
// 45000. Cost and hours are the same in the three modes.
TEST(WorkOrderAccount, LabourByMode) {
  struct Case {
    std::string mode;
    int64_t revenue;
  };
  const Case cases[] = {{"fixed", 36000}, {"progress", 36000}, {"actual", 45000}};
  for (const Case& c : cases) {
    Account a = Build(labourInput(c.mode));
    ASSERT_EQ(a.lines.size(), 1u) << c.mode;
    const Line& l = a.lines[0];
    EXPECT_EQ(l.key, "item:lab|wt:wt1");
    EXPECT_EQ(l.source, "labour");
    // The budget line has no qualification, so this one comes from the first entry that joins the
    // line.
    EXPECT_EQ(l.qualification_id, "q1");
    EXPECT_EQ(l.qty, Milli(10000));
    EXPECT_EQ(l.budget_qty, Milli(8000));
    EXPECT_EQ(l.revenue, Cents(c.revenue)) << c.mode;
    EXPECT_EQ(l.cost, Cents(15000));
    EXPECT_EQ(l.delta_net, Cents(c.revenue - 36000));
    EXPECT_EQ(a.totals.hours_labour, Milli(10000));
    EXPECT_EQ(a.quote_net, Cents(36000));
    EXPECT_EQ(a.delta_net, Cents(c.revenue - 36000));
    ASSERT_EQ(a.target.size(), 1u);
    EXPECT_EQ(a.target[0].net, Cents(c.revenue));
  }
}

// Modes are compared exactly: a different case or an empty string is refused.
TEST(WorkOrderAccount, InvalidMode) {
  for (std::string mode : {"", "Fixed", "ACTUAL", "other"}) {
    Input in = labourInput(mode);
    // A plain throw check would accept another error, so the sentinel is checked in the handler.
    try {
      Build(in);
      ADD_FAILURE() << mode;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrInvalidBillingMode)) << mode;
    }
  }
}

// The hours add up to 1000 thousandths, exactly one hour at 4500. Priced one by one, 333
// thousandths would give 1498.5 and need rounding twice, so the sum could miss 4500.
TEST(WorkOrderAccount, LabourRateOnSummedHours) {
  Input in = labourInput("actual");
  // Without a budget, the line is created by the first entry.
  in.budget.clear();
  in.entries = {entry("e1", "q1", 333, 0), entry("e2", "q1", 333, 0), entry("e3", "q1", 334, 0)};
  Account a = Build(in);
  ASSERT_EQ(a.lines.size(), 1u);
  EXPECT_EQ(a.lines[0].revenue, Cents(4500));
}

// Follows the fallbacks of Assemble and then checks in Build where the unresolved values end up.
TEST(WorkOrderAccount, AssembleQualificationAndWorkTypes) {
  Source s;
  s.mode = "actual";
  s.order_work_type = "wto";
  s.labour_items = {{"qa", ""}, {"qb", "labB"}};
  s.units = {{"labB", Cents(1000)}};
  s.item_vat = {{"m", VAT{1000, "", false}}};
  s.snapshot_vat = {{"m", kVAT22}};
  s.item_type = {{"m", "material"}};
  s.lines = {budget("m", "", "wtm", 1000, 100, 100)};
  s.task_work_type = {{"t1", "wtt"}, {"t2", ""}};
  // The first employee's qa has an empty labour item and is skipped in favour of qb. The second
  // has just qa, so that entry keeps an empty qualification.
  s.employee_quals = {{"emp1", {"qa", "qb"}}, {"emp2", {"qa"}}};
  s.entries = {{"e1", "emp1", "", "", "", Milli(2000), Cents(10), false},
               {"e2", "emp2", "", "", "wte", Milli(1000), Cents(20), false}};
  // The first movement takes the work type of its task, the second that of the budget line because
  // its task has none, and the third finds neither.
  s.movements = {{"m1", "t1", "m", false, Milli(1000), Cents(1), Cents(2), false},
                 {"m2", "t2", "m", false, Milli(1000), Cents(1), Cents(2), false},
                 {"m3", "", "x", false, Milli(1000), Cents(1), Cents(2), false}};
  Input in = Assemble(s);
  EXPECT_EQ(in.item_vat.at("m").rate_bp, 2200);  // the frozen VAT wins
  EXPECT_EQ(in.budget[0].item_type, "material");
  EXPECT_EQ(in.entries[0].qualification_id, "qb");
  EXPECT_EQ(in.entries[1].qualification_id, "");
  EXPECT_EQ(in.movements[0].work_type_id, "wtt");
  EXPECT_EQ(in.movements[1].work_type_id, "wtm");
  EXPECT_EQ(in.movements[2].work_type_id, "");

  Account a = Build(in);
  // The entry has no work type and lands under that of the order; 2 hours at 1000 give 2000.
  const Line* lab = lineByKey(a, "item:labB|wt:wto");
  ASSERT_NE(lab, nullptr);
  EXPECT_EQ(lab->revenue, Cents(2000));
  // Hours without a qualification still count with their cost, on a line whose key has an empty
  // name and which earns nothing.
  const Line* none = lineByKey(a, "labour:|wt:wte");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->revenue, Cents(0));
  EXPECT_EQ(none->cost, Cents(20));
  EXPECT_EQ(none->qty, Milli(1000));
  EXPECT_EQ(a.totals.hours_labour, Milli(3000));
  // An item missing from the budget becomes a material line because a movement created it.
  EXPECT_EQ(lineByKey(a, "item:x|wt:wto")->source, "material");
}

// The first two lines share item and work type and merge: quantity 1000 + 2000, net 100 + 200, VAT
// 22 + 44. The same item under another work type stays apart.
TEST(WorkOrderAccount, KeysAndBudgetSums) {
  Input in;
  in.mode = "fixed";
  in.budget = {budget("a", "material", "w1", 1000, 100, 100, 22),
               budget("a", "material", "w1", 2000, 100, 200, 44),
               budget("a", "material", "w2", 1000, 100, 100, 22),
               budget("b", "fee", "", 1000, 50, 50)};
  Account a = Build(in);
  ASSERT_EQ(a.lines.size(), 3u);
  EXPECT_EQ(a.lines[0].key, "item:a|wt:w1");
  EXPECT_EQ(a.lines[0].budget_qty, Milli(3000));
  EXPECT_EQ(a.lines[0].budget_net, Cents(300));
  EXPECT_EQ(a.lines[0].vat_cents, Cents(66));
  EXPECT_EQ(a.lines[1].key, "item:a|wt:w2");
  // Neither the line nor the order names a work type, so the key ends empty.
  EXPECT_EQ(a.lines[2].key, "item:b|wt:");
  EXPECT_EQ(a.lines[2].source, "service");
  EXPECT_EQ(a.quote_net, Cents(450));
  ASSERT_EQ(a.by_work_type.size(), 3u);
  // Work types are listed in byte order, which puts the empty one first, unlike the lines, which
  // keep the order of the budget.
  EXPECT_EQ(a.by_work_type[0].work_type_id, "");
  EXPECT_EQ(a.by_work_type[1].work_type_id, "w1");
}

// 5 units go out and 2 come back, leaving 3: the cost is 3 × 400 = 1200 in each case, and the
// revenue 3 × 700 = 2100 when actual work is billed.
TEST(WorkOrderAccount, MaterialMovements) {
  struct Case {
    std::string mode;
    bool budgeted;
    int64_t revenue;
    bool target;
  };
  // In fixed mode a budgeted line bills its 5000 whatever was used. Without a budget it earns
  // nothing and gives no target line, yet its cost remains.
  const Case cases[] = {{"actual", true, 3 * 700, true},
                        {"fixed", true, 5000, true},
                        {"fixed", false, 0, false},
                        {"actual", false, 3 * 700, true}};
  for (const Case& c : cases) {
    Input in;
    in.mode = c.mode;
    if (c.budgeted) in.budget = {budget("m", "material", "w", 5000, 1000, 5000)};
    in.movements = {{"1", "m", "w", false, Milli(5000), Cents(400), Cents(700), false},
                    {"2", "m", "w", true, Milli(2000), Cents(400), Cents(700), false}};
    Account a = Build(in);
    ASSERT_EQ(a.lines.size(), 1u);
    EXPECT_EQ(a.lines[0].qty, Milli(3000));
    EXPECT_EQ(a.lines[0].cost, Cents(1200));
    EXPECT_EQ(a.lines[0].revenue, Cents(c.revenue)) << c.mode << c.budgeted;
    EXPECT_EQ(a.target.size(), c.target ? 1u : 0u) << c.mode << c.budgeted;
  }
}

// A billable price of 12000 carries 2640 of VAT. The flag that includes externals in the price
// works for fixed and progress and is ignored for actual.
TEST(WorkOrderAccount, ExternalCosts) {
  struct Case {
    std::string mode;
    bool includes, billable;
    int64_t revenue, vat, gross;
  };
  const Case cases[] = {{"actual", false, true, 12000, 2640, 14640},
                        {"actual", true, true, 12000, 2640, 14640},
                        {"fixed", false, true, 12000, 2640, 14640},
                        {"fixed", true, true, 0, 0, 0},
                        {"progress", true, true, 0, 0, 0},
                        {"actual", false, false, 0, 0, 0}};
  for (const Case& c : cases) {
    Input in;
    in.mode = c.mode;
    in.fixed_includes_external = c.includes;
    in.item_vat = {{"x", kVAT22}};
    in.external = {{"c1", "x", "", Cents(10000), c.billable, Cents(12000), false}};
    Account a = Build(in);
    ASSERT_EQ(a.lines.size(), 1u);
    const Line& l = a.lines[0];
    EXPECT_EQ(l.key, "ext:c1");
    EXPECT_EQ(l.qty, Milli(1000));
    EXPECT_EQ(l.cost, Cents(10000));
    EXPECT_EQ(l.revenue, Cents(c.revenue)) << c.mode << c.includes << c.billable;
    EXPECT_EQ(l.vat_cents, Cents(c.vat));
    EXPECT_EQ(l.gross, Cents(c.gross));
    // The cost is expected in each case, also where nothing is billed.
    EXPECT_EQ(a.totals.cost_ext, Cents(10000));
  }
}

// The whole discount comes off even when part of the quantity was consumed: 1000 - 300 = 700. With
// 100 thousandths consumed, the work is worth 100 and the result stops at 0. A consumption of 0
// differs from none recorded, which bills the full 2 units.
TEST(WorkOrderAccount, ServiceConsumedAndDiscount) {
  struct Case {
    std::optional<int64_t> consumed;
    int64_t discount;
    int64_t revenue;
  };
  // 2 units at 1000 budgeted; the discount never makes work done earn less than nothing.
  const Case cases[] = {{std::nullopt, 0, 2000}, {1000, 0, 1000},  {std::nullopt, 300, 1700},
                        {1000, 300, 700},        {0, 300, 0},      {100, 300, 0}};
  for (const Case& c : cases) {
    Input in;
    in.mode = "actual";
    BudgetLine b = budget("s", "service", "", 2000, 1000, 2000 - c.discount);
    b.discount = Cents(c.discount);
    // Cases without a discount leave the frozen cost at 0 and so use the item cost of 300; the
    // others use their own 400.
    b.unit_cost = Cents(c.discount == 0 ? 0 : 400);
    if (c.consumed) b.consumed_qty = Milli(*c.consumed);
    in.budget = {b};
    in.item_cost = {{"s", Cents(300)}};
    Account a = Build(in);
    ASSERT_EQ(a.lines.size(), 1u);
    const Line& l = a.lines[0];
    const int64_t q = c.consumed.value_or(2000);
    EXPECT_EQ(l.qty, Milli(q));
    EXPECT_EQ(l.revenue, Cents(c.revenue)) << q << " " << c.discount;
    EXPECT_EQ(l.cost, Milli(q).MulCents(Cents(c.discount == 0 ? 300 : 400)));
  }
}

// With VAT included, 12200 splits evenly into 10000 and 2200, while 1000 gives 819.67, rounded to
// 820, and leaves 180 as VAT.
TEST(WorkOrderAccount, VatOfAndMarginBP) {
  struct VCase {
    int64_t amount;
    VAT vat;
    int64_t net, vat_cents;
  };
  const VCase vcases[] = {{12200, {2200, "", true}, 10000, 2200},
                          {1000, {2200, "", true}, 820, 180},
                          {10000, {2200, "", false}, 10000, 2200},
                          {1000, {0, "N4", false}, 1000, 0}};
  for (const VCase& c : vcases) {
    NetVAT r = vatOf(Cents(c.amount), c.vat);
    EXPECT_EQ(r.net, Cents(c.net)) << c.amount;
    EXPECT_EQ(r.vat, Cents(c.vat_cents)) << c.amount;
  }
  // 10000 / 3 is 3333.3; the negative margin rounds to the same magnitude.
  EXPECT_EQ(MarginBP(Cents(1), Cents(3)), 3333);
  EXPECT_EQ(MarginBP(Cents(-1), Cents(3)), -3333);
  EXPECT_EQ(MarginBP(Cents(5), Cents(0)), std::nullopt);
  // The margin times 10000 does not fit in 64 bits when divided by 1.
  EXPECT_THROW(MarginBP(Cents(kMax), Cents(1)), Error);
}

// Extreme amounts must end the build with an overflow error and not with a wrapped figure in the
// account.
TEST(WorkOrderAccount, OverflowFailsTheBuild) {
  struct Case {
    std::string name;
    Input in;
  };
  std::vector<Case> cases;
  {
    Input in;
    in.mode = "fixed";
    // Two different items, so each line's own sum fits and the quote total overflows: kMax - 1 +
    // 5.
    in.budget = {budget("a", "fee", "", 1000, 0, kMax - 1), budget("b", "fee", "", 1000, 0, 5)};
    cases.push_back({"quote net", in});
  }
  {
    Input in;
    in.mode = "fixed";
    // One item twice, so both quantities fall into the same line and exceed the limit by 1.
    in.budget = {budget("a", "material", "", kMax, 0, 1), budget("a", "material", "", 1, 0, 1)};
    cases.push_back({"budget qty", in});
  }
  {
    Input in;
    in.mode = "actual";
    in.external = {{"1", "", "", Cents(kMax), true, Cents(1), false},
                   {"2", "", "", Cents(kMax), true, Cents(1), false}};
    cases.push_back({"total cost", in});
  }
  {
    Input in;
    in.mode = "actual";
    // Subtracting a negative cost adds it, so the margin would be twice kMax.
    in.external = {{"1", "", "", Cents(-kMax), true, Cents(kMax), false}};
    cases.push_back({"margin", in});
  }
  {
    Input in = labourInput("actual");
    // The hours fit by themselves; multiplied by 4500 and divided by 1000, the price does not.
    in.entries = {entry("e1", "q1", kMax, 0)};
    cases.push_back({"labour price", in});
  }
  for (const Case& c : cases) {
    try {
      Build(c.in);
      ADD_FAILURE() << c.name;
    } catch (const Error& e) {
      // Quantities and money have separate sentinels, and the cases include both kinds of sum.
      EXPECT_TRUE(errors::Is(e, money::kErrOverflow) || errors::Is(e, qty::kErrOverflow))
          << c.name << ": " << e.what();
    }
  }
}

// The first line has no work type and takes that of the order, so it merges with the third:
// quantity 2000, gross 122 + 122 = 244. Item b has a gross of 0 and is dropped.
TEST(WorkOrderAccount, BudgetTarget) {
  std::vector<BudgetLine> lines = {budget("a", "material", "", 1000, 100, 100, 22),
                                   budget("b", "fee", "w", 1000, 0, 0),
                                   budget("a", "material", "wo", 1000, 100, 100, 22),
                                   budget("c", "fee", "", 1000, 10, 10)};
  auto t = BudgetTarget(lines, {{"a", kVAT22}}, "wo");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].plan_key, "item:a|wt:wo");
  EXPECT_EQ(t[0].qty, Milli(2000));
  EXPECT_EQ(t[0].gross, Cents(244));
  EXPECT_EQ(t[0].vat_cents, Cents(44));
  EXPECT_EQ(t[0].vat.rate_bp, 2200);
  EXPECT_EQ(t[1].plan_key, "item:c|wt:wo");
  // Item c is missing from the VAT map and keeps the default rate of 0.
  EXPECT_EQ(t[1].vat.rate_bp, 0);
}

TEST(WorkOrderAccount, Completion) {
  struct Case {
    std::vector<int64_t> progress;
    std::vector<int64_t> estimates;
    int64_t want;
    std::string error;
  };
  // The first case weighs (10000 × 2000 + 5000 × 6000) / 8000 = 6250; the second has no estimates
  // and takes the plain mean. The cases with kMax need the 128-bit sums, and 9999.5 rounds to the
  // even 10000.
  const Case cases[] = {
      {{10000, 5000}, {2000, 6000}, 6250, ""},
      {{10000, 5000}, {0, 0}, 7500, ""},
      {{}, {}, 0, ""},
      {{1, 2}, {0, 0}, 2, ""},  // 1.5 rounds to even
      {{10000, 0}, {kMax / 2, kMax / 2}, 5000, ""},
      {{10000, 9999}, {kMax, kMax}, 10000, ""},
      {{0, 10001}, {1000, 1000}, 0, "workorder/account: invalid task 1"},
      {{-1}, {1000}, 0, "workorder/account: invalid task 0"},
      {{0}, {-1}, 0, "workorder/account: invalid task 0"},
      {{0, 1}, {1000}, 0, "workorder/account: 2 progress values for 1 estimates"},
  };
  for (const Case& c : cases) {
    std::vector<Milli> est;
    for (int64_t e : c.estimates) est.push_back(Milli(e));
    if (c.error.empty()) {
      EXPECT_EQ(Completion(c.progress, est), c.want);
    } else {
      try {
        Completion(c.progress, est);
        ADD_FAILURE() << c.error;
      } catch (const Error& e) {
        // The full text is compared, so rewording a message in Completion breaks these cases.
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    }
  }
}

// The target grosses are 12200 and 6100, together 18300. An amount of 3000 is spread in that
// proportion, 2 to 1, giving 2000 and 1000.
TEST(WorkOrderAccount, PartialAndFinal) {
  std::vector<TargetLine> target = {
      {"k1", "i1", "", Milli(1000), Cents(10000), kVAT22, Cents(2200), Cents(12200)},
      {"k2", "i2", "", Milli(1000), Cents(5000), kVAT22, Cents(1100), Cents(6100)}};
  auto parts = Partial(target, {}, Cents(3000));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].gross, Cents(2000));
  // 2000 × 2200 / 12200 is 360.66, rounded to 361; the net of 1639 is the rest.
  EXPECT_EQ(parts[0].vat, Cents(361));
  EXPECT_EQ(parts[0].net, Cents(1639));
  EXPECT_EQ(parts[1].gross, Cents(1000));
  EXPECT_EQ(parts[1].vat, Cents(180));
  EXPECT_EQ(parts[1].net, Cents(820));
  // 18301 is one cent above what remains; zero and negative amounts raise the same error.
  for (int64_t amount : {18301, 0, -5}) {
    try {
      Partial(target, {}, Cents(amount));
      ADD_FAILURE() << amount;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrAmountAboveRemaining)) << amount;
    }
  }
  // Over-charged k1 and a key no longer in the target give negative parts.
  std::vector<pricing::chargeplan::ChargedLine> charged = {
      {"k1", Cents(13420), Cents(2420), std::nullopt},
      {"gone", Cents(610), Cents(110), std::nullopt}};
  // k1 was charged 13420 against a target of 12200, so -1220 remains, while k2 is still open in
  // full.
  auto fin = Final(target, charged);
  ASSERT_EQ(fin.size(), 3u);
  EXPECT_EQ(fin[0].gross, Cents(-1220));
  EXPECT_EQ(fin[1].gross, Cents(6100));
  // The charged key without a target line comes after the target lines, with its whole charge of
  // 610 given back.
  EXPECT_EQ(fin[2].line.key, "gone");
  EXPECT_EQ(fin[2].gross, Cents(-610));
}

}  // namespace
}  // namespace vorlo::workorder::account
