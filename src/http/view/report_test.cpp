/*
 * Covers the shared report envelope and the cash report. The first test encodes a bare envelope,
 * then fills its optional texts and looks at the record's fields directly. The second puts a
 * session and a fiscal document into one cash result and checks that each encoded record has just
 * the keys of its own section, next to the VAT lines and group totals.
 */
#include "http/view/report.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using money::Cents;
using report::calc::CashRecord;
using report::calc::CashResult;

TEST(ReportView, EnvelopeListsAreNeverNullAndEmptyTextsAreLeftOut) {
  report::calc::Envelope env;
  env.report = "cash";
  env.from = calendar::Parse("2025-03-01");
  env.to = calendar::Parse("2025-03-31");
  env.today = calendar::Parse("2025-04-02");
  // By position: page 1, page size 100, no records in total.
  env.page = {1, 100, 0};
  // Compared as a whole, so the empty group_by and section are proven absent and the three lists
  // proven present.
  EXPECT_EQ(api::EncodeRecord(EnvJSON(env)),
            R"({"filters":{},"ignored_filters":[],"notes":[],)"
            R"("page":{"page":1,"page_size":100,"total_records":0},)"
            R"("period":{"from":"2025-03-01","to":"2025-03-31"},"report":"cash",)"
            R"("today":"2025-04-02"})");
  // The same envelope is reused with its optional parts filled, to show that they now come
  // through.
  env.group_by = "day";
  env.section = "fiscal";
  env.filters = {{"group_by", "day"}};
  env.notes = {{"unpriced", 2}};
  api::ReportEnvelope e = EnvJSON(env);
  EXPECT_EQ(e.group_by, "day");
  EXPECT_EQ(e.section, "fiscal");
  EXPECT_EQ(e.notes[0].count, 2);
  // A default date means no day and gives no value, which is how an empty date loses its key.
  EXPECT_EQ(RpD(calendar::Date{}), std::nullopt);
  EXPECT_EQ(RpD(calendar::Parse("2025-03-01")), "2025-03-01");
}

TEST(ReportView, CashRecordsCarryTheKeysOfTheirSection) {
  CashResult r;
  r.envelope.report = "cash";
  CashRecord s;
  // The section decides the keys: this record gets the float, expected, counted and difference
  // amounts, written as 0 although they were never set here, and no document fields.
  s.section = "sessions";
  s.business_date = calendar::Parse("2025-03-01");
  s.session_id = "s1";
  s.register_code = "main";
  s.status = "closed";
  s.ref = {"cash_session", "s1", "main"};
  CashRecord d;
  d.section = "fiscal";
  d.business_date = s.business_date;
  d.document_id = "d1";
  d.number = "20250301-0001";
  d.total = Cents(12200);
  d.ref = {"fiscal_document", "d1", ""};
  r.records = {s, d};
  // A zero-rate line by position: rate 0, nature, then net 100, VAT 0 and gross 100.
  r.totals.vat = {{0, "N4", Cents(100), Cents(0), Cents(100)}};
  r.groups = {{"2200", "2200", {}}};
  api::CashReport out = CashReportJSON(r);
  std::string text = api::EncodeRecord(out);
  EXPECT_NE(text.find(R"({"business_date":"2025-03-01","counted_cents":0,"difference_cents":0,)"
                      R"("expected_cents":0,"float_cents":0,"ref":{"id":"s1","label":"main",)"
                      R"("type":"cash_session"},"register_code":"main","section":"sessions",)"
                      R"("session_id":"s1","status":"closed"})"),
            std::string::npos)
      << text;
  // The fragment runs from brace to brace, so a session key slipping into the fiscal record would
  // break the match. The void amount is written as 0 although it was not set.
  EXPECT_NE(text.find(R"({"business_date":"2025-03-01","document_id":"d1",)"
                      R"("number":"20250301-0001","ref":{"id":"d1","type":"fiscal_document"},)"
                      R"("section":"fiscal","total_cents":12200,"void_cents":0})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("vat":[{"gross_cents":100,"nature":"N4","net_cents":100,"rate_bp":0,)"
                      R"("vat_cents":0}])"),
            std::string::npos)
      << text;
  // Group totals carry their lists too, empty rather than null.
  EXPECT_NE(text.find(R"("groups":[{"key":"2200","label":"2200","totals":{"difference_cents":0,)"
                      R"("documents":0,"fiscal_total_cents":0,"fiscal_void_cents":0,)"
                      R"("methods":[],"sessions":0,"vat":[]}}])"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace vorlo::http::view
