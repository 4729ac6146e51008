/*
 * Checks VAT totals at three levels: the static steps on values built in memory, the CSV and XLSX
 * exports, and DailyTotals on rows stored in a database. The path under test decodes a document's
 * stored breakdown into buckets, spreads a payment's refunds over the buckets of its first
 * document, and groups the result by period, rate, nature and method. Amounts are whole cents and
 * rates are basis points, so 2200 is 22%. A bucket lists net, VAT, gross but a total row lists
 * gross, net, VAT, so expected values cannot be copied across unchanged.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "domain/fiscal/desk_fixture_test.h"
#include "domain/fiscal/service.h"
#include "xlsx/reader.h"

namespace vorlo::fiscal {
namespace {

calendar::Date June(int day) { return calendar::Date::FromCivil(2025, 6, day); }

TEST(FiscalTotals, AggregateSubtractsRefundsSpreadOverTheFirstDocument) {
  // p1 has two documents, and only the one of June 1 takes its refund. The p3 document, with its
  // last flag set, adds neither a row nor its 110 cents, yet its buckets still take the p3 refund.
  std::vector<TotalsDoc> docs = {
      {"p1", June(1), "cash", {{2200, "", 8197, 1803, 10000}, {1000, "", 2000, 200, 2200}}},
      {"p1", June(2), "cash", {{2200, "", 820, 180, 1000}}},
      {"p2", June(1), "card_pos", {{0, "N4", 500, 0, 500}}},
      {"p3", June(1), "cash", {{1000, "", 100, 10, 110}}, true},
  };
  // The 5000 is shared by gross over 10000 and 2200: 5000 * 10000 / 12200 is 4098.36, so 4098 goes
  // to the 22% bucket and the remaining 902 to the 10% one. Each share is split again, 4098 into
  // net 3359 and VAT 739, 902 into 820 and 82.
  std::vector<TotalsRefund> refunds = {{"p1", June(2), "cash", 5000},
                                       {"p3", June(2), "cash", 110},
                                       {"p9", June(2), "cash", 7}};
  auto [rows, total] = Service::Aggregate(docs, refunds, "day");
  // Rows run by period, then by rate from high to low. A refund lowers the amounts of its own day
  // but not the document count, so a row made of refunds alone counts 0. p9 has no document, so
  // its 7 cents stand at rate zero, all of it net.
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
  // By month, p1's two 22% buckets fold into one row with two documents. Without refunds the total
  // is 10000 + 2200 + 1000 + 500.
  auto [months, month_total] = Service::Aggregate(docs, {}, "month");
  EXPECT_EQ(months.size(), 3u);
  EXPECT_EQ(months[0].period, "2025-06");
  EXPECT_EQ(months[0].documents, 2);
  EXPECT_EQ(month_total, 13700);
}

// The breakdowns as the parsed tree reads them: the decoder must give the same buckets without
// building one.
std::vector<Bucket> TreeBuckets(std::string_view text) {
  std::vector<Bucket> out;
  // With no callback and exceptions off, text that does not parse gives a discarded value. That is
  // not an array, so the next check turns it into an empty list.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_array()) return out;
  for (const auto& item : doc) {
    if (!item.is_object()) continue;
    // value() falls back to the default only when the member is absent. A member present with the
    // wrong kind throws, which the last loop of the decoder test relies on.
    out.push_back({item.value("vat_rate_bp", int64_t{0}), item.value("vat_nature", ""),
                   item.value("net_cents", int64_t{0}), item.value("vat_cents", int64_t{0}),
                   item.value("gross_cents", int64_t{0})});
  }
  return out;
}

TEST(FiscalTotals, DecodeBucketsReadsWhatTheTreeReads) {
  struct Case {
    std::string_view text;
    std::vector<Bucket> want;
  };
  // Some rules are easy to miss in these cases. A repeated member takes its last value, even when
  // an earlier one has the wrong kind. A wrong kind fails only if the whole text parses, so a
  // string rate followed by junk gives no buckets and no error. An empty object is a bucket of
  // zeros, while elements that are not objects are skipped.
  const Case cases[] = {
      {R"([{"vat_rate_bp":2200,"vat_nature":"","net_cents":1000,"vat_cents":220,"gross_cents":1220},)"
       R"({"vat_rate_bp":0,"vat_nature":"N4","net_cents":500,"vat_cents":0,"gross_cents":500}])",
       {{2200, "", 1000, 220, 1220}, {0, "N4", 500, 0, 500}}},
      {"[]", {}},
      {"", {}},
      {"null", {}},
      {"{}", {}},
      {R"({"vat_rate_bp":2200})", {}},
      {"[{}]", {{0, "", 0, 0, 0}}},
      {R"([1, "x", null, true, [], [{"vat_rate_bp":5}], {"net_cents":7}])", {{0, "", 7, 0, 0}}},
      // Members in any order, unknown ones at any depth, spaces, escapes, a repeated member.
      {" [ { \"gross_cents\" : 110 , \"note\" : {\"vat_rate_bp\": [1, {\"x\": 2}]},"
       " \"vat_nature\" : \"N\\u0032\", \"vat_rate_bp\" : 1000, \"vat_rate_bp\" : 1100,"
       " \"net_cents\": 100, \"vat_cents\": 10 } ] ",
       {{1100, "N2", 100, 10, 110}}},
      // Numbers as the tree converts them: fractions cut, exponents, negatives.
      {R"([{"vat_rate_bp":2200.9,"net_cents":1e3,"vat_cents":-22,"gross_cents":-0.5}])",
       {{2200, "", 1000, -22, 0}}},
      {R"([{"vat_rate_bp":2200,"vat_nature":7,"vat_nature":"N1"}])", {{2200, "N1", 0, 0, 0}}},
      // Text that is not JSON, or not all of it: no buckets, as a tree that does not parse.
      {R"([{"vat_rate_bp":2200}])" " x", {}},
      {R"([{"vat_rate_bp":2200},)", {}},
      {R"([{"vat_rate_bp":"2200"}] junk)", {}},
      {R"([{"vat_rate_bp":01}])", {}},
      // Around the plain form the service writes, read without the general reader, and just
      // beyond it: the same buckets either way.
      {R"([{"net_cents":123456789012345678,"vat_cents":-5,"gross_cents":0}])",
       {{0, "", 123456789012345678, -5, 0}}},
      {R"([{"net_cents":1234567890123456789}])", {{0, "", 1234567890123456789, 0, 0}}},
      {R"([{"x":"y","n":3,"vat_rate_bp":500,"vat_nature":"N2.1"}])", {{500, "N2.1", 0, 0, 0}}},
      {"[{\"vat_nature\":\"N\xc3\xa9\"}]", {{0, "N\xc3\xa9", 0, 0, 0}}},
      {"\t[ {\"vat_rate_bp\" :1 } , { } ]\r\n", {{1, "", 0, 0, 0}, {0, "", 0, 0, 0}}},
      {"[ ]", {}},
      {"[{},]", {}},
      {"[{\"vat_nature\":\"a\x01\"}]", {}},
      {R"([{"vat_rate_bp":-01}])", {}},
      {R"([{"vat_rate_bp":-}])", {}},
      {R"([{"vat_rate_bp":1}][])", {}},
  };
  // Starts with stale buckets and is not cleared between cases, so a decoder that appended, or
  // left an old nature or amount in a reused element, would not match.
  std::vector<Bucket> reused = {{1, "x", 2, 3, 4}, {5, "y", 6, 7, 8}, {9, "z", 1, 2, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(Service::DecodeBuckets(c.text), c.want) << c.text;
    EXPECT_EQ(Service::DecodeBuckets(c.text), TreeBuckets(c.text)) << c.text;
    Service::DecodeBucketsInto(c.text, reused);
    EXPECT_EQ(reused, c.want) << c.text;
  }
  // A known member of the wrong kind fails, as the tree's conversion does.
  for (std::string_view text :
       {R"([{"vat_rate_bp":"2200"}])", R"([{"net_cents":null}])", R"([{"vat_nature":5}])",
        R"([{"gross_cents":[1]}])", R"([{"vat_cents":{"a":1}}])", R"([{"vat_nature":null}])",
        R"([{"gross_cents":true}])", R"([{"vat_nature":false}])",
        R"([{"net_cents":1e300}])"}) {
    EXPECT_THROW(Service::DecodeBuckets(text), Error) << text;
    // 1e300 does not fit an int64_t, and converting such a double is undefined in C++ rather than
    // an exception. Only the decoder is held to an error here.
    if (text != R"([{"net_cents":1e300}])") {
      EXPECT_THROW(TreeBuckets(text), nlohmann::json::exception) << text;
    }
  }
}

TEST(FiscalTotals, SpreadCases) {
  // A refund of zero gives no buckets at all, not buckets of zeros.
  EXPECT_TRUE(Service::Spread({{2200, "", 100, 22, 122}}, 0).empty());
  // Shares are proportions of the gross, which -5 cannot provide, so the whole 300 goes to one
  // bucket at rate zero without VAT.
  EXPECT_EQ(Service::Spread({{2200, "", 0, 0, -5}}, 300),
            (std::vector<Bucket>{{0, "", 300, 0, 300}}));
  // Refunding the full gross must return the bucket to the cent, so that a document and its full
  // refund cancel out.
  EXPECT_EQ(Service::Spread({{2200, "", 10000, 2200, 12200}}, 12200),
            (std::vector<Bucket>{{2200, "", 10000, 2200, 12200}}));
}

TEST(FiscalTotals, CSVHasBOMItalianNumbersAndCRLF) {
  // Rates of 550 and 1005 need one and two decimals, and the -5 row needs a minus sign although
  // its whole part is zero. The total is 12200 - 5 + 1 + 123456.
  Totals t{.group = "day",
           .rows = {{"2025-06-01", 2200, "", "cash", 2, 12200, 10000, 2200},
                    {"2025-06-01", 550, "", "cash", 1, -5, -4, -1},
                    {"2025-06-01", 1005, "", "cash", 1, 1, 1, 0},
                    {"2025-06-01", 0, "N2", "cheque", 1, 123456, 123456, 0}},
           .total = 135652};
  // Rates drop trailing zeros, 2200 as 22 and 550 as 5,5, while amounts keep two decimals and take
  // no thousands separator. Fields are split by semicolons because the comma is the decimal mark.
  // An empty nature keeps its field, or the later columns would shift.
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
  // Decimals use a point here, unlike the CSV, because the cells hold numbers rather than Italian
  // text.
  std::vector<std::vector<std::string>> want = {
      {"Periodo", "Aliquota IVA", "Natura", "Metodo", "Documenti", "Imponibile", "IVA", "Totale"},
      {"2025-06-01", "22", "", "cash", "2", "100.00", "22.00", "122.00"},
      {"2025-06-01", "5.5", "", "card_pos", "1", "-0.04", "-0.01", "-0.05"},
      {"2025-06-01", "0", "N2", "cheque", "1", "1234.56", "0.00", "1234.56"},
      {"Totale", "", "", "", "", "", "", "1356.51"},
  };
  // A size mismatch has to stop the test, since the loops index got with the bounds of want.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << i;
    for (size_t j = 0; j < want[i].size(); ++j) {
      // Column 1 is the rate and columns 4 onward are the count and the amounts. The header and
      // blank cells are compared as text, because std::stod throws on them.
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

// Breakdowns of odd shapes, stored on the engine (which keeps them as it likes: PostgreSQL
// rewrites JSONB), count as their buckets read.
TEST_P(FiscalTotalsTest, DailyTotalsReadOddBreakdowns) {
  auto svc = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
  // One charge serves all the documents below. Its amounts do not reach the expected rows, which
  // come from the breakdowns alone.
  store::Charge c = AddCharge({{12200, 10000, 2200, ""}});
  int n = 0;
  // Writes a payment and its issued document of June 10 straight into the tables, so that any JSON
  // can stand as the breakdown. The method goes on the payment, as the document insert has no such
  // column, and the rows are grouped by it.
  auto add = [&](std::string_view vat, std::string_view method) {
    const std::string payment = store::NewID();
    ++n;
    db().Exec(ctx_,
              "INSERT INTO payments (id, marina_id, number, kind, method, source, amount_cents, "
              "received_on, created_at, updated_at) "
              "VALUES (?, ?, ?, 'payment', ?, 'manual', 100, ?, ?, ?)",
              {payment, marina_.ID(), fmt::format("P2025-{:06d}", n), method, June(10), now_,
               now_});
    // total_cents is 100 whatever the breakdown says. The expected gross amounts, such as 122,
    // show that the totals read the buckets instead.
    db().Exec(ctx_,
              "INSERT INTO fiscal_documents (id, marina_id, payment_id, charge_id, driver, "
              "number, business_date, status, vat, total_cents, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 'none', ?, ?, 'issued', ?, 100, ?, ?)",
              {store::NewID(), marina_.ID(), payment, c.id, fmt::format("odd-{}", n), June(10),
               store::JSON(std::string(vat)), now_, now_});
  };
  // An empty array and a bare object both hold no buckets, so these two documents appear in no row
  // and no count.
  add("[]", "bank_transfer");
  add("{}", "bank_transfer");
  add(R"([{"vat_rate_bp":2200,"net_cents":100,"vat_cents":22,"gross_cents":122}])",
      "bank_transfer");
  // Only the object among these elements gives a bucket, and its rate of 1000.0 reads as 1000.
  add(R"([5, "x", null, [], {"gross_cents":110,"net_cents":100,"vat_cents":10,)"
      R"("note":{"a":[1,2]},"vat_nature":"N1","vat_rate_bp":1000.0}])",
      "bank_transfer");
  // One document with two buckets counts once in each of two rows. The empty object still yields a
  // row, with every amount zero.
  add(R"([{"vat_rate_bp":2200,"vat_nature":"","net_cents":50,"vat_cents":11,"gross_cents":61},)"
      R"({}])",
      "card_pos");
  Totals t = svc->DailyTotals(ctx_, owner_, marina_.ID(), June(1), June(30), "day");
  std::vector<TotalRow> want = {
      {"2025-06-10", 2200, "", "bank_transfer", 1, 122, 100, 22},
      {"2025-06-10", 2200, "", "card_pos", 1, 61, 50, 11},
      {"2025-06-10", 1000, "N1", "bank_transfer", 1, 110, 100, 10},
      {"2025-06-10", 0, "", "card_pos", 1, 0, 0, 0},
  };
  EXPECT_EQ(t.rows, want);
  EXPECT_EQ(t.total, 61 + 122 + 110);

  // Added last because the call then fails as a whole, instead of leaving this one document out.
  add(R"([{"vat_rate_bp":2200,"gross_cents":"61"}])", "bank_transfer");
  EXPECT_EQ(Outcome([&] { svc->DailyTotals(ctx_, owner_, marina_.ID(), June(1), June(30), ""); }),
            "fiscal: VAT breakdown with a member of the wrong kind");
}

TEST_P(FiscalTotalsTest, DailyTotalsOfIssuedDocumentsLessRefundsAndVoids) {
  auto svc = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
  store::Charge c = AddCharge({{12200, 10000, 2200, ""}});
  store::Payment p = AddPayment(12200);
  AddMatch(p, c, 12200);
  std::string doc = db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    return svc->Record(cx, tx, marina_, audit::Actor{.type = "system"}, p, c)->id;
  });
  // The refund has the day and method of the document's row, so both fold into one: gross 12200 -
  // 2440 = 9760, net 10000 - 2000 = 8000, VAT 2200 - 440 = 1760, still with one document.
  db().Exec(ctx_,
            "INSERT INTO refunds (id, marina_id, number, payment_id, kind, method, source, "
            "status, amount_cents, business_date, created_at, updated_at) "
            "VALUES (?, ?, 'R2025-000001', ?, 'refund', 'card_pos', 'manual', 'succeeded', 2440, "
            "?, ?, ?)",
            {store::NewID(), marina_.ID(), p.id, June(15), now_, now_});
  // An empty group means "day", and the result carries the resolved name.
  Totals t = svc->DailyTotals(ctx_, owner_, marina_.ID(), June(1), June(30), "");
  EXPECT_EQ(t.group, "day");
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0], (TotalRow{"2025-06-15", 2200, "", "card_pos", 1, 9760, 8000, 1760}));
  EXPECT_EQ(t.total, 9760);

  // If the refund were still counted once its document is void, the total would be -2440 instead
  // of 0.
  svc->Void(ctx_, owner_, marina_.ID(), doc);
  t = svc->DailyTotals(ctx_, owner_, marina_.ID(), June(1), June(30), "month");
  EXPECT_EQ(t.total, 0) << "a voided document leaves the totals, and so do its refunds";

  struct Case {
    calendar::Date from, to;
    std::string group;
  };
  // A missing start, a reversed range, a range one day too long and an unknown group share one
  // message. An end 401 days after the start fails, while 400 passes below.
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

// A refund is spread over the buckets of its payment's first issued document (by day, then
// number), of the range or before it; a refund of a payment without one counts nowhere.
TEST_P(FiscalTotalsTest, DailyTotalsSpreadRefundsOverThePaymentsFirstDocument) {
  auto svc = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
  store::Charge c = AddCharge({{12200, 10000, 2200, ""}});
  // The two breakdowns differ in rate, so the rate of a refund's row tells which document took it.
  const std::string high =
      R"([{"vat_rate_bp":2200,"vat_nature":"","net_cents":1000,"vat_cents":220,"gross_cents":1220}])";
  const std::string low =
      R"([{"vat_rate_bp":1000,"vat_nature":"","net_cents":500,"vat_cents":50,"gross_cents":550}])";
  int n = 0;
  auto payment = [&] {
    const std::string id = store::NewID();
    ++n;
    db().Exec(ctx_,
              "INSERT INTO payments (id, marina_id, number, kind, method, source, amount_cents, "
              "received_on, created_at, updated_at) "
              "VALUES (?, ?, ?, 'payment', 'bank_transfer', 'manual', 100, ?, ?, ?)",
              {id, marina_.ID(), fmt::format("P2025-{:06d}", n), June(1), now_, now_});
    return id;
  };
  auto doc = [&](const std::string& pay, calendar::Date day, std::string_view number,
                 const std::string& vat) {
    db().Exec(ctx_,
              "INSERT INTO fiscal_documents (id, marina_id, payment_id, charge_id, driver, "
              "number, business_date, status, vat, total_cents, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 'none', ?, ?, 'issued', ?, 100, ?, ?)",
              {store::NewID(), marina_.ID(), pay, c.id, number, day, store::JSON(vat), now_,
               now_});
  };
  // Refunds use card_pos and payments bank_transfer. The refund's own method names its row, so the
  // two never net out in one row here.
  auto refund = [&](const std::string& pay, calendar::Date day, int64_t cents) {
    ++n;
    db().Exec(ctx_,
              "INSERT INTO refunds (id, marina_id, number, payment_id, kind, method, source, "
              "status, amount_cents, business_date, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 'refund', 'card_pos', 'manual', 'succeeded', ?, ?, ?, ?)",
              {store::NewID(), marina_.ID(), fmt::format("R2025-{:06d}", n), pay, cents, day,
               now_, now_});
  };
  const calendar::Date may20 = calendar::Date::FromCivil(2025, 5, 20);
  const std::string in_range = payment(), before = payment(), two = payment(), bare = payment(),
                    later = payment();
  doc(in_range, may20, "a-0", high);  // before the range: the range's document comes first
  doc(in_range, June(5), "a-1", low);
  doc(before, may20, "b-1", high);
  // c-2 goes in before c-1 on the same day, so insertion order would pick the wrong document. By
  // number c-1 comes first, and the refund lands at 10%.
  doc(two, June(3), "c-2", high);
  doc(two, June(3), "c-1", low);
  doc(later, June(2), "e-1", high);
  refund(in_range, June(6), 550);
  refund(before, June(7), 1220);
  refund(two, June(8), 550);
  // No document, so the 700 is in no row and not in the total. Aggregate alone, handed such a
  // refund, would put it at rate zero.
  refund(bare, June(9), 700);
  // Dated after the range, so the June 2 row keeps its full 1220 although its document lies
  // inside.
  refund(later, calendar::Date::FromCivil(2025, 7, 1), 1220);

  Totals t = svc->DailyTotals(ctx_, owner_, marina_.ID(), June(1), June(30), "day");
  // The May documents only lend their buckets to refunds: they have no rows of their own, and the
  // June 6 and 7 rows count no document.
  std::vector<TotalRow> want = {
      {"2025-06-02", 2200, "", "bank_transfer", 1, 1220, 1000, 220},
      {"2025-06-03", 2200, "", "bank_transfer", 1, 1220, 1000, 220},
      {"2025-06-03", 1000, "", "bank_transfer", 1, 550, 500, 50},
      {"2025-06-05", 1000, "", "bank_transfer", 1, 550, 500, 50},
      {"2025-06-06", 1000, "", "card_pos", 0, -550, -500, -50},
      {"2025-06-07", 2200, "", "card_pos", 0, -1220, -1000, -220},
      {"2025-06-08", 1000, "", "card_pos", 0, -550, -500, -50},
  };
  EXPECT_EQ(t.rows, want);
  EXPECT_EQ(t.total, 1220 + 1220 + 550 + 550 - 550 - 1220 - 550);

  // By month the two 22% documents give 2440 and the two 550 refunds give -1100. Grouping moves
  // cents between rows, so the total is still 1220.
  t = svc->DailyTotals(ctx_, owner_, marina_.ID(), June(1), June(30), "month");
  want = {
      {"2025-06", 2200, "", "bank_transfer", 2, 2440, 2000, 440},
      {"2025-06", 2200, "", "card_pos", 0, -1220, -1000, -220},
      {"2025-06", 1000, "", "bank_transfer", 2, 1100, 1000, 100},
      {"2025-06", 1000, "", "card_pos", 0, -1100, -1000, -100},
  };
  EXPECT_EQ(t.rows, want);
  EXPECT_EQ(t.total, 1220);
}

VORLO_DB_SUITE(FiscalTotalsTest);

}  // namespace
}  // namespace vorlo::fiscal
