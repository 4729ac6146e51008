/*
 * Checks how charge lines are matched, spread over the days of a period and turned into the
 * charges and revenue class reports. Lines are built by small helpers with fixed defaults, so a
 * test sets only the fields it is about. One fixture of five lines feeds the charges tests: its
 * amounts are worked out by hand for both bases, then the same report is expected from copied
 * lines, from moved lines and from lines added one by one in another order. A change to the
 * fixture's lines or dates therefore changes the expected numbers of several tests.
 */
#include "domain/report/calc/money.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace vorlo::report::calc {
namespace {

Date LineDay(const char* s) { return calendar::Parse(s); }

// Gross is derived as net plus VAT, so the three amounts of a line agree with each other; the VAT
// rate is 2200 whatever the amounts are. The service dates are left unset, which makes the issue
// day the line's only day until Served fills them.
ChargeLine ChargeLineOf(std::string charge, std::string number, int64_t seq, const char* issued,
                int64_t net, int64_t vat) {
  ChargeLine l;
  l.charge_id = std::move(charge);
  l.number = std::move(number);
  l.seq = seq;
  l.issued_on = LineDay(issued);
  l.due_on = LineDay(issued).AddDays(30);
  l.origin_type = "manual";
  l.customer_id = "k1";
  l.item_code = "ORM";
  l.revenue_class = "ORM";
  l.vat_rate_bp = 2200;
  l.net = Cents(net);
  l.vat = Cents(vat);
  l.gross = Cents(net + vat);
  l.payment_status = "open";
  l.invoicing_status = "to_invoice";
  l.fiscal_mode = "invoice";
  return l;
}

ChargeLine Served(ChargeLine l, const char* from, const char* to) {
  l.service_from = LineDay(from);
  l.service_to = LineDay(to);
  return l;
}

// Collects the net amounts that DayQuotas hands to its callback, in the order of the calls. The
// result of DayQuotas goes to ok, since an empty list alone does not tell a period without service
// days from a refused span.
std::vector<int64_t> Quotas(const ChargeLine& l, Date from, Date to, bool* ok = nullptr) {
  std::vector<int64_t> out;
  bool r = DayQuotas(l, from, to, [&](Date, Cents n, Cents) { out.push_back(n.value()); });
  if (ok != nullptr) *ok = r;
  return out;
}

// The service stays 1 to 3 March; only the net and the period change. 1000 over three days is 333
// a day with 1 left over, which the last day takes as 334, and -1000 mirrors this. The quota comes
// from the whole service, not from the period: asking for 2 March alone gives 333, not 1000. April
// has no service day, so nothing is visited, yet the call still returns true.
TEST(DayQuotas, SpreadsEvenlyWithTheRemainderOnTheLastDay) {
  struct Case {
    int64_t net;
    const char* from;
    const char* to;
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {1000, "2026-03-01", "2026-03-03", {333, 333, 334}},
      {-1000, "2026-03-01", "2026-03-03", {-333, -333, -334}},
      {1000, "2026-03-02", "2026-03-02", {333}},
      {1000, "2026-04-01", "2026-04-30", {}},
  };
  ChargeLine l = Served(ChargeLineOf("c", "A1", 1, "2026-02-20", 0, 0), "2026-03-01", "2026-03-03");
  for (const Case& c : cases) {
    l.net = Cents(c.net);
    bool ok = false;
    EXPECT_EQ(Quotas(l, LineDay(c.from), LineDay(c.to), &ok), c.want) << c.net << " " << c.from;
    EXPECT_TRUE(ok);
  }
}

// A net of 3660 over 3660 days is 1 a day. Both ends count, hence AddDays(3659) for the longest
// accepted span; one day more makes DayQuotas return false without visiting a day.
TEST(DayQuotas, SpanLimitAndIssueDayFallback) {
  ChargeLine l = ChargeLineOf("c", "A1", 1, "2026-01-10", 3660, 0);
  l.service_from = LineDay("2020-01-01");
  l.service_to = l.service_from.AddDays(3659);  // 3660 days
  bool ok = false;
  auto q = Quotas(l, l.service_to.AddDays(-29), l.service_to, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(q.size(), 30u);  // only the period's days are visited
  EXPECT_EQ(q.front(), 1);
  l.service_to = l.service_to.AddDays(1);  // 3661 days
  EXPECT_TRUE(Quotas(l, l.service_from, l.service_to, &ok).empty());
  EXPECT_FALSE(ok);

  // Reversed or half-given service dates: the issue day only.
  for (auto [from, to] : {std::pair{"2026-03-10", "2026-03-05"}, std::pair{"2026-03-10", ""}}) {
    ChargeLine h = ChargeLineOf("c", "A1", 1, "2026-01-10", 700, 0);
    h.service_from = LineDay(from);
    // An empty text means a missing end date: it becomes a default Date instead of being parsed.
    h.service_to = to[0] ? LineDay(to) : Date();
    DaySpan s = Span(h);
    EXPECT_EQ(s.from, LineDay("2026-01-10")) << from << to;
    EXPECT_EQ(s.to, LineDay("2026-01-10"));
  }
}

TEST(Match, OriginsCustomerAndStatuses) {
  ChargeLine opening = ChargeLineOf("c", "A1", 1, "2026-03-01", 100, 0);
  opening.origin_type = "opening_balance";
  ChargeLine manual = ChargeLineOf("c", "A1", 1, "2026-03-01", 100, 0);
  // An empty filter leaves opening balances out. Naming their origin lets them in, and the same
  // list then shuts out the manual line.
  EXPECT_FALSE(Match({}, opening));
  EXPECT_TRUE(Match({}, manual));
  ChargeFilter by_origin;
  by_origin.origin_types = {"opening_balance", "transit"};
  EXPECT_TRUE(Match(by_origin, opening));
  EXPECT_FALSE(Match(by_origin, manual));
  ChargeFilter f;
  f.customer_id = "k2";
  EXPECT_FALSE(Match(f, manual));
  // The customer fits again, so the false that follows comes from the fiscal mode alone.
  f.customer_id = "k1";
  f.fiscal_mode = "receipt";
  EXPECT_FALSE(Match(f, manual));
  f.fiscal_mode = "invoice";
  f.payment_status = "open";
  EXPECT_TRUE(Match(f, manual));
}

// c1 is issued before the period but served partly in it, so it counts by competence and not by
// issue. c3 counts under neither basis until a test moves the end of the period to 30 April.
ChargesInput ChargesFixture(std::string basis, std::string group_by) {
  ChargesInput in;
  in.from = LineDay("2026-03-15");
  in.to = LineDay("2026-03-31");
  in.basis = std::move(basis);
  in.group_by = std::move(group_by);
  // 10 days of service, 10–19 March: 500 and 110 fall in the period.
  in.lines.push_back(Served(ChargeLineOf("c1", "A2", 1, "2026-03-01", 1000, 220), "2026-03-10",
                            "2026-03-19"));
  // Issued in the period, spanning March and April.
  ChargeLine span = Served(ChargeLineOf("c2", "A1", 1, "2026-03-20", 3000, 0), "2026-03-30",
                           "2026-04-01");
  // With no VAT, customer or revenue class, this line gets a vat_rate group of its own and a
  // record without a customer name.
  span.vat_rate_bp = 0;
  span.vat_nature = "N4";
  span.customer_id = "";
  span.revenue_class = "";
  in.lines.push_back(span);
  // Without service dates this line falls on its issue day, 20 March, under both bases, and it
  // gives charge c2 a second line.
  ChargeLine second = ChargeLineOf("c2", "A1", 2, "2026-03-20", 100, 22);
  in.lines.push_back(second);
  ChargeLine later = ChargeLineOf("c3", "A3", 1, "2026-04-01", 5000, 1100);  // after the period
  in.lines.push_back(later);
  // The service runs for about 27 years, beyond the 3660 days DayQuotas accepts. By issue the line
  // counts with 999; by competence it is left out and noted.
  ChargeLine endless = Served(ChargeLineOf("c4", "A4", 1, "2026-03-16", 999, 0), "2000-01-01",
                              "2026-12-31");
  in.lines.push_back(endless);
  in.customers = {{"k1", "Rossi Mario"}};
  return in;
}

// An empty basis falls back to issue dates. c1 (1 March) and c3 (1 April) are issued outside the
// period, so c4 and the two lines of c2 remain.
TEST(BuildCharges, IssuedBasis) {
  auto [res, facts] = BuildCharges(ChargesFixture("", "vat_rate"));
  EXPECT_EQ(res.basis, "issued");
  ASSERT_EQ(res.records.size(), 3u);
  EXPECT_EQ(res.records[0].charge_id, "c4");  // issued 16 March
  EXPECT_EQ(res.records[1].number, "A1");
  EXPECT_EQ(res.records[1].seq, 1);
  EXPECT_EQ(res.records[1].month, "2026-03");
  EXPECT_EQ(res.records[1].customer_name, "");
  EXPECT_EQ(res.records[2].customer_name, "Rossi Mario");
  EXPECT_EQ(res.records[2].ref, (Ref{"charge", "c2", "A1"}));
  // Two charges, c2 and c4, over three lines: net 3000 + 100 + 999 = 4099, VAT 22, gross 4121.
  EXPECT_EQ(res.totals, (ChargesTotals{2, 3, Cents(4099), Cents(22), Cents(4121), Cents(4121)}));
  ASSERT_EQ(res.groups.size(), 2u);
  // The key joins the rate and the VAT nature when there is one. c4 has no VAT amount but keeps
  // the rate 2200, so it shares a group with the second line of c2.
  EXPECT_EQ(res.groups[0].key, "0:N4");
  EXPECT_EQ(res.groups[1].key, "2200");
  EXPECT_EQ(res.groups[0].totals.net, Cents(3000));
  EXPECT_EQ(res.groups[1].totals.lines, 2);
  EXPECT_TRUE(res.envelope.notes.empty());
  const Daily& charged = facts.at("charged");
  // The fact of a day is the gross issued on it: 3000 + 122.
  EXPECT_EQ(charged.at(LineDay("2026-03-20")).num, 3122);
  EXPECT_EQ(charged.at(LineDay("2026-03-16")).num, 999);
}

// By competence a record holds the part of the line that falls in the period. c1 serves ten days
// of 100 + 22, and 15 to 19 March are five of them: 500 and 110. Adding 2000 for two of the three
// days of c2's span and 100 for its other line gives net 2600 and gross 610 + 2000 + 122 = 2732.
TEST(BuildCharges, CompetenceBasisWithMonthGroupsAndTheLongSpanNote) {
  auto [res, facts] = BuildCharges(ChargesFixture("competence", "month"));
  EXPECT_EQ(res.basis, "competence");
  ASSERT_EQ(res.records.size(), 3u);
  EXPECT_EQ(res.records[0].charge_id, "c1");
  EXPECT_EQ(res.records[0].net, Cents(500));
  EXPECT_EQ(res.records[0].vat, Cents(110));
  EXPECT_EQ(res.records[0].gross, Cents(610));
  // The record is not split by month, so its month stays empty even though the groups below are
  // keyed by month.
  EXPECT_EQ(res.records[0].month, "");
  EXPECT_EQ(res.records[1].net, Cents(2000));  // 30 and 31 March of three days
  EXPECT_EQ(res.totals.charges, 2);
  EXPECT_EQ(res.totals.net, Cents(2600));
  ASSERT_EQ(res.envelope.notes.size(), 1u);
  // c4 is the refused line: it gives one note and no record.
  EXPECT_EQ(res.envelope.notes[0], (Note{"invalid_service_period", 1}));
  ASSERT_EQ(res.groups.size(), 1u);
  EXPECT_EQ(res.groups[0].key, "2026-03");
  EXPECT_EQ(res.groups[0].totals.lines, 3);
  EXPECT_EQ(res.groups[0].totals.gross, Cents(2732));
  EXPECT_EQ(facts.at("charged").at(LineDay("2026-03-15")).num, 122);  // 100 + 22
  // Days before the period have no entry, although c1 was already in service on 14 March.
  EXPECT_EQ(facts.at("charged").count(LineDay("2026-03-14")), 0u);

  // A line over two months counts in both months' lines and charges.
  ChargesInput two = ChargesFixture("competence", "month");
  two.to = LineDay("2026-04-30");
  auto [r2, f2] = BuildCharges(two);
  ASSERT_EQ(r2.groups.size(), 2u);
  EXPECT_EQ(r2.groups[1].key, "2026-04");
  EXPECT_EQ(r2.groups[0].totals.charges, 2);
  EXPECT_EQ(r2.groups[0].totals.lines, 3);
  EXPECT_EQ(r2.groups[1].totals.lines, 2);  // the rest of c2's span and c3
  EXPECT_EQ(r2.groups[1].totals.charges, 2);
  EXPECT_EQ(r2.groups[1].totals.net, Cents(6000));
  // The totals are not the sum of the groups. The groups hold 3 + 2 lines and 2 + 2 charges, but
  // c2's span and c2 itself count once here, giving 4 and 3.
  EXPECT_EQ(r2.totals.charges, 3);
  EXPECT_EQ(r2.totals.lines, 4);
}

// Two charges reports are the same: their records' texts, reference, sequence and gross, and
// their totals, groups, notes and facts.
template <typename Report, typename Facts>
void ExpectSameCharges(const Report& got, const Facts& got_facts, const Report& want,
                       const Facts& want_facts, const std::string& name) {
  auto texts = [](const ChargesRecord& r) {
    return std::vector<std::string>{r.charge_id,     r.number,         r.month,
                                    r.origin_type,   r.customer_id,    r.customer_name,
                                    r.item_id,       r.item_code,      r.description,
                                    r.revenue_class, r.vat_nature,     r.payment_status,
                                    r.invoicing_status, r.fiscal_mode, r.ref.id,
                                    r.ref.label};
  };
  // This fatal assertion stops the function before the loop could read past a shorter list. It
  // leaves only this function: the calling loop goes on to its next case.
  ASSERT_EQ(got.records.size(), want.records.size()) << name;
  for (size_t i = 0; i < want.records.size(); ++i) {
    EXPECT_EQ(texts(got.records[i]), texts(want.records[i])) << name << " " << i;
    EXPECT_EQ(got.records[i].ref, want.records[i].ref) << name << " " << i;
    EXPECT_EQ(got.records[i].seq, want.records[i].seq) << name << " " << i;
    EXPECT_EQ(got.records[i].gross, want.records[i].gross) << name << " " << i;
  }
  EXPECT_EQ(got.totals, want.totals) << name;
  ASSERT_EQ(got.groups.size(), want.groups.size()) << name;
  for (size_t i = 0; i < want.groups.size(); ++i) {
    EXPECT_EQ(got.groups[i].key, want.groups[i].key) << name;
    EXPECT_EQ(got.groups[i].totals, want.groups[i].totals) << name;
  }
  EXPECT_EQ(got.envelope.notes, want.envelope.notes) << name;
  EXPECT_EQ(got_facts, want_facts) << name;
}

// The report from lines it owns (their texts moved into the records) is the report from lines
// it copies, for every basis and grouping.
TEST(BuildCharges, OwnedLinesGiveTheReportOfCopiedOnes) {
  struct Case {
    const char* basis;
    const char* group_by;
  };
  const Case cases[] = {{"", ""}, {"", "month"}, {"", "customer"}, {"competence", "month"},
                        {"competence", "vat_rate"}, {"competence", ""}};
  for (const Case& c : cases) {
    ChargesInput in = ChargesFixture(c.basis, c.group_by);
    // With the end of April as the limit, c2's span crosses a month boundary inside the period and
    // c3 comes in, so the month grouping has two months to fill.
    in.to = LineDay("2026-04-30");
    // The copy must be taken before the move below, and being const it cannot give up its texts to
    // the records.
    const ChargesInput copied = in;
    auto [want, want_facts] = BuildCharges(copied);
    auto [got, got_facts] = BuildCharges(std::move(in));
    ExpectSameCharges(got, got_facts, want, want_facts, std::string(c.basis) + "/" + c.group_by);
  }
}

// Lines handed to the builder one at a time, in any order and from storage that is gone after
// each call (as a statement's row is), give the report of the lines in order.
TEST(ChargesBuilder, LinesInAnyOrderFromShortLivedTextsGiveTheSameReport) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"", "month"}, {"", "customer"}, {"competence", "month"}, {"competence", ""}};
  for (const auto& [basis, group_by] : cases) {
    ChargesInput in = ChargesFixture(basis, group_by);
    in.to = LineDay("2026-04-30");
    auto [want, want_facts] = BuildCharges(in);
    // Reversed, then c2's two lines apart: the charge counts cannot lean on neighbours.
    std::vector<ChargeLine> lines(in.lines.rbegin(), in.lines.rend());
    std::rotate(lines.begin(), lines.begin() + 2, lines.end());
    ChargesBuilder b(in);
    for (const ChargeLine& l : lines) {
      // A fresh copy in each turn plays the part of the row's storage. Its texts are overwritten
      // with '#' at the same length after Add, so a view kept in place of a copy would show up as
      // wrong text in the report.
      ChargeLine row = l;
      b.Add(ViewOf(row));
      for (std::string* t : {&row.charge_id, &row.number, &row.customer_id, &row.origin_type}) {
        t->assign(t->size(), '#');
      }
    }
    auto [got, got_facts] = b.Finish(in.customers);
    ExpectSameCharges(got, got_facts, want, want_facts, std::string(basis) + "/" + group_by);
  }
}

// Issue date comes first, then number, sequence and month. c has the lowest number, A0, but the
// latest date and so comes last; b1 (March) goes before b2 (April) with all else equal. t1 and t2
// agree in all four keys and must keep their order, which an unstable sort could swap.
TEST(SortCharges, ByIssueNumberLineAndMonthKeepingTiesInPlace) {
  auto record = [](const char* id, const char* issued, const char* number, int64_t seq,
                   const char* month) {
    ChargesRecord r;
    r.charge_id = id;
    r.issued_on = LineDay(issued);
    r.number = number;
    r.seq = seq;
    r.month = month;
    return r;
  };
  struct Case {
    const char* what;
    std::vector<ChargesRecord> in;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"already in order",
       {record("a", "2026-03-01", "A1", 1, "2026-03"), record("b", "2026-03-01", "A1", 2, ""),
        record("c", "2026-03-02", "A0", 1, "")},
       {"a", "b", "c"}},
      {"out of order, ties kept",
       {record("c", "2026-03-02", "A0", 1, ""), record("b2", "2026-03-01", "A1", 2, "2026-04"),
        record("t1", "2026-03-01", "A1", 1, "2026-03"),
        record("b1", "2026-03-01", "A1", 2, "2026-03"),
        record("t2", "2026-03-01", "A1", 1, "2026-03")},
       {"t1", "t2", "b1", "b2", "c"}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<ChargesRecord> records = c.in;
    SortCharges(records);
    std::vector<std::string> got;
    for (const ChargesRecord& r : records) got.push_back(r.charge_id);
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// An empty customer or item gives the key none and an empty class gives unclassified, so such
// records still land in a group. A grouping the function does not know, here week, gives no key at
// all.
TEST(ChargeGroupKey, Table) {
  ChargesRecord r;
  r.origin_type = "transit";
  r.payment_status = "paid";
  r.vat_rate_bp = 1000;
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"origin", {"transit"}},     {"customer", {"none"}},       {"item", {"none"}},
      {"revenue_class", {"unclassified"}}, {"payment_status", {"paid"}}, {"vat_rate", {"1000"}},
      {"week", {}},
  };
  for (const auto& [g, want] : cases) EXPECT_EQ(ChargeGroupKey(g, r), want) << g;
}

// The empty basis becomes competence here, while BuildCharges turns it into issued. c1 serves 31
// March to 2 April at 1000 a day and gives one record per month, 1000 and 2000; with the other two
// lines that makes four records and net 6000.
TEST(BuildRevenueClasses, RollsUpIntoTheParentWithShares) {
  RevenueClassesInput in;
  in.from = LineDay("2026-03-01");
  in.to = LineDay("2026-04-30");
  in.lines.push_back(Served(ChargeLineOf("c1", "A1", 1, "2026-03-01", 3000, 660), "2026-03-31",
                            "2026-04-02"));
  ChargeLine srv = ChargeLineOf("c2", "A2", 1, "2026-03-05", 1000, 100);
  srv.revenue_class = "";
  in.lines.push_back(srv);
  ChargeLine other = ChargeLineOf("c3", "A3", 1, "2026-03-06", 2000, 0);
  other.revenue_class = "SRV";
  in.lines.push_back(other);
  in.classes = {{"BERTH", "Posti barca", ""}, {"ORM", "", "BERTH"}, {"SRV", "Servizi", "SRV"}};
  RevenueClassesResult res = BuildRevenueClasses(in);
  EXPECT_EQ(res.basis, "competence");
  ASSERT_EQ(res.records.size(), 4u);
  EXPECT_EQ(res.records[0].month, "2026-03");
  EXPECT_EQ(res.records[0].net, Cents(1000));
  EXPECT_EQ(res.records[1].month, "2026-04");
  EXPECT_EQ(res.records[1].net, Cents(2000));
  EXPECT_EQ(res.totals, (RevenueClassesTotals{4, Cents(6000), Cents(1000)}));
  ASSERT_EQ(res.classes.size(), 4u);
  // BERTH has no lines of its own: its 3000 comes from ORM, whose parent it is, and keeps ORM's
  // split by month. 3000 of 6000 is 5000 basis points.
  EXPECT_EQ(res.classes[0].key, "BERTH");
  EXPECT_EQ(res.classes[0].label, "Posti barca");
  EXPECT_EQ(res.classes[0].net, Cents(3000));
  EXPECT_EQ(res.classes[0].share_bp, BP::Of(5000));
  EXPECT_EQ(res.classes[0].months,
            (std::vector<RevenueClassMonth>{{"2026-03", Cents(1000)}, {"2026-04", Cents(2000)}}));
  EXPECT_EQ(res.classes[1].key, "ORM");
  EXPECT_EQ(res.classes[1].label, "ORM");  // an empty label shows the code
  EXPECT_EQ(res.classes[1].parent_key, "BERTH");
  EXPECT_EQ(res.classes[2].key, "SRV");  // its own parent: counted once
  EXPECT_EQ(res.classes[2].net, Cents(2000));
  EXPECT_EQ(res.classes[3].key, "unclassified");
  // 1000 of 6000 is 1666.67 basis points, rounded to 1667.
  EXPECT_EQ(res.classes[3].share_bp, BP::Of(1667));

  // By issue date a line counts whole, so c1 gives its full 3000 in one record. The last day is
  // included: c2 of 5 March is in and c3 of 6 March is out.
  in.basis = "issued";
  in.to = LineDay("2026-03-05");
  RevenueClassesResult issued = BuildRevenueClasses(in);
  ASSERT_EQ(issued.records.size(), 2u);
  EXPECT_EQ(issued.records[0].net, Cents(3000));

  RevenueClassesInput none;
  none.from = in.from;
  none.to = in.to;
  RevenueClassesResult empty = BuildRevenueClasses(none);
  EXPECT_TRUE(empty.classes.empty());
  EXPECT_EQ(empty.totals.net, Cents(0));
  none.lines.push_back(ChargeLineOf("z", "Z1", 1, "2026-03-02", 0, 0));
  RevenueClassesResult zero = BuildRevenueClasses(none);
  ASSERT_EQ(zero.classes.size(), 1u);
  // The class is listed although its net is zero, but a share of a zero total does not exist.
  EXPECT_FALSE(zero.classes[0].share_bp.ok);
}

}  // namespace
}  // namespace vorlo::report::calc
