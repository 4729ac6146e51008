/*
 * Checks the rental and yard reports, whose single record type is shared by several views. Records
 * are filled the way one view would fill them, and the encoded text must hold those keys and no
 * others. The edge cases are values that look empty but are set, such as a zero amount, a false
 * flag or slot 0: they have to be written, while unset ones vanish without a null.
 */
#include <gtest/gtest.h>

#include "http/api/codec.h"
#include "http/view/report.h"

namespace vorlo::http::view {
namespace {

using money::Cents;
using report::calc::BP;
using report::calc::Opt;
using report::calc::OptCents;

TEST(ReportViewByView, RentalRecordsCarryOnlyWhatTheirViewFilled) {
  report::calc::RentalResult r;
  r.envelope.report = "rental";
  r.envelope.from = r.envelope.to = r.envelope.today = calendar::Parse("2026-06-01");
  report::calc::RentalRecord d;
  d.date = r.envelope.from;
  d.unit_id = "u1";
  d.unit_code = "U1";
  d.category = "rib";
  d.booking_id = "b1";
  d.booking_number = "NL2026-000001";
  d.damage_id = "d1";
  d.damage_status = "open";
  d.estimate = OptCents::Of(Cents(9000));
  // A set zero, unlike the amounts left unset: it has to come out as "retained_cents":0 in the
  // record and in the totals.
  d.retained = OptCents::Of(Cents(0));
  d.ref = {"rental_booking", "b1", "NL2026-000001"};
  r.records = {d};
  r.totals.records = 1;
  r.totals.estimate = OptCents::Of(Cents(9000));
  r.totals.retained = OptCents::Of(Cents(0));
  // Explicitly unset, so the key may appear neither in the totals nor in the group that copies
  // them.
  r.totals.utilisation_bp = BP{};
  r.groups = {{"open", "open", r.totals}};
  std::string got = api::EncodeRecord(RentalReportJSON(r, "damages"));
  EXPECT_NE(got.find(R"("view":"damages")"), std::string::npos) << got;
  // The closing brackets belong to the match, so the list holds this one record and no slot, price
  // or deposit keys.
  EXPECT_NE(got.find(R"("records":[{"booking_id":"b1","booking_number":"NL2026-000001",)"
                     R"("category":"rib","damage_id":"d1","damage_status":"open",)"
                     R"("date":"2026-06-01","estimate_cents":9000,)"
                     R"("ref":{"id":"b1","label":"NL2026-000001","type":"rental_booking"},)"
                     R"("retained_cents":0,"unit_code":"U1","unit_id":"u1"}])"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find(R"("totals":{"estimate_cents":9000,"records":1,"retained_cents":0})"),
            std::string::npos)
      << got;
  EXPECT_EQ(got.find("null"), std::string::npos) << got;
  EXPECT_EQ(got.find("utilisation_bp"), std::string::npos) << got;
}

TEST(ReportViewByView, YardRecordsWriteAPresentFalseOverloadAndSlotZero) {
  report::calc::YardResult r;
  r.envelope.report = "yard";
  r.envelope.from = r.envelope.to = r.envelope.today = calendar::Parse("2026-03-02");
  report::calc::YardRecord load;
  load.employee_id = "e1";
  // Capacity, assigned and actual are set to zero, which differs from unset: the expected record
  // shows three zeros.
  load.capacity = Opt::Of(0);
  load.assigned = Opt::Of(0);
  load.actual = Opt::Of(0);
  // Present and false, so it is written. The second record never sets it and must show no overload
  // key.
  load.overload = false;
  // Filled here only to prove that the view does not pass it on.
  load.qualifications = {"q1"};
  load.ref = {"employee", "e1", "E1"};
  report::calc::YardRecord lift;
  // Slot 0 is a real start and must not be taken for a missing one.
  lift.from_slot = 0;
  lift.to_slot = 4;
  lift.purpose = "launch";
  lift.booking_status = "done";
  lift.ref = {"equipment_booking", "x", ""};
  r.records = {load, lift};
  r.totals.records = 2;
  // The name "hours" is only echoed. Both records keep their own keys, though they are filled
  // quite differently.
  std::string got = api::EncodeRecord(YardReportJSON(r, "hours"));
  EXPECT_NE(got.find(R"({"actual_milli":0,"assigned_milli":0,"capacity_milli":0,)"
                     R"("employee_id":"e1","overload":false,)"
                     R"("ref":{"id":"e1","label":"E1","type":"employee"}})"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find(R"({"booking_status":"done","from_slot":0,"purpose":"launch",)"
                     R"("ref":{"id":"x","type":"equipment_booking"},"to_slot":4})"),
            std::string::npos)
      << got;
  // Hours in the totals are a plain number, so 0 appears without being set, while neither record
  // has an hours key.
  EXPECT_NE(got.find(R"("totals":{"hours_milli":0,"records":2})"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("view":"hours")"), std::string::npos) << got;
  EXPECT_EQ(got.find("qualifications"), std::string::npos) << got;
  EXPECT_EQ(got.find("null"), std::string::npos) << got;
}

}  // namespace
}  // namespace vorlo::http::view
