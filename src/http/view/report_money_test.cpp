/*
 * Checks the JSON of the money reports at the points where a key may be missing, null or zero.
 * Each test fills a calculation result, runs the view function and the real encoder, and parses
 * the text back. The cases cover the VAT rate against the VAT nature, the exact key set of each
 * receivables section, and shares that cannot be computed.
 */
#include "http/view/report_money.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using money::Cents;
namespace calc = report::calc;

// Lists the keys of an object. The default nlohmann object keeps its keys sorted, so the array
// comes out in alphabetical order however the encoder wrote them.
nlohmann::json Keys(const nlohmann::json& j) {
  nlohmann::json out = nlohmann::json::array();
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(MoneyReportView, ChargeLinesWriteTheRateOrTheNature) {
  struct Case {
    int64_t rate;
    std::string nature;
    bool has_rate;
  };
  // A normal rate, a true zero rate and an exempt line. The last two share rate 0, so only the
  // nature decides whether the rate is written.
  const Case cases[] = {{2200, "", true}, {0, "", true}, {0, "N4", false}};
  for (const Case& c : cases) {
    calc::ChargesRecord r;
    r.charge_id = "c1";
    r.number = "A1";
    r.issued_on = calendar::Parse("2026-03-01");
    r.vat_rate_bp = c.rate;
    r.vat_nature = c.nature;
    r.ref = {"charge", "c1", "A1"};
    nlohmann::json j = nlohmann::json::parse(api::EncodeRecord(ChargesRecordJSON(r)));
    EXPECT_EQ(j.contains("vat_rate_bp"), c.has_rate) << c.rate << c.nature;
    EXPECT_EQ(j.contains("vat_nature"), !c.nature.empty());
    // Due date, customer and month were never set above, so their keys have to be missing.
    EXPECT_FALSE(j.contains("due_on"));
    EXPECT_FALSE(j.contains("customer_id"));
    EXPECT_FALSE(j.contains("month"));
  }
}

TEST(MoneyReportView, ReceivablesRecordsCarryTheKeysOfTheirSection) {
  calc::ReceivablesResult res;
  calc::ReceivablesRecord open;
  open.section = "open";
  open.kind = "charge";
  open.id = "c1";
  open.number = "A1";
  open.due_on = calendar::Parse("2026-03-01");
  open.issued_on = open.due_on;
  open.total = Cents(100);
  open.residual = Cents(100);
  open.bucket = "not_due";
  calc::ReceivablesRecord future;
  future.section = "future";
  future.kind = "holder_installment";
  future.id = "h1";
  // Total and residual are what this section shows; the paid amount below is set as a decoy.
  future.total = Cents(700);
  future.residual = Cents(700);
  future.paid = Cents(5);  // never shown in this section
  calc::ReceivablesRecord reminder;
  reminder.section = "reminders";
  reminder.kind = "reminder";
  reminder.id = "m1";
  reminder.reminder_level = "formal";
  reminder.sent_on = open.due_on;
  res.records = {open, future, reminder};
  nlohmann::json j = nlohmann::json::parse(api::EncodeRecord(ReceivablesReportJSON(res)));
  // Full key lists, so an extra key fails the test just as a missing one does. They must stay
  // alphabetical, because arrays compare element by element.
  const nlohmann::json want[] = {
      nlohmann::json::parse(R"(["bucket","credited_cents","due_on","id","issued_on","kind",)"
                            R"("number","overdue","paid_cents","ref","residual_cents","section",)"
                            R"("total_cents"])"),
      nlohmann::json::parse(R"(["id","kind","ref","residual_cents","section","total_cents"])"),
      nlohmann::json::parse(R"(["id","kind","ref","reminder_level","section","sent_on"])"),
  };
  // Stops the test here on a wrong size, since the loop indexes three records.
  ASSERT_EQ(j["records"].size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Keys(j["records"][i]), want[i]) << i;
  EXPECT_EQ(j["totals"]["buckets"]["not_due_cents"], 0);
  EXPECT_EQ(j["groups"], nlohmann::json::array());
}

TEST(MoneyReportView, RevenueClassSharesAreNullWhenNotComputable) {
  calc::RevenueClassesResult res;
  res.basis = "competence";
  // The first class has a computed share and one month. The second has a default share, meaning
  // not computable, and no months, which must still give an empty array.
  res.classes = {{"BERTH", "Posti", "", Cents(100), calc::BP::Of(10000), {{"2026-03", Cents(100)}}},
                 {"unclassified", "unclassified", "", Cents(0), calc::BP{}, {}}};
  nlohmann::json j = nlohmann::json::parse(api::EncodeRecord(RevenueClassesJSON(res)));
  EXPECT_EQ(j["basis"], "competence");
  EXPECT_EQ(j["groups"][0]["share_bp"], 10000);
  EXPECT_EQ(j["groups"][0]["months"][0]["month"], "2026-03");
  EXPECT_FALSE(j["groups"][0].contains("parent_key"));
  EXPECT_TRUE(j["groups"][1]["share_bp"].is_null());
  EXPECT_EQ(j["groups"][1]["months"], nlohmann::json::array());
  EXPECT_EQ(j["records"], nlohmann::json::array());

  calc::PaymentsResult pay;
  calc::PaymentsRecord p;
  p.section = "main";
  p.kind = "payment";
  p.id = "p1";
  p.number = "P1";
  p.date = calendar::Parse("2026-03-01");
  p.method = "cash";
  // No fee and no provider are set: the fee must still appear as 0, while the provider key
  // disappears.
  pay.records = {p};
  nlohmann::json pj = nlohmann::json::parse(api::EncodeRecord(PaymentsReportJSON(pay)));
  EXPECT_EQ(pj["records"][0]["fee_cents"], 0);  // always written
  EXPECT_FALSE(pj["records"][0].contains("provider_code"));
}

}  // namespace
}  // namespace vorlo::http::view
