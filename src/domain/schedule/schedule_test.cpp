/*
 * Checks the instalment calculator by value: which policies it accepts, which dated items it
 * plans, which early-payment offers it makes and how it does month arithmetic. Small builders make
 * a valid policy for each mode, and the tests then change single fields of it. The validation,
 * plan and refusal tests run over tables, with the row's name traced so that a failure says which
 * row broke. Nothing reads a clock, since today is an argument, so the expected dates are fixed
 * literals.
 */
#include "domain/schedule/schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorlo::schedule {

// The marker lets the 128-bit type, which is not standard C++, pass a pedantic build.
__extension__ typedef __int128 Int128;
namespace {

using calendar::Date;
using money::Cents;

Date D(const char* text) { return calendar::Parse(text); }

}  // namespace

// Stands outside the unnamed namespace because googletest finds a printer through the namespace of
// its argument, and Item belongs to vorlo::schedule. Moved inside, it would no longer be found and
// failures would lose the readable form.
void PrintTo(const Item& item, std::ostream* os) {
  *os << item.seq << " " << item.kind << " " << item.issue_on.String() << " "
      << item.due_on.String() << " " << item.amount.String();
}

namespace {

// The other fields keep their defaults: no deposit, no early payment, rounding unit 0 and issue on
// the due day.
PaymentPolicy Single(int64_t due_offset_days = 0) {
  PaymentPolicy p;
  p.schedule.mode = "single";
  p.schedule.due_offset_days = due_offset_days;
  return p;
}

// The offset to the first part stays 0, so the first part falls on the start day unless a test
// changes it.
PaymentPolicy Interval(int64_t count, int64_t every, int64_t unit = 1) {
  PaymentPolicy p;
  p.schedule.mode = "interval";
  p.schedule.count = count;
  p.schedule.every_months = every;
  p.rounding_unit = unit;
  return p;
}

// Rows are written as month-day, date, weight. An empty date in the middle lets the month-day
// count.
PaymentPolicy Fixed(std::vector<FixedDue> dates) {
  PaymentPolicy p;
  p.schedule.mode = "fixed_dates";
  p.schedule.dates = std::move(dates);
  return p;
}

struct ValidateCase {
  std::string name;
  PaymentPolicy policy;
  bool ok;
};

TEST(ScheduleValidateTest, Limits) {
  // Takes the policy by value and returns the changed copy, so a row can state its one deviation
  // in place.
  auto with = [](PaymentPolicy p, auto change) {
    change(p);
    return p;
  };
  // Limits are mostly tested from both sides: an offset of 366 days passes while 367 and -1 fail,
  // and 24 parts pass while 25 fail. Weights must add up to exactly 10000, so 5000 + 4999 = 9999
  // is refused. 02-29 passes because the day is checked against a leap year, while 02-30 exists in
  // no year.
  const std::vector<ValidateCase> cases = {
      {"single", Single(366), true},
      {"single offset 367", Single(367), false},
      {"single offset -1", Single(-1), false},
      {"unit 100", with(Single(), [](auto& p) { p.rounding_unit = 100; }), true},
      {"unit 10", with(Single(), [](auto& p) { p.rounding_unit = 10; }), false},
      {"unit -1", with(Single(), [](auto& p) { p.rounding_unit = -1; }), false},
      {"issue days 367", with(Single(), [](auto& p) { p.issue_days_before_due = 367; }), false},
      {"deposit days -1", with(Single(), [](auto& p) { p.deposit_due_days = -1; }), false},
      {"deposit both", with(Single(), [](auto& p) { p.deposit = Deposit{100, 100}; }), false},
      {"deposit bp 10001", with(Single(), [](auto& p) { p.deposit = Deposit{10001, 0}; }), false},
      {"deposit cents -1", with(Single(), [](auto& p) { p.deposit = Deposit{0, -1}; }), false},
      {"deposit zero", with(Single(), [](auto& p) { p.deposit = Deposit{0, 0}; }), true},
      {"early 10000", with(Single(), [](auto& p) { p.early_payment = EarlyPayment{10000, 366}; }),
       true},
      {"early 10001", with(Single(), [](auto& p) { p.early_payment = EarlyPayment{10001, 0}; }),
       false},
      {"interval count 0", Interval(0, 1), false},
      {"interval count 24", Interval(24, 12), true},
      {"interval count 25", Interval(25, 1), false},
      {"interval every 13", Interval(2, 13), false},
      {"interval offset 25",
       with(Interval(2, 1), [](auto& p) { p.schedule.first_due_offset_months = 25; }), false},
      {"fixed 5000+5000", Fixed({{"06-30", {}, 5000}, {"12-15", {}, 5000}}), true},
      {"fixed 5000+4999", Fixed({{"06-30", {}, 5000}, {"12-15", {}, 4999}}), false},
      {"fixed 3000+6000", Fixed({{"06-30", {}, 3000}, {"12-15", {}, 6000}}), false},
      {"fixed 02-29", Fixed({{"02-29", {}, 10000}}), true},
      {"fixed 02-30", Fixed({{"02-30", {}, 10000}}), false},
      {"fixed 13-01", Fixed({{"13-01", {}, 10000}}), false},
      {"fixed invalid", Fixed({{"invalid", {}, 10000}}), false},
      {"fixed full date", Fixed({{"", D("2025-06-30"), 10000}}), true},
      {"fixed none", Fixed({}), false},
      {"fixed bp 0", Fixed({{"06-30", {}, 0}, {"07-30", {}, 10000}}), false},
      {"mode unknown", with(Single(), [](auto& p) { p.schedule.mode = "weekly"; }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ok) {
      EXPECT_NO_THROW(Validate(c.policy));
    } else {
      // Written out rather than as EXPECT_THROW because the type Error alone would not show which
      // sentinel was raised.
      try {
        Validate(c.policy);
        ADD_FAILURE() << "accepted";
      } catch (const Error& err) {
        EXPECT_TRUE(errors::Is(err, kErrInvalidPaymentPolicy));
      }
    }
  }
}

// One planning scenario: the arguments of Plan and the complete list expected back, where an empty
// list means nothing is to be paid.
struct PlanCase {
  std::string name;
  int64_t total;
  Date start, end, today;
  PaymentPolicy policy;
  std::vector<Item> want;
};

Item It(int seq, const char* kind, const char* issue, const char* due, int64_t amount) {
  return {seq, kind, D(issue), D(due), Cents(amount)};
}

TEST(SchedulePlanTest, Plans) {
  // Half the total as deposit, due 7 days after today: made on 2025-02-01 it falls due on
  // 2025-02-08. The deposit leaves a remainder, and the plan labels that an installment although
  // the mode is single.
  PaymentPolicy deposit_bp = Single();
  deposit_bp.deposit = Deposit{5000, 0};
  deposit_bp.deposit_due_days = 7;
  // The deposit equals the 50000 total of its row, so nothing remains for the two parts and the
  // deposit stands alone.
  PaymentPolicy deposit_all = Interval(2, 6);
  deposit_all.deposit = Deposit{0, 50000};
  // Due on 2025-03-11, ten days after the start. Fifteen days before that is 2025-02-24, earlier
  // than today, so the issue day becomes today, 2025-03-01.
  PaymentPolicy issue_early = Single(10);
  issue_early.issue_days_before_due = 15;
  // From 2025-03-01 the first part moves one month to 04-01 and the second three months further to
  // 07-01. Fifteen days back from these gives the issue days 03-17 and 06-16.
  PaymentPolicy issue_later = Interval(2, 3);
  issue_later.issue_days_before_due = 15;
  issue_later.schedule.first_due_offset_months = 1;

  // Rounding leftovers go to the last part: 100000 in three is 33333.33, which becomes 33300 twice
  // and leaves 33400. With unit 1000, a quarter of 1000 rounds to nothing, so three parts vanish
  // and the last carries the whole sum. The month-end row shows that each part counts from the
  // start and not from the part before: 01-31, 02-28, then 03-31 rather than 03-28.
  const std::vector<PlanCase> cases = {
      {"three parts rounded to whole units", 100000, D("2025-01-01"), D("2026-01-01"),
       D("2025-01-01"), Interval(3, 4, 100),
       {It(1, "installment", "2025-01-01", "2025-01-01", 33300),
        It(2, "installment", "2025-05-01", "2025-05-01", 33300),
        It(3, "installment", "2025-09-01", "2025-09-01", 33400)}},
      {"zero parts give no items, the last holds all", 1000, D("2025-01-01"), D("2026-01-01"),
       D("2025-01-01"), Interval(4, 3, 1000),
       {It(1, "installment", "2025-10-01", "2025-10-01", 1000)}},
      {"deposit in cents equal to the total", 50000, D("2025-01-01"), D("2026-01-01"),
       D("2025-01-01"), deposit_all, {It(1, "deposit", "2025-01-01", "2025-01-01", 50000)}},
      {"deposit half to even then an installment", 1005, D("2025-03-01"), D("2026-03-01"),
       D("2025-02-01"), deposit_bp,
       {It(1, "deposit", "2025-02-01", "2025-02-08", 502),
        It(2, "installment", "2025-03-01", "2025-03-01", 503)}},
      {"fixed month-days in a calendar year", 20000, D("2025-01-01"), D("2026-01-01"),
       D("2025-01-01"), Fixed({{"12-15", {}, 5000}, {"06-30", {}, 5000}}),
       {It(1, "installment", "2025-06-30", "2025-06-30", 10000),
        It(2, "installment", "2025-12-15", "2025-12-15", 10000)}},
      {"a past part merges into the next", 20001, D("2025-01-01"), D("2026-01-01"),
       D("2025-08-01"), Fixed({{"06-30", {}, 5000}, {"12-15", {}, 5000}}),
       {It(1, "installment", "2025-12-15", "2025-12-15", 20001)}},
      {"every part past: one part due today", 9000, D("2024-01-01"), D("2025-01-01"),
       D("2025-03-01"), Interval(3, 2),
       {It(1, "installment", "2025-03-01", "2025-03-01", 9000)}},
      {"29 February rolls to the 28th in a common year", 100, D("2025-01-10"), D("2026-01-10"),
       D("2025-01-01"), Fixed({{"02-29", {}, 10000}}),
       {It(1, "installment", "2025-02-28", "2025-02-28", 100)}},
      {"month-day before the start rolls into the next year", 100, D("2025-07-01"),
       D("2026-07-01"), D("2025-07-01"), Fixed({{"03-15", {}, 10000}}),
       {It(1, "installment", "2026-03-15", "2026-03-15", 100)}},
      {"single already past is due and issued today", 700, D("2025-01-01"), D("2025-06-01"),
       D("2025-03-01"), Single(30), {It(1, "single", "2025-03-01", "2025-03-01", 700)}},
      {"issue days reach before today", 700, D("2025-03-01"), D("2025-06-01"), D("2025-03-01"),
       issue_early, {It(1, "single", "2025-03-01", "2025-03-11", 700)}},
      {"issue days before due", 700, D("2025-03-01"), D("2025-09-01"), D("2025-03-01"),
       issue_later,
       {It(1, "installment", "2025-03-17", "2025-04-01", 350),
        It(2, "installment", "2025-06-16", "2025-07-01", 350)}},
      {"interval parts may fall after the end", 300, D("2025-01-31"), D("2025-03-01"),
       D("2025-01-01"), Interval(3, 1),
       {It(1, "installment", "2025-01-31", "2025-01-31", 100),
        It(2, "installment", "2025-02-28", "2025-02-28", 100),
        It(3, "installment", "2025-03-31", "2025-03-31", 100)}},
      {"zero total", 0, D("2025-01-01"), D("2025-02-01"), D("2025-01-01"), Single(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole items, so sequence numbers, kinds and both dates are checked along with the
    // amounts.
    EXPECT_EQ(Plan(Cents(c.total), c.start, c.end, c.today, c.policy), c.want);
  }
}

TEST(SchedulePlanTest, Refusals) {
  PaymentPolicy deposit_over = Single();
  // One cent more than the 50000 total of its row. The policy is valid by itself and fails only
  // against that total.
  deposit_over.deposit = Deposit{0, 50001};
  struct Refusal {
    std::string name;
    int64_t total;
    Date start, end, today;
    PaymentPolicy policy;
    // Points at the namespace-level sentinel, because the expected error differs between rows.
    const Sentinel* want;
  };
  // The period is half open: a fixed date on next_jan, the end day, is refused. A rolled month-day
  // obeys the same bound: 03-15 from a start of 2025-07-01 becomes 2026-03-15, beyond the end in
  // 2025-12. A default-constructed Date stands for a missing day. The zero-total row shows that
  // the period is checked even when there is nothing to pay.
  const Date jan = D("2025-01-01"), next_jan = D("2026-01-01");
  const std::vector<Refusal> cases = {
      {"negative total", -1, jan, next_jan, jan, Single(), &kErrNegativeTotal},
      {"invalid policy", 100, jan, next_jan, jan, Interval(0, 1), &kErrInvalidPaymentPolicy},
      {"deposit over the total", 50000, jan, next_jan, jan, deposit_over,
       &kErrInvalidPaymentPolicy},
      {"fixed date on the end", 100, jan, next_jan, jan,
       Fixed({{"", next_jan, 10000}}), &kErrInvalidPaymentPolicy},
      {"fixed date before the start", 100, jan, next_jan, jan,
       Fixed({{"", D("2024-12-31"), 10000}}), &kErrInvalidPaymentPolicy},
      {"month-day rolled past the end", 100, D("2025-07-01"), D("2025-12-01"), jan,
       Fixed({{"03-15", {}, 10000}}), &kErrInvalidPaymentPolicy},
      {"zero total with end not after start", 0, jan, jan, jan, Single(),
       &kErrInvalidPaymentPolicy},
      {"no today", 100, jan, next_jan, Date(), Single(), &kErrInvalidPaymentPolicy},
      {"no start", 100, Date(), next_jan, jan, Single(), &kErrInvalidPaymentPolicy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Plan(Cents(c.total), c.start, c.end, c.today, c.policy);
      ADD_FAILURE() << "no error";
    } catch (const Error& err) {
      EXPECT_TRUE(errors::Is(err, *c.want)) << err.what();
    }
  }
}

// Large totals split without forming weight × total.
TEST(SchedulePlanTest, NearMaximumTotalSplitsExactly) {
  // Close enough to the 64-bit limit that multiplying by a weight such as 3334 would overflow.
  const int64_t total = INT64_MAX - 7;
  // Today equals the start and the three dates lie later, so no part merges into another and
  // exactly three items are expected.
  auto items = Plan(Cents(total), D("2025-01-01"), D("2026-01-01"), D("2025-01-01"),
                    Fixed({{"03-01", {}, 3333}, {"06-01", {}, 3333}, {"09-01", {}, 3334}}));
  ASSERT_EQ(items.size(), 3u);
  // Added up in 128 bits, so a split that came out too large shows as a plain mismatch instead of
  // overflowing the sum.
  Int128 sum = 0;
  for (const Item& item : items) {
    EXPECT_GT(item.amount, Cents());
    sum += item.amount.value();
  }
  EXPECT_EQ(sum, total);
}

TEST(ScheduleEarlyPaymentTest, Offers) {
  PaymentPolicy p = Single();
  const Date start = D("2025-01-01"), end = D("2026-01-01"), today = D("2025-01-10");
  // Without an early-payment section in the policy there is no offer, which is not an error.
  EXPECT_EQ(EarlyPaymentPlan(Cents(1000), start, end, today, p), std::nullopt);

  // 250 basis points of 1002 are 25.05, so 25 comes off and 977 remains, due 14 days after today:
  // 01-10 becomes 01-24.
  p.early_payment = EarlyPayment{250, 14};
  auto alt = EarlyPaymentPlan(Cents(1002), start, end, today, p);
  ASSERT_TRUE(alt.has_value());
  EXPECT_EQ(alt->discount, Cents(25));  // 25.05 rounds half to even
  EXPECT_EQ(alt->total, Cents(977));
  EXPECT_EQ(alt->items, (std::vector<Item>{It(1, "single", "2025-01-10", "2025-01-24", 977)}));

  // A missing today just means no offer here, whereas Plan refuses it with an error.
  EXPECT_EQ(EarlyPaymentPlan(Cents(1000), start, end, Date(), p), std::nullopt);

  // A full discount still gives an offer, with total 0 and no item, so callers must not take an
  // empty list for a missing offer.
  p.early_payment = EarlyPayment{10000, 0};
  alt = EarlyPaymentPlan(Cents(1000), start, end, today, p);
  ASSERT_TRUE(alt.has_value());
  EXPECT_EQ(alt->discount, Cents(1000));
  EXPECT_EQ(alt->total, Cents(0));
  EXPECT_TRUE(alt->items.empty());

  EXPECT_THROW(EarlyPaymentPlan(Cents(-1), start, end, today, p), Error);
  // The total is valid now, so the throw can come only from the rounding unit, which shows that
  // the offer validates the policy too.
  p.rounding_unit = 7;
  EXPECT_THROW(EarlyPaymentPlan(Cents(1), start, end, today, p), Error);
}

TEST(ScheduleDatesTest, MonthArithmetic) {
  // The day is clamped to the end of the target month: 31 August plus six months is 28 February in
  // 2026 and 29 February in 2024.
  EXPECT_EQ(AddMonths(D("2025-08-31"), 6), D("2026-02-28"));
  EXPECT_EQ(AddMonths(D("2023-08-31"), 6), D("2024-02-29"));
  EXPECT_EQ(AddMonths(D("2025-11-15"), 3), D("2026-02-15"));
  EXPECT_EQ(AddMonths(D("2025-03-31"), -1), D("2025-02-28"));
  EXPECT_EQ(RollInto(D("2024-01-01"), 2, 29), D("2024-02-29"));
  // 29 February 2024 is already before the start, so the search moves on to 2025, where the day
  // becomes the 28th.
  EXPECT_EQ(RollInto(D("2024-03-01"), 2, 29), D("2025-02-28"));
  // Fifteen days before 03-20 is 03-05, already past, so today wins. From 03-30 the result is
  // 03-15, which is later than today and stands.
  EXPECT_EQ(IssueOn(D("2025-03-20"), 15, D("2025-03-10")), D("2025-03-10"));
  EXPECT_EQ(IssueOn(D("2025-03-30"), 15, D("2025-03-10")), D("2025-03-15"));
  // The form is strict: two digits on each side and a hyphen between them, then a real month and
  // day.
  EXPECT_FALSE(ParseMonthDay("6-30").has_value());
  EXPECT_FALSE(ParseMonthDay("06/30").has_value());
  EXPECT_FALSE(ParseMonthDay("04-31").has_value());
  EXPECT_FALSE(ParseMonthDay("00-10").has_value());
  EXPECT_EQ(ParseMonthDay("02-29"), std::make_pair(2, 29));
}

}  // namespace
}  // namespace vorlo::schedule
