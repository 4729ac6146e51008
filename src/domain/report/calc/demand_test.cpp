/*
 * Tests the report builders and their small helpers with literal inputs and amounts worked out by
 * hand. Two factories build contracts and inquiries from date strings; a test puts them in an
 * input struct, calls the builder and checks records, totals, groups and daily facts. Several
 * tests then change the same input and call the builder again, so later blocks depend on the
 * filters and grouping left by earlier ones. Sizes are asserted with ASSERT before records or
 * groups are indexed, so a wrong count ends the test instead of reading past the end.
 */
#include "domain/report/calc/demand.h"

#include <gtest/gtest.h>

#include "domain/report/calc/efficiency.h"

namespace vorlo::report::calc {
namespace {

Date DemandDay(const char* s) { return calendar::Parse(s); }

// Builds a contract whose `to` is exclusive, as in Contract: from 1 June to 11 June is ten nights.
// The channel is always "desk", and term, vessel and category stay empty, so a test that needs a
// term sets it on the result. Without a customer argument the contract belongs to nobody.
Contract DemandContract(std::string id, std::string kind, std::string status, const char* from,
             const char* to, int64_t total, std::string customer = "") {
  Contract c;
  // Copied, not moved, because the next line still reads `id`.
  c.id = id;
  c.number = "N-" + id;
  c.kind = std::move(kind);
  c.status = std::move(status);
  c.channel = "desk";
  c.customer_id = std::move(customer);
  c.starts_on = DemandDay(from);
  c.ends_on = DemandDay(to);
  c.total = Cents(total);
  return c;
}

// Amounts are in cents and `to` is an inclusive night, while `ends` is exclusive. 10001 over ten
// nights gives 1000 a night with the odd cent on the last one, so nine nights give 9000 and the
// tenth 1001. The parts of a split contract therefore add up to its total again.
TEST(CompetenceTest, NightQuotasAndLimits) {
  struct Case {
    const char* what;
    int64_t total;
    const char *starts, *ends, *from, *to;
    int64_t want;
  };
  // The last two rows sit on either side of kMaxContractNights at 100 cents a night: 3660 nights
  // still yield 100 for the first night, one more night yields 0.
  std::vector<Case> cases = {
      {"first nine of ten nights", 10001, "2025-06-01", "2025-06-11", "2025-06-01",
       "2025-06-09", 9000},
      {"the last night takes the remainder", 10001, "2025-06-01", "2025-06-11", "2025-06-10",
       "2025-06-30", 1001},
      {"the whole line", 10001, "2025-06-01", "2025-06-11", "2025-05-01", "2025-07-01", 10001},
      {"negative totals follow the rule", -10001, "2025-06-01", "2025-06-11", "2025-06-10",
       "2025-06-10", -1001},
      {"no nights", 500, "2025-06-01", "2025-06-01", "2025-05-01", "2025-07-01", 0},
      {"ends the day the period starts", 500, "2025-05-01", "2025-06-01", "2025-06-01",
       "2025-06-30", 0},
      {"3660 nights count", 366000, "2020-01-01", "2030-01-08", "2020-01-01", "2020-01-01", 100},
      {"3661 nights do not", 366100, "2020-01-01", "2030-01-09", "2020-01-01", "2020-01-01", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Competence(Cents(c.total), DemandDay(c.starts), DemandDay(c.ends), DemandDay(c.from), DemandDay(c.to)),
              Cents(c.want))
        << c.what;
  }
  // With equal start and end the inclusive last day is 31 May, before the first, and Days gives 0
  // rather than a negative count.
  ContractLine l = Line(DemandContract("k", "mooring", "active", "2025-06-01", "2025-06-01", 1));
  EXPECT_EQ(l.Days(), 0);
}

TEST(ProductionTest, CompetenceTransitsAndGroups) {
  ProductionInput in;
  in.from = DemandDay("2025-01-15");
  in.to = DemandDay("2025-02-14");
  // Only m1, t1 and x1 survive. The held transit and the draft mooring drop out by status, and s1
  // has its last night on 14 January, one day before the period.
  in.contracts = {
      DemandContract("m1", "mooring", "active", "2025-01-20", "2025-02-10", 2100, "c1"),
      DemandContract("t1", "transit", "departed", "2025-01-14", "2025-01-17", 10001, "c2"),
      DemandContract("t2", "transit", "held", "2025-01-20", "2025-01-22", 500, "c2"),  // never counts
      DemandContract("d1", "mooring", "draft", "2025-01-20", "2025-01-22", 500, "c1"),
      DemandContract("s1", "storage", "active", "2024-01-01", "2025-01-15", 500),  // ends on From
      DemandContract("x1", "charter", "active", "2025-01-15", "2025-01-16", 700),
  };
  in.customer_names = {{"c1", "Rossi"}};
  in.group_by = "month";
  auto [res, facts] = BuildProduction(in);
  ASSERT_EQ(res.records.size(), 3u);
  EXPECT_EQ(res.records[0].contract_id, "t1");  // by start day
  EXPECT_EQ(res.records[0].nights_in_period, 2);
  // 10001 over the nights of 14, 15 and 16 January is 3333, 3333 and 3335. The first lies before
  // the period, so the record keeps the last two, 6668.
  EXPECT_EQ(res.records[0].competence, Cents(3333 + 3335));
  EXPECT_EQ(res.records[0].ref.type, "transit");
  EXPECT_EQ(res.records[1].contract_id, "x1");
  EXPECT_EQ(res.records[2].customer_name, "Rossi");
  EXPECT_EQ(res.records[2].ref.type, "contract");
  EXPECT_EQ(res.totals.contracts, 3);
  EXPECT_EQ(res.totals.nights, 2 + 1 + 21);
  EXPECT_EQ(res.totals.transits, 1);
  EXPECT_EQ(res.totals.transit_competence, Cents(6668));
  // 6668 over the two transit nights inside the period; the night of 14 January counts in neither
  // number.
  EXPECT_EQ(res.totals.transit_avg_night, OptCents::Of(Cents(3334)));
  // 20 January to 10 February: 12 nights in January, 9 in February; no contracts counted.
  ASSERT_EQ(res.groups.size(), 2u);
  EXPECT_EQ(res.groups[0].key, "2025-01");
  EXPECT_EQ(res.groups[0].totals.nights, 2 + 1 + 12);
  EXPECT_EQ(res.groups[1].totals.nights, 9);
  EXPECT_EQ(res.groups[0].totals.contracts, 0);
  // No transit night falls in February, so the average is empty, not zero.
  EXPECT_FALSE(res.groups[1].totals.transit_avg_night.ok);
  // One night of t1 plus the single night of x1; m1 starts only on the 20th.
  EXPECT_EQ(facts["production"][DemandDay("2025-01-15")].num, 3333 + 700);
  // A ratio is kept per day as numerator and denominator, here 3333 cents over one transit night.
  EXPECT_EQ(facts["transit_avg_night"][DemandDay("2025-01-15")], (Fact{3333, 1}));
  // Uses count because operator[] would insert the missing day. The held transit covers 20 January
  // and must leave no entry there.
  EXPECT_EQ(facts["transit_avg_night"].count(DemandDay("2025-01-20")), 0u);

  in.group_by = "customer";
  in.kind = "";
  auto by_customer = BuildProduction(in).first;
  ASSERT_EQ(by_customer.groups.size(), 3u);
  EXPECT_EQ(by_customer.groups[0].label, "Rossi");
  // c2 has no entry in customer_names, so its id serves as the label; x1 has no customer at all
  // and goes under "none".
  EXPECT_EQ(by_customer.groups[1].label, "c2");
  EXPECT_EQ(by_customer.groups[2].key, "none");
  EXPECT_EQ(by_customer.groups[2].label, "none");

  in.kind = "mooring";
  in.group_by = "";
  auto moorings = BuildProduction(in).first;
  // Only m1 is left, as the other mooring is a draft. An empty group_by yields no groups.
  EXPECT_EQ(moorings.records.size(), 1u);
  EXPECT_FALSE(moorings.totals.transit_avg_night.ok);
  EXPECT_TRUE(moorings.groups.empty());
}

TEST(ProductionTest, TransitAverageRoundsHalfToEven) {
  ProductionInput in;
  in.from = DemandDay("2025-06-01");
  in.to = DemandDay("2025-06-30");
  in.contracts = {DemandContract("t", "transit", "confirmed", "2025-06-01", "2025-06-04", 10001)};
  // 10001 over three nights is 3333.67, which becomes 3334.
  EXPECT_EQ(BuildProduction(in).first.totals.transit_avg_night, OptCents::Of(Cents(3334)));
}

TEST(CustomersTest, YearsAndBands) {
  struct Case {
    const char *a, *b;
    int64_t years;
    const char* band;
  };
  // A year counts only once its anniversary is reached: 31 May 2025 is one day short of ten years
  // from 1 June 2015. A start on 29 February has not completed its year on 28 February.
  for (const Case& c : std::vector<Case>{{"2015-06-01", "2025-05-31", 9, "5_9"},
                                         {"2015-06-01", "2025-06-01", 10, "ge10"},
                                         {"2020-03-15", "2025-03-14", 4, "3_4"},
                                         {"2024-02-29", "2025-02-28", 0, "0"},
                                         {"2024-02-29", "2026-03-01", 2, "1_2"},
                                         {"2025-06-01", "2025-01-01", 0, "0"}}) {
    EXPECT_EQ(WholeYears(DemandDay(c.a), DemandDay(c.b)), c.years) << c.a << " " << c.b;
    EXPECT_EQ(SeniorityBand(c.years), c.band) << c.a << " " << c.b;
  }
  struct Value {
    int64_t v;
    const char* band;
  };
  // Amounts are cents and each lower bound belongs to its band: 99999 is still under 1k, 100000
  // opens 1k_5k. A negative value falls in the lowest band.
  for (const Value& v : std::vector<Value>{{-5, "lt1k"}, {99999, "lt1k"}, {100000, "1k_5k"},
                                           {500000, "5k_10k"}, {2499999, "10k_25k"},
                                           {2500000, "ge25k"}}) {
    EXPECT_EQ(ValueBand(Cents(v.v)), v.band) << v.v;
  }
}

TEST(CustomersTest, NewValueArrearsAndRenewals) {
  CustomersInput in;
  in.from = DemandDay("2025-06-01");
  in.to = DemandDay("2025-06-30");
  Contract old = DemandContract("a1", "mooring", "expired", "2015-06-01", "2016-06-01", 1000, "old");
  // Its last night is 30 June, yet it is not eligible for renewal, because its term is empty
  // rather than annual or seasonal.
  Contract cur = DemandContract("a2", "mooring", "active", "2025-06-21", "2025-07-01", 1000, "old");
  Contract fresh = DemandContract("b1", "transit", "confirmed", "2025-06-01", "2025-06-11", 100000, "new");
  // Starts and ends on the same day, so it has no nights, but its customer must still be listed.
  Contract empty = DemandContract("e1", "transit", "arrived", "2025-06-05", "2025-06-05", 900, "zero");
  Contract before = DemandContract("p1", "transit", "departed", "2025-05-31", "2025-06-02", 200, "prev");
  // Moorings ending in the period: renewed through a qualifying contract, by its own status,
  // and not renewed (its proposal made only a draft).
  Contract r1 = DemandContract("r1", "mooring", "active", "2024-07-01", "2025-07-01", 0, "old");
  r1.term = "annual";
  Contract r2 = DemandContract("r2", "mooring", "renewed", "2024-07-01", "2025-06-15", 0);
  r2.term = "seasonal";
  Contract r3 = DemandContract("r3", "mooring", "active", "2024-07-01", "2025-06-10", 0);
  r3.term = "annual";
  // Starts after the period, so it adds nothing to the customer's own figures; it is here as the
  // qualifying contract that renews r1.
  Contract next = DemandContract("n1", "mooring", "active", "2025-07-01", "2025-07-02", 0, "old");
  Contract draft = DemandContract("n2", "mooring", "draft", "2025-06-10", "2026-06-10", 0, "new");
  in.contracts = {old, cur, fresh, empty, before, r1, r2, r3, next, draft};
  in.customers = {{"old", CustomerInfo{"old", "Old Boat", "member", "IT"}}};
  in.arrears = {{"old", Cents(12000)}};
  in.renewals = {{"r1", "n1"}, {"r3", "n2"}};
  in.group_by = "seniority";
  auto [res, facts] = BuildCustomers(in);
  ASSERT_EQ(res.records.size(), 4u);
  EXPECT_EQ(res.records[0].customer_id, "new");
  EXPECT_EQ(res.records[0].value, Cents(100000));
  EXPECT_EQ(res.records[0].is_new, 1);
  // Rows are found by customer id, since only the first position is asserted. The pointers refer
  // into res.records, which must stay unchanged while they are used.
  const CustomersRecord* o = nullptr;
  const CustomersRecord* zero = nullptr;
  const CustomersRecord* prev = nullptr;
  for (const auto& r : res.records) {
    if (r.customer_id == "old") o = &r;
    if (r.customer_id == "zero") zero = &r;
    if (r.customer_id == "prev") prev = &r;
  }
  ASSERT_TRUE(o && zero && prev);
  EXPECT_EQ(o->is_new, 0);
  EXPECT_EQ(o->seniority_years, 10);
  EXPECT_EQ(o->seniority_band, "ge10");
  EXPECT_EQ(o->first_contract_on, DemandDay("2015-06-01"));
  EXPECT_EQ(o->arrears, Cents(12000));
  EXPECT_EQ(o->customer_name, "Old Boat");
  EXPECT_EQ(o->contracts, 2);  // a2 and r1 have nights in June
  EXPECT_EQ(zero->is_new, 1);
  EXPECT_EQ(zero->value, Cents(0));
  EXPECT_EQ(zero->contracts, 0);
  EXPECT_EQ(prev->is_new, 0);  // started the day before the period
  EXPECT_EQ(res.totals.customers, 4);
  // "new" and "zero" both have their first contract start inside the period, even though the
  // latter has no nights.
  EXPECT_EQ(res.totals.new_customers, 2);
  EXPECT_EQ(res.totals.renewal_eligible, 3);
  EXPECT_EQ(res.totals.renewal_renewed, 2);
  // Two of three eligible moorings renewed, r1 and r2: 0.6667 is 6667 basis points.
  EXPECT_EQ(res.totals.renewal_rate_bp, BP::Of(6667));
  EXPECT_EQ(facts["new_customers"][DemandDay("2025-06-01")].num, 1);
  // The day is the mooring's last night, not its exclusive end: r1 ends on 1 July and counts on 30
  // June, one renewed out of one.
  EXPECT_EQ(facts["renewal_rate"][DemandDay("2025-06-30")], (Fact{1, 1}));
  for (const auto& g : res.groups) EXPECT_FALSE(g.totals.renewal_rate_bp.ok) << g.key;

  in.section = "renewals";
  // Narrows the customer totals to new ones but must leave the renewals alone, as the three
  // records and three eligible moorings below show.
  in.new_only = true;
  auto renewals = BuildCustomers(in).first;
  ASSERT_EQ(renewals.records.size(), 3u);
  // The order follows the last night: r3 on 9 June, r2 on 14 June, r1 on 30 June. r3 stays
  // unrenewed because its successor n2 is only a draft.
  EXPECT_EQ(renewals.records[0].contract_id, "r3");
  EXPECT_EQ(renewals.records[0].renewed, 0);
  EXPECT_EQ(renewals.records[1].contract_id, "r2");
  EXPECT_EQ(renewals.records[1].renewed, 1);
  // Renewed by its own status with no Renewal entry, so there is no successor id to show.
  EXPECT_EQ(renewals.records[1].new_contract_id, "");
  EXPECT_EQ(renewals.records[2].new_contract_id, "n1");
  EXPECT_EQ(renewals.records[2].ref.type, "contract");
  EXPECT_EQ(renewals.totals.customers, 2);  // new only
  EXPECT_EQ(renewals.totals.renewal_eligible, 3);

  in.contracts = {fresh};
  // With no eligible mooring the rate is empty, which keeps "nothing to renew" apart from a rate
  // of zero.
  EXPECT_FALSE(BuildCustomers(in).first.totals.renewal_rate_bp.ok);
}

// Builds a declined transit inquiry; `departure` is exclusive, `loa` is in centimetres and `value`
// is the price of the whole stay. An empty value makes it unpriced.
Inquiry DemandAsk(std::string id, const char* arrival, const char* departure, int64_t loa,
            OptCents value, std::string channel = "desk") {
  Inquiry q;
  q.id = std::move(id);
  q.arrival = DemandDay(arrival);
  q.departure = DemandDay(departure);
  q.outcome = "declined_no_space";
  q.purpose = "transit";
  q.channel = std::move(channel);
  q.source = "phone";
  q.loa = loa;
  q.value = value;
  // Keeps price and category in step: an unpriced inquiry has neither.
  if (value.ok) q.priced_category = "A";
  return q;
}

TEST(LostDemandTest, BandsBoundaries) {
  struct Case {
    int64_t loa;
    const char* band;
  };
  // Lengths are centimetres and a lower bound belongs to its band, so 799 is under 8 m and 800
  // starts m8_10.
  for (const Case& c : std::vector<Case>{{799, "lt8"},     {800, "m8_10"},   {1199, "m10_12"},
                                         {1200, "m12_15"}, {2499, "m20_25"}, {2500, "ge25"}}) {
    EXPECT_EQ(LengthBand(c.loa), c.band) << c.loa;
  }
}

TEST(LostDemandTest, NightsValuesAndTimeGroups) {
  LostDemandInput in;
  in.from = DemandDay("2025-06-01");
  in.to = DemandDay("2025-06-12");
  in.full = true;
  in.group_by = "month";
  // Given out of order on purpose: the records must come back by arrival as q1, q3, q2.
  in.inquiries = {
      DemandAsk("q2", "2025-06-10", "2025-06-15", 1000, OptCents{}),
      DemandAsk("q1", "2025-05-30", "2025-06-02", 800, OptCents::Of(Cents(10000))),
      DemandAsk("q3", "2025-06-05", "2025-06-06", 900, OptCents::Of(Cents(500)), "online"),
  };
  auto [res, facts] = BuildLostDemand(in);
  ASSERT_EQ(res.records.size(), 3u);
  EXPECT_EQ(res.records[0].inquiry_id, "q1");
  EXPECT_EQ(res.records[0].nights_in_period, 1);
  EXPECT_EQ(res.records[0].value, OptCents::Of(Cents(3334)));  // the last of 3333/3333/3334
  EXPECT_EQ(res.records[0].length_band, "m8_10");
  EXPECT_EQ(res.records[0].ref, (Ref{"inquiry", "q1", "2025-05-30"}));
  EXPECT_EQ(res.records[2].nights_in_period, 3);  // 10…12 June of five nights
  EXPECT_FALSE(res.records[2].value.ok);
  EXPECT_EQ(res.totals.count, 3);
  EXPECT_EQ(res.totals.nights, 5);
  // 3334 for the one night of q1 plus 500 for q3; the unpriced q2 adds nothing here and is counted
  // in `unpriced` instead.
  EXPECT_EQ(res.totals.value, OptCents::Of(Cents(3834)));
  EXPECT_EQ(res.totals.unpriced, 1);
  ASSERT_EQ(res.envelope.notes.size(), 1u);
  EXPECT_EQ(res.envelope.notes[0], (Note{"unpriced", 1}));
  EXPECT_EQ(facts["lost_demand_count"][DemandDay("2025-06-01")].num, 1);  // arrived earlier
  EXPECT_EQ(facts["lost_demand_count"][DemandDay("2025-06-10")].num, 1);
  EXPECT_EQ(facts["lost_demand_value"][DemandDay("2025-06-01")].num, 3334);
  ASSERT_EQ(res.groups.size(), 1u);
  EXPECT_EQ(res.groups[0].key, "2025-06");
  EXPECT_EQ(res.groups[0].totals.count, 3);
  EXPECT_EQ(res.groups[0].totals.unpriced, 1);

  // Without `full`, money disappears from records, totals, groups and facts, and the unpriced
  // count and its note go too, while counts and nights stay.
  in.full = false;
  in.group_by = "reason";
  auto [hidden, hidden_facts] = BuildLostDemand(in);
  EXPECT_FALSE(hidden.totals.value.ok);
  EXPECT_EQ(hidden.totals.unpriced, 0);
  EXPECT_TRUE(hidden.envelope.notes.empty());
  EXPECT_TRUE(hidden_facts["lost_demand_value"].empty());
  for (const auto& r : hidden.records) EXPECT_FALSE(r.value.ok);
  ASSERT_EQ(hidden.groups.size(), 1u);
  EXPECT_EQ(hidden.groups[0].totals.nights, 5);
  EXPECT_FALSE(hidden.groups[0].totals.value.ok);

  in.channel = "online";
  // "day" is not a grouping key, so no groups are built, but the channel filter still applies and
  // leaves q3.
  in.group_by = "day";
  auto online = BuildLostDemand(in).first;
  ASSERT_EQ(online.records.size(), 1u);
  EXPECT_TRUE(online.groups.empty());
}

TEST(LostDemandTest, MonthsFirstUsedAcrossAStay) {
  LostDemandInput in;
  in.from = DemandDay("2025-01-01");
  in.to = DemandDay("2025-02-28");
  in.full = true;
  in.group_by = "month";
  // Four nights at 100 cents each: 30 and 31 January, then 1 and 2 February.
  in.inquiries = {DemandAsk("q", "2025-01-30", "2025-02-03", 1000, OptCents::Of(Cents(400)))};
  auto res = BuildLostDemand(in).first;
  ASSERT_EQ(res.groups.size(), 2u);
  EXPECT_EQ(res.groups[0].key, "2025-01");
  EXPECT_EQ(res.groups[0].totals.count, 1);
  EXPECT_EQ(res.groups[0].totals.nights, 2);
  // The stay is counted once, in its first month, so the group counts add up to one inquiry, while
  // nights and value are split, 200 cents to each month.
  EXPECT_EQ(res.groups[1].totals.count, 0);
  EXPECT_EQ(res.groups[1].totals.value, OptCents::Of(Cents(200)));
}

}  // namespace
}  // namespace vorlo::report::calc
