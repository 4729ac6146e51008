/*
 * Pins the edges of the booking rules with tables of input and expected result, one test per
 * function; SortTiers is covered through Refund. Dates and times are fixed in June and July 2025
 * and passed in, so the results do not depend on the day the tests run. Each table names or prints
 * its case on failure, and a new edge needs only a new row.
 */
#include "domain/booking/policy/policy.h"

#include <gtest/gtest.h>

#include <chrono>

#include "calendar/location.h"

namespace vorlo::booking::policy {
namespace {

using calendar::Date;
using money::Cents;

// 10 June 2025 (a Tuesday) at hh:mm in Rome.
Time RomeAt(int day, int hh, int mm) {
  // The hours and minutes are added to local midnight as elapsed time. Rome has no clock change in
  // June, so they equal the time on the clock. The day is a parameter; 10 is the Tuesday used as
  // arrival in most cases.
  auto rome = calendar::LoadLocation("Europe/Rome");
  return Date::FromCivil(2025, 6, day).Time(rome.get()) + std::chrono::hours(hh) +
         std::chrono::minutes(mm);
}

TEST(BookingPolicyCheckStay, Table) {
  auto rome = calendar::LoadLocation("Europe/Rome");
  StayRules base{.min_nights = 2, .max_nights = 14};
  StayRules cutoff{.min_advance_hours = 2, .cutoff_minutes = 1200};
  // A cut-off of 0 is outside 1..1439, so the day's end applies: midnight minus 2 hours puts the
  // limit at 22:00, between the 21:59 and 22:01 cases.
  StayRules malformed_cutoff{.min_advance_hours = 2, .cutoff_minutes = 0};
  StayRules far{.max_advance_days = 365};
  StayRules sunday{.closed_weekdays = {0}};
  Date d10 = Date::FromCivil(2025, 6, 10);
  struct Case {
    const char* name;
    StayRules rules;
    Date arrival, departure;
    Time now;
    std::string want;
  };
  // Cases come in pairs on both sides of a limit, such as 14 and 15 nights or 365 and 366 days.
  // The two Sunday cases show that a closed weekday blocks arrival but not departure; 15 June 2025
  // is a Sunday.
  const Case cases[] = {
      {"zero nights", StayRules{}, d10, d10, RomeAt(1, 9, 0), "min_nights"},
      {"one night under two", base, d10, d10.AddDays(1), RomeAt(1, 9, 0), "min_nights"},
      {"fifteen over fourteen", base, d10, d10.AddDays(15), RomeAt(1, 9, 0), "max_nights"},
      {"fourteen", base, d10, d10.AddDays(14), RomeAt(1, 9, 0), ""},
      {"arrival yesterday", StayRules{}, d10, d10.AddDays(1), RomeAt(11, 9, 0), "advance"},
      {"17:30 before 20:00 minus 2h", cutoff, d10, d10.AddDays(1), RomeAt(10, 17, 30), ""},
      {"18:01", cutoff, d10, d10.AddDays(1), RomeAt(10, 18, 1), "advance"},
      {"no cut-off: 21:59", malformed_cutoff, d10, d10.AddDays(1), RomeAt(10, 21, 59), ""},
      {"no cut-off: 22:01", malformed_cutoff, d10, d10.AddDays(1), RomeAt(10, 22, 1),
       "advance"},
      {"365 days ahead", far, d10.AddDays(365), d10.AddDays(366), RomeAt(10, 9, 0), ""},
      {"366 days ahead", far, d10.AddDays(366), d10.AddDays(367), RomeAt(10, 9, 0), "advance"},
      {"Sunday arrival", sunday, Date::FromCivil(2025, 6, 15), Date::FromCivil(2025, 6, 16),
       RomeAt(1, 9, 0), "weekday"},
      {"Sunday departure", sunday, Date::FromCivil(2025, 6, 14), Date::FromCivil(2025, 6, 15),
       RomeAt(1, 9, 0), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckStay(c.rules, c.arrival, c.departure, c.now, rome.get()), c.want) << c.name;
  }
}

TEST(BookingPolicyDeposit, Table) {
  struct Case {
    const char* mode;
    int64_t bp, total, fixed, want;
  };
  // In order: 30% of 10001 is 3000.3 and gives 3000; 30% of 1 is raised to 1 cent; a fixed 50000
  // is capped at the total; "full" ignores the rate; a negative total gives 0; a rate of 20000 is
  // cut to 10000, the whole total.
  const Case cases[] = {
      {"deposit", 3000, 10001, 0, 3000}, {"deposit", 3000, 1, 0, 1},
      {"deposit", 3000, 20000, 50000, 20000}, {"full", 3000, 20000, 0, 20000},
      {"deposit", 3000, -5, 0, 0},       {"deposit", 20000, 100, 0, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Deposit(c.mode, c.bp, Cents(c.total), Cents(c.fixed)), Cents(c.want))
        << c.mode << " " << c.bp << " " << c.total << " " << c.fixed;
  }
}

TEST(BookingPolicyRefund, TiersInAnyOrder) {
  // Deliberately unsorted: taken in this order, the 0-day tier would match first and each allowed
  // case would refund nothing.
  std::vector<Tier> tiers = {{0, 0}, {7, 10000}, {2, 5000}};
  Date arrival = Date::FromCivil(2025, 7, 20);
  struct Case {
    int days_before;
    int64_t want;
    std::optional<int64_t> tier;
    bool allowed;
  };
  // One day ahead meets the 0-day tier, so a tier is reported although it pays 0. On the arrival
  // day and after it, no tier is reported and the cancellation is not allowed.
  const Case cases[] = {{10, 40000, 7, true}, {3, 20000, 2, true}, {1, 0, 0, true},
                        {0, 0, std::nullopt, false}, {-2, 0, std::nullopt, false}};
  for (const Case& c : cases) {
    RefundResult r = Refund(tiers, Cents(40000), arrival, arrival.AddDays(-c.days_before));
    EXPECT_EQ(r.refund, Cents(c.want)) << c.days_before;
    EXPECT_EQ(r.allowed, c.allowed) << c.days_before;
    // ASSERT and not EXPECT: a mismatch must end the test here, as the next step reads *c.tier.
    ASSERT_EQ(r.tier.has_value(), c.tier.has_value()) << c.days_before;
    if (r.tier) {
      EXPECT_EQ(r.tier->min_days_before, *c.tier);
    }
  }
  // Equal minimums: the first given applies; none met gives nothing back but is allowed.
  RefundResult first = Refund({{2, 1000}, {2, 9000}}, Cents(10000), arrival, arrival.AddDays(-3));
  EXPECT_EQ(first.refund, Cents(1000));
  RefundResult none = Refund({{30, 10000}}, Cents(10000), arrival, arrival.AddDays(-3));
  EXPECT_EQ(none.refund, Cents(0));
  EXPECT_TRUE(none.allowed);
  EXPECT_FALSE(none.tier);
}

TEST(BookingPolicyParseHHMM, Table) {
  // Midnight and malformed text both give 0, so the result alone cannot tell them apart. Length is
  // strict: a missing leading zero or a trailing space is enough to fail.
  for (auto [text, want] : std::vector<std::pair<std::string, int64_t>>{
           {"20:00", 1200}, {"00:00", 0}, {"23:59", 1439}, {"24:00", 0}, {"9:00", 0},
           {"20:60", 0}, {"2000", 0}, {"20:00 ", 0}}) {
    EXPECT_EQ(ParseHHMM(text), want) << text;
  }
}

}  // namespace
}  // namespace vorlo::booking::policy
