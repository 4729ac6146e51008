/*
 * Checks the vessel, document and engine views by filling domain structs by hand, passing them
 * through the view functions and reading the encoded JSON back. Since no registry runs here,
 * effective dimensions and unit class are plain inputs, and the tests show them copied through.
 * Much of the weight lies on absence: which unset values come out as null, which members are left
 * out entirely, and how an absent list differs from an empty one.
 */
#include "http/view/vessel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/api/codec.h"

namespace vorlo::http::view {
namespace {

using namespace std::chrono;

// Parses the encoder's text back, so expectations compare values and not member order or spacing;
// text that is not valid JSON makes the parse throw and fails the test.
template <class R>
nlohmann::json VesselViewJSON(const R& record) {
  return nlohmann::json::parse(api::EncodeRecord(record));
}

TEST(VesselViews, VesselCopiesDimensionsAndNullsZeroes) {
  vessel::Vessel v;
  v.row.id = "v1";
  v.row.name = "Aria";
  v.row.hull_type = "monohull_sail";
  v.row.loa_cm = 1200;
  v.row.beam_cm = 400;
  v.row.measured_loa_cm = 1230;
  v.row.dimensions_source = "measured";
  v.row.version = 3;
  v.row.created_at = Time(sys_days(2026y / 3 / 1));
  v.row.updated_at = v.row.created_at;
  // Set by hand to the measured 1230 rather than the declared 1200, so the test can tell the three
  // length members apart.
  v.effective_loa_cm = 1230;
  v.effective_beam_cm = 400;
  v.unit_class = "imbarcazione";
  v.engines = {{.make = "Volvo", .power_kw = 0}, {.model = "D2"}};
  v.parties = {{.customer_id = "c1", .display_name = "Rossi", .role = "owner", .share_millis = 500},
               {.customer_id = "c2", .display_name = "Bianchi", .role = "skipper"}};
  document::Document d;
  d.row.id = "d1";
  d.row.owner_type = "vessel";
  d.row.vessel_id = "v1";
  d.row.type = "insurance_policy";
  d.row.file_name = "old.pdf";  // stored, but the document has no live file
  nlohmann::json j = VesselViewJSON(Vessel(v, {d}));
  EXPECT_EQ(j["loa_cm"], 1200);
  EXPECT_EQ(j["measured_loa_cm"], 1230);
  EXPECT_EQ(j["effective_loa_cm"], 1230);
  // The draft was never set on the row, so its zero must come out as null and not as a length of
  // 0.
  EXPECT_TRUE(j["draft_cm"].is_null());
  EXPECT_TRUE(j["effective_draft_cm"].is_null());
  EXPECT_TRUE(j["measured_by"].is_null());
  EXPECT_TRUE(j["fuel"].is_null());
  EXPECT_TRUE(j["registration"].is_null());
  EXPECT_EQ(j["unit_class"], "imbarcazione");
  // An engine's zero power shows; an absent one is left out.
  EXPECT_EQ(j["engines"][0], (nlohmann::json{{"make", "Volvo"}, {"power_kw", 0}}));
  // Whole-object equality: a null make or power_kw beside the model would fail here, unlike the
  // null members of the vessel itself.
  EXPECT_EQ(j["engines"][1], (nlohmann::json{{"model", "D2"}}));
  EXPECT_EQ(j["parties"][0]["share_millis"], 500);
  // The second party sets no share, which shows as null, while the first shows its 500.
  EXPECT_TRUE(j["parties"][1]["share_millis"].is_null());
  ASSERT_EQ(j["documents"].size(), 1u);
  EXPECT_FALSE(j["documents"][0]["has_file"]);
  EXPECT_TRUE(j["documents"][0]["file_name"].is_null());
  EXPECT_TRUE(j["documents"][0]["size_bytes"].is_null());
}

TEST(VesselViews, DocumentFileMembersAndDates) {
  document::Document d;
  d.row.id = "d1";
  d.row.owner_type = "customer";
  d.row.customer_id = "c1";
  d.row.type = "passport";
  d.row.expires_on = calendar::Parse("2030-01-31");
  d.row.file_name = "scan.png";
  d.number = "YA1234567";
  // This flag lets the stored name, content type and size show; the vessel test above stores a
  // name without it and expects null.
  d.has_file = true;
  d.content_type = "image/png";
  d.size_bytes = 2048;
  nlohmann::json j = VesselViewJSON(Document(d));
  EXPECT_EQ(j["number"], "YA1234567");
  EXPECT_EQ(j["expires_on"], "2030-01-31");
  EXPECT_TRUE(j["issued_on"].is_null());
  EXPECT_TRUE(j["vessel_id"].is_null());
  EXPECT_EQ(j["file_name"], "scan.png");
  EXPECT_EQ(j["content_type"], "image/png");
  EXPECT_EQ(j["size_bytes"], 2048);
}

TEST(VesselViews, SummaryOwnersAndEnginesIn) {
  vessel::Summary s{.id = "v1", .name = "Aria", .hull_type = "rib", .loa_cm = 500,
                    .beam_cm = 200, .dimensions_source = "declared", .unit_class = "natante",
                    .owners = {{.customer_id = "c1", .display_name = "Rossi"}}};
  nlohmann::json j = VesselViewJSON(VesselSummary(s));
  // Comparing the whole array also pins that an owner carries just these two members.
  EXPECT_EQ(j["owners"], (nlohmann::json::array({{{"customer_id", "c1"},
                                                   {"display_name", "Rossi"}}})));
  EXPECT_TRUE(j["archived_at"].is_null());

  // The two cases must stay distinct: absent leaves the engines alone, while a present empty list
  // removes them all.
  EXPECT_FALSE(EnginesIn(std::nullopt).has_value());
  auto none = EnginesIn(std::vector<api::Engine>{});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  auto one = EnginesIn(std::vector<api::Engine>{{.hours = 10, .make = "Yanmar"}});
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0], (vessel::Engine{.make = "Yanmar", .hours = 10}));
}

}  // namespace
}  // namespace vorlo::http::view
