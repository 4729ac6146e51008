// The money calculators: charge plan, allotment and fees, accrual. Exact sums are checked as
// invariants over generated cases.
#include <gtest/gtest.h>

#include <random>

#include "pricing/accrual.h"
#include "pricing/allot.h"
#include "pricing/chargeplan.h"
#include "pricing/test_fixture.h"

namespace vorlo::pricing {
namespace {

using testing::D;

// Returns the text of the Error that f throws, or "" when it throws nothing, so a comparison with
// a non-empty message also fails if the call succeeds. Other exception types aren't caught and end
// the test.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.message();
  }
  return "";
}

// Builds a breakdown line whose net is derived as gross minus VAT, so the two always add up to the
// gross. The quantity is one whole unit, 1000 thousandths, and the default rate of 2200 basis
// points is 22%.
pricing::Line BLine(int seq, int64_t gross, int64_t vat, int64_t rate = 2200) {
  pricing::Line l;
  l.seq = seq;
  l.qty = Milli(1000);
  l.gross = Cents(gross);
  l.vat = Cents(vat);
  l.net = Cents(gross - vat);
  l.vat_rate_bp = rate;
  return l;
}

TEST(ChargePlan, Target) {
  Breakdown b;
  // The second line has a gross of 0 and is expected to leave the target, so one entry remains.
  // Its key is built from the line's seq, giving "snap:1".
  b.lines = {BLine(1, 100000, 18033), BLine(2, 0, 0)};
  auto t = chargeplan::ContractTarget(b, {}, Cents(100000));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].key, "snap:1");
  EXPECT_EQ(Message([&] { chargeplan::ContractTarget(b, {}, Cents(99900)); }),
            "chargeplan: target does not match the contract total: target 100000, total 99900");
  try {
    chargeplan::ContractTarget(b, {}, Cents(1));
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, chargeplan::kErrTargetMismatch));
  }

  b.lines = {BLine(1, 12200, 2200), BLine(2, 6100, 1100)};
  // No line has the key "snap:9", so the adjustment is spread over all lines by gross. Of 18300 in
  // total, the first line bears 12200/18300 of the 100 cents, rounded to 67, and the second 33:
  // 12200 - 67 = 12133 and 6100 - 33 = 6067.
  chargeplan::Adjustment spread{"move", "a1", Cents(-100), {"snap:9"}, std::nullopt};
  t = chargeplan::ContractTarget(b, {spread}, Cents(18200));
  EXPECT_EQ(t[0].gross.value(), 12133);
  EXPECT_EQ(t[1].gross.value(), 6067);
  EXPECT_EQ(t[0].net.value() + t[0].vat.value(), 12133);

  // Here the key does match, so the whole -6100 falls on the second line and the contract total
  // drops from 18300 to 12200.
  chargeplan::Adjustment zero{"move", "a2", Cents(-6100), {"snap:2"}, std::nullopt};
  t = chargeplan::ContractTarget(b, {zero}, Cents(12200));
  ASSERT_EQ(t.size(), 1u) << "a line brought to 0 leaves the target";

  chargeplan::Line extra;
  extra.vat_rate_bp = 2200;
  // An adjustment that carries its own line adds an entry keyed by the adjustment's id. Its 1220
  // gross at 22% splits into 1000 net and 220 VAT. The one with amount 0 adds nothing, hence three
  // entries and a total of 18300 + 1220 = 19520.
  chargeplan::Adjustment added{"vessel_change", "ad9", Cents(1220), {}, extra};
  chargeplan::Adjustment added0{"vessel_change", "ad10", Cents(0), {}, extra};
  t = chargeplan::ContractTarget(b, {added, added0}, Cents(19520));
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[2].key, "add:ad9");
  EXPECT_EQ(t[2].net.value(), 1000);
  EXPECT_EQ(t[2].vat.value(), 220);

  // With no lines there is nowhere to spread the -100, so the call fails even though the requested
  // total of 0 equals the empty subtotal.
  Breakdown empty;
  EXPECT_EQ(Message([&] { chargeplan::ContractTarget(empty, {spread}, Cents(0)); }),
            "chargeplan: target does not match the contract total: adjustment without lines");
}

TEST(ChargePlan, SplitRemainingAll) {
  chargeplan::Line l;
  l.key = "snap:1";
  l.qty = Milli(1000);
  l.vat_rate_bp = 2200;
  l.gross = Cents(12200);
  l.vat = Cents(2200);
  l.net = Cents(10000);
  auto rem = chargeplan::Remaining({l}, {});
  // Half of the 12200 gross takes half of everything else: 1100 VAT, 5000 net and 500 thousandths
  // of quantity. The unit price stays that of the full line, 5000 net over half a unit being
  // 10000.
  auto parts = chargeplan::Split(rem, Cents(6100));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].gross.value(), 6100);
  EXPECT_EQ(parts[0].vat.value(), 1100);
  EXPECT_EQ(parts[0].net.value(), 5000);
  EXPECT_EQ(parts[0].qty.value(), 500);
  EXPECT_EQ(parts[0].unit.value(), 10000);
  // The charged entry is subtracted before splitting again, so the second half takes exactly the
  // VAT that is left and the two parts together give 2200.
  rem = chargeplan::Remaining({l}, {{"snap:1", Cents(6100), Cents(1100), std::nullopt}});
  auto second = chargeplan::Split(rem, Cents(6100));
  EXPECT_EQ(second[0].vat.value(), 1100);
  EXPECT_EQ(second[0].qty.value(), 500);

  // An amount of 0 is a valid request that yields no parts; a negative one is refused.
  EXPECT_TRUE(chargeplan::Split(rem, Cents(0)).empty());
  EXPECT_EQ(Message([&] { chargeplan::Split(rem, Cents(-1)); }),
            "chargeplan: negative instalment amount -1");

  chargeplan::Line seven;
  seven.item_id = "x";
  // "snap:7" was charged but is not in the target, so it comes back as a credit described by the
  // line stored with the charge. The quantity carries the minus sign: -820 net over -1 unit gives
  // a positive unit price of 820.
  rem = chargeplan::Remaining({l}, {{"snap:7", Cents(1000), Cents(180), seven}});
  ASSERT_EQ(rem.size(), 2u);
  EXPECT_EQ(rem[1].gross.value(), -1000);
  EXPECT_EQ(rem[1].vat.value(), -180);
  auto all = chargeplan::All(rem);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].net.value(), -820);
  EXPECT_EQ(all[1].qty.value(), -1000);
  EXPECT_EQ(all[1].unit.value(), 820);
  // A credit alone can't take an instalment, so splitting over it fails instead of charging a
  // negative line.
  EXPECT_EQ(Message([&] { chargeplan::Split({rem[1]}, Cents(5000)); }),
            "chargeplan: no line to charge");
  // Nothing is left to charge on this line, yet an instalment of 5000 is still placed on it in
  // full: the amount asked for decides, not the remainder.
  rem = chargeplan::Remaining({l}, {{"snap:1", Cents(12200), Cents(2200), std::nullopt}});
  parts = chargeplan::Split(rem, Cents(5000));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].gross.value(), 5000);
}

TEST(ChargePlan, SplitsAddUpToTheLine) {
  // The fixed seed makes each run produce the same cases. Adding, removing or reordering calls to
  // rng changes all the cases that follow.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<chargeplan::Line> target;
    int64_t total = 0;
    // The bound is drawn again on each pass, so a round has at least one line and at most four.
    for (int i = 0; i < 1 + static_cast<int>(rng() % 4); ++i) {
      chargeplan::Line l;
      l.key = chargeplan::SnapKey(i + 1);
      l.qty = Milli(1000 + static_cast<int64_t>(rng() % 5000));
      l.vat_rate_bp = std::vector<int64_t>{0, 1000, 2200}[rng() % 3];
      l.gross = Cents(1 + static_cast<int64_t>(rng() % 500000));
      // The division cuts off the fraction and VAT takes what is left, so net plus VAT is exact by
      // construction. A gross of 1 at 22% gives 10000 / 12200 = 0 net and 1 VAT.
      l.net = Cents(l.gross.value() * 10000 / (10000 + l.vat_rate_bp));
      l.vat = Cents(l.gross.value() - l.net.value());
      total += l.gross.value();
      target.push_back(l);
    }
    std::vector<chargeplan::ChargedLine> charged;
    int64_t charged_sum = 0;
    while (charged_sum < total) {
      // The amount is at least 1, so the loop ends, and it is capped at what is still open, so the
      // last instalment lands exactly on the total and the lines are never overcharged.
      int64_t amount = std::min<int64_t>(total - charged_sum, 1 + static_cast<int64_t>(rng() % 200000));
      auto parts = chargeplan::Split(chargeplan::Remaining(target, charged), Cents(amount));
      int64_t got = 0;
      for (const auto& p : parts) {
        got += p.gross.value();
        EXPECT_EQ(p.net.value() + p.vat.value(), p.gross.value());
        // Each part is recorded before the next split, which then works from the new remainder. No
        // line needs to be stored with it because its key is in the target.
        charged.push_back({p.line.key, p.gross, p.vat, std::nullopt});
      }
      ASSERT_EQ(got, amount);
      charged_sum += amount;
    }
    // Once the whole gross is charged, the remainders must be 0 for VAT too: rounding in single
    // parts may shift a cent between instalments but not lose one.
    for (const auto& r : chargeplan::Remaining(target, charged)) {
      EXPECT_EQ(r.gross.value(), 0);
      EXPECT_EQ(r.vat.value(), 0) << "VAT of all parts adds up to the line's VAT";
    }
  }
}

TEST(ChargePlan, TotalsAndSort) {
  chargeplan::Line a, b, z;
  a.vat_rate_bp = -5;
  a.gross = a.net = Cents(100);
  a.vat_nature = "N2";
  b.vat_rate_bp = 0;
  b.gross = b.net = Cents(50);
  b.vat_nature = "N2";
  // The negative rate is counted as 0, so the first two lines share one bucket of 100 + 50 = 150.
  // The line left at its defaults adds no bucket.
  auto buckets = chargeplan::Totals({a, b, z});
  ASSERT_EQ(buckets.size(), 1u);
  EXPECT_EQ(buckets[0].rate_bp, 0);
  EXPECT_EQ(buckets[0].gross.value(), 150);
  std::vector<VATBucket> s = {{0, "N2", {}, {}, {}}, {1000, "", {}, {}, {}},
                              {2200, "", {}, {}, {}}, {0, "N1", {}, {}, {}}};
  // Higher rates come first, and equal rates are ordered by nature, so "N1" precedes "N2".
  chargeplan::SortBuckets(s);
  EXPECT_EQ(s[0].rate_bp, 2200);
  EXPECT_EQ(s[1].rate_bp, 1000);
  EXPECT_EQ(s[2].nature, "N1");
  EXPECT_EQ(s[3].nature, "N2");
}

// Keeps the order of the holders, so the expected lists also check who receives a leftover cent.
std::vector<int64_t> Amounts(const std::vector<allot::HolderAmount>& h) {
  std::vector<int64_t> out;
  for (const auto& x : h) out.push_back(x.amount.value());
  return out;
}

TEST(Allot, Holders) {
  using allot::Share;
  // Shares are per thousand. The exact parts are 500.5, 300.3 and 200.2; cut to whole cents they
  // make 1000, and the missing cent goes to the largest fraction, the first holder. In the next
  // case 33.4 wins over 33.3, so the last holder gets it.
  EXPECT_EQ(Amounts(allot::Holders(Cents(1001), {{"a", 500}, {"b", 300}, {"c", 200}})),
            (std::vector<int64_t>{501, 300, 200}));
  EXPECT_EQ(Amounts(allot::Holders(Cents(100), {{"a", 333}, {"b", 333}, {"c", 334}})),
            (std::vector<int64_t>{33, 33, 34}));
  // Both parts are -500.5, so the fractions tie and the earlier holder takes the extra cent.
  // Negative amounts are split like positive ones with the sign turned.
  EXPECT_EQ(Amounts(allot::Holders(Cents(-1001), {{"a", 500}, {"b", 500}})),
            (std::vector<int64_t>{-501, -500}));
  EXPECT_EQ(Amounts(allot::Holders(Cents(77), {{"a", 1000}})), (std::vector<int64_t>{77}));
  // The shares do add up to 1000, but "a" appears twice, and a repeated holder is rejected with
  // the same message.
  EXPECT_EQ(Message([] { allot::Holders(Cents(1), {{"a", 600}, {"a", 400}}); }),
            "allot: shares do not sum to 1000");
  int64_t sum = 0;
  // The sum is written through the pointer even though the call throws, so a caller can report the
  // 900 it found. An empty list is rejected as well.
  EXPECT_THROW(allot::CheckShares({{"a", 600}, {"b", 300}}, &sum), Error);
  EXPECT_EQ(sum, 900);
  EXPECT_THROW(allot::CheckShares({}), Error);
}

TEST(Allot, Common) {
  std::map<std::string, allot::BerthHolders> holders = {
      {"P1", {"P1", "R1", {{"c1", 700}, {"c2", 300}}}}};
  // Two steps: the item is split over the berths by millesimal, then each berth's part over its
  // holders. P1 gets 5000, shared 700/300 as 3500 and 1500, and both rows show the berth's 5000.
  // P2 has no holders and gets one row with an empty right_id; P3 with 0 gets no row.
  auto rows = allot::Common({{"I", Cents(10000), {{"P1", 500}, {"P2", 500}, {"P3", 0}}}}, holders);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].customer_id, "c1");
  EXPECT_EQ(rows[0].amount.value(), 3500);
  EXPECT_EQ(rows[1].amount.value(), 1500);
  EXPECT_EQ(rows[1].berth_share.value(), 5000);
  EXPECT_EQ(rows[2].berth_id, "P2");
  EXPECT_EQ(rows[2].right_id, "");
  EXPECT_EQ(rows[2].amount.value(), 5000);
  // The lambda returns the caught error so that both its text and its kind can be checked. The
  // message names the item while the error can still be recognised as kErrTableSum.
  Error table = [] {
    try {
      allot::Common({{"I9", Cents(1), {{"P1", 999}}}}, {});
    } catch (const Error& e) {
      return e;
    }
    return Error("none");
  }();
  EXPECT_EQ(table.message(), "item I9: allot: millesimal table does not sum to 1000");
  EXPECT_TRUE(errors::Is(table, allot::kErrTableSum));
  holders["P2"] = {"P2", "R2", {{"c1", 10}}};
  EXPECT_EQ(Message([&] { allot::Common({{"I", Cents(1), {{"P2", 1000}}}}, holders); }),
            "berth P2: allot: shares do not sum to 1000");

  // Generated budgets over 2,000 berths: no cent lost or created.
  std::mt19937_64 rng(3);
  std::vector<allot::Entry> entries;
  // One thousand entries of 1 each satisfy the rule that a table sums to 1000, and they leave the
  // largest number of fractions to settle.
  for (int i = 0; i < 1000; ++i) entries.push_back({"B" + std::to_string(i), 1});
  for (int round = 0; round < 20; ++round) {
    // The range runs from -50000000 to 49999999, so credits are covered as well as charges.
    int64_t amount = static_cast<int64_t>(rng() % 100000000) - 50000000;
    auto out = allot::Common({{"X", Cents(amount), entries}}, {});
    int64_t sum = 0;
    for (const auto& r : out) sum += r.amount.value();
    EXPECT_EQ(sum, amount);
  }
}

TEST(Allot, Fees) {
  using allot::FeeRow;
  // A band includes its lower bound and excludes its upper one, and an upper bound of 0 means
  // open-ended: 999 falls in the first band and 1000 in the second.
  const std::vector<FeeRow> bands = {{"", 0, 1000, Cents(50000), {}}, {"", 1000, 0, Cents(90000), {}}};
  EXPECT_EQ(allot::FeeAmount("per_length_band", bands, 0, "", 999, 0, 365, 365).due.value(), 50000);
  EXPECT_EQ(allot::FeeAmount("per_length_band", bands, 0, "", 1000, 0, 365, 365).due.value(), 90000);
  // The area comes from centimetres: 1200 by 400 is 48 square metres, at 1000 cents each 48000.
  EXPECT_EQ(allot::FeeAmount("per_m2_berth", {{"", 0, 0, {}, Cents(1000)}}, 0, "", 1200, 400, 366,
                             366).base.value(),
            48000);
  // The index is applied first and the days after it: 50000 raised by 250 basis points is 51250,
  // and 73 of 365 days is a fifth of that, 10250.
  auto f = allot::FeeAmount("per_category", {{"A", 0, 0, Cents(50000), {}}}, 250, "A", 0, 0, 73, 365);
  EXPECT_EQ(f.indexed.value(), 51250);
  EXPECT_EQ(f.due.value(), 10250);
  EXPECT_EQ(allot::FeeAmount("per_category", {}, 0, "", 0, 0, 10, 365).reason, "no_category");
  EXPECT_EQ(allot::FeeAmount("per_category", {}, 0, "B", 0, 0, 10, 365).reason, "no_rate");
  // Zero covered days are answered before the method name is looked at, so the unknown "by_moon"
  // gives a reason here and throws only when a day is covered.
  EXPECT_EQ(allot::FeeAmount("by_moon", {}, 0, "", 0, 0, 0, 365).reason, "outside_year");
  EXPECT_EQ(Message([] { allot::FeeAmount("by_moon", {}, 0, "", 0, 0, 1, 365); }),
            "allot: invalid input");
  EXPECT_EQ(Message([] { allot::FeeAmount("per_category", {}, -10000, "A", 0, 0, 1, 365); }),
            "allot: invalid input");
  // Half of 12345 is 6172.5, and the half cent is not charged.
  EXPECT_EQ(allot::AdvanceAmount(Cents(12345), 5000).value(), 6172);
  EXPECT_EQ(allot::DaysInYear(2024), 366);
  EXPECT_EQ(allot::DaysInYear(2100), 365);
  // Both ends count and only days inside the year do: 31 in January plus 15 in February make 46.
  EXPECT_EQ(allot::DaysCovered(D("2023-11-01"), D("2024-02-15"), 2024), 46);
  EXPECT_EQ(allot::DaysCovered(D("2023-01-01"), D("2023-12-31"), 2024), 0);
}

TEST(Accrual, Table) {
  accrual::Line l{"x", Cents(1000), D("2024-03-01"), D("2024-03-03")};
  EXPECT_EQ(accrual::Days(l), 3);
  // Days are numbered from 0. Each day gets the quotient cut towards zero and the last day also
  // takes the whole remainder: 333, 333, 334. With 2 cents over 3 days the last day gets both. An
  // index outside the line gives 0.
  EXPECT_EQ(accrual::DayQuota(Cents(1000), 3, 0).value(), 333);
  EXPECT_EQ(accrual::DayQuota(Cents(1000), 3, 2).value(), 334);
  EXPECT_EQ(accrual::DayQuota(Cents(-1000), 3, 2).value(), -334);
  EXPECT_EQ(accrual::DayQuota(Cents(2), 3, 2).value(), 2);
  EXPECT_EQ(accrual::DayQuota(Cents(1000), 3, 3).value(), 0);
  EXPECT_EQ(accrual::DayQuota(Cents(1000), 3, -1).value(), 0);
  struct Case { std::string p1, p2; int64_t want; };
  const Case cases[] = {{"2024-03-01", "2024-03-02", 666}, {"2024-03-03", "2024-03-31", 334},
                        {"2024-02-01", "2024-03-31", 1000}, {"2024-04-01", "2024-04-30", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(accrual::Within(l, D(c.p1), D(c.p2)).value(), c.want) << c.p1;
  }
  EXPECT_EQ(Message([&] { accrual::Within(l, D("2024-04-01"), D("2024-03-31")); }),
            "accrual: invalid period");
  // Without an end date the line has no length: Days reports 0, while Within refuses to compute.
  accrual::Line open{"y", Cents(1), D("2024-01-01"), {}};
  EXPECT_EQ(accrual::Days(open), 0);
  EXPECT_THROW(accrual::Within(open, D("2024-01-01"), D("2024-01-02")), Error);
  // Adding 3659 days to the first gives 3660 days, the longest line still accepted; one day more
  // is counted by Days but refused by Within.
  accrual::Line longest{"z", Cents(7), D("2024-01-01"), D("2024-01-01").AddDays(3659)};
  EXPECT_EQ(accrual::Within(longest, D("2000-01-01"), D("2040-01-01")).value(), 7);
  longest.to = D("2034-01-08");
  EXPECT_EQ(accrual::Days(longest), 3661);
  EXPECT_THROW(accrual::Within(longest, D("2024-01-01"), D("2024-01-02")), Error);

  std::mt19937_64 rng(11);
  for (int round = 0; round < 500; ++round) {
    int64_t n = 1 + static_cast<int64_t>(rng() % 400);
    accrual::Line g{"g", Cents(static_cast<int64_t>(rng() % 2000001) - 1000000), D("2024-01-01"),
                    D("2024-01-01").AddDays(n - 1)};
    // The line is cut after a random day and both sides reach past its ends. When cut is n - 1,
    // the second period starts after the line and must give 0, leaving the full amount to the
    // first.
    int64_t cut = static_cast<int64_t>(rng() % n);
    int64_t a = accrual::Within(g, D("2023-01-01"), g.from.AddDays(cut)).value();
    int64_t b = accrual::Within(g, g.from.AddDays(cut + 1), D("2030-01-01")).value();
    EXPECT_EQ(a + b, g.amount.value());
  }
}

}  // namespace
}  // namespace vorlo::pricing
