// The pure parts of the public profile: hashes, coordinates, structured data, the map sketch,
// the occupancy count, the normalisation and static checks of a draft, and the photo codec.
#include <climits>
#include <cstring>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <zlib.h>

#include "domain/profile/aggregate.h"
#include "domain/profile/errors.h"
#include "domain/profile/image.h"
#include "domain/profile/jsonld.h"
#include "domain/profile/public_map.h"
#include "domain/profile/service.h"
#include "domain/profile/simplemap.h"

namespace vorlo::profile {
namespace {

// The expected value is the first 16 hex digits of the SHA-256 of the three bytes abc, so a single
// part is hashed with no separator or length mixed in.
TEST(ProfileHash, ShortHashOfOnePart) {
  EXPECT_EQ(shortHash({"abc"}), "ba7816bf8f01cfea");
  // Both lists join to the same text abc. Different hashes show that the boundaries between parts
  // count, so moving a character from one part to the next cannot give an equal key.
  EXPECT_NE(shortHash({"a", "bc"}), shortHash({"ab", "c"}));
}

// The values are integers in units of 1e-7, printed with seven decimals and no floating point. -5
// has an integer part of 0, so the sign has to be written separately or it would be lost.
// INT64_MIN is in the table because its magnitude does not fit in an int64_t, so a plain negation
// would overflow.
TEST(ProfileJSONLD, FormatE7) {
  struct Case {
    int64_t v;
    const char* want;
  } cases[] = {{900000000, "90.0000000"},
               {-1800000000, "-180.0000000"},
               {-5, "-0.0000005"},
               {0, "0.0000000"},
               {INT64_MIN, "-922337203685.4775808"},
               {INT64_MAX, "922337203685.4775807"}};
  for (const Case& c : cases) EXPECT_EQ(jsonld::FormatE7(c.v), c.want) << c.v;
}

TEST(ProfileJSONLD, MinimalListingAndEscapes) {
  jsonld::Listing l;
  l.slug = "porto";
  l.name = "Porto </script> & co";
  // The base address ends in two slashes, and the url checked below has neither of them doubled
  // before the path.
  nlohmann::ordered_json ld = jsonld::Build("it", "https://x.example//", l);
  std::vector<std::string> keys;
  for (auto it = ld.begin(); it != ld.end(); ++it) keys.push_back(it.key());
  // Sorting makes this a check of which keys exist, not of their order. A listing with just a slug
  // and a name yields these six, so absent data leaves no empty members behind.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"@context", "@id", "@type", "inLanguage", "name", "url"}));
  EXPECT_EQ(ld["url"], "https://x.example/p/porto");
  std::string text = jsonld::Marshal(ld);
  EXPECT_EQ(text.find("</script>"), std::string::npos) << text;
  EXPECT_NE(text.find("\\u003c/script\\u003e \\u0026 co"), std::string::npos) << text;
  // ordered_json keeps insertion order, so this holds as long as Build inserts @context first and
  // Marshal writes no spaces.
  EXPECT_EQ(text.substr(0, 13), "{\"@context\":\"");

  // French: no language, Italian labels; hours with a bad weekday or no end are skipped; only
  // the latitude gives no geo; an address of blanks none.
  l.amenities = {{"water", true}, {"fuel", false}, {"unknown", true}};
  // Weekdays 0 and 8 are out of range and the middle entry has no end. With all three skipped, the
  // whole openingHoursSpecification key must be missing rather than hold an empty array.
  l.hours = {{0, "08:00", "12:00"}, {1, "08:00", ""}, {8, "08:00", "12:00"}};
  l.lat_e7 = 1;
  l.street = "  ";
  // The same listing is built again with an empty base, which turns the url into the plain path.
  ld = jsonld::Build("fr", "", l);
  EXPECT_FALSE(ld.contains("inLanguage"));
  EXPECT_FALSE(ld.contains("openingHoursSpecification"));
  EXPECT_FALSE(ld.contains("geo"));
  EXPECT_FALSE(ld.contains("address"));
  // Of three amenities one remains: fuel is false and unknown has no label. The ASSERT stops the
  // test before the index below could go past the end.
  ASSERT_EQ(ld["amenityFeature"].size(), 1u);
  EXPECT_EQ(ld["amenityFeature"][0]["name"], "Acqua");
  EXPECT_EQ(ld["url"], "/p/porto");
}

TEST(ProfileSketch, RoundingThinningAndFilters) {
  // Ties go to the even multiple of ten: 15 gives 20, but 25 also gives 20 and 12345 gives 12340.
  // Negative values mirror the positive ones, so -25 gives -20.
  for (auto [v, want] : std::vector<std::pair<int64_t, int64_t>>{
           {14, 10}, {15, 20}, {25, 20}, {16, 20}, {-15, -20}, {-25, -20}, {12345, 12340}}) {
    EXPECT_EQ(simplemap::r10(v), want) << v;
  }
  simplemap::Drawing d;
  simplemap::Shape open, closed, flat, repeat;
  // One hundred points exceed the 32 that a sketch shape keeps. The coordinates are multiples of
  // 100, so rounding to tens leaves them alone and the x values below reveal which indexes were
  // picked.
  for (int i = 0; i < 100; ++i) {
    open.points.push_back({i * 100, 0});
    closed.points.push_back({i * 100, i % 2 * 100});
  }
  closed.closed = true;
  flat.points = {{1, 1}, {2, 2}, {3, 3}};  // all round to (0, 0)
  repeat.points = {{0, 0}, {100, 0}, {100, 100}, {0, 0}};
  repeat.closed = true;
  d.structures = {open, closed, flat, repeat};
  // One of the three points survives: toilets is not drawn, and kinds are compared with case, so
  // Fuel is not fuel.
  d.poi = {{"fuel", 15, 25}, {"toilets", 0, 0}, {"Fuel", 0, 0}};
  simplemap::Sketch s = simplemap::Build(d);
  // Four shapes go in and three come out, because flat shrinks to a single point. The order of the
  // others is kept, which the indexes below rely on.
  ASSERT_EQ(s.structures.size(), 3u);
  ASSERT_EQ(s.structures[0].points.size(), 32u);
  // An open line keeps both ends, so its 32 picks span indexes 0 to 99: pick 1 falls at 99/31,
  // about 3.2, thus index 3 and x 300, and pick 31 is index 99. A closed shape divides by 32
  // instead, since its last point joins back to the first.
  EXPECT_EQ(s.structures[0].points[1].x, 300);
  EXPECT_EQ(s.structures[0].points[31].x, 9900);
  EXPECT_EQ(s.structures[1].points[8].x, 2500);  // index ⌊100·8/32⌋ = 25
  EXPECT_EQ(s.structures[2].points.size(), 3u);  // the repeated first point dropped
  ASSERT_EQ(s.poi.size(), 1u);
  EXPECT_EQ(s.poi[0].x_cm, 20);
  EXPECT_EQ(s.poi[0].y_cm, 20);

  // A zero-width rectangle collapses and is left out; widths round and 4 cm disappears.
  simplemap::Shape thin{rectPts({0, 0}, 0, 1000, 0), true, 0, ""};
  simplemap::Shape line{{{0, 0}, {1000, 0}}, false, 15, ""};
  simplemap::Shape narrow{{{0, 0}, {1000, 0}}, false, 4, ""};
  // A width of 15 rounds to 20 and one of 4 to 0. A line whose width becomes 0 still stays in the
  // list; a shape is dropped for its points, not for its width.
  std::vector<simplemap::Shape> out = simplemap::shapes({thin, line, narrow}, false);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].width_cm, 20);
  EXPECT_EQ(out[1].width_cm, 0);
}

TEST(ProfileSketch, CirclePoints) {
  std::vector<simplemap::Point> c = circlePts(0, 0, 100);
  ASSERT_EQ(c.size(), 16u);
  EXPECT_EQ(c[0], (simplemap::Point{100, 0}));
  // Index 4 is 90 degrees. The cosine of that angle is not exactly zero in floating point, so the
  // coordinate has to be rounded to reach 0.
  EXPECT_EQ(c[4], (simplemap::Point{0, 100}));
  // 2^62 is exactly representable as a double and fits in int64_t, so points 0 and 8 must come
  // back without any loss or overflow even at this radius.
  std::vector<simplemap::Point> huge = circlePts(0, 0, int64_t{1} << 62);
  EXPECT_EQ(huge[0].x, int64_t{1} << 62);
  EXPECT_EQ(huge[8].x, -(int64_t{1} << 62));
}

TEST(ProfileSketch, MapInputDrawsActiveElements) {
  store::Map m;
  m.width_cm = 12345;
  m.height_cm = 5000;
  m.version = 7;
  store::MapElements els;
  store::Berth buoy;
  buoy.mooring_type = "buoy";
  buoy.price_class = "T1";
  // odd copies buoy and so keeps price class T1, which the last check of this test relies on.
  store::Berth odd = buoy;  // "Buoy" is no buoy: drawn as its rectangle
  odd.mooring_type = "Buoy";
  odd.width_cm = 300;
  odd.length_cm = 1000;
  // off differs from odd in the active flag alone, so the count of two berths below can come from
  // nothing else.
  store::Berth off = odd;
  off.active = false;
  els.berths = {buoy, odd, off};
  store::HarborStructure quay;
  quay.id = "q";
  quay.geometry = store::JSON(R"({"points":[{"x":0,"y":0},{"x":1000,"y":0}]})");
  quay.width_cm = 15;
  els.structures = {quay};
  store::LandResource land;
  land.active = false;
  els.land_resources = {land};
  // mapInput takes the sizes over as they are: 12345 stays 12345 and the quay keeps its width of
  // 15. Rounding belongs to simplemap::Build, which the end of this test applies to the same
  // drawing to get 12340 and 20.
  simplemap::Drawing d = mapInput(m, els, {{"fuel", 1, 2}});
  EXPECT_EQ(d.max_x_cm, 12345);
  EXPECT_EQ(d.version, 7);
  ASSERT_EQ(d.berths.size(), 2u);
  ASSERT_EQ(d.berths[0].points.size(), 16u);  // a circle of radius 100 around (0, 0)
  EXPECT_EQ(d.berths[0].points[0], (simplemap::Point{100, 0}));
  EXPECT_EQ(d.berths[0].points[4], (simplemap::Point{0, 100}));
  EXPECT_EQ(d.berths[0].category, "T1");
  EXPECT_EQ(d.berths[1].points.size(), 4u);
  ASSERT_EQ(d.structures.size(), 1u);
  EXPECT_EQ(d.structures[0].width_cm, 15);
  EXPECT_TRUE(d.land.empty());
  EXPECT_EQ(d.poi.size(), 1u);
  simplemap::Sketch s = simplemap::Build(d);
  EXPECT_EQ(s.max_x_cm, 12340);
  EXPECT_EQ(s.structures[0].width_cm, 20);
  EXPECT_TRUE(s.berths[1].category == "T1");
}

TEST(ProfileOccupancy, CountByCategory) {
  std::vector<aggregate::Berth> berths = {
      {"b1", "T1", false, false}, {"b2", "T1", true, false}, {"b3", "T2", false, true},
      {"b4", "X", false, false},  {"b5", "", false, false},  {"b6", "T1", false, false},
      {"b7", "T2", false, false}};
  // Sensor states are matched exactly: occupied takes b6 out of the free count, while Occupied
  // with a capital leaves b7 free.
  std::map<std::string, std::string> sensors = {{"b6", "occupied"}, {"b7", "Occupied"}};
  // The repeated T1 and the empty code are dropped from the request, and the result follows the
  // request order. For T1, b1, b2 and b6 make a total of 3, and b1 is the free one, as b2 has a
  // flag set and b6 is occupied. For T2, b3 has a flag set and b7 is free. b4 and b5 belong to no
  // requested category.
  std::vector<aggregate::Category> got = aggregate::Count({"T1", "T1", "", "T2"}, berths, sensors);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, "T1");
  EXPECT_EQ(got[0].total, 3);
  EXPECT_EQ(got[0].free, 1);
  EXPECT_EQ(got[1].code, "T2");
  EXPECT_EQ(got[1].total, 2);
  EXPECT_EQ(got[1].free, 1);
}

// The base marina for the draft tests offers Italian alone; tests that need English replace its
// locales.
store::Marina ItalianMarina() {
  store::Marina m;
  m.id = "m";
  m.name = "Porto";
  m.locales = store::Strings({"it"});
  return m;
}

TEST(ProfileDraft, NormalizeCleansTheInput) {
  Input in;
  in.locales = {"en", "it", "en"};
  in.shelter = {"W", "N", "N", "x"};
  in.vhf_channels = {72, 16, 72};
  in.address.province = " mi ";
  in.address.country = "it";
  in.hours_note = {{"it", "  "}, {"en", " x "}};
  // Both photos carry sort 7. normalize numbers them by their place in the list, so the second one
  // ends with sort 1.
  in.photos = {{" a ", {}, 7}, {"b", {}, 7}};
  in.office_hours = {{2, "09:00", "10:00"}, {1, "10:00", "11:00"}, {1, "08:00", "09:00"}};
  in.occupancy_categories = {" T1", "", "T1", "T2"};
  // A fuel entry with both flags false and a blank note says nothing, so normalize removes the
  // whole optional.
  in.services.fuel = Fuel{false, false, {{"it", " "}}};
  Input n = normalize(in);
  // Duplicates go and Italian comes first, although en would sort before it alphabetically.
  EXPECT_EQ(n.locales, (std::vector<std::string>{"it", "en"}));
  // The unknown value x is kept. normalize only tidies; refusing the value is left to checkStatic,
  // which could not report it if it vanished here.
  EXPECT_EQ(n.shelter, (std::vector<std::string>{"N", "W", "x"}));
  EXPECT_EQ(n.vhf_channels, (std::vector<int64_t>{16, 72}));
  EXPECT_EQ(n.address.province, "MI");
  EXPECT_EQ(n.address.country, "IT");
  EXPECT_EQ(n.hours_note, (Text{{"en", "x"}}));
  EXPECT_EQ(n.photos[0].file_id, "a");
  EXPECT_EQ(n.photos[1].sort, 1);
  // Hours are ordered by weekday, then by start, so the Monday entry at 08:00 moves from last
  // place to first.
  EXPECT_EQ(n.office_hours[0].from, "08:00");
  EXPECT_EQ(n.office_hours[2].weekday, 2);
  EXPECT_EQ(n.occupancy_categories, (std::vector<std::string>{"T1", "T2"}));
  EXPECT_FALSE(n.services.fuel.has_value());
}

TEST(ProfileDraft, StaticChecks) {
  // Runs a draft through normalize and then checkStatic, and flattens each error to its field and
  // code. Indexes in the expected fields therefore refer to the normalised order, not to the order
  // in which a case wrote its entries.
  auto errs = [](Input in, const store::Marina& m) {
    auth::ValidationError e;
    checkStatic(e, m, normalize(std::move(in)));
    std::vector<std::string> out;
    for (const auth::FieldError& f : e.fields) out.push_back(f.field + " " + f.code);
    return out;
  };
  using V = std::vector<std::string>;
  store::Marina m = ItalianMarina();
  // The whole error list is compared, so a case also fails on extra errors or another order. Two
  // unknown shelter values give one error, and 22 hours give just too_many, with no errors for
  // their bad entries. 24:00 is accepted as an end, while an end equal to the start is not.
  struct Case {
    const char* name;
    std::function<void(Input&)> edit;
    V want;
  } cases[] = {
      {"valid", [](Input&) {}, {}},
      {"english on an Italian marina", [](Input& i) { i.locales = {"en"}; }, {"locales invalid"}},
      {"only the longitude", [](Input& i) { i.entrance_lon_e7 = 1; },
       {"entrance_lat_e7 required"}},
      {"country with a digit", [](Input& i) { i.address.country = "I1"; },
       {"address.country invalid"}},
      {"shelter", [](Input& i) { i.shelter = {"W", "x", "y"}; }, {"shelter invalid"}},
      {"vhf", [](Input& i) { i.vhf_channels = {0}; }, {"vhf_channels range"}},
      {"hours", [](Input& i) { i.office_hours = {{1, "08:00", "24:00"}, {1, "8:00", "09:00"},
                                                  {2, "08:00", "08:00"}}; },
       // Sorted first: "08:00" before "8:00" in byte order.
       {"office_hours[1].from invalid", "office_hours[1].to invalid",
        "office_hours[2].to invalid"}},
      {"too many hours", [](Input& i) { i.dock_hours.assign(22, {9, "x", "y"}); },
       {"dock_hours too_many"}},
      {"text key", [](Input& i) { i.description = {{"de", "x"}}; }, {"description invalid"}},
      {"long note", [](Input& i) { i.hours_note = {{"it", std::string(301, 'a')}}; },
       {"hours_note.it too_long"}},
      {"multi-byte note within 300 characters",
       [](Input& i) {
         // Each character here takes two bytes in UTF-8, so the note has 600 bytes but 300
         // characters. It passes because the limit counts characters; the plain note of 301
         // letters above fails.
         std::string s;
         for (int k = 0; k < 300; ++k) s += "\xc3\xa8";
         i.hours_note = {{"it", s}};
       },
       {}},
      {"depths", [](Input& i) { i.depth_min_cm = 500; i.depth_max_cm = 400; },
       {"depth_min_cm greater_than_max"}},
      {"email with a name", [](Input& i) { i.email = "Porto <a@b.it>"; }, {"email invalid"}},
      {"plain http site", [](Input& i) { i.website = "http://porto.it"; }, {"website invalid"}},
      {"site with user", [](Input& i) { i.website = "https://u:p@porto.it"; }, {"website invalid"}},
      {"poi", [](Input& i) { i.poi = {{"bar", 0, 20000000}}; }, {"poi[0].kind invalid", "poi[0] range"}},
      {"occupancy without categories", [](Input& i) { i.show_occupancy = true; },
       {"occupancy_categories required"}},
      {"max loa zero", [](Input& i) { i.max_loa_cm = 0; }, {"max_loa_cm range"}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty draft, which the case named valid shows to be free of errors,
    // so the errors listed come from the edit alone.
    Input in;
    c.edit(in);
    EXPECT_EQ(errs(in, m), c.want) << c.name;
  }
  // A draft in English alone is refused for the Italian marina above but accepted here: its
  // locales must be among those of the marina, and Italian itself is not required.
  store::Marina both = m;
  both.locales = store::Strings({"it", "en"});
  Input en;
  en.locales = {"en"};
  EXPECT_EQ(errs(en, both), V{});
}

TEST(ProfileDraft, DefaultsFromTheMarina) {
  store::Marina m = ItalianMarina();
  m.locales = store::Strings({"it", "en"});
  // The website uses plain http, which checkStatic refuses in a draft, so defaults leaves it
  // empty. The channel is text with blanks around it and still becomes the number 16.
  m.contacts = store::JSON(R"({"phone":"010","email":"a@b.it","website":"http://x","vhf_channel":" 16 "})");
  m.address = store::JSON(R"({"line1":" Via Roma 1 ","line2":"","city":"Genova"})");
  // Latitude and longitude both 0 count as no position, so the entrance stays unset and missingOf
  // reports position.
  m.geo = store::JSON(R"({"lat_e7":0,"lon_e7":0})");
  store::MarinaProfile p = defaults(m);
  EXPECT_EQ(p.version, 0);
  EXPECT_TRUE(p.show_map);
  EXPECT_EQ(p.website, "");
  EXPECT_EQ(p.vhf_channels.bytes(), "[16]");
  EXPECT_EQ(p.locales.bytes(), R"(["it","en"])");
  EXPECT_EQ(addressOf(p.address).street, "Via Roma 1");
  EXPECT_FALSE(p.entrance_lat_e7.has_value());
  EXPECT_EQ(missingOf(p, m), (std::vector<std::string>{"position"}));
  // 89 is not accepted as a channel, so the list is empty rather than holding a value that would
  // fail later. With phone and email gone as well, contact joins the missing items, and a name of
  // blanks counts as missing too.
  m.contacts = store::JSON(R"({"vhf_channel":"89"})");
  m.name = " ";
  p = defaults(m);
  EXPECT_EQ(p.vhf_channels.bytes(), "[]");
  EXPECT_EQ(missingOf(p, m), (std::vector<std::string>{"position", "contact", "name"}));
}

TEST(ProfileHead, RenderEscapesAndLanguages) {
  Public pub;
  pub.lang = "en";
  pub.locales = {"it", "en"};
  pub.data = {{"name", "Bar & Bob's"},
              {"photos", {{{"url", "/api/public/v1/porto/profile/photos/b"}}}},
              {"page_url", "https://x.example/p/porto"}};
  std::string h = renderHead(pub, nlohmann::ordered_json{{"name", "</script>"}}, "https://x.example/");
  EXPECT_NE(h.find("<title>Bar &amp; Bob&#39;s</title>\n"), std::string::npos) << h;
  // The data has no description, so the word must not appear anywhere in the head, not even in a
  // tag with empty content.
  EXPECT_EQ(h.find("description"), std::string::npos);
  // Italian, the first locale, lives at the plain page address, and English adds the lang
  // parameter. The canonical link must name the language being shown, while x-default points to
  // the plain address.
  EXPECT_NE(h.find("<link rel=\"canonical\" href=\"https://x.example/p/porto?lang=en\">"),
            std::string::npos);
  EXPECT_NE(h.find("hreflang=\"it\" href=\"https://x.example/p/porto\">"), std::string::npos);
  EXPECT_NE(h.find("hreflang=\"x-default\" href=\"https://x.example/p/porto\">"), std::string::npos);
  // The photo url is a path, so the base is put in front of it, and the slash at the end of the
  // base must not be doubled.
  EXPECT_NE(h.find("og:image\" content=\"https://x.example/api/public/v1/porto/profile/photos/b\""),
            std::string::npos);
  EXPECT_NE(h.find("content=\"en_GB\""), std::string::npos);
  // The head holds a genuine closing script tag, so searching for that alone would prove nothing.
  // The quote and brace after it occur together just when the name was written unescaped.
  EXPECT_EQ(h.find("</script>\"}"), std::string::npos) << h;
}

// --- Photos ---------------------------------------------------------------------------------

Image8 Solid(int64_t w, int64_t h, std::array<uint8_t, 4> px) {
  Image8 img{w, h, {}};
  // The colour is copied as given, four bytes a pixel. encodePNG takes these values as
  // premultiplied, so no colour byte should exceed the alpha.
  for (int64_t i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), px.begin(), px.end());
  return img;
}

std::string Chunk(std::string_view type, std::string_view data) {
  std::string out;
  uint32_t n = static_cast<uint32_t>(data.size());
  // PNG stores numbers with the high byte first. The length counts the data alone, without the
  // type or the checksum.
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(n >> s & 0xff);
  std::string body = std::string(type) + std::string(data);
  out += body;
  // The checksum covers the type and the data but not the length. It has to be right, or a decoder
  // could reject the chunk for its checksum before reaching what a test is about.
  uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(crc >> s & 0xff);
  return out;
}

// A PNG whose header claims w × h; the pixel data is never reached.
std::string HeaderOnlyPNG(uint32_t w, uint32_t h) {
  std::string ihdr;
  for (uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>(v >> s & 0xff);
  }
  // The explicit length is needed because the literal contains zero bytes, where the string
  // constructor would otherwise stop. With the two sizes it makes the 13 bytes of an IHDR.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IEND", "");
}

TEST(ProfilePhotoCodec, ShrinkAveragesIn16Bit) {
  // An opaque white and an opaque black pixel. Their average in 16 bits is 32767 with the half
  // dropped, whose high byte is 127; the alpha stays at full value.
  Image16 img{2, 1, {65535, 65535, 65535, 65535, 0, 0, 0, 65535}};
  Image8 out = shrink(img, 1);
  ASSERT_EQ(out.width, 1);
  ASSERT_EQ(out.height, 1);
  EXPECT_EQ(out.rgba, (std::vector<uint8_t>{127, 127, 127, 255}));
  for (auto [w, h, tw, th] : std::vector<std::array<int64_t, 4>>{
           {3000, 2000, 2400, 1600}, {2000, 3000, 1600, 2400}, {2400, 10, 2400, 10},
           {100, 100, 100, 100}, {10000, 3, 2400, 1}}) {
    // The longer side is brought down to 2400 and the other follows: 3000 x 2000 is scaled by 0.8.
    // Smaller images are not enlarged. For 10000 x 3 the height would be 0.72, and it must become
    // 1, since an image without rows cannot be encoded.
    Shrinker s(w, h, 2400);
    EXPECT_EQ(s.TargetWidth(), tw) << w << "x" << h;
    EXPECT_EQ(s.TargetHeight(), th) << w << "x" << h;
  }
}

TEST(ProfilePhotoCodec, HalfTransparentRedKeepsItsColour) {
  std::string png = encodePNG(Solid(3, 2, {128, 0, 0, 128}));  // premultiplied red at 50 %
  Encoded out = reencode(png, "image/png");
  Image8 back = decodeStraight(out.bytes);
  ASSERT_EQ(back.rgba.size(), 24u);
  // Red 128 premultiplied by alpha 128 is full red in straight form. A result near 128 would mean
  // the colour was multiplied by the alpha once too often. The tolerance of 1 allows for rounding
  // on the way.
  EXPECT_NEAR(back.rgba[0], 255, 1);
  EXPECT_EQ(back.rgba[1], 0);
  EXPECT_EQ(back.rgba[2], 0);
  EXPECT_NEAR(back.rgba[3], 128, 1);
}

void InterlacedWrite(png_structp png, png_bytep data, png_size_t n) {
  // libpng hands over the file in many pieces, so each call appends. The io pointer is the string
  // that InterlacedPNG registers with png_set_write_fn.
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

// An interlaced 8-bit PNG of straight RGBA rows.
std::string InterlacedPNG(int w, int h, const std::vector<uint8_t>& rgba) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, InterlacedWrite, nullptr);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  // The rows point into rgba without copying, so it must outlive the write. The cast is there
  // because libpng takes non-const rows, though it does not change them here.
  for (int y = 0; y < h; ++y) rows.push_back(const_cast<png_bytep>(rgba.data() + y * w * 4));
  // png_write_image runs all the Adam7 passes itself. Each pass picks pixels from across the
  // picture, so every row must be at hand at once.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(ProfilePhotoCodec, InterlacedImagesDecodeAlike) {
  // Neighbouring pixels differ by 4 in red, more than the tolerance of 1, so a pixel put in the
  // wrong place shows up. 9 x 7 is no multiple of the 8 x 8 Adam7 pattern, and the largest red, 62
  // * 4 = 248, still fits in a byte.
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 9 * 7; ++i) {
    rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 4), 0, static_cast<uint8_t>(255 - i), 128});
  }
  Encoded out = reencode(InterlacedPNG(9, 7, rgba), "image/png");
  Image8 back = decodeStraight(out.bytes);
  ASSERT_EQ(back.rgba.size(), rgba.size());
  for (size_t i = 0; i < rgba.size(); ++i) EXPECT_NEAR(back.rgba[i], rgba[i], 1) << i;
}

TEST(ProfilePhotoCodec, OnlyPixelsReachTheOutput) {
  std::string png = encodePNG(Solid(4, 4, {10, 20, 30, 255}));
  // A text chunk and a colour profile after the header.
  png.insert(33, Chunk("tEXt", std::string("Comment\0secret", 14)) +
                     Chunk("iCCP", std::string("icc\0\0", 5) + "xx"));
  Encoded out = reencode(png, "image/png");
  EXPECT_EQ(out.bytes.find("tEXt"), std::string::npos);
  EXPECT_EQ(out.bytes.find("secret"), std::string::npos);
  EXPECT_EQ(out.bytes.find("iCCP"), std::string::npos);
  EXPECT_EQ(out.width, 4);
}

TEST(ProfilePhotoCodec, RefusedUploads) {
  std::string png = encodePNG(Solid(2, 2, {1, 2, 3, 255}));
  // Cut in half below, this still has a readable header. JPEG decoders often fill in missing data
  // with just a warning, so reencode has to treat that as a failure.
  std::string jpeg = encodeJPEG(Solid(64, 64, {200, 100, 50, 255}), 85);
  struct Case {
    const char* name;
    std::string data;
    const char* type;
  } cases[] = {
      {"png declared as jpeg", png, "image/jpeg"},
      {"too wide", HeaderOnlyPNG(16385, 10), "image/png"},
      {"too many pixels", HeaderOnlyPNG(6325, 6325), "image/png"},
      {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), "image/jpeg"},
      {"not an image", "hello", "image/png"},
  };
  for (const Case& c : cases) {
    try {
      reencode(c.data, c.type);
      // Reached when reencode returns instead of throwing. An exception of another type is not
      // caught here and fails the test through the framework.
      ADD_FAILURE() << c.name;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrPhotoInvalid)) << c.name << ": " << e.what();
    }
  }
  // The widest accepted side, one less than the refused 16385. Its 39,993,344 pixels also pass,
  // while 6325 x 6325 with 40,005,625 is refused, so the pixel limit lies between the two.
  EXPECT_EQ(readHeader(HeaderOnlyPNG(16384, 2441)).width, 16384);
  // The uncut JPEG goes through, so the refusal of its half is due to the cut. Its size is
  // unchanged and the output is again a JPEG.
  Encoded ok = reencode(jpeg, "image/jpeg");
  EXPECT_EQ(ok.width, 64);
  EXPECT_EQ(readHeader(ok.bytes).format, "jpeg");
}

}  // namespace
}  // namespace vorlo::profile
