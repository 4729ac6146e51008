/*
 * Tests fee tables and fee runs through the service against a real database. The first test takes
 * one table through validation, edits and activation; the second takes a run from creation to
 * issue and compares it with the next year; the third checks the sums with random rates and
 * shares. Versions are written as plain numbers, and each successful change raises them by one, so
 * adding or moving a call shifts the numbers after it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>

#include "domain/docs/fields.h"
#include "domain/docs/service.h"
#include "domain/rights/rights_fixture_test.h"
#include "store/db/errors.h"
#include "store/holder_installments.h"

namespace vorlo::rights {
namespace {

// Tables made here are for 2026 and named "Oneri"; only the basis, rows, adjustment and activation
// vary. An activated table comes back at version 2, a draft at version 1.
class RightsFeeTest : public testing::RightsTest {
 protected:
  // A table of the basis with one row per entry, activated when asked.
  FeeTable Table(std::string basis, std::vector<FeeRow> rows, int64_t istat, bool activate) {
    FeeTable t = svc_->CreateFeeTable(ctx_, owner_, marina_.ID(),
                                      {2026, "Oneri", std::move(basis), istat, std::move(rows)});
    if (activate) t = svc_->ActivateFeeTable(ctx_, owner_, marina_.ID(), t.ID, t.Version);
    return t;
  }
  // Sets only the price per square metre, which is all that "per_m2_berth" requires.
  FeeRow Rate(int64_t cents) { return {"", std::nullopt, std::nullopt, std::nullopt, cents}; }

  std::string Joined(std::vector<std::string> v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
  }
};
VORLO_DB_SUITE(RightsFeeTest);

TEST_P(RightsFeeTest, TablesAreCheckedEditedOnlyAsDraftsAndActivatedWithRows) {
  // A negative amount is refused under every basis, so this row serves the cases below whatever
  // their basis.
  FeeRow negative{"", 0, std::nullopt, -1, std::nullopt};
  // One row above kMaxFeeRows, which is 200.
  std::vector<FeeRow> many(201, Rate(100));
  std::vector<FeeRow> many_bad = many;
  many_bad[2] = negative;
  struct Bad {
    FeeTableInput in;
    std::string want;
  };
  // The expected texts follow the order in which CreateFeeTable runs its checks: year, name,
  // basis, istat_bp, rows. Too many rows and a bad row are reported together, but never two bad
  // rows.
  const std::vector<Bad> bad = {
      {{1999, " ", "per_area", 5001, {}}, "year/out_of_range name/invalid basis/invalid istat_bp/out_of_range"},
      {{2026, "x", "per_m2_berth", -5001, many}, "istat_bp/out_of_range rows/too_many"},
      {{2026, "x", "per_m2_berth", 0, many_bad}, "rows/too_many rows/out_of_range"},
      {{2026, "x", "per_area", 0, {negative}}, "basis/invalid rows/out_of_range"},
      {{2026, "x", "per_category", 0, {{store::NewID(), std::nullopt, std::nullopt, 100, std::nullopt}}},
       "rows/unknown_category"},
      {{2026, "x", "per_category", 0, {{"", std::nullopt, std::nullopt, 100, std::nullopt}}},
       "rows/invalid"},
      {{2026, "x", "per_length_band", 0, {{"", 500, 500, 100, std::nullopt}}}, "rows/invalid"},
      {{2026, "x", "per_m2_berth", 0, {{"", 0, std::nullopt, 100, std::nullopt}}}, "rows/invalid"},
      {{10000, std::string(121, 'n'), "per_m2_berth", 0, {}}, "year/out_of_range name/invalid"},
  };
  for (const Bad& c : bad) {
    EXPECT_EQ(Joined(Fields([&] { svc_->CreateFeeTable(ctx_, owner_, marina_.ID(), c.in); })),
              c.want);
  }
  // A refused table leaves nothing behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM management_fee_tables"), 0);

  // -5000 is the lowest adjustment allowed and the band has no upper end, so this covers two
  // limits that must be accepted.
  FeeTable band = Table("per_length_band", {{"", 0, std::nullopt, 5000, std::nullopt}}, -5000,
                        false);
  EXPECT_EQ(band.Rows[0].FromCm, 0);
  EXPECT_FALSE(band.Rows[0].ToCm);
  FeeTable named = svc_->UpdateFeeTable(ctx_, owner_, marina_.ID(), band.ID, 1,
                                        {" Tariffa ", std::nullopt, std::nullopt});
  EXPECT_EQ(named.Name, "Tariffa");
  EXPECT_EQ(named.Rows.size(), 1u);  // rows left as they were
  // A present but empty list clears the rows, unlike the absent list in the update before. 5000 is
  // the highest adjustment allowed.
  FeeTable emptied = svc_->UpdateFeeTable(ctx_, owner_, marina_.ID(), band.ID, 2,
                                          {std::nullopt, 5000, std::vector<FeeRow>{}});
  EXPECT_TRUE(emptied.Rows.empty());
  EXPECT_EQ(emptied.IstatBP, 5000);
  EXPECT_EQ(Fields([&] { svc_->ActivateFeeTable(ctx_, owner_, marina_.ID(), band.ID, 3); }),
            (std::vector<std::string>{"rows/required"}));
  // Moves the table from version 3 to 4, which makes the 3 sent in the next activation stale.
  svc_->UpdateFeeTable(ctx_, owner_, marina_.ID(), band.ID, 3,
                       {std::nullopt, std::nullopt,
                        std::vector<FeeRow>{{"", 0, 1000, 1, std::nullopt}}});
  EXPECT_EQ(Fields([&] { svc_->ActivateFeeTable(ctx_, owner_, marina_.ID(), band.ID, 3); }),
            (std::vector<std::string>{"rights: version mismatch"}));
  FeeTable active = svc_->ActivateFeeTable(ctx_, owner_, marina_.ID(), band.ID, 4);
  EXPECT_EQ(active.Status, "active");
  EXPECT_EQ(active.Version, 5);
  EXPECT_EQ(Fields([&] { svc_->UpdateFeeTable(ctx_, owner_, marina_.ID(), band.ID, 5, {}); }),
            (std::vector<std::string>{"rights: invalid transition"}));
  // The same active table gives a version error on update but a transition error on activation,
  // because the two methods test version and status in opposite order.
  EXPECT_EQ(Fields([&] { svc_->UpdateFeeTable(ctx_, owner_, marina_.ID(), band.ID, 4, {}); }),
            (std::vector<std::string>{"rights: version mismatch"}));
  EXPECT_EQ(Fields([&] { svc_->ActivateFeeTable(ctx_, owner_, marina_.ID(), band.ID, 1); }),
            (std::vector<std::string>{"rights: invalid transition"}));
  EXPECT_EQ(Fields([&] { svc_->DeleteFeeTable(ctx_, owner_, marina_.ID(), band.ID, 5); }),
            (std::vector<std::string>{"rights: invalid transition"}));

  // A rate of 0 is valid, as only negative numbers are refused.
  FeeTable other = Table("per_m2_berth", {Rate(0)}, 0, false);
  svc_->DeleteFeeTable(ctx_, owner_, marina_.ID(), other.ID, 1);
  EXPECT_EQ(svc_->ListFeeTables(ctx_, owner_, marina_.ID(), 2026).size(), 1u);
  EXPECT_TRUE(svc_->ListFeeTables(ctx_, owner_, marina_.ID(), 2027).empty());
}

TEST_P(RightsFeeTest, RunsSimulateProrateSplitIssueAndCompareWithLastYear) {
  FeeTable t = Table("per_m2_berth", {Rate(1500)}, 210, true);
  // B1 from 1 July, for A 600 and B 400; B2 the whole year but its holders are gone.
  RightInput first = Input(0);
  first.FromOn = D("2026-07-01");
  const std::string r1 = svc_->CreateRight(ctx_, owner_, marina_.ID(), first).ID;
  RightInput second = Input(1);
  second.Vessels = {};
  const std::string r2 = svc_->CreateRight(ctx_, owner_, marina_.ID(), second).ID;
  // The holders are deleted straight from the database to bring about the "no_holders" case.
  db().Exec(ctx_, "DELETE FROM berth_right_holders WHERE right_id = ?", {r2});

  FeeTable draft = Table("per_m2_berth", {Rate(1)}, 0, false);
  EXPECT_EQ(Fields([&] { svc_->CreateFeeRun(ctx_, owner_, marina_.ID(), 2026, draft.ID, ""); }),
            (std::vector<std::string>{"rights: invalid transition"}));
  EXPECT_EQ(Fields([&] { svc_->CreateFeeRun(ctx_, owner_, marina_.ID(), 1999, t.ID, ""); }),
            (std::vector<std::string>{"year/out_of_range"}));
  EXPECT_EQ(Fields([&] { svc_->CreateFeeRun(ctx_, owner_, marina_.ID(), 2026, t.ID, "[1]"); }),
            (std::vector<std::string>{"plan/invalid"}));

  // An empty plan is accepted, while "[1]" above is not.
  FeeRun run = svc_->CreateFeeRun(ctx_, owner_, marina_.ID(), 2026, t.ID, "");
  EXPECT_FALSE(run.Simulation);
  EXPECT_EQ(Fields([&] { svc_->IssueFeeRun(ctx_, owner_, marina_.ID(), run.Row.id, 1); }),
            (std::vector<std::string>{"rights: invalid transition"}));
  EXPECT_EQ(Fields([&] { svc_->SimulateFeeRun(ctx_, owner_, marina_.ID(), run.Row.id, 2); }),
            (std::vector<std::string>{"rights: version mismatch"}));
  FeeTotals totals = svc_->SimulateFeeRun(ctx_, owner_, marina_.ID(), run.Row.id, 1);
  // The base of 72000 cents raised by 210 basis points is 73512, and 184 of 365 days of that is
  // 37058.1, rounded to 37058.
  EXPECT_EQ(totals.TotalCents, 37058);
  EXPECT_FALSE(totals.PreviousTotalCents);
  EXPECT_FALSE(totals.DiffPreviousCents);
  ASSERT_EQ(totals.Excluded.size(), 1u);
  EXPECT_EQ(totals.Excluded[0], (FeeExcluded{r2, "no_holders"}));
  ASSERT_EQ(totals.TotalsByCategory.size(), 1u);
  EXPECT_EQ(totals.TotalsByCategory[0].Rights, 1);

  std::vector<FeeLine> lines = svc_->AllFeeLines(ctx_, owner_, marina_.ID(), run.Row.id);
  ASSERT_EQ(lines.size(), 2u);
  // Picks the lines by right, so the test does not depend on the order in which they are stored.
  const FeeLine& billed = lines[0].Row.right_id == r1 ? lines[0] : lines[1];
  const FeeLine& left = lines[0].Row.right_id == r1 ? lines[1] : lines[0];
  EXPECT_EQ(billed.Row.base_cents, 72000);
  EXPECT_EQ(billed.Row.days, 184);
  EXPECT_EQ(billed.Row.amount_cents, 37058);
  ASSERT_EQ(billed.HolderShares.size(), 2u);
  // 600 thousandths of 37058 is 22234.8 and 400 is 14823.2. Rounded they give 22235 and 14823,
  // which still add up to 37058.
  EXPECT_EQ(billed.HolderShares[0].AmountCents, 22235);
  EXPECT_EQ(billed.HolderShares[1].AmountCents, 14823);
  EXPECT_EQ(billed.HolderShares[0].DisplayName, "Rossi Anna");
  EXPECT_TRUE(left.Row.excluded);
  EXPECT_EQ(left.Row.amount_cents, 0);
  // An excluded line keeps its base and days and loses only the amount.
  EXPECT_EQ(left.Row.base_cents, 72000);
  EXPECT_EQ(left.Row.days, 365);
  // `key_` may list the lines but gets no customer names. The limit of 1 against two lines forces
  // a next cursor.
  FeeLinePage page = svc_->ListFeeLines(ctx_, key_, marina_.ID(), run.Row.id, 1, "");
  ASSERT_EQ(page.Items.size(), 1u);
  EXPECT_FALSE(page.NextCursor.empty());
  for (const FeeLine& l : page.Items) {
    for (const LineHolder& h : l.HolderShares) EXPECT_EQ(h.DisplayName, "");
  }

  // Simulated again: new lines, a higher version.
  svc_->SimulateFeeRun(ctx_, owner_, marina_.ID(), run.Row.id, 2);
  // Simulating again replaces the lines, so their ids must change.
  EXPECT_NE(svc_->AllFeeLines(ctx_, owner_, marina_.ID(), run.Row.id)[0].Row.id,
            lines[0].Row.id);
  FeeRun issued = svc_->IssueFeeRun(ctx_, owner_, marina_.ID(), run.Row.id, 3);
  EXPECT_EQ(issued.Row.status, "issued");
  ASSERT_TRUE(issued.Simulation);
  EXPECT_EQ(issued.Simulation->TotalCents, 37058);
  store::HolderInstallmentFilter f;
  f.run_id = run.Row.id;
  int64_t planned = 0;
  for (const auto& i : store::AllHolderInstallments(ctx_, db(), marina_, f)) {
    EXPECT_EQ(i.source_type, "management_fee");
    EXPECT_EQ(i.right_id, r1);
    planned += i.amount_cents;
  }
  EXPECT_EQ(planned, 37058);
  // The fee notice of A's instalment: the base updated by ISTAT, A's share and part.
  std::string a_inst;
  for (const auto& i : store::AllHolderInstallments(ctx_, db(), marina_, f)) {
    if (i.customer_id == a_) a_inst = i.id;
  }
  nlohmann::json notice = nlohmann::json::parse(docs::SnapshotJSON(
      svc_->DataSource()->GetView(ctx_, db(), marina_, "fee_notice", "", a_inst, "")));
  // The notice shows the full-year fee after the adjustment and before the proration, next to the
  // holder's own part.
  EXPECT_EQ(notice["updated_cents"], 73512);
  EXPECT_EQ(notice["share_millis"], 600);
  EXPECT_EQ(notice["holder_amount_cents"], 22235);
  EXPECT_EQ(notice["days"], 184);
  EXPECT_EQ(notice["installments"].size(), 1u);
  auto payload = db().QueryRow(
      ctx_, "SELECT payload FROM outbox_events WHERE type = 'management_fee.issued'", {});
  ASSERT_TRUE(payload);
  nlohmann::json event = nlohmann::json::parse(payload->Text(0));
  EXPECT_EQ(event["total_cents"], 37058);
  EXPECT_EQ(event["holders"], 2);
  EXPECT_EQ(Fields([&] { svc_->IssueFeeRun(ctx_, owner_, marina_.ID(), run.Row.id, 4); }),
            (std::vector<std::string>{"rights: invalid transition"}));

  // A second run of the year and table cannot be issued; the next year compares with this one.
  FeeRun twin = svc_->CreateFeeRun(ctx_, owner_, marina_.ID(), 2026, t.ID, "");
  svc_->SimulateFeeRun(ctx_, owner_, marina_.ID(), twin.Row.id, 1);
  // Counted before the attempt, to show that the refused issue added no instalments.
  const int64_t installments = Count("SELECT COUNT(*) FROM holder_installments");
  EXPECT_EQ(Fields([&] { svc_->IssueFeeRun(ctx_, owner_, marina_.ID(), twin.Row.id, 2); }),
            (std::vector<std::string>{"store: conflict"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM holder_installments"), installments);
  EXPECT_EQ(svc_->DiscardFeeRun(ctx_, owner_, marina_.ID(), twin.Row.id, 2).Row.status,
            "discarded");

  // The table made for 2026 also serves this run, as creating a run only requires the table to be
  // active. The run discarded above does not take part in the comparison; only the issued one
  // does.
  FeeRun next = svc_->CreateFeeRun(ctx_, owner_, marina_.ID(), 2027, t.ID, "");
  FeeTotals later = svc_->SimulateFeeRun(ctx_, owner_, marina_.ID(), next.Row.id, 1);
  EXPECT_EQ(later.PreviousTotalCents, 37058);
  // Compared with the total itself rather than a fixed number, so the check holds whatever 2027
  // comes to.
  EXPECT_EQ(later.DiffPreviousCents, later.TotalCents - 37058);
  EXPECT_EQ(later.TotalsByCategory[0].PreviousCents, 37058);
  EXPECT_EQ(svc_->ListFeeRuns(ctx_, owner_, marina_.ID(), 0).front().Row.year, 2027);
}

// Random rates and holder splits: the holders' parts of every line add up to the line, and
// the issue plans exactly what the lines bill.
TEST_P(RightsFeeTest, HolderPartsAddUpToEveryLine) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 rnd(88);
  std::uniform_int_distribution<int64_t> rate(0, 100'000), millis(1, 998);
  std::vector<std::string> rights;
  for (int b = 0; b < 3; ++b) {
    RightInput in = Input(b);
    const int64_t m = millis(rnd);
    // The shares always add up to 1000 and none is below 1: with m = 600 they are 600, 399 and 1.
    // The tiny third share puts strain on the rounding.
    in.Holders = {{a_, m}, {b_, 999 - m}, {c_, 1}};
    in.Vessels = {};
    // The latest start is 300 days after 1 January, 28 October, so every right covers at least 65
    // days of 2026.
    in.FromOn = D("2026-01-01").AddDays(std::uniform_int_distribution<int64_t>(0, 300)(rnd));
    rights.push_back(svc_->CreateRight(ctx_, owner_, marina_.ID(), in).ID);
  }
  // Every round has its own table, because a second run of the same year and table cannot be
  // issued.
  for (int round = 0; round < 3; ++round) {
    FeeTable t = Table("per_m2_berth", {Rate(rate(rnd))}, std::uniform_int_distribution<int64_t>(-5000, 5000)(rnd), true);
    FeeRun run = svc_->CreateFeeRun(ctx_, owner_, marina_.ID(), 2026, t.ID, "");
    FeeTotals totals = svc_->SimulateFeeRun(ctx_, owner_, marina_.ID(), run.Row.id, 1);
    int64_t lines_total = 0;
    for (const FeeLine& l : svc_->AllFeeLines(ctx_, owner_, marina_.ID(), run.Row.id)) {
      int64_t parts = 0;
      for (const LineHolder& h : l.HolderShares) parts += h.AmountCents;
      // An excluded line would pass as well, with no parts and an amount of 0.
      EXPECT_EQ(parts, l.Row.amount_cents);
      lines_total += l.Row.amount_cents;
    }
    EXPECT_EQ(lines_total, totals.TotalCents);
    svc_->IssueFeeRun(ctx_, owner_, marina_.ID(), run.Row.id, 2);
    store::HolderInstallmentFilter f;
    f.run_id = run.Row.id;
    int64_t planned = 0;
    for (const auto& i : store::AllHolderInstallments(ctx_, db(), marina_, f)) planned += i.amount_cents;
    // The instalments must add up to the simulated total to the cent, so neither the split nor the
    // plan may lose or add one.
    EXPECT_EQ(planned, totals.TotalCents) << round;
  }
}

}  // namespace
}  // namespace vorlo::rights
