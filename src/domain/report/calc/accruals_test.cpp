/*
 * Runs BuildAccruals on small inputs built by hand and checks the records, totals, groups and
 * notes. The first test takes charge lines through competence and deferral, the second pins the
 * longest span that is still spread, and the third covers contracts, before and after charges are
 * billed to them. Amounts are chosen so that the daily share is a whole number of cents and can be
 * checked by head.
 */
#include "domain/report/calc/accruals.h"

#include <gtest/gtest.h>

namespace vorlo::report::calc {
namespace {

Date AccDay(const char* s) { return calendar::Parse(s); }

// A null from or to leaves that service date unset, which is how a line without a span is made.
ChargeLine AccLine(std::string id, const char* issued, const char* from, const char* to,
                   int64_t net, int64_t vat) {
  ChargeLine l;
  l.charge_id = id;
  l.number = "F-" + id;
  l.seq = 1;
  l.issued_on = AccDay(issued);
  l.origin_type = "manual";
  l.customer_id = "k";
  if (from != nullptr) l.service_from = AccDay(from);
  if (to != nullptr) l.service_to = AccDay(to);
  l.net = Cents(net);
  l.vat = Cents(vat);
  l.gross = Cents(net + vat);
  return l;
}

// Leaves the customer filter, the grouping and the section empty; each test sets what it needs.
AccrualsInput AccPeriod(const char* from, const char* to) {
  AccrualsInput in;
  in.from = AccDay(from);
  in.to = AccDay(to);
  return in;
}

TEST(AccrualsTest, CompetenceAndDeferralOfChargeLines) {
  // One line and one period per case, built twice, as a single result carries the records of one
  // section.
  struct Case {
    const char* what;
    ChargeLine line;
    const char *from, *to;
    int64_t comp_net, comp_gross;  // -1: no competence record
    int64_t def_net, def_gross;    // -1: no deferral record
  };
  // The first case has five of ten days in the period, so 500 net and 610 gross fall on each side.
  // In the third the line is issued after the closing date: it still has competence, from its
  // service days, but nothing to defer. The fourth is the reverse, billed in advance with the
  // whole amount deferred.
  std::vector<Case> cases = {
      {"ten days, half in the period", AccLine("a", "2025-03-01", "2025-03-01", "2025-03-10", 1000, 220),
       "2025-03-01", "2025-03-05", 500, 610, 500, 610},
      {"service ends on the closing date", AccLine("a", "2025-03-01", "2025-03-01", "2025-03-10", 1000, 220),
       "2025-03-01", "2025-03-10", 1000, 1220, -1, -1},
      {"issued after the closing date", AccLine("b", "2025-03-20", "2025-03-01", "2025-03-10", 1000, 220),
       "2025-03-01", "2025-03-10", 1000, 1220, -1, -1},
      {"billed ahead of a later service", AccLine("c", "2025-02-20", "2025-04-01", "2025-04-10", 1000, 220),
       "2025-03-01", "2025-03-10", -1, -1, 1000, 1220},
      {"no span: served on the issue day", AccLine("d", "2025-03-04", nullptr, nullptr, 300, 66),
       "2025-03-01", "2025-03-10", 300, 366, -1, -1},
  };
  for (const Case& c : cases) {
    AccrualsInput in = AccPeriod(c.from, c.to);
    in.lines = {c.line};
    in.section = "competence";
    AccrualsResult comp = BuildAccruals(in);
    if (c.comp_net < 0) {
      EXPECT_TRUE(comp.records.empty()) << c.what;
    } else {
      ASSERT_EQ(comp.records.size(), 1u) << c.what;
      EXPECT_EQ(comp.records[0].competence_net, Cents(c.comp_net)) << c.what;
      EXPECT_EQ(comp.records[0].competence_gross, Cents(c.comp_gross)) << c.what;
      EXPECT_EQ(comp.records[0].ref.type, "charge");
    }
    in.section = "deferral";
    AccrualsResult def = BuildAccruals(in);
    if (c.def_net < 0) {
      EXPECT_TRUE(def.records.empty()) << c.what;
    } else {
      ASSERT_EQ(def.records.size(), 1u) << c.what;
      EXPECT_EQ(def.records[0].deferral_net, Cents(c.def_net)) << c.what;
      EXPECT_EQ(def.records[0].deferral_gross, Cents(c.def_gross)) << c.what;
    }
    EXPECT_EQ(def.totals.closing_date, AccDay(c.to));
    // Read from the deferral result on purpose: the totals do not depend on the section asked for.
    // The marker -1 becomes a total of 0.
    EXPECT_EQ(def.totals.competence_net, Cents(std::max<int64_t>(c.comp_net, 0))) << c.what;
  }
}

TEST(AccrualsTest, OverLongSpansAreCountedNotSpread) {
  AccrualsInput in = AccPeriod("2025-03-01", "2025-03-10");
  // One cent per day on either side of the limit: 3660 days are spread, 3661 are counted in the
  // note. The ten days of the period then give 10 cents.
  in.lines = {AccLine("x", "2025-03-01", "2020-01-01", "2030-01-08", 3661, 0),  // 3661 days
              AccLine("y", "2025-03-01", "2020-01-01", "2030-01-07", 3660, 0)};  // 3660 days
  AccrualsResult res = BuildAccruals(in);
  ASSERT_EQ(res.envelope.notes.size(), 1u);
  EXPECT_EQ(res.envelope.notes[0], (Note{"invalid_service_period", 1}));
  ASSERT_EQ(res.records.size(), 1u);
  EXPECT_EQ(res.records[0].charge_id, "y");
  EXPECT_EQ(res.records[0].competence_net, Cents(10));
}

TEST(AccrualsTest, ContractsMaturedBeyondWhatWasBilled) {
  auto contract = [](std::string id, std::string kind, std::string status, const char* from,
                     const char* to, int64_t total) {
    Contract c;
    c.id = id;
    c.number = "N-" + id;
    c.kind = std::move(kind);
    c.status = std::move(status);
    c.customer_id = "k";
    c.starts_on = AccDay(from);
    c.ends_on = AccDay(to);
    c.total = Cents(total);
    return c;
  };
  AccrualsInput in = AccPeriod("2025-01-01", "2025-01-31");
  in.section = "accrual";
  // Two of the six qualify. The contracts h, n and d fail on their status, and l starts after the
  // closing date.
  in.contracts = {contract("m", "mooring", "active", "2025-01-01", "2025-07-01", 905),
                  contract("t", "transit", "confirmed", "2025-01-30", "2025-02-01", 200),
                  contract("h", "transit", "held", "2025-01-10", "2025-01-12", 200),
                  contract("n", "transit", "no_show", "2025-01-10", "2025-01-12", 200),
                  contract("d", "mooring", "draft", "2025-01-10", "2025-03-12", 200),
                  contract("l", "mooring", "active", "2025-02-01", "2025-03-01", 200)};
  in.lines = {AccLine("z", "2025-01-05", nullptr, nullptr, 100, 0)};
  in.group_by = "section";
  AccrualsResult res = BuildAccruals(in);
  ASSERT_EQ(res.records.size(), 2u);
  EXPECT_EQ(res.records[0].contract_id, "m");
  // 905 over the 181 nights from 1 January to 1 July is 5 a night, and 31 days to the closing date
  // make 155.
  EXPECT_EQ(res.records[0].matured, Cents(155));
  EXPECT_EQ(res.records[0].accrual, Cents(155));
  // The end day of a contract is the day of leaving, so service stops the day before.
  EXPECT_EQ(res.records[0].service_to, AccDay("2025-06-30"));
  EXPECT_EQ(res.records[1].ref.type, "transit");
  EXPECT_EQ(res.records[1].accrual, Cents(200));  // both nights by the closing date
  EXPECT_EQ(res.totals.accrual, Cents(355));
  // The charge line z supplies the second group: groups, like totals, span all sections even when
  // the records are those of one.
  ASSERT_EQ(res.groups.size(), 2u);
  EXPECT_EQ(res.groups[0].key, "accrual");
  EXPECT_EQ(res.groups[1].key, "competence");
  EXPECT_EQ(res.groups[1].totals.closing_date, AccDay("2025-01-31"));

  // The 200 billed to m exceeds its matured 155, so m drops out. The 500 billed to t is dated a
  // day after the closing date and is ignored, so t stays.
  in.contract_charges = {{"m", AccDay("2025-01-15"), Cents(200)},
                         {"t", AccDay("2025-02-01"), Cents(500)}};  // after the closing date
  in.group_by = "origin";
  res = BuildAccruals(in);
  ASSERT_EQ(res.records.size(), 1u);
  EXPECT_EQ(res.records[0].contract_id, "t");
  ASSERT_EQ(res.groups.size(), 2u);
  // The accrual is keyed by the fixed word, the line by its charge's origin.
  EXPECT_EQ(res.groups[0].key, "contract");
  EXPECT_EQ(res.groups[1].key, "manual");
}

}  // namespace
}  // namespace vorlo::report::calc
