#include "http/view/harbor.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

TEST(HarborViewTest, IssuesWriteOnlyWhatTheyHold) {
  geo::Issue bare{.code = "overlap", .severity = "error", .kind = "berth"};
  geo::Issue full{.code = "loa_exceeds_length",
                  .severity = "warning",
                  .kind = "berth",
                  .refs = {"b1"},
                  .field = "max_loa_cm",
                  .params = {{"excess_cm", 20}}};
  api::MapValidationReport r = MapValidationReport({bare}, {full});
  EXPECT_EQ(api::EncodeRecord(r),
            R"({"errors":[{"code":"overlap","element_type":"berth","refs":[],"severity":"error"}],)"
            R"("warnings":[{"code":"loa_exceeds_length","element_type":"berth",)"
            R"("field":"max_loa_cm","params":{"excess_cm":20},"refs":["b1"],)"
            R"("severity":"warning"}]})");
}

TEST(HarborViewTest, DocumentRoundTripsThroughTheAPIRecords) {
  harbor::SaveResult r;
  r.document.id = "m1";
  r.document.version = 2;
  r.document.meta.kind = "water";
  r.document.meta.name.it = "Bacino";
  r.document.meta.icon = "map";
  harbor::Berth b;
  b.id = "b1";
  b.code = "A1";
  b.side = "none";
  b.mooring_type = "buoy";
  b.swing_radius_cm = 900;
  b.power_a = 16;
  r.document.elements.berths.push_back(b);
  api::MapSaveResult out = MapSaveResult(r);
  std::string text = api::EncodeRecord(out);
  EXPECT_NE(text.find(R"("id_map":{})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("background":null)"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"("key")"), std::string::npos) << "a read document has no keys";

  api::MapSaveRequest req = api::DecodeRecord<api::MapSaveRequest>(
      harbor::SaveRequestJSON(r.document.Request()));
  harbor::SaveRequest back = SaveRequestIn(req);
  EXPECT_EQ(harbor::SaveRequestJSON(back), harbor::SaveRequestJSON(r.document.Request()));
}

}  // namespace
}  // namespace vorlo::http::view
