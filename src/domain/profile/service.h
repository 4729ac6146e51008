// The public profile of a marina: the draft the office edits (contacts, entrance, hours,
// depths, services, photos, points of interest, which public sections to show), its
// publication, and everything the public reads of a published profile: the document, the
// simplified map, the transit prices of the day, tonight's free berths and the page head.
//
// Admin operations authorise (marina.read to read, marina.configure to change and preview),
// lock and load the row, compare the expected version, save with version + 1 and write one
// audit entry and the event "profile.changed" in the same transaction; the marina's cached
// public data is dropped after the commit. A marina that never saved a profile is served
// defaults at version 0. Every public read that finds nothing to show fails with
// kErrNotPublished.
//
// The service is shared by every thread: its only state is the two caches under `mu`.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/profile/errors.h"
#include "store/db/db.h"
#include "store/marina_profile.h"
#include "store/maps.h"
#include "store/organizations.h"
#include "store/public_profile.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit
namespace vorlo::event {
class Outbox;
}  // namespace vorlo::event
namespace vorlo::filestore {
class Store;
}  // namespace vorlo::filestore
namespace vorlo::pricelist {
class Service;
}  // namespace vorlo::pricelist

namespace vorlo::profile {

using Principal = auth::Principal;

// A text per language: "it" (the source language) and "en".
using Text = std::map<std::string, std::string>;

struct Address {
  std::string street;
  std::string postal_code;
  std::string city;
  std::string province;
  std::string country;  // ISO 3166-1 alpha-2
};

struct Hours {
  int64_t weekday = 0;  // 1 = Monday .. 7
  std::string from;     // "HH:MM"
  std::string to;       // "HH:MM" or "24:00"
};

struct Photo {
  std::string file_id;
  Text alt;
  int64_t sort = 0;
};

struct POI {
  std::string kind;  // entrance, fuel, office, pump_out
  int64_t x_cm = 0;
  int64_t y_cm = 0;
};

struct Fuel {
  bool petrol = false;
  bool diesel = false;
  Text hours;
};

struct Services {
  bool water = false;
  std::vector<int64_t> power_amps;
  std::optional<Fuel> fuel;
  bool wifi = false;
  bool toilets = false;
  bool showers = false;
  bool laundry = false;
  bool pump_out = false;
  bool waste = false;
  std::optional<int64_t> travel_lift_kg;
  std::optional<int64_t> crane_kg;
  bool slipway = false;
  bool yard = false;
  bool storage = false;
  bool rental = false;
  bool parking = false;
  bool restaurant = false;
  bool shops = false;
  bool transport = false;
};

// What the administration submits: every field replaces the stored one.
struct Input {
  std::vector<std::string> locales;
  std::optional<int64_t> entrance_lat_e7;
  std::optional<int64_t> entrance_lon_e7;
  Address address;
  std::string phone;
  std::string email;
  std::string website;
  std::vector<int64_t> vhf_channels;
  std::vector<Hours> office_hours;
  std::vector<Hours> dock_hours;
  Text hours_note;
  std::optional<int64_t> berths_total_override;
  std::optional<int64_t> transit_berths_override;
  std::optional<int64_t> max_loa_cm;
  std::optional<int64_t> depth_entrance_cm;
  std::optional<int64_t> depth_quay_cm;
  std::optional<int64_t> depth_min_cm;
  std::optional<int64_t> depth_max_cm;
  std::string seabed;
  std::vector<std::string> shelter;
  Text access_notes;
  Text lights;
  Text description;
  std::vector<Photo> access_images;
  std::vector<Photo> photos;
  Services services;
  bool show_map = false;
  bool show_prices = false;
  bool show_occupancy = false;
  std::string map_id;
  std::vector<std::string> occupancy_categories;
  std::vector<POI> poi;
};

// The stored profile with the figures the service computes.
struct View {
  store::MarinaProfile profile;
  int64_t berths_total = 0;
  int64_t transit_berths = 0;
  bool prices_available = false;
  std::vector<std::string> missing;
  std::string public_url;
};

struct PhotoFile {
  std::string file_id;
  std::string content_type;
  int64_t width = 0;
  int64_t height = 0;
  int64_t size_bytes = 0;
};

struct Image {
  std::string content_type;
  std::string body;
  std::string etag;  // the stored SHA-256 in double quotes
};

// The public document of a published profile (or of a previewed draft).
struct Public {
  std::string slug;
  std::string name;
  std::string lang;
  std::vector<std::string> locales;
  int64_t version = 0;
  std::string etag;
  nlohmann::ordered_json data;  // members in the document's order
};

// A public answer and its quoted entity tag.
struct Tagged {
  nlohmann::ordered_json data;
  std::string etag;
};

struct Head {
  std::string html;
  std::string etag;
  int64_t version = 0;
  Time expires{};
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;      // may be absent
  const event::Outbox* outbox = nullptr;     // may be absent
  const filestore::Store* files = nullptr;   // may be absent
  const pricelist::Service* prices = nullptr;  // may be absent
  std::string base_url;
};

class Service {
 public:
  explicit Service(Deps deps) : d_(std::move(deps)) {}

  View Get(const Context& ctx, const Principal& p, std::string_view marina_id) const;
  View Put(const Context& ctx, const Principal& p, std::string_view marina_id, int64_t expected,
           const Input& in);
  View Publish(const Context& ctx, const Principal& p, std::string_view marina_id,
               int64_t expected);
  View Unpublish(const Context& ctx, const Principal& p, std::string_view marina_id,
                 int64_t expected);
  // The document the current draft would publish, and its structured data.
  std::pair<Public, nlohmann::ordered_json> Preview(const Context& ctx, const Principal& p,
                                                    std::string_view marina_id,
                                                    std::string_view lang) const;

  PhotoFile UploadPhoto(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view content_type, std::istream& body) const;
  View DeletePhoto(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view file_id, int64_t expected);
  Image GetPhoto(const Context& ctx, const Principal& p, std::string_view marina_id,
                 std::string_view file_id) const;

  Public PublicProfile(const Context& ctx, std::string_view slug, std::string_view lang) const;
  Image PublicPhoto(const Context& ctx, std::string_view slug, std::string_view file_id) const;
  bool Published(const Context& ctx, std::string_view slug) const;
  Tagged PublicMap(const Context& ctx, std::string_view slug) const;
  Tagged PublicPrices(const Context& ctx, std::string_view slug, std::string_view lang) const;
  Tagged PublicOccupancy(const Context& ctx, std::string_view slug);
  std::shared_ptr<const Head> PageHead(const Context& ctx, std::string_view slug,
                                       std::string_view lang);

  // Drops the marina's cached page heads and occupancy document.
  void forget(std::string_view marina_id);

 private:
  struct Loaded {
    store::MarinaProfile profile;
    store::Marina marina;
  };
  struct Resolved {
    store::MarinaScope scope;
    store::Marina marina;
    store::MarinaProfile row;
  };
  struct OccupancyEntry {
    nlohmann::ordered_json data;
    std::string etag;
    Time expires{};
  };

  Time now() const;
  calendar::Date today(const store::Marina& m) const;
  Loaded load(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
              bool lock) const;
  std::pair<int64_t, int64_t> berthFigures(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope,
                                           const store::MarinaProfile& p) const;
  bool pricesAvailable(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       const store::Marina& m) const;
  View view(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
            const store::MarinaProfile& p, const store::Marina& m) const;
  void write(const Context& ctx, store::Runner& r, const Principal* p, std::string_view action,
             const nlohmann::ordered_json& diff, const store::MarinaScope& scope,
             std::string_view entity_type, std::string_view entity_id,
             std::string_view change) const;
  View setPublished(const Context& ctx, const Principal& p, std::string_view marina_id,
                    int64_t expected, bool on);
  void save(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
            int64_t expected, store::MarinaProfile& p) const;
  bool isProfilePhoto(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                      std::string_view file_id) const;
  Image readPhoto(const Context& ctx, const store::MarinaScope& scope,
                  std::string_view file_id) const;
  void validate(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                const store::Marina& m, const Input& in) const;
  void checkPhotos(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   auth::ValidationError& errs, std::string_view name,
                   const std::vector<Photo>& photos) const;

  Resolved resolve(const Context& ctx, store::Runner& r, std::string_view slug) const;
  std::optional<store::Map> mapOf(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope,
                                  const store::MarinaProfile& p) const;
  nlohmann::ordered_json sections(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope, const store::MarinaProfile& p,
                                  const store::Marina& m) const;
  std::pair<Public, nlohmann::ordered_json> publicOf(const Context& ctx, store::Runner& r,
                                                     const store::MarinaScope& scope,
                                                     const store::MarinaProfile& p,
                                                     const store::Marina& m,
                                                     std::string_view lang) const;

  Deps d_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<const Head>> heads_;
  std::map<std::string, OccupancyEntry> occupancy_;
};

// Pure steps, exposed for their tests.

// The input cleaned: trimmed texts, "it" first among the locales, sorted channels and hours,
// wind codes in compass order, photos numbered by position, empty fuel dropped.
Input normalize(Input in);
Text trimText(const Text& t);
std::vector<Photo> trimPhotos(const std::vector<Photo>& photos);
// Every rule that needs no database, in order.
void checkStatic(auth::ValidationError& errs, const store::Marina& m, const Input& in);
// The stored record with the input written over it.
store::MarinaProfile apply(store::MarinaProfile p, const Input& in);
// The profile of a marina that never saved one (version 0, not stored).
store::MarinaProfile defaults(const store::Marina& m);
// "position", "contact", "name" as far as missing, in that order.
std::vector<std::string> missingOf(const store::MarinaProfile& p, const store::Marina& m);
// The chosen language and the public languages ("it" first).
std::pair<std::string, std::vector<std::string>> langOf(const store::MarinaProfile& p,
                                                        const store::Marina& m,
                                                        std::string_view requested);
// 16 lower-case hex digits of the SHA-256 of the parts joined with "|".
std::string shortHash(const std::vector<std::string>& parts);
// The page head's HTML for a public document and its structured data.
std::string renderHead(const Public& pub, const nlohmann::ordered_json& ld,
                       std::string_view base);
// The berths of `berths` that a closure of the marina covers on `day`.
std::set<std::string> closedBerths(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope, calendar::Date day,
                                   const std::vector<store::PublicBerthRow>& berths);
// Tonight's free and total berths of the categories `codes`: five reads and the category
// list, whatever the number of berths.
nlohmann::ordered_json occupancyOf(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope, calendar::Date day,
                                   const std::vector<std::string>& codes, Time instant);
// The base URL without its trailing slashes.
std::string trimBase(std::string_view base);

// JSON of the stored columns.
Text textOf(const store::JSON& j);
std::vector<Photo> photosOf(const store::JSON& j);
std::vector<Hours> hoursOf(const store::JSON& j);
std::vector<POI> poisOf(const store::JSON& j);
Address addressOf(const store::JSON& j);
Services servicesOf(const store::JSON& j);
std::vector<std::string> stringsOf(const store::JSON& j);
std::vector<int64_t> intsOf(const store::JSON& j);
nlohmann::ordered_json textJSON(const Text& t);
nlohmann::ordered_json photoJSON(const Photo& p);
nlohmann::ordered_json addressJSON(const Address& a);
nlohmann::ordered_json servicesJSON(const Services& s);
nlohmann::ordered_json hoursJSON(const Hours& h);
nlohmann::ordered_json poiJSON(const POI& p);
// Reads a services object by the ordinary JSON rules; throws kErrInvalidJSON on a mismatch.
Services servicesFrom(const nlohmann::ordered_json& j);

}  // namespace vorlo::profile
