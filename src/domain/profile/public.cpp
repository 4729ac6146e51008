// What the public reads of a published profile: the document, its photos, the page head, the
// simplified map, the transit prices of the day and tonight's free berths.
#include <algorithm>
#include <chrono>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "clock/clock.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/pricelist/service.h"
#include "domain/profile/aggregate.h"
#include "domain/profile/jsonld.h"
#include "domain/profile/public_map.h"
#include "domain/profile/service.h"
#include "domain/profile/simplemap.h"
#include "domain/slug/slug.h"
#include "geo/plane.h"
#include "geo/polygon.h"
#include "geo/structure.h"
#include "store/catalog.h"
#include "store/closures.h"
#include "store/db/errors.h"
#include "store/occupancy_reads.h"
#include "store/public_profile.h"
#include "store/sensors.h"

namespace vorlo::profile {
namespace {

using OJ = nlohmann::ordered_json;
// Lifetime of the cached page heads and occupancy answers, so either can lag behind the database
// by up to a minute.
constexpr auto kCacheLife = std::chrono::seconds(60);

bool missingRow(const Error& e) {
  return errors::Is(e, store::kErrNotFound) || errors::Is(e, auth::kErrNotFound);
}

// The value in the language, else in Italian (possibly empty).
std::string pick(const Text& t, std::string_view lang) {
  // An empty translation counts as missing: with en "" and it "Porto", a request for "en" gets
  // "Porto".
  auto it = t.find(std::string(lang));
  if (it != t.end() && !it->second.empty()) return it->second;
  auto itIt = t.find("it");
  return itIt != t.end() ? itIt->second : "";
}

// The photos sorted by `sort` (stable), as public records, with their file ids.
std::pair<OJ, std::vector<std::string>> publicPhotos(std::string_view slug,
                                                     std::vector<Photo> photos,
                                                     std::string_view lang) {
  // Stable sorting keeps the stored order among photos with equal sort values. The ids are
  // collected in the same loop, so both results have the same order.
  std::stable_sort(photos.begin(), photos.end(),
                   [](const Photo& a, const Photo& b) { return a.sort < b.sort; });
  OJ out = OJ::array();
  std::vector<std::string> ids;
  for (const Photo& p : photos) {
    out.push_back({{"url", "/api/public/v1/" + std::string(slug) + "/profile/photos/" + p.file_id},
                   {"alt", pick(p.alt, lang)}});
    ids.push_back(p.file_id);
  }
  return {out, ids};
}

// Reduces the services to yes or no for the structured data. Details count as present only when
// they say something: an empty list of amperages, a fuel entry with neither petrol nor diesel, or
// a lift of 0 kg all give false. The keys are those of the amenity table in jsonld.cpp.
std::map<std::string, bool> amenities(const Services& s) {
  return {{"water", s.water},
          {"power", !s.power_amps.empty()},
          {"fuel", s.fuel && (s.fuel->petrol || s.fuel->diesel)},
          {"wifi", s.wifi},
          {"toilets", s.toilets},
          {"showers", s.showers},
          {"laundry", s.laundry},
          {"pump_out", s.pump_out},
          {"waste", s.waste},
          {"travel_lift", s.travel_lift_kg && *s.travel_lift_kg > 0},
          {"crane", s.crane_kg && *s.crane_kg > 0},
          {"slipway", s.slipway},
          {"yard", s.yard},
          {"storage", s.storage},
          {"rental", s.rental},
          {"parking", s.parking},
          {"restaurant", s.restaurant},
          {"shops", s.shops},
          {"transport", s.transport}};
}

// HTML text escape of the five characters.
std::string E(std::string_view t) {
  // Each input character is replaced once and the output is not scanned again, so the "&" of an
  // inserted entity is not escaped a second time. Quotes are covered too, which makes the result
  // usable inside attribute values.
  std::string out;
  out.reserve(t.size());
  for (char c : t) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

simplemap::Point pt(geo::Point p) { return {p.x, p.y}; }

// Sine × 10^9 applied to a radius, rounded half to even, without overflow.
int64_t scaleE9(int64_t r, int64_t s) {
  // The product is formed in 128 bits because a large radius times 10^9 does not fit in 64. For r
  // = 1000 and s = 707106781 the quotient is 707.106781, which rounds to 707. Results beyond the
  // 64-bit range are clamped.
  geo::Int128 v = geo::DivRoundHalfEven128(geo::Int128{r} * s, 1000000000);
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(v);
}

int64_t satAdd(int64_t a, int64_t b) {
  int64_t out;
  // A sum can overflow only when both terms have the same sign, so the sign of b tells which end
  // to clamp to.
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

std::string dateText(calendar::Date d) { return d.String(); }

}  // namespace

std::vector<simplemap::Point> rectPts(simplemap::Point anchor, int64_t width, int64_t length,
                                      int64_t rotation_dd) {
  geo::Rect r{{anchor.x, anchor.y}, width, length, geo::NewAngle(rotation_dd)};
  std::vector<simplemap::Point> out;
  for (const geo::Point& c : geo::Corners(r)) out.push_back(pt(c));
  return out;
}

// Sixteen points, 22.5 degrees apart. Angles are in tenths of a degree, so the step is 225 and 16
// × 225 = 3600 makes the full turn without repeating the first point. For i = 4 the angle is 900
// and the point is (cx, cy + r).
std::vector<simplemap::Point> circlePts(int64_t cx, int64_t cy, int64_t r) {
  std::vector<simplemap::Point> out;
  for (int i = 0; i < 16; ++i) {
    int64_t a = i * 225;
    out.push_back({satAdd(cx, scaleE9(r, geo::Cos(a))), satAdd(cy, scaleE9(r, geo::Sin(a)))});
  }
  return out;
}

// The drawing of a map's elements and the profile's points of interest, at full precision.
simplemap::Drawing mapInput(const store::Map& m, const store::MapElements& els,
                            const std::vector<POI>& poi) {
  simplemap::Drawing d;
  d.max_x_cm = m.width_cm;
  d.max_y_cm = m.height_cm;
  d.version = m.version;
  // Filled by the structures loop and read by the areas loop, so structures must be handled first.
  std::map<std::string, geo::Structure> layout;
  // Empty or unparsable JSON becomes null, which num and points read as 0 and as no points, so one
  // unreadable column does not fail the whole map.
  auto parse = [](const store::JSON& j) -> OJ {
    if (j.empty()) return nullptr;
    try {
      return json::Parse(j.bytes());
    } catch (const std::exception&) {
      return nullptr;
    }
  };
  // A missing member, a fraction such as 12.5 or a value from something that is not an object
  // counts as 0.
  auto num = [](const OJ& o, const char* k) -> int64_t {
    if (!o.is_object()) return 0;
    auto it = o.find(k);
    return it != o.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
  };
  auto points = [&](const OJ& list) {
    std::vector<geo::Point> out;
    if (!list.is_array()) return out;
    for (const OJ& p : list) out.push_back({num(p, "x"), num(p, "y")});
    return out;
  };
  for (const store::HarborStructure& s : els.structures) {
    OJ g = parse(s.geometry), attrs = parse(s.attributes);
    // Each structure is kept in two forms: ls is the geometry that linear areas are measured
    // along, and shape is what gets drawn.
    geo::Structure ls;
    ls.ref = s.id;
    ls.kind = s.kind;
    ls.points = g.is_object() && g.contains("points") ? points(g["points"]) : std::vector<geo::Point>{};
    ls.closed = g.is_object() && g.value("closed", false) == true;
    ls.width = s.width_cm;
    if (attrs.is_object() && attrs.contains("sides") && attrs["sides"].is_array()) {
      for (const OJ& side : attrs["sides"]) {
        if (side.is_string()) ls.sides.push_back(side.get<std::string>());
      }
    }
    simplemap::Shape shape;
    // A rectangle wins over a list of points. Its four corners already show the full footprint, so
    // it carries no width, while a line of points needs width_cm to show how thick it is.
    if (g.is_object() && g.contains("rect") && g["rect"].is_object()) {
      const OJ& r = g["rect"];
      OJ anchor = r.contains("anchor") ? r["anchor"] : OJ(nullptr);
      shape.points = rectPts({num(anchor, "x"), num(anchor, "y")}, num(r, "width_cm"),
                             num(r, "length_cm"), num(r, "rotation_dd"));
      shape.closed = true;
    } else {
      for (const geo::Point& p : ls.points) shape.points.push_back(pt(p));
      shape.closed = ls.closed;
      shape.width_cm = s.width_cm;
    }
    // Stored even for structures drawn as rectangles; ls.points then still comes only from a
    // "points" member.
    layout[s.id] = ls;
    d.structures.push_back(std::move(shape));
  }
  for (const store::Berth& b : els.berths) {
    if (!b.active) continue;
    simplemap::Shape shape;
    if (b.mooring_type == "buoy") {
      // A buoy berth is drawn as its swing circle, with a radius of at least 100 cm so that a
      // berth with radius 0 still shows up.
      shape.points = circlePts(b.anchor_x_cm, b.anchor_y_cm, std::max<int64_t>(b.swing_radius_cm, 100));
    } else {
      shape.points = rectPts({b.anchor_x_cm, b.anchor_y_cm}, b.width_cm, b.length_cm, b.rotation_dd);
    }
    shape.closed = true;
    // The price class travels with the shape and comes out as "category" in the public map.
    shape.category = b.price_class;
    d.berths.push_back(std::move(shape));
  }
  for (const store::DynamicArea& a : els.areas) {
    if (!a.active) continue;
    simplemap::Shape shape;
    shape.closed = true;
    // A surface area brings its own outline. Any other kind is handled as linear: a band computed
    // along the structure it belongs to, from its start and end distances.
    if (a.kind == "surface") {
      for (const geo::Point& p : points(parse(a.outline))) shape.points.push_back(pt(p));
    } else {
      geo::DynamicArea la;
      la.kind = "linear";
      la.side = a.side;
      la.from = a.from_cm.value_or(0);
      la.to = a.to_cm.value_or(0);
      la.mode = a.mooring_mode;
      la.margin = a.margin_cm;
      la.max_loa = a.max_loa_cm;
      la.max_beam = a.max_beam_cm;
      auto it = layout.find(a.structure_id);
      // An area whose structure was not loaded is tried against an empty one. Whenever no band
      // results, the area is left out rather than drawn without points.
      geo::Structure s = it != layout.end() ? it->second : geo::Structure{};
      std::optional<geo::Rect> band = geo::LinearBand(la, s);
      if (!band) continue;
      for (const geo::Point& c : geo::Corners(*band)) shape.points.push_back(pt(c));
    }
    d.areas.push_back(std::move(shape));
  }
  for (const store::LandResource& l : els.land_resources) {
    if (!l.active) continue;
    simplemap::Shape shape;
    shape.points = rectPts({l.x_cm, l.y_cm}, l.width_cm, l.length_cm, l.rotation_dd);
    shape.closed = true;
    d.land.push_back(std::move(shape));
  }
  for (const POI& p : poi) d.poi.push_back({p.kind, p.x_cm, p.y_cm});
  return d;
}

// Joins the parts with "|" so that {"a", "bc"} and {"ab", "c"} differ, and keeps 16 hex digits, or
// 64 bits, of the SHA-256. The callers use it for entity tags, where it only has to notice a
// change.
std::string shortHash(const std::vector<std::string>& parts) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += "|";
    joined += parts[i];
  }
  return crypto::SHA256Hex(joined).substr(0, 16);
}

// Returns the language to show and those on offer. Italian is always offered and comes first;
// English needs both the profile and the marina to list it, and other codes are dropped. With
// "en", "de", "en" in the profile and "en" in the marina the offer is it, en, and a request for
// "de" falls back to "it".
std::pair<std::string, std::vector<std::string>> langOf(const store::MarinaProfile& p,
                                                        const store::Marina& m,
                                                        std::string_view requested) {
  bool en = std::find(m.locales.begin(), m.locales.end(), "en") != m.locales.end();
  std::vector<std::string> locales = {"it"};
  for (const std::string& l : stringsOf(p.locales)) {
    bool allowed = l == "it" || (l == "en" && en);
    if (allowed && std::find(locales.begin(), locales.end(), l) == locales.end()) {
      locales.push_back(l);
    }
  }
  std::string chosen = "it";
  for (const std::string& l : locales) {
    if (l == requested) chosen = l;
  }
  return {chosen, locales};
}

// Writes the head from the finished public document, so its title, description and photo agree
// with what the page shows. Values going into the markup pass through E, except the JSON-LD, which
// has its own escaping.
std::string renderHead(const Public& pub, const OJ& ld, std::string_view base) {
  std::string page = pub.data.value("page_url", "");
  // Italian lives at the bare address and other languages add a query, as in "/p/slug?lang=en".
  // The canonical and alternate links both use this, so they cannot disagree.
  auto addr = [&](const std::string& l) { return l == "it" ? page : page + "?lang=" + l; };
  std::string canonical = addr(pub.lang);
  std::string name = pub.data.value("name", "");
  std::string desc = pub.data.value("description", "");
  std::string h;
  h += "<title>" + E(name) + "</title>\n";
  if (!desc.empty()) h += "<meta name=\"description\" content=\"" + E(desc) + "\">\n";
  h += "<link rel=\"canonical\" href=\"" + E(canonical) + "\">\n";
  for (const std::string& l : pub.locales) {
    h += "<link rel=\"alternate\" hreflang=\"" + E(l) + "\" href=\"" + E(addr(l)) + "\">\n";
  }
  // Visitors whose language has no link of its own are sent to the bare address, which is the
  // Italian page.
  h += "<link rel=\"alternate\" hreflang=\"x-default\" href=\"" + E(page) + "\">\n";
  h += "<meta property=\"og:type\" content=\"website\">\n";
  h += "<meta property=\"og:title\" content=\"" + E(name) + "\">\n";
  h += "<meta property=\"og:url\" content=\"" + E(canonical) + "\">\n";
  if (!desc.empty()) h += "<meta property=\"og:description\" content=\"" + E(desc) + "\">\n";
  if (pub.data.contains("photos") && !pub.data["photos"].empty()) {
    // The first entry is the one with the lowest sort value, because publicPhotos has sorted them.
    // Its url starts at the root, so the base is put in front to make it absolute.
    std::string url = pub.data["photos"][0].value("url", "");
    h += "<meta property=\"og:image\" content=\"" + E(trimBase(base) + url) + "\">\n";
  }
  h += std::string("<meta property=\"og:locale\" content=\"") +
       (pub.lang == "en" ? "en_GB" : "it_IT") + "\">\n";
  // Not passed through E: browsers do not decode entities inside a script element, so
  // "&quot;"-style escapes would break the JSON. Marshal escapes "<" within the JSON instead.
  h += "<script type=\"application/ld+json\">" + jsonld::Marshal(ld) + "</script>\n";
  return h;
}

// The common gate of the public reads. An invalid slug, an unknown marina, a missing profile and
// an unpublished one all end in the same kErrNotPublished, so a visitor cannot tell them apart.
// Other store errors from the marina and profile lookups pass through unchanged.
Service::Resolved Service::resolve(const Context& ctx, store::Runner& r,
                                   std::string_view slug) const {
  try {
    slug::Validate(slug);
  } catch (const Error&) {
    throw Error(kErrNotPublished);
  }
  Resolved out;
  try {
    out.marina = store::MarinaBySlug(ctx, r, slug);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrNotPublished);
    throw;
  }
  try {
    out.scope = store::SystemMarinaScope(ctx, r, out.marina.id);
  } catch (const Error&) {
    // Here any Error counts as not published, not just a missing row.
    throw Error(kErrNotPublished);
  }
  try {
    out.row = store::GetMarinaProfile(ctx, r, out.scope);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrNotPublished);
    throw;
  }
  if (!out.row.published) throw Error(kErrNotPublished);
  return out;
}

// Uses the map chosen in the profile. If none is chosen, or the chosen one is no longer found, the
// first listed map stands in; nullopt means the marina has no map.
std::optional<store::Map> Service::mapOf(const Context& ctx, store::Runner& r,
                                         const store::MarinaScope& scope,
                                         const store::MarinaProfile& p) const {
  if (!p.map_id.empty()) {
    try {
      return store::GetMap(ctx, r, scope, p.map_id);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  }
  std::vector<store::Map> maps = store::ListMaps(ctx, r, scope);
  if (maps.empty()) return std::nullopt;
  return maps.front();
}

// A section is announced only when its switch is on and there is something to show. The map and
// occupancy tests match those in PublicMap and PublicOccupancy, so the page does not offer a
// section that those reads would refuse.
OJ Service::sections(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     const store::MarinaProfile& p, const store::Marina& m) const {
  bool map = p.show_map && mapOf(ctx, r, scope, p).has_value();
  bool prices = p.show_prices && pricesAvailable(ctx, r, scope, m);
  bool occ = p.show_occupancy && !stringsOf(p.occupancy_categories).empty();
  return {{"map", map}, {"prices", prices}, {"occupancy", occ}};
}

// Builds the public document and its JSON-LD side by side from one profile row. It does not check
// that the profile is published: the public callers go through resolve first, and Preview relies
// on the missing check to show a draft.
std::pair<Public, OJ> Service::publicOf(const Context& ctx, store::Runner& r,
                                        const store::MarinaScope& scope,
                                        const store::MarinaProfile& p, const store::Marina& m,
                                        std::string_view lang_req) const {
  auto [lang, locales] = langOf(p, m, lang_req);
  std::string base = trimBase(d_.base_url);
  Address address = addressOf(p.address);
  std::vector<int64_t> vhf = intsOf(p.vhf_channels);
  std::vector<Hours> office = hoursOf(p.office_hours), dock = hoursOf(p.dock_hours);
  Text note = textOf(p.hours_note), access = textOf(p.access_notes), lights = textOf(p.lights),
       desc = textOf(p.description);
  std::vector<std::string> shelter = stringsOf(p.shelter);
  Services services = servicesOf(p.services);
  auto [total, transit] = berthFigures(ctx, r, scope, p);
  OJ secs = sections(ctx, r, scope, p, m);
  auto [photos, photo_ids] = publicPhotos(m.slug, photosOf(p.photos), lang);
  auto [access_images, access_ids] = publicPhotos(m.slug, photosOf(p.access_images), lang);

  // Optional members are left out when empty, not sent as null or "", so a reader tests for
  // presence.
  OJ d = OJ::object();
  d["slug"] = m.slug;
  d["name"] = m.name;
  d["lang"] = lang;
  d["locales"] = locales;
  std::string description = pick(desc, lang);
  if (!description.empty()) d["description"] = description;
  if (p.entrance_lat_e7) d["entrance_lat_e7"] = *p.entrance_lat_e7;
  if (p.entrance_lon_e7) d["entrance_lon_e7"] = *p.entrance_lon_e7;
  // The raw integers go out one by one, but the decimal pair only when both exist, since one alone
  // marks no place.
  if (p.entrance_lat_e7 && p.entrance_lon_e7) {
    d["latitude"] = jsonld::FormatE7(*p.entrance_lat_e7);
    d["longitude"] = jsonld::FormatE7(*p.entrance_lon_e7);
  }
  OJ a = addressJSON(address);
  if (!a.empty()) d["address"] = a;
  if (!p.phone.empty()) d["phone"] = p.phone;
  if (!p.email.empty()) d["email"] = p.email;
  if (!p.website.empty()) d["website"] = p.website;
  if (!vhf.empty()) d["vhf_channels"] = vhf;
  auto hoursList = [](const std::vector<Hours>& hs) {
    OJ out = OJ::array();
    for (const Hours& h : hs) out.push_back(hoursJSON(h));
    return out;
  };
  if (!office.empty()) d["office_hours"] = hoursList(office);
  if (!dock.empty()) d["dock_hours"] = hoursList(dock);
  if (std::string t = pick(note, lang); !t.empty()) d["hours_note"] = t;
  d["berths_total"] = total;
  d["transit_berths"] = transit;
  if (p.max_loa_cm) d["max_loa_cm"] = *p.max_loa_cm;
  if (p.depth_entrance_cm) d["depth_entrance_cm"] = *p.depth_entrance_cm;
  if (p.depth_quay_cm) d["depth_quay_cm"] = *p.depth_quay_cm;
  if (p.depth_min_cm) d["depth_min_cm"] = *p.depth_min_cm;
  if (p.depth_max_cm) d["depth_max_cm"] = *p.depth_max_cm;
  if (!p.seabed.empty()) d["seabed"] = p.seabed;
  if (!shelter.empty()) d["shelter"] = shelter;
  if (std::string t = pick(access, lang); !t.empty()) d["access_notes"] = t;
  if (!access_images.empty()) d["access_images"] = access_images;
  if (std::string t = pick(lights, lang); !t.empty()) d["lights"] = t;
  // Works on a copy because the fuel hours hold text in several languages. The chosen one goes out
  // as fuel_hours and the rest are cleared from the public services, while the original stays
  // intact for amenities() below.
  Services pub = services;
  std::string fuel_hours;
  if (pub.fuel) {
    fuel_hours = pick(pub.fuel->hours, lang);
    pub.fuel->hours.clear();
  }
  d["services"] = servicesJSON(pub);
  if (!fuel_hours.empty()) d["fuel_hours"] = fuel_hours;
  if (!photos.empty()) d["photos"] = photos;
  d["sections"] = secs;
  if (m.booking_enabled) d["booking_url"] = "/b/" + m.slug;
  d["page_url"] = base + "/p/" + m.slug;
  d["version"] = p.version;

  jsonld::Listing l;
  l.slug = m.slug;
  l.name = m.name;
  l.description = description;
  l.phone = p.phone;
  l.email = p.email;
  l.website = p.website;
  l.street = address.street;
  l.postal_code = address.postal_code;
  l.city = address.city;
  l.province = address.province;
  l.country = address.country;
  l.lat_e7 = p.entrance_lat_e7;
  l.lon_e7 = p.entrance_lon_e7;
  // Only the office hours become opening hours in the structured data; the dock hours appear in
  // the document alone.
  for (const Hours& h : office) l.hours.push_back({h.weekday, h.from, h.to});
  l.amenities = amenities(services);
  l.photos = photo_ids;
  l.booking = m.booking_enabled;
  OJ ld = jsonld::Build(lang, base, l);

  // The tag covers the document and the JSON-LD, so a change that shows in either one gives a new
  // tag. The language is part of the document, which keeps the tags of two translations apart.
  std::string hashed = "{\"D\":" + json::Encode(d) + ",\"LD\":" + json::Encode(ld, true) + "}";
  Public out;
  out.slug = m.slug;
  out.name = m.name;
  out.lang = lang;
  out.locales = locales;
  out.version = p.version;
  out.etag = "\"p" + shortHash({hashed}) + "\"";
  // Moved only now, after d has been encoded for the tag.
  out.data = std::move(d);
  return {std::move(out), std::move(ld)};
}

Public Service::PublicProfile(const Context& ctx, std::string_view slug,
                              std::string_view lang) const {
  return d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    Resolved res = resolve(cx, tx, slug);
    return publicOf(cx, tx, res.scope, res.row, res.marina, lang).first;
  });
}

// Shows the profile as it would look in public, published or not, to those allowed to configure
// the marina. It also returns the JSON-LD, which PublicProfile drops.
std::pair<Public, OJ> Service::Preview(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, std::string_view lang) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMarinaConfigure);
  return d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    Loaded l = load(cx, tx, scope, false);
    return publicOf(cx, tx, scope, l.profile, l.marina, lang);
  });
}

// Answers false on any failure, a database error included, so false does not prove that the page
// is unpublished.
bool Service::Published(const Context& ctx, std::string_view slug) const {
  try {
    resolve(ctx, *d_.db, slug);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A photo is public only while the published profile lists it, either among its photos or its
// access images. Knowing the id of an unlisted upload is not enough.
Image Service::PublicPhoto(const Context& ctx, std::string_view slug,
                           std::string_view file_id) const {
  store::MarinaScope scope = d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    Resolved res = resolve(cx, tx, slug);
    bool listed = false;
    for (const store::JSON* col : {&res.row.photos, &res.row.access_images}) {
      for (const Photo& ph : photosOf(*col)) listed = listed || ph.file_id == file_id;
    }
    if (!listed) throw Error(kErrNotPublished);
    return res.scope;
  });
  try {
    return readPhoto(ctx, scope, file_id);
  } catch (const Error& e) {
    // The file is read after the transaction has ended and may have been deleted meanwhile. That
    // case gives the same answer as an unlisted photo, while a failing file store is still
    // reported as an error.
    if (missingRow(e) || errors::Is(e, kErrNotPublished)) throw Error(kErrNotPublished);
    throw;
  }
}

// Returns the cached head when it is fresh, else renders and stores a new one. The profile is
// resolved on every call, before the cache is consulted, so an unpublished page is not served from
// memory. The result is shared and const, so callers can keep it after the cache entry is
// replaced.
std::shared_ptr<const Head> Service::PageHead(const Context& ctx, std::string_view slug,
                                              std::string_view lang_req) {
  Resolved res = d_.db->ReadTx(
      ctx, [&](const Context& cx, store::Tx& tx) { return resolve(cx, tx, slug); });
  std::string lang = langOf(res.row, res.marina, lang_req).first;
  // Both versions are in the key, so a change that raises either one misses the old entry at once
  // instead of waiting for it to expire. The language used is the one langOf settled on, so "de"
  // and "it" share an entry.
  std::string key = fmt::format("{}|{}|{}|{}|{}", res.marina.id, lang, res.row.version,
                                res.marina.version, res.marina.booking_enabled ? "true" : "false");
  Time instant = now();
  {
    // The lock covers only the lookup and is released before the database work. Two callers may
    // therefore render the same head at once; the later one replaces the earlier entry.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = heads_.find(key);
    if (it != heads_.end() && instant < it->second->expires) return it->second;
  }
  std::string html = d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    auto [pub, ld] = publicOf(cx, tx, res.scope, res.row, res.marina, lang);
    return renderHead(pub, ld, d_.base_url);
  });
  auto head = std::make_shared<Head>();
  // Hashed from the markup itself, so a head rendered again after expiry keeps its tag if nothing
  // in it changed.
  head->etag = "\"h" + shortHash({html}) + "\"";
  head->html = std::move(html);
  head->version = res.row.version;
  head->expires = instant + kCacheLife;
  std::lock_guard<std::mutex> lock(mu_);
  heads_[key] = head;
  return head;
}

// Refuses when the switch is off or no price service is wired, with the same error as an
// unpublished page. The matrix is asked for outside the transaction that resolved the slug, for
// the marina's current day.
Tagged Service::PublicPrices(const Context& ctx, std::string_view slug,
                             std::string_view lang_req) const {
  Resolved res = d_.db->ReadTx(
      ctx, [&](const Context& cx, store::Tx& tx) { return resolve(cx, tx, slug); });
  if (!res.row.show_prices || d_.prices == nullptr) throw Error(kErrNotPublished);
  std::string lang = langOf(res.row, res.marina, lang_req).first;
  calendar::Date day = today(res.marina);
  pricelist::PublicMatrix m =
      d_.prices->PublicTransitMatrix(ctx, res.scope.ID(), res.scope.OrgID(), lang, day);
  OJ rows = OJ::array(), cols = OJ::array(), cells = OJ::array();
  for (const pricelist::PublicRow& r : m.rows) {
    OJ o = {{"key", r.key}, {"label", r.label}};
    if (r.max_loa_cm) o["max_loa_cm"] = *r.max_loa_cm;
    if (r.max_beam_cm) o["max_beam_cm"] = *r.max_beam_cm;
    rows.push_back(o);
  }
  for (const pricelist::PublicColumn& c : m.columns) {
    cols.push_back({{"key", c.key},
                    {"label", c.label},
                    {"arrival", dateText(c.arrival)},
                    {"departure", dateText(c.departure)}});
  }
  for (const pricelist::PublicCell& c : m.cells) {
    OJ o = {{"row", c.row}, {"col", c.col}};
    // A cell without a total is sent without the member, so a missing price is not mistaken for 0.
    if (c.total_cents) o["total_cents"] = *c.total_cents;
    if (!c.unit.empty()) o["unit"] = c.unit;
    cells.push_back(o);
  }
  Tagged out;
  out.data = {{"quoted_on", dateText(m.quoted_on)},
              {"currency", m.currency},
              {"price_includes_vat", m.price_includes_vat},
              {"rows", rows},
              {"columns", cols},
              {"cells", cells}};
  // Built from what the matrix was asked for and the list that answered, not from the body. The
  // day is included because the same list version is quoted for new dates tomorrow, and the
  // language because of the labels.
  out.etag = "\"x" +
             shortHash({m.price_list_id, std::to_string(m.price_list_version), dateText(day), lang}) +
             "\"";
  return out;
}

// Returns the ids of the berths that some closure covers on the day. A closure can name the whole
// marina, a map, a group, a structure or a single berth, and each kind is matched differently
// below.
std::set<std::string> closedBerths(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope, calendar::Date day,
                                   const std::vector<store::PublicBerthRow>& berths) {
  std::set<std::string> out;
  std::vector<store::Closure> closures = store::ListClosures(ctx, r, scope, day, day);
  // Without closures the two lookups below are not needed.
  if (closures.empty()) return out;
  std::map<std::string, std::string> parents = store::StructureParents(ctx, r, scope);
  std::map<std::string, std::vector<std::string>> groups = store::PublicBerthGroups(ctx, r, scope);
  for (const store::Closure& c : closures) {
    // Both ends are included: a closure from the 1st to the 3rd still covers the 3rd.
    if (c.to_date < day || day < c.from_date) continue;
    for (const store::PublicBerthRow& b : berths) {
      // Stays false for a scope type not listed below, so such a closure closes nothing.
      bool closed = false;
      if (c.scope_type == "map") {
        closed = b.map_id == c.scope_id;
      } else if (c.scope_type == "group") {
        auto it = groups.find(b.id);
        // A berth can belong to several groups, and one match is enough.
        closed = it != groups.end() &&
                 std::find(it->second.begin(), it->second.end(), c.scope_id) != it->second.end();
      } else if (c.scope_type == "marina") {
        closed = true;
      } else if (c.scope_type == "resource") {
        // Closures of other kinds of resource are ignored even if their id equals that of a berth.
        closed = c.resource_type == "berth" && c.scope_id == b.id;
      } else if (c.scope_type == "structure") {
        if (!b.structure_id.empty()) {
          auto it = parents.find(b.structure_id);
          // Closing a structure closes the berths on it and those on its direct children. The
          // lookup goes one level up only.
          closed = b.structure_id == c.scope_id || (it != parents.end() && it->second == c.scope_id);
        }
      }
      if (closed) out.insert(b.id);
    }
  }
  return out;
}

// Collects the active berths, then tonight's occupied and closed ones and the sensor readings, and
// hands them to aggregate::Count. Only the totals of each category go into the result, so the
// public cannot see which berth is taken.
OJ occupancyOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
               calendar::Date day, const std::vector<std::string>& codes, Time instant) {
  std::vector<store::PublicBerthRow> berths = store::PublicActiveBerths(ctx, r, scope);
  std::set<std::string> occupied = store::PublicOccupiedBerths(ctx, r, scope, day, instant);
  std::set<std::string> closed = closedBerths(ctx, r, scope, day, berths);
  std::map<std::string, std::string> sensors = store::SensorPhysicalByBerth(ctx, r, scope);
  std::vector<aggregate::Berth> input;
  for (const store::PublicBerthRow& b : berths) {
    input.push_back({b.id, b.price_class, occupied.contains(b.id), closed.contains(b.id)});
  }
  std::vector<aggregate::Category> counted = aggregate::Count(codes, input, sensors);
  std::map<std::string, OJ> names;
  for (const store::BerthCategory& c : store::ListBerthCategories(ctx, r, scope, true)) {
    Text t = textOf(c.name);
    // The Italian name is always set, with the category code standing in for an empty one. English
    // is added only when there is a text.
    OJ n = {{"it", t["it"].empty() ? c.code : t["it"]}};
    if (!t["en"].empty()) n["en"] = t["en"];
    names[c.code] = n;
  }
  OJ cats = OJ::array();
  for (const aggregate::Category& c : counted) {
    auto it = names.find(c.code);
    // A counted code with no category row is shown under its code.
    OJ name = it != names.end() ? it->second : OJ{{"it", c.code}};
    cats.push_back(
        {{"code", c.code}, {"name", name}, {"free_berths", c.free}, {"total_berths", c.total}});
  }
  auto secs = std::chrono::floor<std::chrono::seconds>(instant);
  // Rounds down to a five-minute step: 12:07:42 is 162 seconds past the last multiple of 300 and
  // becomes 12:05:00.
  auto step = secs - std::chrono::seconds(secs.time_since_epoch().count() % 300);
  return {{"as_of", fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", step)},
          {"night", dateText(day)},
          {"categories", cats}};
}

// Access is checked on every call and only the counting is cached, so hiding the section takes
// effect at once. The cache key is the marina alone, without a language, because each category
// carries its Italian and English names together.
Tagged Service::PublicOccupancy(const Context& ctx, std::string_view slug) {
  Resolved res = d_.db->ReadTx(
      ctx, [&](const Context& cx, store::Tx& tx) { return resolve(cx, tx, slug); });
  std::vector<std::string> codes = stringsOf(res.row.occupancy_categories);
  if (!res.row.show_occupancy || codes.empty()) throw Error(kErrNotPublished);
  Time instant = now();
  {
    // As in PageHead, the lock is not held during the database work, so simultaneous callers may
    // count twice.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = occupancy_.find(res.marina.id);
    if (it != occupancy_.end() && instant < it->second.expires) {
      return {it->second.data, it->second.etag};
    }
  }
  OJ data = d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    return occupancyOf(cx, tx, res.scope, today(res.marina), codes, instant);
  });
  // The data includes the rounded time and the night, so an answer counted in a later five-minute
  // step gets a new tag even when the free berths are the same.
  std::string etag = "\"o" + shortHash({json::Encode(data)}) + "\"";
  std::lock_guard<std::mutex> lock(mu_);
  occupancy_[res.marina.id] = {data, etag, instant + kCacheLife};
  return {data, etag};
}

// Loads the plan, turns it into a drawing with mapInput and sends only the sketch that
// simplemap::Build makes of it, so the full-precision drawing does not leave the server. The
// switch and the existence of a map are checked in the same transaction as the reading.
Tagged Service::PublicMap(const Context& ctx, std::string_view slug) const {
  return d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    Resolved res = resolve(cx, tx, slug);
    if (!res.row.show_map) throw Error(kErrNotPublished);
    std::optional<store::Map> map = mapOf(cx, tx, res.scope, res.row);
    if (!map) throw Error(kErrNotPublished);
    store::MapElements els = store::LoadMapElements(cx, tx, res.scope, map->id);
    simplemap::Sketch s = simplemap::Build(mapInput(*map, els, poisOf(res.row.poi)));
    auto layer = [](const std::vector<simplemap::Shape>& shapes) {
      OJ out = OJ::array();
      for (const simplemap::Shape& sh : shapes) {
        OJ pts = OJ::array();
        for (const simplemap::Point& p : sh.points) pts.push_back(OJ::array({p.x, p.y}));
        OJ o = {{"points", pts}};
        if (sh.closed) o["closed"] = true;
        // Closed outlines built by rectPts or circlePts carry no width, and the member is then
        // left out.
        if (sh.width_cm > 0) o["width_cm"] = sh.width_cm;
        if (!sh.category.empty()) o["category"] = sh.category;
        out.push_back(o);
      }
      return out;
    };
    OJ poi = OJ::array();
    for (const simplemap::POI& p : s.poi) poi.push_back({{"kind", p.kind}, {"x_cm", p.x_cm}, {"y_cm", p.y_cm}});
    Tagged out;
    out.data = {{"min_x_cm", s.min_x_cm},   {"min_y_cm", s.min_y_cm},
                {"max_x_cm", s.max_x_cm},   {"max_y_cm", s.max_y_cm},
                {"structures", layer(s.structures)}, {"berths", layer(s.berths)},
                {"areas", layer(s.areas)},  {"land", layer(s.land)},
                {"poi", poi},               {"version", s.version}};
    // The map version stands for the plan and the profile version for the points of interest and
    // the choice of map. Map version 12 with profile version 7 gives "m12-7".
    out.etag = fmt::format("\"m{}-{}\"", map->version, res.row.version);
    return out;
  });
}

}  // namespace vorlo::profile
