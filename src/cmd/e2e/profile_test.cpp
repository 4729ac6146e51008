// The public marina profile end to end, through the built executable: the draft read at
// version 0, publication refused while the position is missing, a photo uploaded (re-encoded,
// its metadata gone), the draft saved and published, then every public answer without a
// session (the marina, the profile with its tag, the map, the prices of the day, tonight's
// free berths, the photo and the page), the profile withdrawn, the photo deleted and the
// audit trail of the five changes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "domain/profile/image.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A wrong status is reported without stopping the test, since a gtest ASSERT cannot be used in a
// function that returns a value. A body that is no JSON becomes a discarded value instead of an
// exception.
json ProfileBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Matches the status and the problem's "type", not the media type. value() throws on anything but
// a JSON object, so an answer of another shape ends the test.
json ProfileProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// A 3000 × 2000 JPEG carrying an EXIF block with a GPS note right after its start marker.
std::string JpegWithExif() {
  profile::Image8 img;
  img.width = 3000;
  img.height = 2000;
  // Four bytes a pixel, 24 million in all; encodeJPEG gets the image in this form.
  img.rgba.assign(static_cast<size_t>(img.width * img.height) * 4, 0);
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    // i / 4 is the pixel, % 3000 its column, and / 12 brings that into a byte: the last column
    // gives 2999 / 12 = 249. The picture is a gradient from left to right.
    img.rgba[i] = static_cast<uint8_t>(i / 4 % 3000 / 12);
    img.rgba[i + 1] = 90;
    img.rgba[i + 2] = 160;
    img.rgba[i + 3] = 255;
  }
  std::string jpeg = profile::encodeJPEG(img, 70);
  // The length 6 is given because the text holds two zero bytes; without it the string would end
  // after "Exif".
  std::string payload = std::string("Exif\0\0", 6) + "MM GPSLatitude 45.4371 secret-position";
  std::string app1 = "\xff\xe1";
  // A JPEG segment's length counts its own two bytes but not the marker. Here the payload has 44
  // bytes, so the length is 46.
  size_t len = payload.size() + 2;
  // High byte first, as JPEG wants it: 46 is written as 0x00 0x2e.
  app1 += static_cast<char>(len >> 8);
  app1 += static_cast<char>(len & 0xff);
  app1 += payload;
  // Offset 2 is just behind the two bytes of the start marker, where the first segment belongs.
  jpeg.insert(2, app1);
  return jpeg;
}

// The page is no operation of the API: its answers stay out of the contract check.
e2e::Response Page(const e2e::Server& server, const std::string& path,
                   e2e::HeaderList headers = {}) {
  // Passes on the caller's headers and nothing else, so the page is asked for without the session
  // of any Client.
  return app::testing::Do(server.addr(), "GET", path, headers);
}

class ProfileEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The steps depend on the profile's version: 0 while never saved, 1 after the save, 2 published, 3
// withdrawn, 4 once the photo is deleted. Each change sends the version before it in If-Match, so
// a step added in between that writes the profile shifts the numbers after it.
TEST_P(ProfileEndToEndTest, DraftPublishedReadAndWithdrawn) {
  // The base URL is set with a trailing slash; the public addresses expected below have a single
  // slash before "p".
  e2e::Server server(GetParam(), {{"VORLO_BASE_URL", "https://porto.example/"}});
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string slug(e2e::kMarinaSlug);
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());

  // Both languages for the marina, a category T1, a map with three T1 berths.
  e2e::Response marina = c.Get(base);
  // Read first for its ETag, which the PATCH must send back.
  ASSERT_EQ(marina.status, 200) << marina.body;
  ASSERT_EQ(c.Patch(base, json{{"locales", {"it", "en"}}}.dump(),
                    {{"If-Match", marina.Header("ETag")}})
                .status,
            200);
  // T1 ties the data together: it is the berths' price class, the band's category and the one
  // entry of occupancy_categories. The English name returns in the public occupancy.
  ASSERT_EQ(c.Post(base + "/berth-categories",
                   json{{"code", "T1"},
                        {"name", {{"it", "Transito 1"}, {"en", "Transit 1"}}},
                        {"applies_to", {"berth"}}}
                       .dump())
                .status,
            201);
  std::string map_id = store::NewID();
  // The width of 12345 cm is not a round number on purpose of the map check below, where it comes
  // back as 12340.
  server.db().Exec(ctx,
                   "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
                   "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 12345, 10000, ?, ?)",
                   {map_id, c.MarinaID(), now, now});
  std::vector<std::string> berths;
  // Berths A1, A2 and A3, at 1000, 1500 and 2000 cm along the map. A1, the first of the vector, is
  // the one blocked later.
  for (int i = 0; i < 3; ++i) {
    berths.push_back(store::NewID());
    server.db().Exec(ctx,
                     "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
                     "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
                     "price_class, online_sellable, created_at, updated_at) VALUES (?, ?, ?, ?, "
                     "?, 1000, 900, 400, 1200, 1200, 400, 'finger', 'T1', ?, ?, ?)",
                     {berths.back(), c.MarinaID(), map_id, "A" + std::to_string(i + 1),
                      int64_t{1000 + 500 * i}, true, now, now});
  }

  // A transit price list that publishes its matrix, valid around today.
  json classes = ProfileBody(c.Get(base + "/revenue-classes"), 200);
  // Without this, items[1] on a shorter array would add a null and the item would be sent with no
  // class.
  ASSERT_GT(classes["items"].size(), 1u);
  json item = ProfileBody(c.Post(base + "/items", json{{"code", "MOORING"},
                                                       {"name", {{"it", "Ormeggio"}}},
                                                       {"item_type", "berth_fee"},
                                                       {"unit", "night"},
                                                       {"price_includes_vat", false},
                                                       {"revenue_class_id", classes["items"][1]["id"]}}
                                                          .dump()),
                          201);
  // One date serves the whole test: the list's validity, the block and the expected quoted_on are
  // all taken from it.
  calendar::Date today = e2e::MarinaToday();
  // From 40 days back to 400 ahead, so the list is in force on whatever day the test runs.
  std::string from = today.AddDays(-40).String();
  std::string to = today.AddDays(400).String();
  json made = ProfileBody(c.Post(base + "/price-lists", json{{"code", "T"},
                                                             {"name", {{"it", "Listino"}}},
                                                             {"valid_from", from},
                                                             {"valid_to", to},
                                                             {"contract_types", {"transit"}}}
                                                                .dump()),
                          201);
  const std::string list = base + "/price-lists/" + made["id"].get<std::string>();
  // One band, one period over the list's full validity and one flat night of 4000 cents.
  // publish_matrix is the setting that lets the prices be shown to the public.
  json doc = {{"code", "T"},
              {"name", {{"it", "Listino"}, {"en", "Price list"}}},
              {"valid_from", from},
              {"valid_to", to},
              {"contract_types", {"transit"}},
              {"settings",
               {{"dimension_source", "vessel"},
                {"length_rounding", {{"step_cm", 1}, {"mode", "up"}}},
                {"publish_matrix", true},
                {"primary_items", {{"transit", item["id"]}}}}},
              {"periods",
               {{{"key", "p1"},
                 {"code", "ALL"},
                 {"name", {{"it", "Tutto l'anno"}, {"en", "All year"}}},
                 {"kind", "season"},
                 {"ranges", {{{"from", from}, {"to", to}}}}}}},
              {"bands",
               {{{"key", "b1"},
                 {"code", "S"},
                 {"max_cm", 1200},
                 {"category", "T1"}}}},
              {"rules",
               {{{"id", ""},
                 {"seq", 0},
                 {"stage", "base"},
                 {"name", "night"},
                 {"key", "night"},
                 {"priority", 0},
                 {"stackable", false},
                 {"conditions", json::object()},
                 {"effect", json::object()},
                 {"scope", json::object()},
                 {"item_id", item["id"]},
                 {"basis", "flat"},
                 {"unit", "night"},
                 {"amount_cents", 4000}}}}};
  // A list just created stands at version 1.
  e2e::Response saved = c.Put(list, doc.dump(), {{"If-Match", "\"1\""}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // Activation takes the tag of the save, not the one of the creation. Until it is done the
  // profile has no active list to show prices from.
  ASSERT_EQ(c.Post(list + "/activate", "", {{"If-Match", saved.Header("ETag")}}).status, 200);

  // One berth blocked tonight.
  e2e::Response blocked = c.Post(base + "/blocks",
                                 json{{"target", {{"resource_type", "berth"}, {"resource_id", berths[0]}}},
                                      {"from", today.String()},
                                      {"to", today.String()},
                                      {"reason", "Colonnina guasta"}}
                                     .dump());
  ASSERT_EQ(blocked.status, 201) << blocked.body;

  // The draft of a profile never saved.
  e2e::Response got = c.Get(base + "/profile");
  json draft = ProfileBody(got, 200);
  // A profile never saved still answers, at version 0 and without updated_at. That 0 is what the
  // first save must send.
  EXPECT_EQ(got.Header("ETag"), "\"0\"");
  EXPECT_EQ(draft["version"], 0);
  EXPECT_FALSE(draft.contains("updated_at"));
  EXPECT_EQ(draft["berths_total"], 3);
  // True thanks to the active list above that publishes its matrix.
  EXPECT_EQ(draft["prices_available"], true);
  EXPECT_EQ(draft["public_url"], "https://porto.example/p/" + slug);
  // If-Match is accepted without quotes here, and with them in the later calls.
  json incomplete = ProfileProblem(c.Post(base + "/profile/publish", "", {{"If-Match", "0"}}),
                                   422, "profile_incomplete");
  EXPECT_EQ(incomplete["details"]["missing"][0], "position") << incomplete.dump();

  // A photo: refused as GIF, then a JPEG shrunk to 2400 × 1600 without its EXIF block.
  ProfileProblem(c.Post(base + "/profile/photos", "GIF89a", {{"Content-Type", "image/gif"}}), 415,
                 "unsupported_media_type");
  // 8 MiB are 8388608 bytes; this body is one byte over. It is no PNG either, yet the answer is
  // 413 and not 422: the size is judged first.
  ProfileProblem(c.Post(base + "/profile/photos", std::string(8388609, 'x'),
                        {{"Content-Type", "image/png"}}),
                 413, "bad_request");
  // A real image of 2 × 2 pixels, 16 bytes of RGBA, but sent as JPEG: the content has to match the
  // declared type.
  std::string png(profile::encodePNG(profile::Image8{2, 2, std::vector<uint8_t>(16, 255)}));
  ProfileProblem(c.Post(base + "/profile/photos", png, {{"Content-Type", "image/jpeg"}}), 422,
                 "photo_invalid");
  // Reads the database directly, to see what the API's answers would not show.
  auto count = [&](std::string_view sql) { return server.db().QueryRow(ctx, sql)->Int(0); };
  // The three refused uploads left neither a file nor an entry in the audit log.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stored_files"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action LIKE 'marina_profile.%'"), 0);
  std::string jpeg = JpegWithExif();
  json photo = ProfileBody(c.Post(base + "/profile/photos", jpeg, {{"Content-Type", "image/jpeg"}}),
                           201);
  // Both sides shrink by the same factor: 3000 × 0.8 = 2400 and 2000 × 0.8 = 1600.
  EXPECT_EQ(photo["width"], 2400);
  EXPECT_EQ(photo["height"], 1600);
  const std::string photo_id = photo["file_id"];
  // Kept for later: the public answer must carry these same bytes.
  e2e::Response stored = c.Get(base + "/profile/photos/" + photo_id);
  ASSERT_EQ(stored.status, 200);
  EXPECT_EQ(stored.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(stored.Header("X-Content-Type-Options"), "nosniff");
  // The office's copy may be a draft's photo and is not to be cached, unlike the public one
  // further down.
  EXPECT_EQ(stored.Header("Cache-Control"), "private, no-store");
  // JpegWithExif put both strings into the upload, so their absence means that the block was
  // dropped on the way.
  EXPECT_EQ(stored.body.find("Exif"), std::string::npos);
  EXPECT_EQ(stored.body.find("secret-position"), std::string::npos);
  // The width read from the stored bytes themselves, not from what the upload answered.
  EXPECT_EQ(profile::readHeader(stored.body).width, 2400);

  // The draft saved at version 1; the same version again is stale.
  json input = {{"locales", {"it", "en"}},
                {"entrance_lat_e7", 443000000},
                {"entrance_lon_e7", 89000000},
                {"phone", "+39 010 123456"},
                {"description", {{"it", "Un porto </script> sicuro"}, {"en", "A safe harbour"}}},
                {"photos", {{{"file_id", photo_id}, {"sort", 0}, {"alt", {{"en", "The quay"}}}}}},
                {"show_map", true},
                {"show_prices", true},
                {"show_occupancy", true},
                {"occupancy_categories", {"T1"}},
                {"services", {{"water", true}, {"power_amps", {16, 32}}}}};
  // Version 0 still holds although a photo was uploaded: the upload alone does not move the
  // profile's version.
  e2e::Response put = c.Put(base + "/profile", input.dump(), {{"If-Match", "0"}});
  json saved_profile = ProfileBody(put, 200);
  EXPECT_EQ(put.Header("ETag"), "\"1\"");
  EXPECT_EQ(saved_profile["missing"], json::array());
  // A list left out of the request comes back as an empty array, not as null.
  EXPECT_EQ(saved_profile["vhf_channels"], json::array());
  // The very same request again: the profile now stands at 1, so 0 no longer matches.
  ProfileProblem(c.Put(base + "/profile", input.dump(), {{"If-Match", "0"}}), 412,
                 "version_conflict");
  // The preview is readable before publication, here in English.
  json preview = ProfileBody(c.Get(base + "/profile/preview?lang=en"), 200);
  EXPECT_EQ(preview["profile"]["description"], "A safe harbour");
  EXPECT_EQ(preview["json_ld"]["name"], std::string(e2e::kMarinaName));
  json published = ProfileBody(c.Post(base + "/profile/publish", "", {{"If-Match", "\"1\""}}), 200);
  EXPECT_EQ(published["published"], true);
  EXPECT_EQ(published["version"], 2);

  // Without a session.
  e2e::Client anon(server);
  json pub_marina = ProfileBody(anon.Get("/api/public/v1/" + slug), 200);
  EXPECT_EQ(pub_marina["profile_published"], true);
  const std::string pub = "/api/public/v1/" + slug;
  e2e::Response prof = anon.Get(pub + "/profile?lang=en");
  json profile_doc = ProfileBody(prof, 200);
  EXPECT_EQ(profile_doc["lang"], "en");
  EXPECT_EQ(profile_doc["description"], "A safe harbour");
  // A string with seven decimals, so no digit of the stored whole number is lost: 443000000 /
  // 10000000.
  EXPECT_EQ(profile_doc["latitude"], "44.3000000");
  // The outer parentheses keep the commas between the braces from splitting the macro's arguments.
  EXPECT_EQ(profile_doc["sections"], (json{{"map", true}, {"prices", true}, {"occupancy", true}}));
  EXPECT_EQ(profile_doc["page_url"], "https://porto.example/p/" + slug);
  EXPECT_EQ(prof.Header("Cache-Control"), "public, max-age=300");
  ASSERT_FALSE(prof.Header("ETag").empty());
  // Sending the tag back gives 304 with no body, so a reader's copy can be kept while the profile
  // stays the same.
  e2e::Response again = anon.Get(pub + "/profile?lang=en", {{"If-None-Match", prof.Header("ETag")}});
  EXPECT_EQ(again.status, 304);
  EXPECT_TRUE(again.body.empty());

  e2e::Response map = anon.Get(pub + "/profile/map");
  json sketch = ProfileBody(map, 200);
  EXPECT_EQ(map.Header("ETag"), "\"m1-2\"");
  // The map is 12345 cm wide; the public sketch gives it in steps of 10 cm.
  EXPECT_EQ(sketch["max_x_cm"], 12340);
  EXPECT_EQ(sketch["berths"].size(), 3u) << sketch.dump();
  EXPECT_EQ(sketch["berths"][0]["category"], "T1");

  // The office's matrix of the same list is the reference: the public table must have its rows,
  // its columns and its first total.
  json admin_matrix = ProfileBody(c.Get(list + "/matrix"), 200);
  json prices = ProfileBody(anon.Get(pub + "/profile/prices?lang=en"), 200);
  EXPECT_EQ(prices["quoted_on"], today.String());
  ASSERT_EQ(prices["rows"].size(), admin_matrix["rows"].size()) << prices.dump();
  ASSERT_EQ(prices["columns"].size(), admin_matrix["columns"].size()) << prices.dump();
  ASSERT_FALSE(prices["cells"].empty()) << prices.dump();
  EXPECT_EQ(prices["columns"][0]["label"], "All year") << prices.dump();
  // The defaults differ, -1 and -2, so a total missing on both sides cannot pass as equal.
  EXPECT_EQ(prices["cells"][0].value("total_cents", -1),
            admin_matrix["cells"][0].value("total_cents", -2))
      << prices.dump() << admin_matrix.dump();

  json occupancy = ProfileBody(anon.Get(pub + "/occupancy"), 200);
  ASSERT_EQ(occupancy["categories"].size(), 1u) << occupancy.dump();
  EXPECT_EQ(occupancy["categories"][0]["code"], "T1");
  EXPECT_EQ(occupancy["categories"][0]["name"]["en"], "Transit 1");
  // Three berths less the blocked A1. The total below still counts it.
  EXPECT_EQ(occupancy["categories"][0]["free_berths"], 2);
  EXPECT_EQ(occupancy["categories"][0]["total_berths"], 3);

  e2e::Response pub_photo = anon.Get(pub + "/profile/photos/" + photo_id);
  EXPECT_EQ(pub_photo.status, 200);
  EXPECT_EQ(pub_photo.body, stored.body);
  EXPECT_EQ(pub_photo.Header("X-Content-Type-Options"), "nosniff");
  // 31536000 seconds are 365 days.
  EXPECT_EQ(pub_photo.Header("Cache-Control"), "public, max-age=31536000, immutable");
  // The slug in capitals is not found, rather than matched regardless of case. Like the other
  // public 404s checked here, the answer asks search engines not to index it.
  e2e::Response capitals = anon.Get("/api/public/v1/Porto-Uno/profile");
  EXPECT_EQ(capitals.status, 404);
  EXPECT_EQ(capitals.Header("X-Robots-Tag"), "noindex");
  // A well-formed id that belongs to no photo of this profile.
  e2e::Response stranger = anon.Get(pub + "/profile/photos/" + store::NewID());
  EXPECT_EQ(stranger.status, 404);
  EXPECT_EQ(stranger.Header("X-Robots-Tag"), "noindex");

  e2e::Response page = Page(server, "/p/" + slug + "?lang=en");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("<title>" + std::string(e2e::kMarinaName) + "</title>"),
            std::string::npos)
      << page.body;
  // The canonical address keeps the language, so the English page does not point to the Italian
  // one.
  EXPECT_NE(page.body.find("<link rel=\"canonical\" href=\"https://porto.example/p/" + slug +
                           "?lang=en\">"),
            std::string::npos);
  EXPECT_NE(page.body.find("<meta property=\"og:locale\" content=\"en_GB\">"), std::string::npos);
  EXPECT_NE(page.body.find("application/ld+json"), std::string::npos);
  EXPECT_EQ(Page(server, "/p/" + slug + "?lang=en", {{"If-None-Match", page.Header("ETag")}}).status,
            304);
  EXPECT_EQ(Page(server, "/p/Porto-Uno").status, 404);
  // The Italian page: a description holding "</script>" cannot end the structured data.
  e2e::Response it_page = Page(server, "/p/" + slug);
  ASSERT_EQ(it_page.status, 200);
  // The page has closing script tags of its own, so the search includes the word before the one
  // from the description.
  EXPECT_EQ(it_page.body.find("porto </script>"), std::string::npos) << it_page.body;
  // In the structured data the angle brackets appear as JSON escapes. The double backslash in this
  // literal stands for one in the page.
  EXPECT_NE(it_page.body.find("porto \\u003c/script\\u003e sicuro"), std::string::npos)
      << it_page.body;
  EXPECT_NE(it_page.body.find("<html lang=\"it\""), std::string::npos);

  // With no list publishing its matrix (the list archived) the prices are not found.
  e2e::Response active = c.Get(list);
  ASSERT_EQ(c.Post(list + "/archive", "", {{"If-Match", active.Header("ETag")}}).status, 200);
  // The profile is still published with show_prices on; the prices go missing because the list
  // behind them is archived.
  e2e::Response no_prices = anon.Get(pub + "/profile/prices?lang=en");
  ProfileProblem(no_prices, 404, "not_found");
  EXPECT_EQ(no_prices.Header("X-Robots-Tag"), "noindex");

  // Withdrawn: the public answers are gone.
  e2e::Response withdrawn = c.Post(base + "/profile/unpublish", "", {{"If-Match", "\"2\""}});
  EXPECT_EQ(ProfileBody(withdrawn, 200)["published"], false);
  e2e::Response gone = anon.Get(pub + "/profile");
  ProfileProblem(gone, 404, "not_found");
  EXPECT_EQ(gone.Header("X-Robots-Tag"), "noindex");
  e2e::Response gone_page = Page(server, "/p/" + slug);
  EXPECT_EQ(gone_page.status, 404);
  // The page answers in plain text where the API sends a problem document.
  EXPECT_EQ(gone_page.body, "404 page not found\n");
  // The marina itself still answers 200, and the key is absent rather than false.
  EXPECT_FALSE(ProfileBody(anon.Get("/api/public/v1/" + slug), 200).contains("profile_published"));

  // The photo deleted from the draft, then the trail of the five changes.
  json after = ProfileBody(c.Delete(base + "/profile/photos/" + photo_id, {{"If-Match", "\"3\""}}),
                           200);
  EXPECT_EQ(after["photos"], json::array());
  EXPECT_EQ(after["version"], 4);
  EXPECT_EQ(c.Get(base + "/profile/photos/" + photo_id).status, 404);
  json trail = ProfileBody(c.Get(base + "/audit-log?limit=50"), 200);
  std::vector<std::string> actions;
  // The log also holds the setup's changes to other things, so the entries are picked by their
  // prefix.
  for (const json& e : trail["items"]) {
    std::string a = e["action"];
    if (a.starts_with("marina_profile.")) actions.push_back(a);
  }
  // Upload, save, publication, withdrawal and deletion. The refused uploads, the stale save and
  // the early publication add none.
  EXPECT_EQ(actions.size(), 5u) << trail.dump();
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Runs the whole test once for each database kind that TestKinds returns.
INSTANTIATE_TEST_SUITE_P(Engines, ProfileEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
