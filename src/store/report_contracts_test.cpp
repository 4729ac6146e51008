/*
 * Checks the report reads of contracts, renewals, inquiries, presences, vessels and customers
 * against rows that each test inserts itself. The fixture's helpers write contracts, presences and
 * inquiries on days of June 2025 and hand back the record or its id, so the expectations name
 * exact rows in an exact order. Around each period sit rows that just touch it or just miss it,
 * which pins down which bounds are inclusive. A second marina shows that results stay within the
 * scope, and a counting runner shows that empty input sends no statement.
 */
#include "store/report_contracts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "store/contracts_fixture_test.h"

namespace vorlo::store {
namespace {

using Statuses = std::map<std::string, std::vector<std::string>, std::less<>>;

// Adds to the contract fixture the short helpers that place rows by day number, so that a test
// reads as a small calendar.
class ReportContractsTest : public ContractStoreTest {
 protected:
  // Day numbers run from 1 to 30, since they are days of June.
  static calendar::Date Day(int d) { return calendar::Date::FromCivil(2025, 6, d); }

  // `to` is the exclusive end: Add(..., 1, 10) covers the nights of 1 to 9 June. The returned copy
  // is what the tests take ids from.
  Contract Add(std::string kind, std::string status, int from, int to, int64_t total = 1000) {
    Contract c = NewContract(std::move(kind));
    c.status = std::move(status);
    c.starts_on = Day(from);
    c.ends_on = Day(to);
    c.total_cents = total;
    InsertContract(ctx_, db(), c);
    return c;
  }

  // Keeps the query's order, so comparing the result with a list checks the sorting as well as the
  // selection.
  std::vector<std::string> IDs(const Statuses& st, calendar::Date by, calendar::Date after) {
    std::vector<std::string> out;
    for (const auto& r : ReportContracts(ctx_, db(), marina_, st, by, after)) out.push_back(r.id);
    return out;
  }

  // Writes the row with plain SQL. The event time is the start of the night's date plus `hour`, so
  // two events of one night can be put in order or made to tie. A fixed `id` is passed only where
  // the tie-break on ids matters.
  std::string AddPresence(const std::string& vessel, std::string_view event, int night,
                          int hour, std::string id = {}) {
    if (id.empty()) id = NewID();
    db().Exec(ctx_,
              "INSERT INTO presences (id, marina_id, vessel_id, event, at, night, created_at,"
              " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), vessel, event,
               Day(night).Time(nullptr) + std::chrono::hours(hour), Day(night), now_, now_});
    return id;
  }

  // The departure day is not a night of the stay: arrival 9 and departure 11 give the nights 9 and
  // 10.
  std::string AddInquiry(std::string outcome, int arrival, int departure) {
    Inquiry i;
    i.id = NewID();
    i.marina_id = marina_.ID();
    i.channel = "desk";
    i.source = "phone";
    i.purpose = "transit";
    i.loa_cm = 1000;
    i.beam_cm = 350;
    i.arrival = Day(arrival);
    i.departure = Day(departure);
    i.outcome = std::move(outcome);
    i.created_at = i.updated_at = now_;
    InsertInquiry(ctx_, db(), i);
    return i.id;
  }
};
VORLO_STORE_SUITE(ReportContractsTest);

TEST_P(ReportContractsTest, ContractsByStatusAndPeriod) {
  Statuses moorings = {{"mooring", {"active", "expired"}}};
  Statuses both = {{"mooring", {"active"}}, {"transit", {"confirmed"}}};
  // Its exclusive end equals the ends-after bound of 10 June, and 10 is not after 10, so the cases
  // with that bound leave it out.
  Contract ends_on_first = Add("mooring", "active", 1, 10);     // last night 9 June
  // Starts on the very day of the starts-by bound, which still counts.
  Contract starts_on_last = Add("mooring", "active", 20, 30);
  Contract draft = Add("mooring", "draft", 12, 14);
  Contract transit = Add("transit", "confirmed", 12, 14);
  Contract old = Add("mooring", "expired", 1, 2);
  struct Case {
    const char* what;
    Statuses st;
    calendar::Date by, after;
    std::vector<std::string> want;
  };
  // The third case passes a zero date, so the contracts that ended on 2 and 10 June come back.
  // Both start on 1 June and therefore precede the one of 20 June. In the second case the transit
  // contract comes first by its start on 12 June, not by its kind.
  std::vector<Case> cases = {
      {"one kind, the period 10…20", moorings, Day(20), Day(10), {starts_on_last.id}},
      {"two kinds", both, Day(20), Day(10), {transit.id, starts_on_last.id}},
      {"no ends-after bound", moorings, Day(20), {},
       {ends_on_first.id, old.id, starts_on_last.id}},
      {"no statuses", {}, Day(20), Day(10), {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = IDs(c.st, c.by, c.after);
    // Equal start days keep their order of kind, year and number.
    EXPECT_EQ(got, c.want) << c.what;
  }
  EXPECT_TRUE(std::find(cases[2].want.begin(), cases[2].want.end(), draft.id) ==
              cases[2].want.end());
  // Counts the statements that reach the database, since an empty result alone would not tell a
  // skipped query from one that found nothing.
  CountingRunner counting(db());
  EXPECT_TRUE(ReportContracts(ctx_, counting, marina_, {}, Day(20), Day(10)).empty());
  EXPECT_EQ(counting.statements, 0);
  EXPECT_TRUE(ReportContracts(ctx_, db(), other_, moorings, Day(20), {}).empty());
}

TEST_P(ReportContractsTest, CategoryOfTheFirstResourceLine) {
  std::string map = AddContractMap(marina_);
  std::string a = AddContractBerth(marina_, map, "A1"), b = AddContractBerth(marina_, map, "B1");
  db().Exec(ctx_, "UPDATE berths SET price_class = 'A' WHERE id = ?", {a});
  db().Exec(ctx_, "UPDATE berths SET price_class = 'B' WHERE id = ?", {b});
  // The three contracts start on 5, 6 and 7 June, which fixes their row order for the checks by
  // index below.
  Contract two = Add("mooring", "active", 5, 25, 12345);
  Contract services = Add("mooring", "active", 6, 25);
  Contract bare = Add("mooring", "active", 7, 25);
  InsertContractLines(ctx_, db(), {NewLine(two, 2, "berth", a), NewLine(two, 1, "berth", b),
                                   NewLine(services, 1)});
  auto rows = ReportContracts(ctx_, db(), marina_, {{"mooring", {"active"}}}, Day(30), {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, two.id);
  EXPECT_EQ(rows[0].category, "B");
  EXPECT_EQ(rows[0].total_cents, 12345);
  EXPECT_EQ(rows[0].term, "annual");
  EXPECT_EQ(rows[0].channel, "desk");
  EXPECT_EQ(rows[0].customer_id, customer_);
  EXPECT_EQ(rows[0].starts_on, Day(5));
  EXPECT_EQ(rows[0].ends_on, Day(25));
  EXPECT_EQ(rows[1].category, "");
  EXPECT_EQ(rows[2].id, bare.id);
  EXPECT_EQ(rows[2].category, "");
}

TEST_P(ReportContractsTest, RenewalsThatProducedAContract) {
  Contract src = Add("mooring", "renewed", 1, 29), next = Add("mooring", "active", 29, 30);
  // An empty `made` binds a default Value instead of an empty text, which stands for a proposal
  // that produced no contract.
  auto add = [&](std::string_view status, const std::string& made) {
    db().Exec(ctx_,
              "INSERT INTO renewal_proposals (id, marina_id, source_contract_id, new_contract_id,"
              " status, deadline_on, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              {NewID(), marina_.ID(), src.id, made.empty() ? Value() : Value(made), status,
               Day(20), now_, now_});
  };
  // Both proposals share one source contract, so only the new contract tells them apart and a
  // single row is expected.
  add("declined", "");
  add("completed", next.id);
  auto rows = ReportRenewals(ctx_, db(), marina_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].source_contract_id, src.id);
  EXPECT_EQ(rows[0].new_contract_id, next.id);
  EXPECT_TRUE(ReportRenewals(ctx_, db(), other_).empty());
}

TEST_P(ReportContractsTest, LostInquiriesWithANightInThePeriod) {
  // Its only night in 10…20 is the last one, the 20th.
  std::string on_last = AddInquiry("declined_size", 20, 25);
  // Departs on the 10th, so its last night is the 9th and it falls just before the period.
  std::string leaves_first = AddInquiry("lost", 5, 10);
  // Arrives before the period but stays the night of the 10th, which is enough; its earlier
  // arrival puts it first.
  std::string inside = AddInquiry("declined_no_space", 9, 11);
  AddInquiry("open", 12, 14);
  AddInquiry("booked", 12, 14);
  AddInquiry("quoted", 12, 14);
  std::vector<std::string> got;
  for (const Inquiry& i : ReportInquiries(ctx_, db(), marina_, Day(10), Day(20))) {
    got.push_back(i.id);
  }
  EXPECT_EQ(got, (std::vector<std::string>{inside, on_last}));
  EXPECT_NE(std::find(LostOutcomes().begin(), LostOutcomes().end(), "declined_other"),
            LostOutcomes().end());
  (void)leaves_first;
}

TEST_P(ReportContractsTest, PresencesAndTheLastEventBefore) {
  std::string v = vessel_, w = vessel2_;
  // Two events of the same night, at 9 and 18 hours: the later time must win.
  AddPresence(v, "departed", 5, 9);
  std::string later = AddPresence(v, "departed", 5, 18);
  AddPresence(v, "hauled_out", 6, 8);  // never a movement
  std::string lo = "00000000-0000-4000-8000-000000000001";
  std::string hi = "ffffffff-ffff-4fff-bfff-ffffffffffff";
  AddPresence(w, "arrived", 7, 10, lo);
  AddPresence(w, "departed", 7, 10, hi);  // same night and time: the greater id wins
  // Lies on the night passed to ReportLastPresencesBefore, whose bound is strict, yet inside the
  // inclusive period of ReportPresences below.
  std::string in_period = AddPresence(v, "arrived", 10, 7);

  // `v` is listed twice and out of order with `w`, so this also checks that a repeated id gives
  // one row.
  auto last = ReportLastPresencesBefore(ctx_, db(), marina_, {w, v, v}, Day(10));
  ASSERT_EQ(last.size(), 2u);
  std::map<std::string, std::string> by_vessel;
  for (const auto& r : last) {
    by_vessel[r.vessel_id] = r.id;
    EXPECT_EQ(r.berth_code, "");
    EXPECT_EQ(r.vessel_name, "Aria");
  }
  EXPECT_EQ(by_vessel[v], later);
  EXPECT_EQ(by_vessel[w], hi);
  EXPECT_TRUE(std::is_sorted(last.begin(), last.end(), [](const auto& a, const auto& b) {
    return a.vessel_id < b.vessel_id;
  }));

  // Both end nights, 5 and 10, hold events that must be returned. The tied pair of the 7th comes
  // out by id, "arrived" before "departed", and the haul-out of the 6th is missing.
  auto rows = ReportPresences(ctx_, db(), marina_, Day(5), Day(10));
  std::vector<std::string> events;
  for (const auto& r : rows) events.push_back(r.event);
  EXPECT_EQ(events, (std::vector<std::string>{"departed", "departed", "arrived", "departed",
                                              "arrived"}));
  EXPECT_EQ(rows.back().id, in_period);
  EXPECT_EQ(rows.back().contract_year, 0);

  CountingRunner counting(db());
  EXPECT_TRUE(ReportLastPresencesBefore(ctx_, counting, marina_, {}, Day(10)).empty());
  EXPECT_TRUE(ReportVessels(ctx_, counting, marina_, {}).empty());
  EXPECT_TRUE(ReportCustomers(ctx_, counting, marina_, {}).empty());
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(ReportContractsTest, VesselsAndCustomersPastOneBatch) {
  // These fresh ids match no row. With the two vessels added at the end the list has 1,202
  // entries, more than two batches of 500, and the real ids come last.
  std::vector<std::string> ids(1200);
  for (std::string& id : ids) id = NewID();
  ids.push_back(vessel2_);
  ids.push_back(vessel_);
  auto vessels = ReportVessels(ctx_, db(), marina_, ids);
  ASSERT_EQ(vessels.size(), 2u);
  EXPECT_LT(vessels[0].id, vessels[1].id);
  EXPECT_TRUE(ReportVessels(ctx_, db(), other_, ids).empty());
  // The list now mixes vessel ids with one customer id, and only the customer may come back.
  ids.push_back(customer_);
  auto customers = ReportCustomers(ctx_, db(), marina_, ids);
  ASSERT_EQ(customers.size(), 1u);
  EXPECT_EQ(customers[0].id, customer_);
  EXPECT_FALSE(customers[0].is_anonymized);
}

}  // namespace
}  // namespace vorlo::store
