// The profile step: the demo marina's public profile, with three photos drawn here (sky, sea
// and a pier), encoded as PNG and uploaded through the profile service like an office upload,
// so they pass the same type and size checks. The occupancy shows the berth categories that
// hold most of the marina's berths.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "app/app.h"
#include "app/components.h"
#include "demo/seed_lists.h"
#include "demo/seed_public.h"
#include "domain/profile/service.h"
#include "store/catalog.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/marina_profile.h"
#include "store/organizations.h"

namespace vorlo::demo {
namespace {

// Channels are ints rather than bytes, so shading can subtract or add before the result is
// narrowed to a byte.
struct RGB {
  int r, g, b;
};
struct PhotoColours {
  RGB sky, sea, pier;
};
// One palette for each photo, picked by the photo's number modulo 3; a change in the number of
// palettes must be matched in seedProfileImage.
constexpr std::array<PhotoColours, 3> kPhotoColours = {{
    {{250, 196, 120}, {20, 70, 120}, {90, 60, 40}},
    {{170, 210, 240}, {30, 110, 160}, {200, 200, 190}},
    {{200, 225, 245}, {15, 90, 130}, {150, 140, 120}},
}};

constexpr int kPhotoWidth = 960;
constexpr int kPhotoHeight = 640;

struct PhotoAlt {
  std::string_view it, en;
};
// Indexed by the same number as the photos, so the order must follow theirs and there must be a
// text for each uploaded photo.
constexpr PhotoAlt kPhotoAlts[] = {
    {"L'imboccatura del porto al tramonto", "The harbour entrance at sunset"},
    {"Il pontile dei transiti", "The transit pier"},
    {"La banchina di riva", "The main quay"},
};

profile::Text Both(std::string_view it, std::string_view en) {
  return profile::Text{{"it", std::string(it)}, {"en", std::string(en)}};
}

// The codes of the categories holding the most active berths (by price class), largest
// first, listing order among equals; at most two.
std::vector<std::string> OccupancyCategories(const std::vector<store::Berth>& berths,
                                             const std::vector<store::BerthCategory>& cats) {
  // Berths are counted by price class, and those without one are left out.
  std::map<std::string, int64_t> per_class;
  for (const store::Berth& b : berths) {
    if (!b.price_class.empty()) ++per_class[b.price_class];
  }
  std::vector<std::pair<std::string, int64_t>> counted;
  // Walking the categories rather than the map keeps the listing order and drops classes that
  // match no listed category.
  for (const store::BerthCategory& c : cats) {
    auto it = per_class.find(c.code);
    if (it != per_class.end() && it->second > 0) counted.emplace_back(c.code, it->second);
  }
  // Stability is what keeps listing order among equals. With L8 and L10 at 12 berths each and L12
  // at 20, listed in that order, the result is L12 and L8.
  std::stable_sort(counted.begin(), counted.end(),
                   [](const auto& x, const auto& y) { return x.second > y.second; });
  std::vector<std::string> out;
  for (size_t i = 0; i < counted.size() && i < 2; ++i) out.push_back(counted[i].first);
  return out;
}

// Puts the fixed demo texts and figures together with what depends on the marina: its locales, the
// uploaded photos and the occupancy categories. Lengths and depths are in centimetres, so 3000 is
// a boat of 30 m.
profile::Input ProfileInput(const store::Marina& marina, std::vector<profile::Photo> photos,
                            std::vector<std::string> categories) {
  profile::Input in;
  in.locales = {"it"};
  // Italian is always offered, English when the marina lists it.
  if (std::find(marina.locales.begin(), marina.locales.end(), "en") != marina.locales.end()) {
    in.locales.push_back("en");
  }
  in.entrance_lat_e7 = kDemoLatE7;
  in.entrance_lon_e7 = kDemoLonE7;
  in.address = profile::Address{.street = std::string(kDemoAddress.line1),
                                .postal_code = std::string(kDemoAddress.postal_code),
                                .city = std::string(kDemoAddress.city),
                                .province = std::string(kDemoAddress.province),
                                .country = std::string(kDemoAddress.country)};
  in.phone = std::string(kDemoPhone);
  in.email = DemoMailbox("info");
  in.website = "https://demo.vorlo.test";
  in.vhf_channels = {9, 16};
  for (int64_t d = 1; d <= 5; ++d) in.office_hours.push_back({d, "08:00", "19:00"});
  in.office_hours.push_back({6, "08:00", "13:00"});
  in.dock_hours = {{1, "07:00", "21:00"}, {7, "07:00", "21:00"}};
  in.hours_note = Both("In luglio e agosto gli ormeggiatori sono in servizio fino alle 22.",
                       "In July and August the dock staff is on duty until 10 pm.");
  in.max_loa_cm = 3000;
  in.depth_entrance_cm = 600;
  in.depth_quay_cm = 400;
  in.depth_min_cm = 250;
  in.depth_max_cm = 600;
  in.seabed = "sand";
  in.shelter = {"N", "NE", "E", "NW"};
  in.access_notes = Both(
      "Avvicinarsi da sud lasciando la diga foranea a sinistra; chiamare il canale 9 prima "
      "dell'ingresso.",
      "Approach from the south keeping the breakwater to port; call channel 9 before entering.");
  in.lights = Both("Testata della diga: luce verde a lampi ogni 5 s.",
                   "Breakwater head: green flashing light every 5 s.");
  in.description =
      Both("Porto turistico dimostrativo con posti per il transito, cantiere e noleggio.",
           "Demo marina with transit berths, boatyard and rentals.");
  in.photos = std::move(photos);
  profile::Services& s = in.services;
  s.water = s.wifi = s.toilets = s.showers = s.laundry = s.pump_out = s.waste = true;
  s.slipway = s.yard = s.storage = s.rental = s.parking = s.restaurant = true;
  s.shops = s.transport = false;
  s.power_amps = {16, 32, 63};
  s.fuel =
      profile::Fuel{.petrol = true, .diesel = true, .hours = Both("08:00–19:00", "8 am – 7 pm")};
  s.travel_lift_kg = 50000;
  in.show_map = true;
  in.show_prices = true;
  // Must be read before the move on the next line, which leaves `categories` in an unspecified
  // state. With no categories to show, occupancy is switched off.
  in.show_occupancy = !categories.empty();
  in.occupancy_categories = std::move(categories);
  in.poi = {{"entrance", 30000, 39000}, {"fuel", 2000, 3500}, {"office", 4000, 1500}};
  return in;
}

}  // namespace

profile::Image8 seedProfileImage(int j) {
  // The double modulo keeps the index within 0 to 2 for a negative `j` too: -1 gives -1, then 2,
  // then 2.
  const PhotoColours& c = kPhotoColours[static_cast<size_t>(((j % 3) + 3) % 3)];
  profile::Image8 img;
  img.width = kPhotoWidth;
  img.height = kPhotoHeight;
  // Four bytes a pixel, all set to 255, so the image starts opaque white. The cast comes first so
  // that the product is computed in size_t.
  img.rgba.assign(static_cast<size_t>(kPhotoWidth) * kPhotoHeight * 4, 255);
  // Does no bounds check: callers must keep x and y inside the image, as the loops below do.
  auto put = [&](int x, int y, int r, int g, int b) {
    uint8_t* px = &img.rgba[(static_cast<size_t>(y) * kPhotoWidth + x) * 4];
    px[0] = static_cast<uint8_t>(r);
    px[1] = static_cast<uint8_t>(g);
    px[2] = static_cast<uint8_t>(b);
    px[3] = 255;
  };
  // The horizon lies at 256 of 640 rows for even photos and at 384 for odd ones, which makes
  // neighbouring pictures differ in layout as well as in colour.
  const int h = j % 2 == 0 ? 256 : 384;
  for (int y = 0; y < kPhotoHeight; ++y) {
    if (y < h) {
      // The shade grows from 0 in the top row to 39 just above the horizon. Red loses all of it,
      // green half, and blue stays, so the sky turns bluer on the way down.
      const int s = 40 * y / h;
      for (int x = 0; x < kPhotoWidth; ++x) {
        put(x, y, std::max(0, c.sky.r - s), std::max(0, c.sky.g - s / 2), c.sky.b);
      }
      continue;
    }
    const bool glint_row = (y - h) % 24 < 2;
    for (int x = 0; x < kPhotoWidth; ++x) {
      // In the first two of every 24 sea rows, one 40-pixel stretch in three is brightened, and
      // the row number shifts the pattern sideways. The brightest sea channel is 160, so adding 60
      // stays within a byte; a channel above 195 would wrap.
      const int lift = glint_row && (y / 24 + x / 40) % 3 == 0 ? 60 : 0;
      put(x, y, c.sea.r + lift, c.sea.g + lift, c.sea.b + lift);
    }
  }
  // Drawn last, over the sea, starting 20 rows below the horizon. The pier widens towards the
  // viewer: for photo 0 the extra width on each side is 4 at row 276 and 79 at row 639, which
  // spans columns 221 to 418. Higher numbers move it right and widen it faster.
  for (int y = h + 20; y < kPhotoHeight; ++y) {
    const int w = (20 * j + 80) * (y - h) / (kPhotoHeight - h);
    // Both ends are clamped to the image because `put` would otherwise write outside the row.
    const int from = std::max(0, 160 * j + 300 - w);
    const int to = std::min(kPhotoWidth, 160 * j + 340 + w);
    for (int x = from; x < to; ++x) put(x, y, c.pier.r, c.pier.g, c.pier.b);
  }
  return img;
}

void seedProfile(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  profile::Service* profiles = a.components().profiles.get();
  if (profiles == nullptr || r.marina_id.empty()) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  try {
    // An existing profile ends the step before any upload, so a second run adds no photos. The
    // lookup reports a missing profile by throwing, so not found is the case that goes on, and
    // other errors pass through unchanged.
    store::GetMarinaProfile(ctx, a.db(), scope);
    return;
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  std::vector<profile::Photo> photos;
  for (int j = 0; j < 3; ++j) {
    // Each photo gets a fresh stream, positioned at the start of its own PNG bytes.
    std::istringstream body(profile::encodePNG(seedProfileImage(j)));
    profile::PhotoFile f = seedWrapped(fmt::format("photo {}", j), [&] {
      return profiles->UploadPhoto(ctx, p, r.marina_id, "image/png", body);
    });
    photos.push_back(profile::Photo{
        .file_id = f.file_id, .alt = Both(kPhotoAlts[j].it, kPhotoAlts[j].en), .sort = 0});
  }
  std::vector<std::string> categories =
      OccupancyCategories(store::SeedResources(ctx, a.db(), scope).berths,
                          store::ListBerthCategories(ctx, a.db(), scope, false));
  store::Marina marina = store::GetMarina(ctx, a.db(), scope);
  profile::View saved = seedWrapped("profile", [&] {
    // No profile exists at this point, so there is no earlier version to quote and 0 is passed.
    // The photos must be uploaded by now, as the profile refers to them by file id.
    return profiles->Put(ctx, p, r.marina_id, 0,
                         ProfileInput(marina, std::move(photos), std::move(categories)));
  });
  // Publishes the version that Put has just returned, so this has to follow the save.
  seedWrapped("profile publish",
              [&] { return profiles->Publish(ctx, p, r.marina_id, saved.profile.version); });
}

}  // namespace vorlo::demo
