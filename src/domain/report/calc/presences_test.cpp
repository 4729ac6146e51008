/*
 * Runs BuildPresences on small hand-made inputs and compares the records, totals, daily facts and
 * groups it returns. The builders fill just the fields a case needs, with June days given as plain
 * numbers that PrDay turns into dates. Absences are checked through a table of event sequences,
 * movements through one mixed list of events, and releases by running one input twice, with and
 * without full access.
 */
#include "domain/report/calc/presences.h"

#include <gtest/gtest.h>

namespace vorlo::report::calc {
namespace {

// Day 1 is 1 June 2025. Zero and negative numbers run back into May, so -3 is 28 May, before the
// period.
Date PrDay(int d) { return Date::FromCivil(2025, 6, 1).AddDays(d - 1); }

PresenceEvent PrEvent(std::string id, std::string vessel, std::string event, int night) {
  PresenceEvent e;
  e.id = std::move(id);
  e.vessel_id = vessel;
  e.vessel_name = "name-" + vessel;
  e.event = std::move(event);
  e.night = PrDay(night);
  return e;
}

PresencesInput PrJune() {
  PresencesInput in;
  in.from = PrDay(1);
  in.to = PrDay(30);
  in.full = true;
  return in;
}

AbsenceContract PrContract(std::string id, std::string vessel) {
  return AbsenceContract{id, "ORM-" + id, vessel, "name-" + vessel, Date::FromCivil(2025, 1, 1),
                         Date::FromCivil(2026, 1, 1)};
}

// Gives 0 both for a record without nights and for no record at all, so the absence test checks
// the record count as well.
int64_t AbsenceOf(const PresencesResult& r, const std::string& contract) {
  for (const auto& rec : r.records) {
    if (rec.contract_id == contract) return rec.absence_nights;
  }
  return 0;
}

TEST(PresencesTest, AbsenceNightsByCase) {
  struct Case {
    const char* what;
    std::vector<PresenceEvent> events;
    int today;  // 0: none
    int64_t nights;
  };
  // The departure night counts and the arrival night does not: 5 to 9 June gives nights 5, 6, 7
  // and 8. A second departure while away must not restart the count. Today itself still counts, so
  // leaving on the 5th with today on the 10th gives 6.
  std::vector<Case> cases = {
      {"away 5 to 9 June", {PrEvent("a", "v", "departed", 5), PrEvent("b", "v", "arrived", 9)}, 0,
       4},
      {"two departures in a row",
       {PrEvent("a", "v", "departed", 5), PrEvent("b", "v", "departed", 7),
        PrEvent("c", "v", "arrived", 9)},
       0, 4},
      {"an arrival without departure", {PrEvent("a", "v", "arrived", 5)}, 0, 0},
      {"departure then arrival on one night",
       {PrEvent("a", "v", "departed", 5), PrEvent("b", "v", "arrived", 5)}, 0, 0},
      {"arrival then departure on one night",
       {PrEvent("a", "v", "arrived", 5), PrEvent("b", "v", "departed", 5)}, 0, 26},
      {"left before the period, not back", {PrEvent("a", "v", "departed", -3)}, 0, 30},
      {"nothing after today", {PrEvent("a", "v", "departed", 5)}, 10, 6},
      {"today before the period", {PrEvent("a", "v", "departed", -3)}, -5, 0},
  };
  for (const Case& c : cases) {
    PresencesInput in = PrJune();
    in.section = "absences";
    in.events = c.events;
    // The second contract's vessel has no events, so it must add neither nights nor a record.
    in.contracts = {PrContract("k", "v"), PrContract("idle", "w")};
    if (c.today != 0) in.today = PrDay(c.today);
    auto [res, facts] = BuildPresences(in);
    EXPECT_EQ(AbsenceOf(res, "k"), c.nights) << c.what;
    EXPECT_EQ(res.totals.absence_nights, c.nights) << c.what;
    EXPECT_EQ(AbsenceOf(res, "idle"), 0) << c.what;
    EXPECT_EQ(res.records.size(), c.nights > 0 ? 1u : 0u) << c.what;
  }
}

TEST(PresencesTest, MovementsOrderFactsAndGroups) {
  PresencesInput in = PrJune();
  PresenceEvent before = PrEvent("p0", "v", "departed", -1);  // drives absences only
  PresenceEvent dep = PrEvent("p1", "v", "departed", 10);
  PresenceEvent arr = PrEvent("p2", "w", "arrived", 10);
  arr.contract_kind = "transit";
  // An event that is neither an arrival nor a departure must give no record, even inside the
  // period.
  PresenceEvent launch = PrEvent("p3", "w", "launched", 11);
  in.events = {before, dep, arr, launch};
  in.group_by = "contract_kind";
  auto [res, facts] = BuildPresences(in);
  ASSERT_EQ(res.records.size(), 2u);
  EXPECT_EQ(res.records[0].event, "arrived");  // arrivals first on one night
  EXPECT_EQ(res.records[1].event, "departed");
  EXPECT_EQ(res.records[0].ref, (Ref{"presence", "p2", "name-w"}));
  EXPECT_EQ(res.totals.arrivals, 1);
  EXPECT_EQ(res.totals.departures, 1);
  EXPECT_EQ(facts["arrivals"][PrDay(10)].num, 1);
  EXPECT_EQ(facts["departures"].count(PrDay(-1)), 0u);
  ASSERT_EQ(res.groups.size(), 2u);
  // The departure has no contract kind, hence "none". Its group comes first although the transit
  // record leads the records.
  EXPECT_EQ(res.groups[0].key, "none");
  EXPECT_EQ(res.groups[1].key, "transit");
}

TEST(PresencesTest, ReleasedAndResoldNights) {
  PresencesInput in;
  in.from = Date::FromCivil(2025, 7, 5);
  in.to = Date::FromCivil(2025, 7, 31);
  in.full = true;
  in.section = "releases";
  ReleaseInfo rel;
  rel.id = "r";
  rel.contract_number = "ORM-1";
  rel.from = Date::FromCivil(2025, 7, 1);
  rel.to = Date::FromCivil(2025, 7, 10);
  rel.credit = Cents(5000);
  for (int d = 3; d <= 12; ++d) rel.resold_nights.push_back(Date::FromCivil(2025, 7, d));
  // The end date is exclusive, so the 1000 cents spread over ten nights, 3 to 12 July, at 100
  // each.
  rel.resale = ContractValue{Cents(1000), Date::FromCivil(2025, 7, 3), Date::FromCivil(2025, 7, 13)};
  ReleaseInfo outside = rel;
  outside.id = "o";
  outside.from = Date::FromCivil(2025, 8, 1);
  outside.to = Date::FromCivil(2025, 8, 2);
  in.releases = {rel, outside};
  auto res = BuildPresences(in).first;
  ASSERT_EQ(res.records.size(), 1u);
  // Release and period share 5 to 10 July, 6 nights, all resold. Revenue is 6 nights at 100, while
  // the credit stays whole instead of being split by night.
  EXPECT_EQ(res.records[0].released_nights, 6);
  EXPECT_EQ(res.records[0].resold_nights, 6);
  EXPECT_EQ(res.records[0].revenue, OptCents::Of(Cents(600)));
  EXPECT_EQ(res.records[0].credit, OptCents::Of(Cents(5000)));
  EXPECT_EQ(res.totals.release_credit, OptCents::Of(Cents(5000)));

  // Without full access the amounts must be unset, not zero, and the night counts must stay.
  in.full = false;
  auto hidden = BuildPresences(in).first;
  EXPECT_FALSE(hidden.records[0].credit.ok);
  EXPECT_FALSE(hidden.records[0].revenue.ok);
  EXPECT_FALSE(hidden.totals.release_revenue.ok);
  EXPECT_EQ(hidden.totals.resold_nights, 6);
}

}  // namespace
}  // namespace vorlo::report::calc
