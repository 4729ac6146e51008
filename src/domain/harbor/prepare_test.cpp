/*
 * Tests the preparation of a map document through its public functions. The helpers build a meta
 * and a berth that pass the checks, and the tests change them to bring out defaults and
 * identities, exact lists of field errors, the limit on elements, and the JSON form of a request.
 * Failing requests go through PrepErrors, which turns the thrown validation error into a list that
 * can be compared, order included.
 */
#include "domain/harbor/prepare.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace vorlo::harbor {
namespace {

// Valid as it stands, so an error in a test comes from what that test changed.
Meta PrepMeta() {
  Meta m;
  m.kind = "water";
  m.name.it = "Bacino";
  m.icon = "map";
  m.width_cm = m.height_cm = 10000;
  m.grid_cm = 50;
  return m;
}

// The key also makes the code: key b1 gives code Bb1. Maximum length and beam are left unset, so
// Prepare has to fill them.
Berth PrepBerth(std::string key) {
  Berth b;
  b.key = std::move(key);
  b.code = "B" + b.key;
  b.side = "none";
  b.anchor = {1000, 1000};
  b.width_cm = 400;
  b.length_cm = 1200;
  b.mooring_type = "mooring_line";
  b.active = true;
  return b;
}

// Runs Prepare with g1 as the one known group and no background lookup. Gives the field errors in
// the order they were added, or an empty list when the request passes.
std::vector<auth::FieldError> PrepErrors(const SaveRequest& req, const Existing& existing = {}) {
  try {
    Prepare(req, existing, {"g1"}, nullptr);
  } catch (const Error& e) {
    auto* v = errors::As<auth::ValidationError>(e);
    // An error of another kind is thrown on, so it fails the test instead of being mistaken for a
    // list of field errors.
    if (v == nullptr) throw;
    return v->fields;
  }
  return {};
}

TEST(HarborPrepareTest, FillsDefaultsAndGivesIdentities) {
  SaveRequest req{PrepMeta(), {}};
  Structure pier;
  pier.key = "p-1";
  pier.kind = "pier";
  pier.code = "P";
  pier.points = {{0, 0}, {0, 5000}};
  pier.width_cm = 300;
  req.elements.structures.push_back(pier);
  Berth b = PrepBerth("b1");
  b.structure_id = "p-1";
  b.group_ids = {"g1", "g1"};
  req.elements.berths.push_back(b);
  Berth narrow = PrepBerth("b2");
  // The default beam would be 40 - 50 = -10, which has to be raised to 1.
  narrow.width_cm = 40;
  req.elements.berths.push_back(narrow);
  DynamicArea surface;
  surface.key = "s";
  surface.kind = "surface";
  surface.code = "S";
  // A square of 2000 by 2000. With the default cell of 100 that makes 20 by 20, the 400 cells
  // expected below.
  surface.outline = {{5000, 5000}, {7000, 5000}, {7000, 7000}, {5000, 7000}};
  surface.online_sellable = true;
  req.elements.dynamic_areas.push_back(surface);

  Prepared p = Prepare(req, {}, {"g1"}, nullptr);
  EXPECT_EQ(p.req.elements.berths[0].max_loa_cm, 1200);
  EXPECT_EQ(p.req.elements.berths[0].max_beam_cm, 350);
  EXPECT_EQ(p.req.elements.berths[1].max_beam_cm, 1) << "never below 1";
  EXPECT_EQ(p.req.elements.dynamic_areas[0].cell_cm, 100);
  EXPECT_EQ(p.req.elements.dynamic_areas[0].margin_cm, 60);
  // One entry for each of the keys p-1, b1, b2 and s.
  ASSERT_EQ(p.id_map.size(), 4u);
  EXPECT_EQ(p.layout.berths[0].structure, "p-1") << "the model keeps the request's references";

  Rows rows = RowsOf(p, Time{});
  // In the rows the key p-1 has given way to the identifier made for the pier.
  EXPECT_EQ(rows.elements.berths[0].structure_id, p.id_map.at("p-1"));
  EXPECT_EQ(rows.elements.berths[0].id, p.id_map.at("b1"));
  EXPECT_FALSE(rows.elements.areas[0].online_sellable) << "only linear areas are sold online";
  EXPECT_EQ(rows.elements.areas[0].cell_count, 400);
  ASSERT_EQ(rows.members.size(), 1u) << "a group named twice is one membership";
  EXPECT_EQ(rows.members[0].resource_id, p.id_map.at("b1"));
}

// Each case alters a request that is valid with its one berth, and the whole error list must
// match, so an extra error fails the case just as a missing one does.
TEST(HarborPrepareTest, FieldErrorsTable) {
  const std::string saved_berth = "0190a0a0-0000-7000-8000-000000000001";
  const std::string saved_pedestal = "0190a0a0-0000-7000-8000-000000000002";
  // Two saved elements of different types allow an id to be tried on the wrong type and a key to
  // be set equal to a saved id.
  Existing existing{{saved_berth, "berth"}, {saved_pedestal, "pedestal"}};
  struct Case {
    const char* name;
    std::function<void(SaveRequest&)> change;
    std::vector<auth::FieldError> want;
  };
  std::vector<Case> cases = {
      {"both id and key", [&](SaveRequest& r) { r.elements.berths[0].id = saved_berth; },
       {{"berths[0].id", "conflict"}}},
      {"no identity", [](SaveRequest& r) { r.elements.berths[0].key.clear(); },
       {{"berths[0].key", "required"}}},
      {"key with a line feed", [](SaveRequest& r) { r.elements.berths[0].key = "k\n"; },
       {{"berths[0].key", "invalid"}}},
      {"key of a saved pedestal",
       [&](SaveRequest& r) { r.elements.berths[0].key = saved_pedestal; },
       {{"berths[0].key", "collides_with_id"}}},
      {"saved berth id on a structure",
       [&](SaveRequest& r) {
         Structure s;
         // The id exists but belongs to a berth, so for a structure it counts as unknown.
         s.id = saved_berth;
         s.kind = "quay";
         s.code = "Q";
         r.elements.structures.push_back(s);
       },
       {{"structures[0].id", "unknown_element"}}},
      {"same key twice",
       [](SaveRequest& r) { r.elements.berths.push_back(PrepBerth("k")); },
       {{"berths[1].key", "duplicate"}}},
      {"buoy without swing radius",
       [](SaveRequest& r) { r.elements.berths[0].mooring_type = "buoy"; },
       {{"berths[0].swing_radius_cm", "required"}}},
      {"coordinates beyond the plane",
       [](SaveRequest& r) { r.elements.berths[0].anchor.x = 100000001; },
       {{"berths[0].anchor", "out_of_range"}}},
      {"rect width of a finger",
       [](SaveRequest& r) {
         Structure s;
         s.key = "f";
         s.kind = "finger";
         s.code = "F";
         // The width of 0 is below the minimum of 1; the length of 100 passes and adds no error.
         s.rect = RectShape{{0, 0}, 0, 100, 0};
         r.elements.structures.push_back(s);
       },
       {{"structures[0].rect.width_cm", "out_of_range"}}},
      {"unknown group", [](SaveRequest& r) { r.elements.berths[0].group_ids = {"nope"}; },
       {{"berths[0].group_ids[0]", "unknown_element"}}},
      {"blank icon and tab in name",
       [](SaveRequest& r) {
         // CheckMeta looks at the name before the icon, so name.it comes first in the expected
         // list although the icon is set first here.
         r.meta.icon = " ";
         r.meta.name.it = "a\tb";
       },
       {{"name.it", "invalid"}, {"icon", "required"}}},
      {"georef of two points",
       [](SaveRequest& r) { r.meta.georef = Georef{{{0, 0, 0, 0}, {1, 1, 1, 1}}}; },
       {{"georef.points", "invalid"}}},
      {"collinear georef",
       [](SaveRequest& r) {
         // The three points lie on the line where x equals y, so they cannot fix a georeference.
         r.meta.georef = Georef{{{0, 0, 0, 0}, {100, 100, 10, 10}, {200, 200, 20, 20}}};
       },
       {{"georef.points", "collinear"}}},
      {"surface area with a side",
       [](SaveRequest& r) {
         DynamicArea a;
         a.key = "a";
         a.kind = "surface";
         a.code = "A";
         a.side = "left";
         a.outline = {{0, 0}, {1000, 0}, {1000, 1000}};
         r.elements.dynamic_areas.push_back(a);
       },
       {{"dynamic_areas[0].structure_id", "not_allowed"}}},
      {"linear area without end or mode",
       [](SaveRequest& r) {
         DynamicArea a;
         a.key = "a";
         a.kind = "linear";
         a.code = "A";
         a.side = "left";
         // A start of 0 counts as given. The error comes from the missing to_cm and is reported on
         // from_cm, which stands for both ends.
         a.from_cm = 0;
         r.elements.dynamic_areas.push_back(a);
       },
       {{"dynamic_areas[0].from_cm", "required"}, {"dynamic_areas[0].mooring_mode", "invalid"}}},
      {"decoration without place",
       [](SaveRequest& r) {
         Decoration d;
         d.key = "d";
         d.kind = "text";
         r.elements.decorations.push_back(d);
       },
       {{"decorations[0].position", "required"}}},
  };
  for (const Case& c : cases) {
    // A fresh request for each case keeps the changes from adding up.
    SaveRequest req{PrepMeta(), {}};
    req.elements.berths.push_back(PrepBerth("k"));
    c.change(req);
    EXPECT_EQ(PrepErrors(req, existing), c.want) << c.name;
  }
}

TEST(HarborPrepareTest, TooManyElementsRefusedBeforeAnyElement) {
  SaveRequest req{PrepMeta(), {}};
  // Below the minimum of 100, to show that meta errors are thrown together with the one about the
  // count.
  req.meta.width_cm = 1;
  Berth bad = PrepBerth("");  // no key: would be an error if it were examined
  // One more than kMaxElements.
  req.elements.berths.assign(20001, bad);
  EXPECT_EQ(PrepErrors(req), (std::vector<auth::FieldError>{{"width_cm", "out_of_range"},
                                                            {"elements", "too_many"}}));
}

TEST(HarborPrepareTest, DocumentJSONRoundTrip) {
  SaveRequest req{PrepMeta(), {}};
  Berth b = PrepBerth("k");
  b.power_a = 16;
  req.elements.berths.push_back(b);
  Decoration d;
  d.key = "d";
  d.kind = "north_arrow";
  d.position = Point{1, 2};
  d.rotation_dd = 0;
  req.elements.decorations.push_back(d);
  std::string text = SaveRequestJSON(req);
  EXPECT_NE(text.find(R"("background":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("rotation_dd":0,)"), std::string::npos) << "a given 0 is written";
  // Text is compared with text: parsing and writing again must lose nothing that the first writing
  // put there.
  EXPECT_EQ(SaveRequestJSON(ParseSaveRequest(text)), text);
  // The request parser is strict: it refuses an unknown field here and a number given as a string
  // on the next line.
  EXPECT_THROW(ParseSaveRequest(R"({"berths":[{"colour":"red"}]})"), Error);
  EXPECT_THROW(ParseSaveRequest(R"({"width_cm":"12"})"), Error);
  // Stored columns are read leniently.
  EXPECT_TRUE(column::Points("not json").empty());
  // The extra field is passed over, where the request parser above refuses one it does not know.
  EXPECT_EQ(column::Text(R"({"it":"x","extra":1})").it, "x");
}

}  // namespace
}  // namespace vorlo::harbor
