/*
 * Checks the charge views by building stored records in memory, passing them through a view and
 * comparing either the fields of the answer or its encoded JSON text. Searching the encoded text
 * shows which keys are present and which are left out, something the struct alone can't tell.
 * Charges start from one shared builder, and each test then changes what it needs.
 */
#include "http/view/charge.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

// Builds a charge with fixed id, number and dates, so a case varies just the three amounts (in
// cents) and the payment status. The sealed snapshot holds a recognisable word that the tests can
// search for in the output.
store::Charge Stored(int64_t total, int64_t paid, int64_t credited, std::string status) {
  store::Charge c;
  c.id = "c1";
  c.number = "A2026-000001";
  c.origin_type = "manual";
  c.origin_id = "c1";
  c.issued_on = calendar::Parse("2026-03-01");
  c.due_on = calendar::Parse("2026-03-31");
  c.total_cents = total;
  c.paid_amount_cents = paid;
  c.credited_cents = credited;
  c.payment_status = std::move(status);
  c.fiscal_snapshot_enc = "SEALED";
  return c;
}

// The residual is total minus paid minus credited: 10000 - 2500 - 1000 = 6500, and for the
// negative charge -500 - 0 - (-500) = 0. A cancelled charge owes nothing, so the last case expects
// 0 although the subtraction would give 7500.
TEST(ChargeViewTest, ResidualByState) {
  struct Case {
    int64_t total, paid, credited;
    std::string status;
    int64_t want;
  } cases[] = {
      {10000, 2500, 1000, "partially_paid", 6500},
      {0, 0, 0, "open", 0},
      {-500, 0, -500, "paid", 0},
      {10000, 2500, 0, "cancelled", 0},
  };
  for (const Case& c : cases) {
    charge::Row r{.charge = Stored(c.total, c.paid, c.credited, c.status)};
    EXPECT_EQ(ChargeRow(r).residual_cents, c.want) << c.total << " " << c.status;
  }
}

TEST(ChargeViewTest, RowAndDetailForms) {
  charge::Row r{.charge = Stored(12200, 0, 0, "open")};
  // The row knows the corrected charge just by its id, so the answer still carries the reference,
  // with an empty number.
  r.charge.corrects_charge_id = "c0";
  r.charge.correction_kind = "delta";
  std::string row = api::EncodeRecord(ChargeRow(r));
  EXPECT_NE(row.find(R"("corrects_charge":{"id":"c0","number":""})"), std::string::npos) << row;
  EXPECT_NE(row.find(R"("overdue":false)"), std::string::npos);
  EXPECT_EQ(row.find("lines"), std::string::npos);
  EXPECT_EQ(row.find("SEALED"), std::string::npos) << "the snapshot is never shown";
  EXPECT_EQ(row.find("service_from"), std::string::npos);

  charge::Detail d{.charge = r.charge};
  // A detail holds the whole corrected charge, so its reference can also give the total.
  d.corrects = Stored(5000, 0, 0, "open");
  d.corrects->id = "c0";
  auto line = [](int64_t rate, std::string nature, int64_t net, int64_t vat) {
    store::ChargeLine l;
    l.vat_rate_bp = rate;
    l.vat_nature = std::move(nature);
    l.net_cents = net;
    l.vat_cents = vat;
    l.gross_cents = net + vat;
    return l;
  };
  // The two 2200 lines merge into one group with gross 1000 + 220 + 500 + 110 = 1830. The line
  // whose amounts are all zero gives no group, and the 2200 group comes before N4 although the N4
  // line is first in the input.
  d.lines = {line(0, "N4", 100, 0), line(2200, "", 1000, 220), line(2200, "", 500, 110),
             line(1000, "", 0, 0)};
  api::Charge a = ChargeDetail(d);
  ASSERT_EQ(a.vat_summary->size(), 2u);
  EXPECT_EQ((*a.vat_summary)[0].vat_rate_bp, 2200);
  EXPECT_EQ((*a.vat_summary)[0].gross_cents, 1830);
  EXPECT_EQ((*a.vat_summary)[1].vat_nature, "N4");
  EXPECT_EQ(a.corrects_charge->total_cents, 5000);
  std::string full = api::EncodeRecord(a);
  // In a detail these lists are written as [] when empty, so a client can loop over them without
  // checking for the key.
  for (const char* empty : {R"("corrections":[])", R"("matches":[])", R"("offsets":[])",
                            R"("exports":[])", R"("reminders":[])"}) {
    EXPECT_NE(full.find(empty), std::string::npos) << empty;
  }
  EXPECT_EQ(api::EncodeRecord(ChargePage({}, "")), R"({"items":[],"next_cursor":null})");
}

TEST(ChargeViewTest, BillingSettingsBothWays) {
  charge::Settings s;
  s.row.version = 3;
  // The key "other" gets no entry in the answer, and management_fee is expected before
  // opening_balance whatever the order written here.
  s.origin_items = {{"opening_balance", "i2"}, {"management_fee", "i1"}, {"other", "i3"}};
  api::BillingSettings a = BillingSettings(s, {"none", "export"});
  ASSERT_EQ(a.origin_items.size(), 2u);
  EXPECT_EQ(a.origin_items[0].origin_key, "management_fee");
  EXPECT_EQ(a.fiscal_drivers, (std::vector<std::string>{"none", "export"}));

  api::BillingSettingsInput in;
  // When a key is sent twice the later item wins, so opening_balance ends up as "b".
  in.origin_items = {{.item_id = "a", .origin_key = api::OriginItemKey("opening_balance")},
                     {.item_id = "b", .origin_key = api::OriginItemKey("opening_balance")}};
  charge::SettingsInput got = BillingSettingsIn({"none"}, in);
  EXPECT_EQ(got.origin_items.at("opening_balance"), "b");
  EXPECT_EQ(got.fiscal_bridge_device_id, "");
}

TEST(ChargeViewTest, ImportReports) {
  store::ChargeImport i;
  i.id = "i1";
  i.status = "dry_run";
  i.format = "csv";
  // This report has no issues member, which must read as an empty list.
  i.report = store::JSON(R"({"valid_rows":2,"total_cents":150})");
  api::ChargeImport a = ChargeImport(i);
  EXPECT_EQ(a.valid_rows, 2);
  EXPECT_TRUE(a.issues.empty());
  // A report that can't be parsed must not make the view fail: it gives zero totals and no issues.
  i.report = store::JSON("not json");
  std::string text = api::EncodeRecord(ChargeImport(i));
  EXPECT_NE(text.find(R"("issues":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("total_cents":0)"), std::string::npos);
}

}  // namespace
}  // namespace vorlo::http::view
