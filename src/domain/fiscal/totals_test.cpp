#include <gtest/gtest.h>

#include "domain/fiscal/desk_fixture_test.h"
#include "domain/fiscal/service.h"
#include "xlsx/reader.h"

namespace vorlo::fiscal {
namespace {

calendar::Date June(int day) { return calendar::Date::FromCivil(2025, 6, day); }

TEST(FiscalTotals, AggregateSubtractsRefundsSpreadOverTheFirstDocument) {
  std::vector<TotalsDoc> docs = {
      {"p1", June(1), "cash", {{2200, "", 8197, 1803, 10000}, {1000, "", 2000, 200, 2200}}},
      {"p1", June(2), "cash", {{2200, "", 820, 180, 1000}}},
      {"p2", June(1), "card_pos", {{0, "N4", 500, 0, 500}}},
      {"p3", June(1), "cash", {{1000, "", 100, 10, 110}}, true},
  };
  std::vector<TotalsRefund> refunds = {{"p1", June(2), "cash", 5000},
                                       {"p3", June(2), "cash", 110},
                                       {"p9", June(2), "cash", 7}};
  auto [rows, total] = Service::Aggregate(docs, refunds, "day");
  std::vector<TotalRow> want = {
      {"2025-06-01", 2200, "", "cash", 1, 10000, 8197, 1803},
      {"2025-06-01", 1000, "", "cash", 1, 2200, 2000, 200},
      {"2025-06-01", 0, "N4", "card_pos", 1, 500, 500, 0},
      {"2025-06-02", 2200, "", "cash", 1, 1000 - 4098, 820 - 3359, 180 - 739},
      {"2025-06-02", 1000, "", "cash", 0, -902 - 110, -820 - 100, -82 - 10},
      {"2025-06-02", 0, "", "cash", 0, -7, -7, 0},
  };
  EXPECT_EQ(rows, want);
  EXPECT_EQ(total, 10000 + 2200 + 1000 + 500 - 5000 - 110 - 7);
  auto [months, month_total] = Service::Aggregate(docs, {}, "month");
  EXPECT_EQ(months.size(), 3u);
  EXPECT_EQ(months[0].period, "2025-06");
  EXPECT_EQ(months[0].documents, 2);
  EXPECT_EQ(month_total, 13700);
}

TEST(FiscalTotals, SpreadCases) {
  EXPECT_TRUE(Service::Spread({{2200, "", 100, 22, 122}}, 0).empty());
  EXPECT_EQ(Service::Spread({{2200, "", 0, 0, -5}}, 300),
            (std::vector<Bucket>{{0, "", 300, 0, 300}}));
  EXPECT_EQ(Service::Spread({{2200, "", 10000, 2200, 12200}}, 12200),
            (std::vector<Bucket>{{2200, "", 10000, 2200, 12200}}));
}

TEST(FiscalTotals, CSVHasBOMItalianNumbersAndCRLF) {
  Totals t{.group = "day",
           .rows = {{"2025-06-01", 2200, "", "cash", 2, 12200, 10000, 2200},
                    {"2025-06-01", 550, "", "cash", 1, -5, -4, -1},
                    {"2025-06-01", 1005, "", "cash", 1, 1, 1, 0},
                    {"2025-06-01", 0, "N2", "cheque", 1, 123456, 123456, 0}},
           .total = 135652};
  EXPECT_EQ(Service::TotalsCSV(t),
            "\xEF\xBB\xBF"
            "Periodo;Aliquota IVA;Natura;Metodo;Documenti;Imponibile;IVA;Totale\r\n"
            "2025-06-01;22;;cash;2;100,00;22,00;122,00\r\n"
            "2025-06-01;5,5;;cash;1;-0,04;-0,01;-0,05\r\n"
            "2025-06-01;10,05;;cash;1;0,01;0,00;0,01\r\n"
            "2025-06-01;0;N2;cheque;1;1234,56;0,00;1234,56\r\n"
            "Totale;;;;;;;1356,52\r\n");
}

TEST(FiscalTotals, XLSXHoldsTheRowsAsNumbersAndTheTotal) {
  Totals t{.group = "day",
           .rows = {{"2025-06-01", 2200, "", "cash", 2, 12200, 10000, 2200},
                    {"2025-06-01", 550, "", "card_pos", 1, -5, -4, -1},
                    {"2025-06-01", 0, "N2", "cheque", 1, 123456, 123456, 0}},
           .total = 135651};
  std::vector<std::vector<std::string>> got =
      xlsx::ReadFirstSheet(Service::TotalsXLSX(t), xlsx::Limits{.max_bytes = 1 << 20});
  std::vector<std::vector<std::string>> want = {
      {"Periodo", "Aliquota IVA", "Natura", "Metodo", "Documenti", "Imponibile", "IVA", "Totale"},
      {"2025-06-01", "22", "", "cash", "2", "100.00", "22.00", "122.00"},
      {"2025-06-01", "5.5", "", "card_pos", "1", "-0.04", "-0.01", "-0.05"},
      {"2025-06-01", "0", "N2", "cheque", "1", "1234.56", "0.00", "1234.56"},
      {"Totale", "", "", "", "", "", "", "1356.51"},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << i;
    for (size_t j = 0; j < want[i].size(); ++j) {
      if (i > 0 && !want[i][j].empty() && (j == 1 || j >= 4)) {
        // Numbers come back as the reader prints them.
        EXPECT_DOUBLE_EQ(std::stod(got[i][j]), std::stod(want[i][j])) << i << "," << j;
      } else {
        EXPECT_EQ(got[i][j], want[i][j]) << i << "," << j;
      }
    }
  }
}

class FiscalTotalsTest : public testing::DeskTest {};

TEST_P(FiscalTotalsTest, DailyTotalsOfIssuedDocumentsLessRefundsAndVoids) {
  auto svc = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
  store::Charge c = AddCharge({{12200, 10000, 2200, ""}});
  store::Payment p = AddPayment(12200);
  AddMatch(p, c, 12200);
  std::string doc = db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    return svc->Record(cx, tx, marina_, audit::Actor{.type = "system"}, p, c)->id;
  });
  db().Exec(ctx_,
            "INSERT INTO refunds (id, marina_id, number, payment_id, kind, method, source, "
            "status, amount_cents, business_date, created_at, updated_at) "
            "VALUES (?, ?, 'R2025-000001', ?, 'refund', 'card_pos', 'manual', 'succeeded', 2440, "
            "?, ?, ?)",
            {store::NewID(), marina_.ID(), p.id, June(15), now_, now_});
  Totals t = svc->DailyTotals(ctx_, owner_, marina_.ID(), June(1), June(30), "");
  EXPECT_EQ(t.group, "day");
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0], (TotalRow{"2025-06-15", 2200, "", "card_pos", 1, 9760, 8000, 1760}));
  EXPECT_EQ(t.total, 9760);

  svc->Void(ctx_, owner_, marina_.ID(), doc);
  t = svc->DailyTotals(ctx_, owner_, marina_.ID(), June(1), June(30), "month");
  EXPECT_EQ(t.total, 0) << "a voided document leaves the totals, and so do its refunds";

  struct Case {
    calendar::Date from, to;
    std::string group;
  };
  for (const Case& k : std::vector<Case>{{{}, June(2), "day"},
                                         {June(2), June(1), "day"},
                                         {June(1), June(1).AddDays(401), "day"},
                                         {June(1), June(2), "week"}}) {
    EXPECT_EQ(Outcome([&] { svc->DailyTotals(ctx_, owner_, marina_.ID(), k.from, k.to, k.group); }),
              "fiscal: invalid range: auth: invalid input");
  }
  EXPECT_EQ(Outcome([&] {
              svc->DailyTotals(ctx_, owner_, marina_.ID(), June(1), June(1).AddDays(400), "day");
            }),
            "ok");
}

VORLO_DB_SUITE(FiscalTotalsTest);

}  // namespace
}  // namespace vorlo::fiscal
