/*
 * Turns a Listing into the schema.org description of a marina page and then into text. Build works
 * from top to bottom and leaves a member out when its source is blank, incomplete or switched off,
 * so readers never meet an empty phone or half a position. Two constant tables supply the amenity
 * names and the day names. Build returns the object and Marshal encodes it, so a caller can hash
 * or return the object without the text form. No state is kept between calls.
 */
#include "domain/profile/jsonld.h"

#include "base/json.h"

namespace vorlo::profile::jsonld {
namespace {

using OJ = nlohmann::ordered_json;

constexpr const char* kContext = "https://schema.org";

struct Amenity {
  const char* key;
  const char* it;
  const char* en;
};

// The table order is the output order, and an amenity whose key is not listed here is silently
// dropped. The keys must therefore match those written by amenities() in public.cpp.
constexpr Amenity kAmenities[] = {
    {"water", "Acqua", "Water"},
    {"power", "Elettricità", "Electricity"},
    {"fuel", "Carburante", "Fuel"},
    {"wifi", "Wi-Fi", "Wi-Fi"},
    {"toilets", "Servizi igienici", "Toilets"},
    {"showers", "Docce", "Showers"},
    {"laundry", "Lavanderia", "Laundry"},
    {"pump_out", "Svuotamento acque nere", "Pump-out"},
    {"waste", "Raccolta rifiuti", "Waste disposal"},
    {"travel_lift", "Travel lift", "Travel lift"},
    {"crane", "Gru", "Crane"},
    {"slipway", "Scivolo", "Slipway"},
    {"yard", "Cantiere", "Boatyard"},
    {"storage", "Rimessaggio", "Dry storage"},
    {"rental", "Noleggio", "Rental"},
    {"parking", "Parcheggio", "Parking"},
    {"restaurant", "Ristorante", "Restaurant"},
    {"shops", "Negozi", "Shops"},
    {"transport", "Trasporti", "Transport"},
};

// Indexed by weekday - 1, so 1 gives Monday and 7 gives Sunday.
constexpr const char* kDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                 "Friday", "Saturday", "Sunday"};

std::string ldTrim(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string FormatE7(int64_t v) {
  // Negating in unsigned arithmetic keeps INT64_MIN valid, where -v would overflow.
  uint64_t mag = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string frac = std::to_string(mag % 10000000);
  // Leading zeros keep the seven places: -123456 has the fraction "123456", padded to "0123456",
  // and gives "-0.0123456".
  frac.insert(0, 7 - frac.size(), '0');
  return (v < 0 ? "-" : "") + std::to_string(mag / 10000000) + "." + frac;
}

OJ Build(std::string_view lang, std::string_view base, const Listing& l) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string b(base);
  std::string page = b + "/p/" + l.slug;
  OJ o = OJ::object();
  o["@context"] = kContext;
  o["@type"] = OJ::array({"Marina", "Place"});
  o["@id"] = page + "#marina";
  o["name"] = l.name;
  o["url"] = page;
  if (lang == "it" || lang == "en") o["inLanguage"] = lang;
  if (std::string d = ldTrim(l.description); !d.empty()) o["description"] = d;
  if (std::string t = ldTrim(l.phone); !t.empty()) o["telephone"] = t;
  if (std::string e = ldTrim(l.email); !e.empty()) o["email"] = e;
  OJ addr = {{"@type", "PostalAddress"}};
  // addr already holds "@type" and is never empty, so a separate flag records whether a real field
  // was added.
  bool any = false;
  auto field = [&](const char* key, const std::string& v) {
    std::string t = ldTrim(v);
    if (t.empty()) return;
    addr[key] = t;
    any = true;
  };
  field("streetAddress", l.street);
  field("postalCode", l.postal_code);
  field("addressLocality", l.city);
  field("addressRegion", l.province);
  field("addressCountry", l.country);
  if (any) o["address"] = addr;
  // One coordinate alone gives no position, so both are required.
  if (l.lat_e7 && l.lon_e7) {
    o["geo"] = {{"@type", "GeoCoordinates"},
                {"latitude", FormatE7(*l.lat_e7)},
                {"longitude", FormatE7(*l.lon_e7)}};
  }
  OJ hours = OJ::array();
  for (const Hours& h : l.hours) {
    // The range check also protects the kDays index below; a row without both times is skipped.
    if (h.weekday < 1 || h.weekday > 7 || h.from.empty() || h.to.empty()) continue;
    hours.push_back({{"@type", "OpeningHoursSpecification"},
                     {"dayOfWeek", std::string(kContext) + "/" + kDays[h.weekday - 1]},
                     {"opens", h.from},
                     {"closes", h.to}});
  }
  if (!hours.empty()) o["openingHoursSpecification"] = hours;
  OJ features = OJ::array();
  for (const Amenity& a : kAmenities) {
    auto it = l.amenities.find(a.key);
    if (it == l.amenities.end() || !it->second) continue;
    features.push_back({{"@type", "LocationFeatureSpecification"},
                        {"name", lang == "en" ? a.en : a.it},
                        {"value", true}});
  }
  if (!features.empty()) o["amenityFeature"] = features;
  if (!l.photos.empty()) {
    OJ images = OJ::array();
    for (const std::string& id : l.photos) {
      images.push_back(b + "/api/public/v1/" + l.slug + "/profile/photos/" + id);
    }
    o["image"] = images;
  }
  if (std::string w = ldTrim(l.website); !w.empty()) o["sameAs"] = OJ::array({w});
  if (l.booking) o["potentialAction"] = {{"@type", "ReserveAction"}, {"target", b + "/b/" + l.slug}};
  return o;
}

// Escaping "<" matters because renderHead puts this text inside a script element, where a
// "</script>" in a description would otherwise end it.
std::string Marshal(const OJ& ld) { return json::Encode(ld, true); }

}  // namespace vorlo::profile::jsonld
