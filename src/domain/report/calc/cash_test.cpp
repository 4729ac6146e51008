/*
 * Checks the cash report on one small fixture of two sessions and five documents, chosen so that
 * each filter and grouping rule has a case. The helpers build the inputs, each test takes a fresh
 * fixture and changes only the section or the grouping, and the expected figures are sums that can
 * be redone by hand. An empty input is checked separately.
 */
#include "domain/report/calc/cash.h"

#include <gtest/gtest.h>

namespace vorlo::report::calc {
namespace {

using money::Cents;

calendar::Date Day(const char* s) { return calendar::Parse(s); }

// The default amounts give expected 15000 + 8000 = 23000 and counted 14800 + 8000 = 22800. The
// difference is passed in apart from them, because the report copies the stored figure and does
// not derive it.
CashSession Session(std::string id, std::string reg, const char* day, int64_t diff) {
  CashSession s;
  s.id = std::move(id);
  s.register_code = std::move(reg);
  s.status = "closed";
  s.business_date = Day(day);
  s.float_cents = Cents(10000);
  s.expected = {{"cash", Cents(15000)}, {"card_pos", Cents(8000)}};
  s.counted = {{"cash", Cents(14800)}, {"card_pos", Cents(8000)}};
  s.difference = Cents(diff);
  return s;
}

FiscalDocument Doc(std::string id, std::string number, const char* day, std::string status,
                   std::string method, int64_t total, std::vector<VATRow> vat) {
  return FiscalDocument{std::move(id), std::move(number), std::move(status), Day(day),
                        std::move(method), Cents(total), std::move(vat)};
}

// The arguments run gross, net, VAT, whereas CashVATTotal below is written net, VAT, gross;
// swapping them still compiles.
VATRow Row(int64_t rate, std::string nature, int64_t gross, int64_t net, int64_t vat) {
  return VATRow{rate, std::move(nature), Cents(gross), Cents(net), Cents(vat)};
}

CashInput Fixture() {
  CashInput in;
  CashSession open = Session("s2", "B", "2025-03-01", 0);
  open.status = "open";
  open.expected.clear();
  open.counted.clear();
  // The session of 2 March is listed before that of 1 March so that the sort by business date
  // shows in the result.
  in.sessions = {Session("s1", "A", "2025-03-02", -200), open};
  in.documents = {
      Doc("d1", "20250301-0001", "2025-03-01", "issued", "cash", 12200,
          {Row(2200, "", 12200, 10000, 2200)}),
      Doc("d2", "20250301-0002", "2025-03-01", "issued", "", 5000,
          {Row(1000, "", 3300, 3000, 300), Row(0, "N4", 1700, 1700, 0)}),
      Doc("d3", "20250302-0001", "2025-03-02", "void", "cash", 2500, {}),
      Doc("d4", "20250302-0002", "2025-03-02", "pending", "cash", 999, {}),
      // Two rows of one rate: the document joins that group once.
      Doc("d5", "20250302-0003", "2025-03-02", "issued", "card_pos", 2440,
          {Row(2200, "", 1220, 1000, 220), Row(2200, "", 1220, 1000, 220)}),
  };
  return in;
}

TEST(CashReport, RecordsAndTotalsOverBothSections) {
  CashInput in = Fixture();
  CashResult r = BuildCash(in);
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0].session_id, "s2");  // the earlier business day first
  EXPECT_EQ(r.records[0].expected, Cents(0));
  EXPECT_EQ(r.records[1].expected, Cents(23000));
  EXPECT_EQ(r.records[1].counted, Cents(22800));
  EXPECT_EQ(r.records[1].difference, Cents(-200));
  EXPECT_EQ(r.records[1].ref, (Ref{"cash_session", "s1", "A"}));
  EXPECT_TRUE(r.groups.empty());

  const CashTotals& t = r.totals;
  EXPECT_EQ(t.sessions, 2);
  EXPECT_EQ(t.difference, Cents(-200));
  EXPECT_EQ(t.documents, 3);
  // Issued are d1, d2 and d5: 12200 + 5000 + 2440 = 19640. The void d3 counts only in the voids,
  // and the pending d4 nowhere.
  EXPECT_EQ(t.fiscal_total, Cents(19640));
  EXPECT_EQ(t.fiscal_void, Cents(-2500));
  ASSERT_EQ(t.vat.size(), 3u);
  // At 2200, d1 and both rows of d5 merge: net 10000 + 1000 + 1000 = 12000, VAT 2200 + 220 + 220 =
  // 2640, gross 14640.
  EXPECT_EQ(t.vat[0], (CashVATTotal{2200, "", Cents(12000), Cents(2640), Cents(14640)}));
  EXPECT_EQ(t.vat[1].rate_bp, 1000);
  EXPECT_EQ(t.vat[2], (CashVATTotal{0, "N4", Cents(1700), Cents(0), Cents(1700)}));
  ASSERT_EQ(t.methods.size(), 3u);
  EXPECT_EQ(t.methods[0], (CashMethodTotal{"", Cents(5000)}));
  EXPECT_EQ(t.methods[1], (CashMethodTotal{"card_pos", Cents(2440)}));
  EXPECT_EQ(t.methods[2], (CashMethodTotal{"cash", Cents(12200)}));

  // Asking for the other section swaps the records but leaves the totals alone, so both sessions
  // are still counted.
  in.section = "fiscal";
  CashResult f = BuildCash(in);
  ASSERT_EQ(f.records.size(), 4u);  // the pending document is dropped
  EXPECT_EQ(f.records[0].document_id, "d1");
  EXPECT_EQ(f.records[2].document_id, "d3");
  EXPECT_EQ(f.records[2].total, Cents(0));
  EXPECT_EQ(f.records[2].void_cents, Cents(-2500));
  EXPECT_EQ(f.totals.sessions, 2);
}

TEST(CashReport, GroupKeysByDimension) {
  // The three lists run in parallel: the document and session counts at index i belong to the key
  // at index i.
  struct Case {
    std::string group_by;
    std::vector<std::string> keys;
    std::vector<int64_t> documents;
    std::vector<int64_t> sessions;
  };
  // The counts cover issued documents only, so d3 joins 2 March without raising its count. By VAT
  // rate the counts add up to 4 for three documents because d2 sits under two keys. "week" is not
  // a dimension of this report and gives no groups.
  const Case cases[] = {
      {"register", {"A", "B"}, {0, 0}, {1, 1}},
      {"day", {"2025-03-01", "2025-03-02"}, {2, 1}, {1, 1}},
      {"month", {"2025-03"}, {3}, {2}},
      {"method", {"card_pos", "cash", "none"}, {1, 1, 1}, {0, 0, 0}},
      {"vat_rate", {"0:N4", "1000", "2200"}, {1, 1, 2}, {0, 0, 0}},
      {"week", {}, {}, {}},
  };
  for (const Case& c : cases) {
    CashInput in = Fixture();
    in.group_by = c.group_by;
    CashResult r = BuildCash(in);
    ASSERT_EQ(r.groups.size(), c.keys.size()) << c.group_by;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(r.groups[i].key, c.keys[i]) << c.group_by;
      EXPECT_EQ(r.groups[i].label, c.keys[i]) << c.group_by;
      EXPECT_EQ(r.groups[i].totals.documents, c.documents[i]) << c.group_by << " " << c.keys[i];
      EXPECT_EQ(r.groups[i].totals.sessions, c.sessions[i]) << c.group_by << " " << c.keys[i];
    }
  }
  CashInput in = Fixture();
  in.group_by = "vat_rate";
  CashResult r = BuildCash(in);
  // d5's two rows at 2200 count its total once in the 2200 group, with both rows.
  EXPECT_EQ(r.groups[2].totals.fiscal_total, Cents(14640));
  // 12200 from d1 plus 2440 from d5. Had d5 joined once per row, the group would hold 2440 more.
  EXPECT_EQ(r.groups[2].totals.vat[0].gross, Cents(14640));
  // A document with two rates sits in both groups with its whole total and all its rows.
  EXPECT_EQ(r.groups[0].totals.fiscal_total, Cents(5000));
  // Group totals at VAT keys therefore overlap and must not be added up to get the report total.
  EXPECT_EQ(r.groups[0].totals.vat.size(), 2u);
}

TEST(CashReport, EmptyPeriodGivesZeroTotalsAndEmptyLists) {
  // A valid grouping is set on purpose: with no records there is no key, hence no group with zero
  // totals either.
  CashResult r = BuildCash(CashInput{"day", "", {}, {}});
  EXPECT_EQ(r.totals.sessions, 0);
  EXPECT_TRUE(r.totals.vat.empty());
  EXPECT_TRUE(r.totals.methods.empty());
  EXPECT_TRUE(r.groups.empty());
  EXPECT_TRUE(r.records.empty());
}

}  // namespace
}  // namespace vorlo::report::calc
