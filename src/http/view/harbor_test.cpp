/*
 * Pins the JSON that the harbour views give once encoded, since that text is what a client
 * receives. The tests cover issues, a saved document with its way back into a request, berth
 * summaries, import reports and generator input. Most expectations compare the whole text, so
 * member order, explicit nulls and omitted members all count.
 */
#include "http/view/harbor.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

// The bare issue must lose field and params yet keep refs as []. The two issues sit in different
// lists, so swapping errors and warnings would fail as well.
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
  // Non-default numbers give the round trip below something to lose besides ids and codes.
  b.swing_radius_cm = 900;
  b.power_a = 16;
  r.document.elements.berths.push_back(b);
  api::MapSaveResult out = MapSaveResult(r);
  std::string text = api::EncodeRecord(out);
  EXPECT_NE(text.find(R"("id_map":{})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("background":null)"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"("key")"), std::string::npos) << "a read document has no keys";

  // The document becomes a request, is read into the API record and is converted back. Equal JSON
  // at both ends shows that the API record drops and alters nothing the harbour writes.
  api::MapSaveRequest req = api::DecodeRecord<api::MapSaveRequest>(
      harbor::SaveRequestJSON(r.document.Request()));
  harbor::SaveRequest back = SaveRequestIn(req);
  EXPECT_EQ(harbor::SaveRequestJSON(back), harbor::SaveRequestJSON(r.document.Request()));
}

TEST(HarborViewTest, BerthsReportsAndGeneratorInput) {
  // Depth, structure code and price class are left at their defaults and must come out as null,
  // not as 0 or an empty string.
  harbor::BerthSummary bare{.id = "b1", .map_id = "m1", .code = "A1", .mooring_type = "finger",
                            .width_cm = 400, .length_cm = 1200, .max_loa_cm = 1200,
                            .max_beam_cm = 350, .active = true};
  EXPECT_EQ(api::EncodeRecord(BerthSummary(bare)),
            R"({"active":true,"code":"A1","depth_cm":null,"id":"b1","length_cm":1200,)"
            R"("map_id":"m1","max_beam_cm":350,"max_loa_cm":1200,"mooring_type":"finger",)"
            R"("price_class":null,"structure_code":null,"width_cm":400})");

  harbor::ImportReport empty;
  EXPECT_EQ(api::EncodeRecord(BerthImportReport(empty)),
            R"({"duplicates":[],"planned":[],"rejected":[],"rows_total":0,"valid":0})");
  harbor::ImportReport one;
  // The initialiser gives the field first and the code second, while the encoded text puts code
  // before field.
  one.rejected.push_back({3, {{"pier", "does_not_fit"}}});
  EXPECT_EQ(api::EncodeRecord(BerthImportReport(one).rejected[0]),
            R"({"errors":[{"code":"does_not_fit","field":"pier"}],"row":3})");

  // An empty type shows that the absent and the null generator both gave the default input without
  // reaching the parser.
  EXPECT_TRUE(GeneratorSpecIn(api::RawJSON{}).type.empty());
  EXPECT_TRUE(GeneratorSpecIn(api::RawJSON{"null"}).type.empty());
  harbor::GeneratorSpec pier = GeneratorSpecIn(api::RawJSON{R"({"type":"pier","rows":2})"});
  EXPECT_EQ(pier.type, "pier");
  EXPECT_EQ(pier.rows, 2);
  // An unknown member must be refused, not ignored, even when the rest of the input is valid.
  EXPECT_THROW(GeneratorSpecIn(api::RawJSON{R"({"type":"pier","colour":"red"})"}), Error);
}

}  // namespace
}  // namespace vorlo::http::view
