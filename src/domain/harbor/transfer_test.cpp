// Groups, export and import, GeoJSON, concession outlines, the berth import and generation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/harbor/errors.h"
#include "domain/harbor/maps.h"
#include "domain/harbor/prepare.h"
#include "geo/geojson_validity_test.h"
#include "store/db/errors.h"
#include "store/files.h"

namespace vorlo::harbor {
namespace {

// True when the error carries a validation payload with this field and code together. Further
// field errors are ignored, and an error of another kind gives false, so the calling expectation
// fails.
bool HasField(const Error& e, std::string_view field, std::string_view code) {
  const auto* ve = errors::As<auth::ValidationError>(e);
  if (ve == nullptr) return false;
  for (const auto& f : ve->fields) {
    if (f.field == field && f.code == code) return true;
  }
  return false;
}

// Runs the call and hands back the Error it throws, so that one expectation can look into it. When
// nothing is thrown the test is marked failed and a not-found error is returned to let it go on;
// exceptions that are not an Error pass through.
template <class F>
Error TransferErr(F&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return Error(store::kErrNotFound);
}

// Gives each test a map service on a database, an owner of the marina and a builder for a small
// saved map. The service gets pointers to the outbox and the audit writer, which are declared
// before it and so are destroyed after it.
class HarborTransferTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    svc_ = std::make_unique<MapService>(
        SettingsDeps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    owner_ = auth::Principal{
        .kind = "user", .user_id = "u1", .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
  }

  // A water map with a pier along x = 2000 from y 1000 to 9000 and `n` berths on its left.
  Document TransferMap(int n) {
    MapCreate in{.kind = "water", .name = {"Bacino", "Basin"}, .width_cm = 20000,
                 .height_cm = 20000};
    Document doc = svc_->CreateMap(ctx_, owner_, marina_.ID(), in);
    SaveRequest r = doc.Request();
    Structure pier;
    pier.key = "p-1";
    pier.kind = "pier";
    pier.code = "P";
    pier.points = {{2000, 1000}, {2000, 9000}};
    pier.width_cm = 300;
    r.elements.structures.push_back(pier);
    for (int i = 0; i < n; ++i) {
      Berth b;
      b.key = "b" + std::to_string(i);
      b.code = "P" + std::to_string(i + 1);
      // The pier has no id before the save, so the berths refer to it by its key.
      b.structure_id = "p-1";
      b.side = "left";
      b.position = i * 10;
      // The x is the pier's line plus half its width, 2000 + 150. Anchors sit 500 apart for berths
      // 400 wide, so neighbours keep 100 between them: P1 covers y 1300 to 1700 and P2 1800 to
      // 2200.
      b.anchor = {2150, 1500 + 500 * i};
      b.rotation_dd = 0;
      b.width_cm = 400;
      b.length_cm = 1200;
      b.mooring_type = "mooring_line";
      b.active = true;
      r.elements.berths.push_back(b);
    }
    return svc_->SaveMap(ctx_, owner_, marina_.ID(), doc.id, doc.version, r).document;
  }

  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<MapService> svc_;
  auth::Principal owner_;
};
VORLO_DB_SUITE(HarborTransferTest);

TEST_P(HarborTransferTest, GroupsLife) {
  std::string m = marina_.ID();
  // The code is trimmed, an empty kind becomes "custom", and the sort order counts up from 0, so
  // the next group gets 1.
  Group a = svc_->CreateGroup(ctx_, owner_, m, {"  T1 ", {"Transito", std::nullopt}, ""});
  EXPECT_EQ(a.code, "T1");
  EXPECT_EQ(a.kind, "custom");
  EXPECT_EQ(a.sort_order, 0);
  EXPECT_EQ(a.member_counts, (std::map<std::string, int64_t>{
                                 {"berth", 0}, {"dynamic_area", 0}, {"land_resource", 0}}));
  Group b = svc_->CreateGroup(ctx_, owner_, m, {"T2", {"Due", std::nullopt}, "transit"});
  EXPECT_EQ(b.sort_order, 1);
  EXPECT_TRUE(errors::Is(TransferErr([&] {
    svc_->CreateGroup(ctx_, owner_, m, {"T1", {"x", std::nullopt}, ""});
  }), store::kErrConflict));
  // Three faults in one request come back together: an empty code, a blank Italian name and a kind
  // that groups do not have.
  Error bad = TransferErr([&] {
    svc_->CreateGroup(ctx_, owner_, m, {"", {" ", std::nullopt}, "pier"});
  });
  EXPECT_TRUE(HasField(bad, "code", "invalid"));
  EXPECT_TRUE(HasField(bad, "name.it", "required"));
  EXPECT_TRUE(HasField(bad, "kind", "invalid"));

  GroupPatch range;
  range.sort_order = 100001;
  EXPECT_TRUE(HasField(TransferErr([&] {
    svc_->UpdateGroup(ctx_, owner_, m, a.id, 1, range);
  }), "sort_order", "out_of_range"));
  // Version 1 is still accepted here, so the refused patch above did not raise it. An empty patch
  // does raise it, which makes the delete with version 1 stale and the one with version 2 current.
  Group same = svc_->UpdateGroup(ctx_, owner_, m, a.id, 1, GroupPatch{});
  EXPECT_EQ(same.version, 2);
  EXPECT_TRUE(errors::Is(TransferErr([&] { svc_->DeleteGroup(ctx_, owner_, m, a.id, 1); }),
                         kErrVersionMismatch));
  svc_->DeleteGroup(ctx_, owner_, m, a.id, 2);
  ASSERT_EQ(svc_->ListGroups(ctx_, owner_, m).size(), 1u);
}

TEST_P(HarborTransferTest, ExportImportRoundTripAndBerthList) {
  std::string m = marina_.ID();
  Document doc = TransferMap(3);
  Group g = svc_->CreateGroup(ctx_, owner_, m, {"G", {"Gruppo", std::nullopt}, "structure"});
  SaveRequest r = doc.Request();
  r.elements.berths[2].group_ids = {g.id};
  r.elements.berths[0].group_ids = {g.id};
  doc = svc_->SaveMap(ctx_, owner_, m, doc.id, doc.version, r).document;

  Export e = svc_->ExportMap(ctx_, owner_, m, doc.id);
  EXPECT_EQ(e.format, "vorlo-map/1");
  ASSERT_EQ(e.groups.size(), 1u);
  ASSERT_EQ(e.groups[0].members.size(), 2u);
  EXPECT_EQ(e.groups[0].members[0].code, "P1");
  EXPECT_EQ(e.groups[0].members[1].code, "P3");

  // Through the file form and back.
  Export parsed = ParseExport(ExportJSON(e));
  Summary s = svc_->ImportMap(ctx_, owner_, m, parsed);
  EXPECT_EQ(s.version, 2);
  EXPECT_EQ(s.counts.berths, 3);
  EXPECT_EQ(s.counts.structures, 1);
  Export again = svc_->ExportMap(ctx_, owner_, m, s.id);
  ASSERT_EQ(again.groups.size(), 1u);
  EXPECT_EQ(again.groups[0].code, "G");
  EXPECT_EQ(again.groups[0].members.size(), 2u);
  EXPECT_EQ(again.map.elements.berths.size(), 3u);
  // The import makes new berths with their own ids; the exported ids are not taken over.
  EXPECT_NE(again.map.elements.berths[0].id, e.map.elements.berths[0].id);
  EXPECT_EQ(svc_->ListGroups(ctx_, owner_, m).size(), 1u);  // the group was reused

  Export wrong = e;
  wrong.format = "vorlo-map/2";
  EXPECT_TRUE(HasField(TransferErr([&] { svc_->ImportMap(ctx_, owner_, m, wrong); }), "format",
                       "invalid"));
  // No group of the marina has the code "NEW", so the import cannot reuse one, and "pier" is not a
  // kind a group can be made with. The refusal names the entry in the file by its index.
  Export bad_group = e;
  bad_group.groups[0].code = "NEW";
  bad_group.groups[0].kind = "pier";
  EXPECT_TRUE(HasField(TransferErr([&] { svc_->ImportMap(ctx_, owner_, m, bad_group); }),
                       "groups[0]", "invalid"));
  EXPECT_EQ(svc_->ListMaps(ctx_, owner_, m).size(), 2u);  // nothing left by the refusals

  // Two maps with three berths each are left, the original and the import, so the unfiltered list
  // has six.
  BerthPage all = svc_->ListBerths(ctx_, owner_, m, "", 0, BerthFilter{});
  EXPECT_EQ(all.items.size(), 6u);
  // Two members of the group on each of the two maps make four, which shows that the filter
  // reaches across maps.
  BerthPage by_group = svc_->ListBerths(ctx_, owner_, m, "", 0, BerthFilter{"", g.id, ""});
  EXPECT_EQ(by_group.items.size(), 4u);
  // An unknown group id gives an empty page, not an error.
  EXPECT_TRUE(svc_->ListBerths(ctx_, owner_, m, "", 0, BerthFilter{"", "nope", ""}).items.empty());
  // The code filter ignores case and surrounding blanks. The map id is needed for a single hit, as
  // the imported map has a P3 too.
  BerthPage by_code = svc_->ListBerths(ctx_, owner_, m, "", 0, BerthFilter{doc.id, "", " p3 "});
  ASSERT_EQ(by_code.items.size(), 1u);
  EXPECT_EQ(by_code.items[0].structure_code, "P");
}

TEST_P(HarborTransferTest, ExportIntoAnotherMarinaDropsTheBackground) {
  std::string m = marina_.ID();
  Document doc = TransferMap(2);
  Group g = svc_->CreateGroup(ctx_, owner_, m, {"G", {"Gruppo", std::nullopt}, "structure"});
  // Only the database row is made and no image is written under the storage key. The row belongs
  // to the first marina, and that ownership decides below whether the background is kept.
  store::StoredFile f;
  f.id = store::NewID();
  f.marina_id = m;
  f.purpose = "map_background";
  f.map_id = doc.id;
  f.content_type = "image/png";
  f.size_bytes = 69;
  f.sha256 = std::string(64, 'a');
  f.storage_key = "bg-" + f.id;
  f.width_px = f.height_px = 1;
  f.created_at = f.updated_at = now_;
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { store::InsertStoredFile(c, tx, f); });
  SaveRequest r = doc.Request();
  r.meta.background = Background{.file_id = f.id, .content_type = "image/png", .width_px = 1,
                                 .height_px = 1, .scale_mcm_per_px = 1000, .opacity_pct = 50};
  r.elements.berths[1].group_ids = {g.id};
  doc = svc_->SaveMap(ctx_, owner_, m, doc.id, doc.version, r).document;
  // The export goes through its JSON form first, so the background has to survive writing and
  // parsing before the imports are compared.
  Export e = ParseExport(ExportJSON(svc_->ExportMap(ctx_, owner_, m, doc.id)));
  ASSERT_TRUE(e.map.meta.background);

  // The same user, but with a grant for the other marina only.
  auto other_owner = auth::Principal{
      .kind = "user", .user_id = "u1", .grants = {{org_id_, other_.ID(), auth::Role::kOwner}}};
  struct Target {
    const char* name;
    const auth::Principal& who;
    std::string marina;
    bool keeps_background;
  };
  // Both targets import the same export. The one in the file's marina keeps the background; the
  // other loses it, while its berths and group membership still arrive.
  for (const Target& t : {Target{"same marina", owner_, m, true},
                          Target{"another marina", other_owner, other_.ID(), false}}) {
    SCOPED_TRACE(t.name);
    Summary s = svc_->ImportMap(ctx_, t.who, t.marina, e);
    Export again = svc_->ExportMap(ctx_, t.who, t.marina, s.id);
    EXPECT_EQ(again.map.meta.background.has_value(), t.keeps_background);
    ASSERT_EQ(again.map.elements.berths.size(), 2u);
    EXPECT_EQ(again.map.elements.berths[1].code, "P2");
    ASSERT_EQ(again.groups.size(), 1u);  // membership by code survives, the group is found or made
    EXPECT_EQ(again.groups[0].code, "G");
    ASSERT_EQ(again.groups[0].members.size(), 1u);
    EXPECT_EQ(again.groups[0].members[0].code, "P2");
  }
  // The other marina had no group to find, so the import made exactly one there.
  EXPECT_EQ(svc_->ListGroups(ctx_, other_owner, other_.ID()).size(), 1u);
}

TEST_P(HarborTransferTest, GeoJSONAndConcession) {
  std::string m = marina_.ID();
  Document doc = TransferMap(1);
  // Without reference points there is no way from map centimetres to degrees, so the export is
  // refused.
  EXPECT_TRUE(errors::Is(TransferErr([&] { svc_->ExportGeoJSON(ctx_, owner_, m, doc.id); }),
                         kErrMapNotGeoreferenced));
  SaveRequest r = doc.Request();
  // Each point pairs x and y in centimetres with latitude and longitude in units of 1e-7 degree.
  // Over 100000 cm along x the longitude grows by 100000 units, and along y the latitude does the
  // same, so here one centimetre is one unit.
  r.meta.georef = Georef{{{0, 0, 440000000, 125000000},
                          {100000, 0, 440000000, 125100000},
                          {0, 100000, 440100000, 125000000}}};
  // The outline is an open ring of three points; its first point is not repeated at the end.
  r.meta.concession_outline = std::vector<Point>{{100, 100}, {9000, 100}, {9000, 9000}};
  doc = svc_->SaveMap(ctx_, owner_, m, doc.id, doc.version, r).document;
  std::string text = svc_->ExportGeoJSON(ctx_, owner_, m, doc.id);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // The outline's corner (100, 100) lies 100 units from the origin at 12.5 and 44, which gives
  // 12.5000100 and 44.0000100. GeoJSON puts the longitude first, and the seven decimals are
  // written out with their trailing zeros.
  EXPECT_NE(text.find("[12.5000100,44.0000100]"), std::string::npos) << text;
  // A ring of too few distinct points is not valid GeoJSON: such features are left out.
  Document odd = doc;
  odd.meta.water_polygons = {{{0, 0}, {5, 5}, {0, 0}}};
  odd.elements.structures[0].points.resize(1);
  // The altered document goes straight to the writer and is never saved. The berth must still
  // appear, so leaving out one feature does not drop the rest.
  std::string odd_text = GeoJSONOf(odd, GeorefOf(*r.meta.georef));
  EXPECT_EQ(odd_text.find("\"water\""), std::string::npos);
  EXPECT_EQ(odd_text.find("\"structure\""), std::string::npos);
  EXPECT_NE(odd_text.find("\"berth\""), std::string::npos);
  // The process id in the name keeps test runs that go on at the same time from sharing a scratch
  // file.
  std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                  ("vorlo-geojson-" + std::to_string(::getpid()));
  for (const std::string* t : {&text, &odd_text}) {
    // An empty optional means the checker could not run, which is only printed; a machine without
    // the Python package does not fail the test. Otherwise the complaints must be empty.
    if (auto complaints = geo::testing::GeoJSONComplaints(*t, scratch)) {
      EXPECT_EQ(*complaints, "") << *t;
    } else {
      std::cout << "python3-geojson missing: the export's validity is not checked\n";
    }
  }
  std::filesystem::remove(scratch);
  std::filesystem::remove(scratch.string() + ".py");
  EXPECT_NE(text.find(R"("properties":{"element_type":"concession"})"), std::string::npos);
  EXPECT_NE(text.find(R"(],"properties":{"map_id":)"), std::string::npos);

  // The concession feature converts back to the outline.
  size_t at = text.find(R"({"type":"Feature")");
  // The quote after Feature in the search text keeps it from matching the enclosing
  // FeatureCollection. The search for the end starts one character on, or it would find the same
  // feature again.
  size_t end = text.find(R"({"type":"Feature")", at + 1);
  // The concession is the first feature and others follow it. The extra 1 taken off drops the
  // comma between the two.
  std::string feature = text.substr(at, end - at - 1);
  std::vector<Point> outline =
      svc_->ConvertConcession(ctx_, owner_, m, doc.id, std::nullopt, feature);
  ASSERT_EQ(outline.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Coordinates were rounded to seven decimals, about one centimetre with these reference
    // points, so the way back may differ by up to 2.
    EXPECT_LE(std::abs(outline[i].x - (*r.meta.concession_outline)[i].x), 2);
    EXPECT_LE(std::abs(outline[i].y - (*r.meta.concession_outline)[i].y), 2);
  }
  struct Case {
    std::string geojson;
    std::string code;
  };
  // A number too large to represent and a latitude of 95 are bad coordinates, while a position
  // without latitude, a line and plain text are not usable input at all. The last ring is well
  // formed, but its points all lie on latitude 44 and enclose no area.
  std::vector<Case> cases = {
      {R"({"type":"Polygon","coordinates":[[[1e99999999,44],[12.6,44],[12.6,44.1]]]})",
       "invalid_coordinate"},
      {R"({"type":"Polygon","coordinates":[[[12.5,95.0],[12.6,44],[12.6,44.1]]]})",
       "invalid_coordinate"},
      {R"({"type":"Polygon","coordinates":[[[12.5],[12.6,44],[12.6,44.1]]]})", "invalid"},
      {R"({"type":"LineString","coordinates":[[12.5,44],[12.6,44]]})", "invalid"},
      {"not json", "invalid"},
      {R"({"type":"Polygon","coordinates":[[[12.5,44],[12.6,44],[12.7,44]]]})",
       "invalid_polygon"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(HasField(TransferErr([&] {
      svc_->ConvertConcession(ctx_, owner_, m, doc.id, std::nullopt, c.geojson);
    }), "geojson", c.code)) << c.geojson;
  }
  // Inside a collection the line is passed over and the polygon of the next feature is used,
  // although a line alone is refused above. The third number of a position is ignored and the
  // closing point dropped, so four positions become three points.
  std::vector<Point> multi = svc_->ConvertConcession(
      ctx_, owner_, m, doc.id, std::nullopt,
      R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"LineString","coordinates":[[12.5,44],[12.6,44]]}},
          {"type":"Feature","geometry":{"type":"MultiPolygon","coordinates":[[[[12.5,44,3],[12.51,44],[12.51,44.01],[12.5,44]]]]}}]})");
  EXPECT_EQ(multi.size(), 3u);
  // Reference points passed with the call are checked and used in place of the saved ones: two are
  // refused even though the map itself has three valid ones.
  Georef two{{{0, 0, 0, 0}, {1, 1, 1, 1}}};
  EXPECT_TRUE(HasField(TransferErr([&] {
    svc_->ConvertConcession(ctx_, owner_, m, doc.id, two, feature);
  }), "georef.points", "invalid"));
}

TEST(HarborBerthImport, LengthsAndCSV) {
  struct Case {
    std::string text, units;
    std::optional<int64_t> want;
  };
  // Centimetres must be whole, above 0 and within the limit; metres may use a point or a comma. A
  // half centimetre goes to the even neighbour: 7.125 m is 712.5 and gives 712, 7.135 m is 713.5
  // and gives 714, and 12.005 m is 1200.5 and gives 1200.
  for (const Case& c : std::vector<Case>{{"12", "cm", 12},
                                         {"0", "cm", std::nullopt},
                                         {"500001", "cm", std::nullopt},
                                         {"12.5", "cm", std::nullopt},
                                         {"7.5", "m", 750},
                                         {"7,125", "m", 712},
                                         {"7.135", "m", 714},
                                         {"12.005", "m", 1200},
                                         {"12.015", "m", 1202},
                                         {"-1", "m", std::nullopt}}) {
    EXPECT_EQ(ParseLength(c.text, c.units), c.want) << c.text << " " << c.units;
  }
  BerthImport in;
  in.units = "cm";
  in.start = "root";
  in.side_policy = "column";
  // With the side policy "column" the side is read from the file, so a column must be mapped for
  // it.
  EXPECT_TRUE(HasField(TransferErr([&] { CheckImport(in); }), "mapping.side", "required"));
  in.side_policy = "left";
  in.mapping.depth = 256;
  EXPECT_TRUE(HasField(TransferErr([&] { CheckImport(in); }), "mapping.depth", "out_of_range"));
  in.mapping.depth.reset();
  CheckImport(in);
  // CheckImport also fills in what was left open: the delimiter was never set and is now the
  // comma.
  EXPECT_EQ(in.delimiter, "comma");
  in.has_header = true;
  // The literal is split after the byte order mark because a hex escape takes every hex digit that
  // follows, and the c of "code" is one. The mark is skipped and the header not counted, which
  // leaves one row.
  in.csv = "\xEF\xBB\xBF" "code,pier\nA,P\n";
  EXPECT_EQ(ParseCSV(in).size(), 1u);
  in.csv = "code,pier\n";
  EXPECT_TRUE(errors::Is(TransferErr([&] { ParseCSV(in); }), kErrCSVInvalid));
  in.csv = "code\n";
  for (int i = 0; i < 5001; ++i) in.csv += "B" + std::to_string(i) + "\n";
  EXPECT_TRUE(errors::Is(TransferErr([&] { ParseCSV(in); }), kErrCSVInvalid));
  in.csv = "a,b\"c\n";
  EXPECT_TRUE(errors::Is(TransferErr([&] { ParseCSV(in); }), kErrCSVInvalid));
}

TEST_P(HarborTransferTest, BerthImportPlansAndApplies) {
  std::string m = marina_.ID();
  Document doc = TransferMap(1);  // P1 on the left, anchored at y 1500
  BerthImport in;
  // Row numbers count the header as row 1, so the first N1 is row 2 and N4 is row 7. The second N1
  // repeats a code of the file, P1 one of the map, and N3 has three faults, which leaves three of
  // six rows valid.
  in.csv =
      "code,pier,length,width,mooring\n"
      "N1,P,1000,300,\n"
      "N2,P,1000,300,finger\n"
      "N1,P,1000,300,\n"
      "P1,P,1000,300,\n"
      "N3,X,0,300,buoy\n"
      "N4,P,1000,300,\n";
  in.has_header = true;
  in.mapping = {.code = 0, .pier = 1, .length = 2, .width = 3, .mooring_type = 4};
  in.units = "cm";
  in.start = "after_existing";
  in.side_policy = "alternate";
  in.dry_run = true;
  // A dry run passes with version 0; the expected version matters only once the import is applied.
  ImportReport dry = svc_->ImportBerths(ctx_, owner_, m, doc.id, 0, in);
  EXPECT_EQ(dry.rows_total, 6);
  EXPECT_EQ(dry.valid, 3);
  ASSERT_EQ(dry.planned.size(), 3u);
  EXPECT_EQ(dry.planned[0].side, "left");
  EXPECT_EQ(dry.planned[1].side, "right");
  // N4 is on the left because only planned rows take a turn: N1 left, N2 right, N4 left. The
  // duplicates and the rejected row between them do not count.
  EXPECT_EQ(dry.planned[2].side, "left");
  EXPECT_EQ(dry.planned[2].row, 7);
  ASSERT_EQ(dry.duplicates.size(), 2u);
  EXPECT_EQ(dry.duplicates[0].reason, "code_in_file");
  EXPECT_EQ(dry.duplicates[1].reason, "code_on_map");
  ASSERT_EQ(dry.rejected.size(), 1u);
  EXPECT_EQ(dry.rejected[0].row, 6);
  EXPECT_EQ(dry.rejected[0].errors.size(), 3u);  // pier, length and mooring type at once
  EXPECT_FALSE(dry.document);

  in.dry_run = false;
  EXPECT_TRUE(errors::Is(TransferErr([&] {
    svc_->ImportBerths(ctx_, owner_, m, doc.id, doc.version + 1, in);
  }), kErrVersionMismatch));
  ImportReport applied = svc_->ImportBerths(ctx_, owner_, m, doc.id, doc.version, in);
  ASSERT_TRUE(applied.document);
  EXPECT_EQ(applied.document->document.version, doc.version + 1);
  EXPECT_EQ(applied.document->document.elements.berths.size(), 4u);
  // New berths get the key "csv:" plus their row number, so this entry is N1 from row 2.
  EXPECT_EQ(applied.document->id_map.count("csv:2"), 1u);
  // The first new berth on the left starts after P1 (anchor 1500 + 200 from the root).
  const Berth& n1 = applied.document->document.elements.berths[1];
  EXPECT_EQ(n1.code, "N1");
  // P1 ends at y 1700, and N1 is 300 wide with its anchor in the middle, so the anchor lies at
  // least 150 further on.
  EXPECT_GE(n1.anchor.y, 1700 + 150);
  // The file has no beam column; the value comes from the width, 300 less 50.
  EXPECT_EQ(n1.max_beam_cm, 250);

  BerthImport none = in;
  // The only row names a pier that is not on the map. The import above raised the version by one,
  // so the current one is passed and the refusal is about the rows.
  none.csv = "code,pier,length,width,mooring\nZ,X,1,1,\n";
  EXPECT_TRUE(HasField(TransferErr([&] {
    svc_->ImportBerths(ctx_, owner_, m, doc.id, doc.version + 1, none);
  }), "csv", "no_valid_rows"));
}

// A row the placement finds room for along the pier but that lands on a berth already there:
// the dry run rejects it, as the import itself would refuse the map, instead of planning it.
TEST_P(HarborTransferTest, BerthImportDryRunRejectsWhatTheImportWouldRefuse) {
  std::string m = marina_.ID();
  Document doc = TransferMap(1);  // P1 on the left, 400 wide, from 500 past the root
  BerthImport in;
  // Without a header the first line is row 1. From the root at y 1000 a berth 800 wide reaches to
  // about 1800 and so covers P1, which lies between 1300 and 1700.
  in.csv = "N1,P,1000,800\n";
  in.mapping = {.code = 0, .pier = 1, .length = 2, .width = 3};
  in.units = "cm";
  in.start = "root";
  in.side_policy = "left";
  in.dry_run = true;
  ImportReport dry = svc_->ImportBerths(ctx_, owner_, m, doc.id, 0, in);
  EXPECT_EQ(dry.rows_total, 1);
  EXPECT_EQ(dry.valid, 0);
  EXPECT_TRUE(dry.planned.empty());
  ASSERT_EQ(dry.rejected.size(), 1u);
  EXPECT_EQ(dry.rejected[0].row, 1);
  ASSERT_FALSE(dry.rejected[0].errors.empty());
  EXPECT_EQ(dry.rejected[0].errors[0].field, "position");

  // What the dry run planned before is what the import refuses.
  in.dry_run = false;
  EXPECT_TRUE(errors::Is(TransferErr([&] {
    svc_->ImportBerths(ctx_, owner_, m, doc.id, doc.version, in);
  }), kErrMapInvalid));

  // Rows clear of the berth stay planned.
  in.dry_run = true;
  // Starting behind P1 at 1700, the 800 wide berth ends near 2500, well before the pier's end at
  // 9000.
  in.start = "after_existing";
  ImportReport clear = svc_->ImportBerths(ctx_, owner_, m, doc.id, 0, in);
  EXPECT_EQ(clear.valid, 1);
  EXPECT_TRUE(clear.rejected.empty());
}

TEST_P(HarborTransferTest, GeneratePier) {
  std::string m = marina_.ID();
  Document doc = TransferMap(0);
  GenerateInput in;
  in.generator = ParseGeneratorSpec(R"({"type":"pier","key_prefix":"g:","origin":{"x":8000,"y":2000},
      "length_cm":3000,"width_cm":200,"code":"Q","sides":["left","right"],"berths_per_side":6,
      "berth_width_cm":400,"berth_length_cm":1000,"numbering":{"scheme":"continuous","prefix":"Q-"}})");
  GenerateResult r = svc_->Generate(ctx_, owner_, m, doc.id, in);
  // Two sides with six berths each. No document was sent along, so there is nothing to check the
  // result against and no report.
  EXPECT_EQ(r.counts.berths, 12);
  EXPECT_EQ(r.counts.structures, 1);
  EXPECT_FALSE(r.report);
  ASSERT_EQ(r.elements.berths.size(), 12u);
  // Generated elements are a proposal: they carry keys with the given prefix but no ids, and
  // nothing is stored.
  EXPECT_TRUE(r.elements.berths[0].id.empty());
  EXPECT_EQ(r.elements.berths[0].key.rfind("g:", 0), 0u);
  EXPECT_TRUE(r.elements.berths[0].group_ids.empty());

  // With the document in the input, the generated elements are checked together with it and a
  // report comes back.
  in.document = doc.Request();
  GenerateResult with = svc_->Generate(ctx_, owner_, m, doc.id, in);
  ASSERT_TRUE(with.report);
  EXPECT_TRUE(with.report->errors.empty());
  SaveRequest combined = doc.Request();
  for (const auto& s : with.elements.structures) combined.elements.structures.push_back(s);
  for (const auto& b : with.elements.berths) combined.elements.berths.push_back(b);
  // The caller merges the elements and saves them itself. The old version still fits because
  // generating does not change the map.
  SaveResult saved = svc_->SaveMap(ctx_, owner_, m, doc.id, doc.version, combined);
  EXPECT_EQ(saved.document.elements.berths.size(), 12u);

  // The type is matched with its case. Each of the following cases first restores the field the
  // previous one spoiled, so the named field is the one at fault.
  in.generator.type = "Pier";
  EXPECT_TRUE(HasField(TransferErr([&] { svc_->Generate(ctx_, owner_, m, doc.id, in); }),
                       "generator.type", "invalid"));
  in.generator.type = "pier";
  in.generator.berth_width_cm = -1;
  EXPECT_TRUE(HasField(TransferErr([&] { svc_->Generate(ctx_, owner_, m, doc.id, in); }),
                       "generator.berth_width_cm", "invalid"));
  in.generator.berth_width_cm = 400;
  in.generator.group_id = "none";
  EXPECT_TRUE(HasField(TransferErr([&] { svc_->Generate(ctx_, owner_, m, doc.id, in); }),
                       "generator.group_id", "unknown_element"));
  GenerateInput quay;
  quay.generator.type = "quay_berths";
  EXPECT_TRUE(HasField(TransferErr([&] { svc_->Generate(ctx_, owner_, m, doc.id, quay); }),
                       "generator.quay_id", "required"));
}

}  // namespace
}  // namespace vorlo::harbor
