/*
 * Checks the cash desk views through their encoded JSON, because only there can an absent field, a
 * null and an empty list be told apart. OpenSession supplies a session with few optional fields
 * set, and the first test then fills some in to see them appear. The other tests build their own
 * totals and counter sale.
 */
#include "http/view/cash.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using nlohmann::json;

// Encodes with the real codec and parses the text back, so the checks do not depend on key order
// or spacing.
template <class R>
json AsJSON(const R& r) {
  return json::parse(api::EncodeRecord(r));
}

cash::Session OpenSession() {
  cash::Session s;
  s.session.id = "s1";
  s.session.register_id = "r1";
  s.session.status = "open";
  s.session.opened_at = store::UTC(std::chrono::sys_days{std::chrono::year{2026} / 3 / 2});
  s.session.business_date = calendar::Parse("2026-03-02");
  s.session.float_cents = 5000;
  s.session.difference_cents = 777;  // the stored column is never shown
  s.session.version = 3;
  // Expected cash is the float plus cash payments plus movements in minus movements out: 5000 +
  // 300 + 200 - 100 = 5400. Card stays at 1200, so the total is 6600. The card is listed first
  // here to show that the result puts cash first.
  s.summary = cash::summary::Compute(money::Cents(5000), {{"card_pos", money::Cents(1200)},
                                                          {"cash", money::Cents(300)}},
                                     {}, money::Cents(200), money::Cents(100), {});
  return s;
}

TEST(CashView, SessionOmitsEmptyTextsAndShowsMovementsOnlyWhenAsked) {
  cash::Session s = OpenSession();
  json one = AsJSON(CashSession(s, true));
  // No movements exist yet, but they were asked for, so the list must be there and empty.
  EXPECT_EQ(one["movements"], json::array());
  for (const char* absent : {"register_code", "notes", "closed_at", "closed_by_user_id",
                             "opened_by_user_id"}) {
    EXPECT_FALSE(one.contains(absent)) << absent;
  }
  EXPECT_EQ(one["business_date"], "2026-03-02");
  EXPECT_EQ(one["version"], 3);
  // The open session's summary: cash first, every counted amount 0, the difference minus the
  // expected total.
  EXPECT_EQ(one["summary"]["expected"],
            json::parse(R"([{"amount_cents":5400,"method":"cash"},)"
                        R"({"amount_cents":1200,"method":"card_pos"}])"));
  EXPECT_EQ(one["summary"]["counted"],
            json::parse(R"([{"amount_cents":0,"method":"cash"},)"
                        R"({"amount_cents":0,"method":"card_pos"}])"));
  EXPECT_EQ(one["summary"]["difference_cents"], -6600);
  EXPECT_EQ(one["summary"]["movements_in_cents"], 200);

  // The same session now gets a code, notes and one movement, to show that the fields missing
  // above appear once they have a value.
  s.register_code = "main";
  s.session.notes = "Sera";
  store::CashMovement m;
  m.id = "m1";
  m.kind = "out";
  m.amount_cents = 100;
  m.created_at = s.session.opened_at;
  s.movements = {m};
  one = AsJSON(CashSession(s, true));
  EXPECT_EQ(one["register_code"], "main");
  EXPECT_EQ(one["notes"], "Sera");
  ASSERT_EQ(one["movements"].size(), 1u);
  // The reason was never set on the movement, yet it is sent as an empty text, while the unset
  // user id is left out.
  EXPECT_EQ(one["movements"][0]["reason"], "");
  EXPECT_FALSE(one["movements"][0].contains("created_by_user_id"));

  json page = AsJSON(CashSessionPage({s}, ""));
  EXPECT_TRUE(page["next_cursor"].is_null());
  // The session still holds a movement, so its absence here comes from the page form and not from
  // missing data.
  EXPECT_FALSE(page["items"][0].contains("movements"));
  EXPECT_EQ(AsJSON(CashSessionPage({}, "abc")), json::parse(R"({"items":[],"next_cursor":"abc"})"));
}

TEST(CashView, TotalsRowsOmitAnEmptyNature) {
  // The two rows' gross amounts add up to the total: 12200 + 500 = 12700. Only the second row has
  // a nature.
  fiscal::Totals t{.from = calendar::Parse("2025-01-01"),
                   .to = calendar::Parse("2025-01-31"),
                   .group = "month",
                   .rows = {{"2025-01", 2200, "", "cash", 2, 12200, 10000, 2200},
                            {"2025-01", 0, "N4", "card_pos", 1, 500, 500, 0}},
                   .total = 12700};
  json got = AsJSON(FiscalTotals(t));
  EXPECT_EQ(got["from"], "2025-01-01");
  EXPECT_EQ(got["to"], "2025-01-31");
  EXPECT_EQ(got["group"], "month");
  EXPECT_FALSE(got["rows"][0].contains("vat_nature"));
  EXPECT_EQ(got["rows"][1]["vat_nature"], "N4");
  EXPECT_EQ(got["total_cents"], 12700);
  t.rows.clear();
  EXPECT_EQ(AsJSON(FiscalTotals(t))["rows"], json::array());
}

// The sale has no fiscal document, which must leave the field out instead of sending a null.
TEST(CashView, CounterSaleWithoutDocumentHidesPaymentDetails) {
  cash::CounterSaleResult r;
  r.charge.id = "c1";
  r.charge.customer_id = "k1";
  r.charge.fiscal_mode = "invoice";
  r.payment.id = "p1";
  r.payment.customer_id = "k1";
  r.payment.kind = "payment";
  r.payment.method = "card_pos";
  r.payment.source = "manual";
  // A reference is stored on purpose, to prove that has_reference is still reported as false.
  r.payment.reference_enc = "SEALED";
  // A split that cannot be parsed must give an empty list and must not make the view fail.
  r.payment.vat_split = store::JSON(std::string("not json"));
  json got = AsJSON(CounterSale(r, "Neri Ada", "/x/receipt?format=80"));
  EXPECT_FALSE(got.contains("fiscal_document"));
  EXPECT_EQ(got["receipt_url"], "/x/receipt?format=80");
  EXPECT_EQ(got["payment"]["has_reference"], false);
  EXPECT_EQ(got["payment"]["vat_split"], json::array());
  for (const char* absent : {"matches", "refunds", "fiscal_documents"}) {
    EXPECT_FALSE(got["payment"].contains(absent)) << absent;
  }
  EXPECT_EQ(got["charge"]["customer"]["display_name"], "Neri Ada");
}

}  // namespace
}  // namespace vorlo::http::view
