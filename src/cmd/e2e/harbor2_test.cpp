// The harbour map's second half end to end, through the built executable: a pier of twelve
// berths generated and saved, a berth CSV imported (dry run, then applied against the
// version), a berth group of six berths, the map exported and imported as a new map with its
// group membership, and the GeoJSON of a georeferenced map. Background images: upload, serving
// and the refused files.
#include <gtest/gtest.h>

#include <iostream>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "geo/geojson_validity_test.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A document as a save request: the identity members dropped.
json Harbor2Request(json doc) {
  // The document comes in by value, so the caller's copy keeps its id and version. The version a
  // save is based on travels in the If-Match header instead of the body.
  for (const char* k : {"id", "version", "updated_at"}) doc.erase(k);
  return doc;
}

// The parameter is the kind of store: each test below runs once for each kind that TestKinds
// returns, with a server and data of its own.
class Harbor2EndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// One map is carried through five versions: created at 1, the generated pier saved as 2, the CSV
// applied as 3, the group membership saved as 4 and the georeference as 5. Each If-Match below
// names the version the step before left, so a step that is added, dropped or moved shifts the
// numbers after it.
TEST_P(Harbor2EndToEndTest, GenerateImportGroupExportAndGeoJSON) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string maps = c.MarinaPath() + "/maps";

  e2e::Response created = c.Post(
      maps, R"({"kind":"water","name":{"it":"Bacino"},"width_cm":20000,"height_cm":20000})");
  ASSERT_EQ(created.status, 201) << created.body;
  json doc = json::parse(created.body);
  const std::string map_id = doc["id"];
  const std::string map = maps + "/" + map_id;

  // A pier of twelve berths, generated and then saved.
  json gen_req = {{"generator",
                   {{"type", "pier"},
                    {"key_prefix", "g:"},
                    {"origin", {{"x", 8000}, {"y", 2000}}},
                    {"length_cm", 6000},
                    {"width_cm", 200},
                    {"code", "Q"},
                    {"sides", {"left", "right"}},
                    {"berths_per_side", 6},
                    {"berth_width_cm", 400},
                    {"berth_length_cm", 1000},
                    {"numbering", {{"scheme", "continuous"}, {"prefix", "Q-"}}}}}};
  // Generating only hands back elements. The map is still at version 1 afterwards, which is why
  // the save below can use If-Match "1".
  e2e::Response generated = c.Post(map + "/generate", gen_req.dump());
  ASSERT_EQ(generated.status, 200) << generated.body;
  json gen = json::parse(generated.body);
  // Two sides with six berths on each give 12.
  EXPECT_EQ(gen["counts"]["berths"], 12);
  EXPECT_FALSE(gen.contains("report"));
  json req = Harbor2Request(doc);
  // Both lists are appended to what the new document holds. The generated berths go into the same
  // save as the pier they belong to.
  for (const char* list : {"structures", "berths"}) {
    for (const json& e : gen["elements"][list]) req[list].push_back(e);
  }
  e2e::Response saved = c.Put(map, req.dump(), {{"If-Match", "\"1\""}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.Header("ETag"), "\"2\"");

  // A berth CSV of twenty rows: a dry run without If-Match, then the apply.
  std::string csv = "code;pier;length;width\n";
  // A row reads "C1;Q;8,5;3". The decimal comma is the reason for the semicolon delimiter, and
  // with metres as the unit the row becomes a berth 850 cm long and 300 cm wide, as checked after
  // the apply.
  for (int i = 1; i <= 20; ++i) csv += "C" + std::to_string(i) + ";Q;8,5;3\n";
  json import_req = {{"csv", csv},
                     {"delimiter", "semicolon"},
                     {"has_header", true},
                     {"mapping", {{"code", 0}, {"pier", 1}, {"length", 2}, {"width", 3}}},
                     {"units", "m"},
                     {"placement", {{"start", "after_existing"}, {"side_policy", "alternate"}}},
                     {"dry_run", true}};
  e2e::Response dry = c.Post(map + "/berth-import", import_req.dump());
  ASSERT_EQ(dry.status, 200) << dry.body;
  json dry_report = json::parse(dry.body);
  EXPECT_EQ(dry_report["rows_total"], 20);
  EXPECT_EQ(dry_report["valid"], 20) << dry.body;
  // A dry run reports on the rows but returns no document and no ETag, since it leads to no new
  // version.
  EXPECT_FALSE(dry_report.contains("document"));
  EXPECT_EQ(dry.Header("ETag"), "");
  import_req["dry_run"] = false;
  // The same request stops being free of preconditions once dry_run is false. The refusal leaves
  // the map at version 2, on which the next request depends.
  EXPECT_EQ(c.Post(map + "/berth-import", import_req.dump()).status, 428);
  e2e::Response applied =
      c.Post(map + "/berth-import", import_req.dump(), {{"If-Match", "\"2\""}});
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(applied.Header("ETag"), "\"3\"");
  // The reply nests the map: the first "document" is an object around it, the second is the map
  // itself.
  json applied_doc = json::parse(applied.body)["document"]["document"];
  // 12 generated berths and 20 imported ones. This has to hold before index 12 is read below.
  ASSERT_EQ(applied_doc["berths"].size(), 32u);
  // Indexes 0 to 11 are the generated berths, so 12 is the first row of the CSV.
  EXPECT_EQ(applied_doc["berths"][12]["width_cm"], 300);
  EXPECT_EQ(applied_doc["berths"][12]["length_cm"], 850);

  // A group holding six berths.
  e2e::Response group = c.Post(c.MarinaPath() + "/berth-groups",
                               R"({"code":"G1","name":{"it":"Pontile Q"},"kind":"structure"})");
  ASSERT_EQ(group.status, 201) << group.body;
  EXPECT_EQ(group.Header("ETag"), "\"1\"");
  const std::string group_id = json::parse(group.body)["id"];
  json grouped = Harbor2Request(applied_doc);
  // The braces build a JSON array with one id in it, not a plain string. The berths at 0 to 5 are
  // all generated ones.
  for (int i = 0; i < 6; ++i) grouped["berths"][i]["group_ids"] = {group_id};
  ASSERT_EQ(c.Put(map, grouped.dump(), {{"If-Match", "\"3\""}}).status, 200);
  e2e::Response groups = c.Get(c.MarinaPath() + "/berth-groups");
  ASSERT_EQ(groups.status, 200) << groups.body;
  // The server is fresh and the test has created one group, so the first item is G1.
  EXPECT_EQ(json::parse(groups.body)["items"][0]["member_counts"]["berth"], 6);
  e2e::Response listed = c.Get(c.MarinaPath() + "/berths?group_id=" + group_id);
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(json::parse(listed.body)["items"].size(), 6u);

  // Export, then import as a new map: the group membership survives by code.
  e2e::Response exported = c.Get(map + "/export");
  ASSERT_EQ(exported.status, 200) << exported.body;
  EXPECT_EQ(exported.Header("Content-Disposition"),
            "attachment; filename=\"map-" + map_id + ".json\"");
  json file = json::parse(exported.body);
  EXPECT_EQ(file["format"], "vorlo-map/1");
  ASSERT_EQ(file["groups"].size(), 1u);
  EXPECT_EQ(file["groups"][0]["members"].size(), 6u);
  // The exported bytes are posted back unchanged, so whatever the export writes the import has to
  // accept.
  e2e::Response imported = c.Post(maps + "/import", exported.body);
  ASSERT_EQ(imported.status, 201) << imported.body;
  // The import answers with a summary, not with the map: no ETag comes with it, and the version,
  // already 2 for the new map, stands in the body.
  EXPECT_EQ(imported.Header("ETag"), "");
  json summary = json::parse(imported.body);
  EXPECT_EQ(summary["version"], 2);
  EXPECT_EQ(summary["counts"]["berths"], 32);
  // The copy is exported in its turn, so that both files can be compared in the same form.
  e2e::Response again = c.Get(maps + "/" + summary["id"].get<std::string>() + "/export");
  ASSERT_EQ(again.status, 200) << again.body;
  json file2 = json::parse(again.body);
  // The group entries can be equal only if they do not name members by berth id, because the
  // berths of the copy have ids of their own, as checked below.
  EXPECT_EQ(file2["groups"], file["groups"]);
  EXPECT_EQ(file2["map"]["berths"].size(), 32u);
  EXPECT_NE(file2["map"]["berths"][0]["id"], file["map"]["berths"][0]["id"]);
  // Only the format differs from the file that was just accepted, so the 400 can have no other
  // cause.
  json wrong = file;
  wrong["format"] = "vorlo-map/2";
  EXPECT_EQ(c.Post(maps + "/import", wrong.dump()).status, 400);

  // GeoJSON needs a georeference.
  EXPECT_EQ(c.Get(map + "/export?format=geojson").status, 409);
  // The map is read again from the server, so the save keeps the berths and their groups as they
  // stand at version 4 and adds nothing but the georeference.
  json georef = Harbor2Request(json::parse(c.Get(map).body));
  // Three points that are not on one line: the origin and one point along each axis, 100000 cm
  // away and so beyond the map's own 20000 cm. Only the longitude grows along x and only the
  // latitude along y.
  georef["georef"] = {{"points",
                       {{{"x", 0}, {"y", 0}, {"lat_e7", 440000000}, {"lon_e7", 125000000}},
                        {{"x", 100000}, {"y", 0}, {"lat_e7", 440000000}, {"lon_e7", 125100000}},
                        {{"x", 0}, {"y", 100000}, {"lat_e7", 440100000}, {"lon_e7", 125000000}}}}};
  ASSERT_EQ(c.Put(map, georef.dump(), {{"If-Match", "\"4\""}}).status, 200);
  e2e::Response geo = c.Get(map + "/export?format=geojson");
  ASSERT_EQ(geo.status, 200) << geo.body;
  EXPECT_EQ(geo.Header("Content-Type"), "application/geo+json");
  EXPECT_EQ(geo.Header("Content-Disposition"),
            "attachment; filename=\"map-" + map_id + ".geojson\"");
  // Calling back() on an empty string is undefined, so emptiness has to end the test first.
  ASSERT_FALSE(geo.body.empty());
  EXPECT_EQ(geo.body.back(), '\n');
  json fc = json::parse(geo.body);
  EXPECT_EQ(fc["type"], "FeatureCollection");
  EXPECT_EQ(fc["features"].size(), 1u + 32u);  // the pier and every berth
  EXPECT_EQ(fc["properties"]["version"], 5);
  std::optional<std::string> complaints =
      geo::testing::GeoJSONComplaints(geo.body, server.dir() / "export.geojson");
  // No value means that the checker is not installed, which is printed and does not fail the test.
  // A value is the checker's output, and an empty one means it had no complaint.
  if (complaints) {
    EXPECT_EQ(*complaints, "");
  } else {
    std::cout << "python3-geojson missing: the export's validity is not checked\n";
  }

  // Stop is true only if the server exits with code 0 after SIGTERM, so a crash at shutdown fails
  // the test and prints the log.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// A 1×1 PNG.
const std::string kHarbor2PNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
    "\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63"
    "\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
    "\x42\x60\x82",
    69);

// Two maps share one server: the first receives the files, the second shows that a file is
// reachable only through its own map. The refused uploads come after the two accepted ones, so the
// final count covers both.
TEST_P(Harbor2EndToEndTest, BackgroundUploadAndServing) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string maps = c.MarinaPath() + "/maps";
  // The lambda returns the path of the new map, so it can only use EXPECT: a failing ASSERT
  // returns without a value.
  auto new_map = [&](const char* name) {
    json in = {{"kind", "water"}, {"name", {{"it", name}}}, {"width_cm", 20000},
               {"height_cm", 20000}};
    e2e::Response r = c.Post(maps, in.dump());
    EXPECT_EQ(r.status, 201) << r.body;
    return maps + "/" + json::parse(r.body)["id"].get<std::string>();
  };
  const std::string map = new_map("Bacino");
  const std::string other = new_map("Darsena");
  // The type given here replaces the JSON type that the client sets on a body sent without one.
  auto upload = [&](const std::string& on, const std::string& bytes, const char* type) {
    return c.Post(on + "/background", bytes, {{"Content-Type", type}});
  };

  e2e::Response up = upload(map, kHarbor2PNG, "image/png");
  ASSERT_EQ(up.status, 201) << up.body;
  json file = json::parse(up.body);
  EXPECT_EQ(file["content_type"], "image/png");
  EXPECT_EQ(file["width_px"], 1);
  EXPECT_EQ(file["height_px"], 1);
  // The PNG holds zero bytes, so its string is built with an explicit length of 69. Without it the
  // string would end at the first zero.
  EXPECT_EQ(file["size_bytes"], 69);
  const std::string file_id = file["file_id"];

  e2e::Response got = c.Get(map + "/background/" + file_id);
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.body, kHarbor2PNG);
  EXPECT_EQ(got.Header("Content-Type"), "image/png");
  // The policy keeps a file opened on its own from running scripts or loading anything, with
  // inline styles the one exception, and nosniff holds the browser to the stated type.
  EXPECT_EQ(got.Header("Content-Security-Policy"),
            "sandbox; default-src 'none'; style-src 'unsafe-inline'");
  EXPECT_EQ(got.Header("X-Content-Type-Options"), "nosniff");
  // A background belongs to its map: another map does not serve it.
  EXPECT_EQ(c.Get(other + "/background/" + file_id).status, 404);

  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80"><rect width="10" height="10"/></svg>)";
  up = upload(map, svg, "image/svg+xml");
  ASSERT_EQ(up.status, 201) << up.body;
  // The pixel width is taken from the width attribute of the SVG's root element.
  EXPECT_EQ(json::parse(up.body)["width_px"], 120);

  // Both big bodies start as the accepted PNG and are padded with zeros to one byte over a limit:
  // 15728641 bytes for the file and 16777217 for the route. The start of the file therefore gives
  // no reason to refuse them.
  std::string oversized = kHarbor2PNG;
  oversized.resize(15 * 1024 * 1024 + 1, '\0');
  std::string over_route = kHarbor2PNG;
  over_route.resize(16 * 1024 * 1024 + 1, '\0');
  // The bytes are a std::string and not a C string because the PNG rows contain zeros. The problem
  // is the type expected in the error body.
  struct Refusal {
    const char* name;
    std::string bytes;
    const char* type;
    int status;
    const char* problem;
  };
  // The handler row needs a raw string with its own delimiter, because the text alert(1)" contains
  // the pair that ends a plain raw string.
  const Refusal refusals[] = {
      {"svg with a script",
       R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><script>alert(1)</script></svg>)",
       "image/svg+xml", 400, "invalid_file"},
      {"svg with a handler",
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9" onload="alert(1)"/>)svg",
       "image/svg+xml", 400, "invalid_file"},
      {"png declared as jpeg", kHarbor2PNG, "image/jpeg", 400, "invalid_file"},
      {"RIFF", "RIFF", "image/png", 400, "invalid_file"},
      {"RIFF cut short", std::string("RIFF\xff\xf7", 6), "image/svg+xml", 400, "invalid_file"},
      {"pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n", "application/pdf", 415,
       "unsupported_media_type"},
      {"over 15 MiB", oversized, "image/png", 413, "file_too_large"},
      // A declared length over the route's limit is refused before the handler reads a byte.
      {"over the route's body limit", over_route, "image/png", 413, "bad_request"},
  };
  // The trace adds the row's name to a failure, since all rows share the same two checks.
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    e2e::Response res = upload(map, r.bytes, r.type);
    EXPECT_EQ(res.status, r.status) << res.body;
    // The status alone does not tell the two 413 rows apart: file_too_large is the answer for the
    // file's limit, bad_request the one for the route's.
    EXPECT_EQ(json::parse(res.body, nullptr, false).value("type", ""), r.problem) << res.body;
  }
  // Nothing of the refused uploads was kept: the two accepted files are all there is.
  std::optional<store::Row> n = server.db().QueryRow(
      Context(), "SELECT COUNT(*) FROM stored_files WHERE purpose = 'map_background'", {});
  ASSERT_TRUE(n.has_value());
  // The two rows are the PNG and the 120 by 80 SVG. The table is read directly, so a file kept by
  // a refused upload would show even though no answer mentions it.
  EXPECT_EQ(n->Int(0), 2);

  EXPECT_TRUE(server.Stop()) << server.Log();
}

// The namer puts the kind of store in the test's name, so a failure shows which engine it came
// from.
INSTANTIATE_TEST_SUITE_P(Engines, Harbor2EndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
