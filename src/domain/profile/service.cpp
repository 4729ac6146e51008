// The profile draft: its defaults, reading, saving with normalisation and validation, and
// publication.
#include "domain/profile/service.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/mailaddr.h"
#include "base/url.h"
#include "base/utf8.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/pricelist/service.h"
#include "store/catalog.h"
#include "store/db/errors.h"
#include "store/public_profile.h"

namespace vorlo::profile {
namespace {

using OJ = nlohmann::ordered_json;
using Permission = auth::Permission;

constexpr std::string_view kWinds[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
constexpr std::string_view kSeabeds[] = {"sand", "mud", "rock", "weed", "mixed", "other"};
constexpr int64_t kAmps[] = {16, 32, 63, 125};
constexpr std::string_view kPoiKinds[] = {"entrance", "fuel", "office", "pump_out"};

// Spelling out the six ASCII characters avoids std::isspace, which depends on the locale and is
// undefined for the negative char values that UTF-8 bytes can have.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Strips ASCII whitespace at both ends and leaves inner runs alone. Input that is empty or all
// blanks comes back as "", which the callers treat as "not given".
std::string trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Changes only a to z, so the bytes of multi-byte UTF-8 characters pass through intact: "it"
// becomes "IT", while an accented letter stays as it was.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Linear search that works on both C arrays and containers through std::begin and std::end. The
// value must compare with the element type, which is why callers wrap it in std::string or
// std::string_view first.
template <class Set, class V>
bool oneOf(const Set& set, const V& v) {
  return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

// "HH:MM" from 00:00 to 23:59.
bool hourText(std::string_view s) {
  if (s.size() != 5 || s[2] != ':') return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(s[0]) || !digit(s[1]) || !digit(s[3]) || !digit(s[4])) return false;
  // The hour is checked digit by digit: 23 passes, 24 fails on its second digit and 30 on its
  // first. "24:00" is therefore rejected here, and checkHours admits it separately as a closing
  // time.
  if (s[0] > '2' || (s[0] == '2' && s[1] > '3')) return false;
  return s[3] <= '5';
}

// An absent value passes, so optional figures may be left out; both bounds are inclusive.
bool inRange(const std::optional<int64_t>& v, int64_t lo, int64_t hi) {
  return !v || (*v >= lo && *v <= hi);
}

// The text rule: unknown keys end the visit with (path, "invalid"); a value over `limit`
// code points adds (path.key, "too_long"). The entries are visited "it" first, then "en".
void checkText(auth::ValidationError& errs, const std::string& path, const Text& t,
               size_t limit) {
  for (const auto& [k, v] : t) {
    if (k != "it" && k != "en") {
      errs.Add(path, "invalid");
      return;
    }
  }
  for (const char* k : {"it", "en"}) {
    auto it = t.find(k);
    if (it != t.end() && CountRunes(it->second) > limit) errs.Add(path + "." + k, "too_long");
  }
}

void checkHours(auth::ValidationError& errs, const std::string& name,
                const std::vector<Hours>& rows) {
  // An oversized list gets one error for the whole field and its rows are not looked at, which
  // bounds the number of errors.
  if (rows.size() > 21) {
    errs.Add(name, "too_many");
    return;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const Hours& h = rows[i];
    // The index is the row's place in the list passed in. Put passes lists already sorted by
    // normalize, so it can differ from the place the client sent.
    std::string prefix = name + "[" + std::to_string(i) + "]";
    if (h.weekday < 1 || h.weekday > 7) errs.Add(prefix + ".weekday", "invalid");
    if (!hourText(h.from)) errs.Add(prefix + ".from", "invalid");
    // Text comparison orders times correctly because both sides are zero-padded to five
    // characters. 08:00 to 24:00 is accepted, while 22:00 to 02:00 and a zero-length 09:00 to
    // 09:00 are rejected, so a row cannot run past midnight.
    bool to_ok = (hourText(h.to) || h.to == "24:00") && h.to > h.from;
    if (!to_ok) errs.Add(prefix + ".to", "invalid");
  }
}

bool validEmail(const std::string& s) {
  if (s.size() > 254) return false;
  try {
    // Requiring the parsed address to equal the whole input admits a bare address: a display name,
    // angle brackets or surrounding text that the parser strips would make the two differ.
    return ParseMailAddress(s).address == s && ParseMailAddress(s).name.empty();
  } catch (const Error&) {
    return false;
  }
}

bool validWebsite(const std::string& s) {
  if (s.size() > 300) return false;
  try {
    URL u = ParseURL(s);
    // The scheme must be https, a host must be present, and user information before the host is
    // refused. A parse failure counts as an invalid site and does not escape as an exception.
    return u.scheme == "https" && !u.host.empty() && !u.user.has_value();
  } catch (const Error&) {
    return false;
  }
}

std::string encode(const OJ& o) { return json::Encode(o); }

// Builds a JSON column by applying f to each element in order. Starting from an explicit array
// makes an empty list encode as [] and not as null.
template <class T, class F>
store::JSON listColumn(const std::vector<T>& list, F f) {
  OJ a = OJ::array();
  for (const T& e : list) a.push_back(f(e));
  return store::JSON(encode(a));
}

// Lookups may report a missing row with either the store's or the auth layer's sentinel, so both
// are recognised as "not found".
bool isNotFound(const Error& e) {
  return errors::Is(e, store::kErrNotFound) || errors::Is(e, auth::kErrNotFound);
}

}  // namespace

// Removes every trailing slash, so that view can append "/p/" without doubling it. A base made of
// slashes alone becomes empty.
std::string trimBase(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

Time Service::now() const { return store::UTC(d_.clock->Now()); }

// The current date in the marina's own time zone. An empty name, "Local" or a name that fails to
// load leaves zone null, so a bad setting does not raise an error here; "Local" is excluded
// because it would mean the server's zone.
calendar::Date Service::today(const store::Marina& m) const {
  std::shared_ptr<const calendar::Location> zone;
  if (!m.timezone.empty() && m.timezone != "Local") {
    try {
      zone = calendar::LoadLocation(m.timezone);
    } catch (const std::exception&) {
      zone = nullptr;
    }
  }
  return calendar::In(now(), zone.get());
}

// Builds the draft shown for a marina that has no profile row yet, from the marina's own JSON
// columns. Nothing is stored here. Malformed or missing source data leaves a field at its empty
// default and does not fail the request.
store::MarinaProfile defaults(const store::Marina& m) {
  store::MarinaProfile p;
  p.marina_id = m.id;
  OJ contacts = nullptr, address = nullptr, geo = nullptr;
  bool geo_ok = false;
  // Each column is parsed in its own try block, so one unreadable column does not discard the
  // others. On failure the value stays JSON null, which the text helper below reads as having no
  // keys.
  try {
    if (!m.contacts.empty()) contacts = json::Parse(m.contacts.bytes());
  } catch (const std::exception&) {
  }
  try {
    if (!m.address.empty()) address = json::Parse(m.address.bytes());
  } catch (const std::exception&) {
  }
  try {
    if (!m.geo.empty()) {
      geo = json::Parse(m.geo.bytes());
      geo_ok = geo.is_object();
    }
  } catch (const std::exception&) {
  }
  auto text = [](const OJ& o, const char* k) -> std::string {
    // find needs an object to look into; null, arrays and scalars give "". A key holding something
    // other than a string is treated the same way.
    if (!o.is_object()) return "";
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : "";
  };
  p.phone = text(contacts, "phone");
  p.email = text(contacts, "email");
  std::string website = text(contacts, "website");
  // Only an https site is copied, since validWebsite would reject any other scheme when the draft
  // is saved back.
  if (website.starts_with("https://")) p.website = website;
  p.show_map = true;
  // Version 0 stands for "no row yet": a first Put or Publish has to send expected = 0 to get past
  // the version check.
  p.version = 0;
  if (geo_ok) {
    auto num = [&](const char* k) -> int64_t {
      auto it = geo.find(k);
      return it != geo.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
    };
    int64_t lat = num("lat_e7"), lon = num("lon_e7");
    // num gives 0 for a missing or non-integer coordinate, so a pair of zeros is taken as "no
    // position" and both fields stay unset. If just one is non-zero, both are stored, the other as
    // 0.
    if (lat != 0 || lon != 0) {
      p.entrance_lat_e7 = lat;
      p.entrance_lon_e7 = lon;
    }
  }
  Address a;
  // The outer trim removes the joining space when either line is empty: "Molo 1" and "" give "Molo
  // 1", not "Molo 1 ".
  a.street = trim(trim(text(address, "line1")) + " " + trim(text(address, "line2")));
  a.postal_code = text(address, "postal_code");
  a.city = text(address, "city");
  a.province = text(address, "province");
  a.country = text(address, "country");
  p.address = store::JSON(encode(addressJSON(a)));
  std::vector<int64_t> vhf;
  std::string ch = trim(text(contacts, "vhf_channel"));
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(ch.data(), ch.data() + ch.size(), n);
  // The whole trimmed text must be a number from 1 to 88. "09" gives 9; "16A" stops before the A,
  // so ptr is not at the end and the channel is dropped; "99" parses but is out of range.
  if (!ch.empty() && ec == std::errc() && ptr == ch.data() + ch.size() && n >= 1 && n <= 88) {
    vhf.push_back(n);
  }
  p.vhf_channels = store::JSON(encode(OJ(vhf)));
  // "it" comes first and is present in every draft, matching what normalize does to saved input;
  // "en" is added when the marina itself lists it.
  OJ locales = OJ::array({"it"});
  if (oneOf(m.locales, std::string("en"))) locales.push_back("en");
  p.locales = store::JSON(encode(locales));
  // Columns holding objects start as {} and the list columns below as [], so a reader finds the
  // same JSON shape as after a save.
  for (store::JSON* t : {&p.hours_note, &p.access_notes, &p.lights, &p.description,
                         &p.services}) {
    *t = store::JSON("{}");
  }
  for (store::JSON* l : {&p.office_hours, &p.dock_hours, &p.shelter, &p.access_images,
                         &p.photos, &p.occupancy_categories, &p.poi}) {
    *l = store::JSON("[]");
  }
  return p;
}

// Lists what still blocks publication, in a fixed order: position, contact, name. Both coordinates
// are needed, but any one of phone, email or website is enough. The name comes from the marina and
// not the profile. Put and setPublished enforce the list, while view merely reports it.
std::vector<std::string> missingOf(const store::MarinaProfile& p, const store::Marina& m) {
  std::vector<std::string> out;
  if (!p.entrance_lat_e7 || !p.entrance_lon_e7) out.push_back("position");
  // The values are trimmed again because defaults copies contacts as they stand, and a phone made
  // of blanks must not count as a contact.
  if (trim(p.phone).empty() && trim(p.email).empty() && trim(p.website).empty()) {
    out.push_back("contact");
  }
  if (trim(m.name).empty()) out.push_back("name");
  return out;
}

// Reads the marina and its profile through the caller's transaction. Writers pass lock = true to
// use the locking read before comparing versions, readers pass false. A missing marina becomes the
// auth not-found error; a missing profile is normal and yields the defaults.
Service::Loaded Service::load(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope, bool lock) const {
  Loaded out;
  try {
    out.marina = store::GetMarina(ctx, r, scope);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  try {
    out.profile = lock ? store::LockMarinaProfile(ctx, r, scope)
                       : store::GetMarinaProfile(ctx, r, scope);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
    out.profile = defaults(out.marina);
  }
  return out;
}

// Returns {total, transit}, counted from the active berths unless overridden. Each override works
// alone: with 40 berths of which 6 are transit, a total override of 50 gives {50, 6}.
std::pair<int64_t, int64_t> Service::berthFigures(const Context& ctx, store::Runner& r,
                                                  const store::MarinaScope& scope,
                                                  const store::MarinaProfile& p) const {
  std::vector<store::PublicBerthRow> berths = store::PublicActiveBerths(ctx, r, scope);
  int64_t total = static_cast<int64_t>(berths.size()), transit = 0;
  for (const store::PublicBerthRow& b : berths) {
    // A berth that meets both conditions is still counted once.
    if (b.online_sellable || oneOf(b.attributes, std::string("transit_only"))) ++transit;
  }
  // The test is for presence, not for a non-zero value, so an override of 0 replaces the count.
  if (p.berths_total_override) total = *p.berths_total_override;
  if (p.transit_berths_override) transit = *p.transit_berths_override;
  return {total, transit};
}

// Looks up today's public transit list purely to see whether there is one and discards the result.
// Only the specific "no matrix" error means false; other failures propagate, so an outage is not
// shown as missing prices.
bool Service::pricesAvailable(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope, const store::Marina& m) const {
  try {
    pricelist::PublicTransitList(ctx, r, scope.ID(), scope.OrgID(), today(m));
    return true;
  } catch (const Error& e) {
    if (errors::Is(e, pricelist::kErrNoPublicTransitMatrix)) return false;
    throw;
  }
}

// Assembles the answer shared by Get, Put and setPublished. The berth figures and price flag are
// worked out on each call, through the same runner, and the URL is filled in even while the
// profile is unpublished.
View Service::view(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   const store::MarinaProfile& p, const store::Marina& m) const {
  View v;
  v.profile = p;
  std::tie(v.berths_total, v.transit_berths) = berthFigures(ctx, r, scope, p);
  v.prices_available = pricesAvailable(ctx, r, scope, m);
  v.missing = missingOf(p, m);
  v.public_url = trimBase(d_.base_url) + "/p/" + m.slug;
  return v;
}

// Records a change in the audit log and the outbox. Both go through the caller's runner so that
// they belong to the same transaction as the profile change; either sink may be null and is then
// skipped.
void Service::write(const Context& ctx, store::Runner& r, const Principal* p,
                    std::string_view action, const OJ& diff, const store::MarinaScope& scope,
                    std::string_view entity_type, std::string_view entity_id,
                    std::string_view change) const {
  if (d_.audit != nullptr) {
    audit::Entry e;
    e.organization_id = scope.OrgID();
    e.marina_id = scope.ID();
    e.actor = auth::ActorOf(p);
    e.action = action;
    e.entity_type = entity_type;
    e.entity_id = entity_id;
    e.diff = encode(diff);
    d_.audit->Write(ctx, r, e);
  }
  if (d_.outbox != nullptr) {
    event::ProfileChangedData data;
    data.marina_id = scope.ID();
    data.change = change;
    d_.outbox->Write(ctx, r, scope, "profile.changed", data);
  }
}

// Drops the cached entries of one marina. Both caches are changed under mu_.
void Service::forget(std::string_view marina_id) {
  // The separator is part of the prefix so that one id cannot match a longer one: "m1|" does not
  // match keys starting with "m10|".
  std::string prefix = std::string(marina_id) + "|";
  std::lock_guard<std::mutex> lock(mu_);
  // The keys are ordered, so the matching ones are adjacent: lower_bound finds the first and the
  // loop ends at the first key without the prefix. erase returns the next iterator, as the erased
  // one is no longer valid.
  for (auto it = heads_.lower_bound(prefix); it != heads_.end() && it->first.starts_with(prefix);) {
    it = heads_.erase(it);
  }
  occupancy_.erase(std::string(marina_id));
}

void Service::save(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   int64_t expected, store::MarinaProfile& p) const {
  try {
    store::SaveMarinaProfile(ctx, r, scope, expected, p, now());
  } catch (const Error& e) {
    // A conflict in the store is reported as the same version mismatch that callers raise from
    // their own check, so clients have one error to handle.
    if (errors::Is(e, store::kErrConflict)) throw Error(kErrVersionMismatch);
    throw;
  }
}

// Needs just the read permission and takes no lock. For a marina without a profile it returns the
// defaults and saves nothing.
View Service::Get(const Context& ctx, const Principal& p, std::string_view marina_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kMarinaRead);
  return d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    Loaded l = load(cx, tx, scope, false);
    return view(cx, tx, scope, l.profile, l.marina);
  });
}

Text trimText(const Text& t) {
  Text out;
  for (const auto& [k, v] : t) {
    std::string s = trim(v);
    // Blank translations are dropped, so clearing a text and omitting it are stored alike. Unknown
    // language keys with content are kept for checkText to reject.
    if (!s.empty()) out[k] = s;
  }
  return out;
}

std::vector<Photo> trimPhotos(const std::vector<Photo>& photos) {
  std::vector<Photo> out;
  for (size_t i = 0; i < photos.size(); ++i) {
    // The position is renumbered from 0 by list order, so the order of the list decides and any
    // position sent by the client is ignored.
    out.push_back({trim(photos[i].file_id), trimText(photos[i].alt), static_cast<int64_t>(i)});
  }
  return out;
}

// Brings the input to one canonical form before validation. Values that are not allowed are mostly
// kept, so that checkStatic can report them instead of their vanishing silently.
Input normalize(Input in) {
  in.phone = trim(in.phone);
  in.email = trim(in.email);
  in.website = trim(in.website);
  in.seabed = trim(in.seabed);
  in.map_id = trim(in.map_id);
  in.address.street = trim(in.address.street);
  in.address.postal_code = trim(in.address.postal_code);
  in.address.city = trim(in.address.city);
  in.address.province = upper(trim(in.address.province));
  in.address.country = upper(trim(in.address.country));
  for (Text* t : {&in.hours_note, &in.access_notes, &in.lights, &in.description}) {
    *t = trimText(*t);
  }
  in.photos = trimPhotos(in.photos);
  in.access_images = trimPhotos(in.access_images);
  // Seeding with "it" makes it present and first whatever was sent: {"en", "en"} becomes {"it",
  // "en"}.
  std::vector<std::string> locales = {"it"};
  for (const std::string& l : in.locales) {
    if (!oneOf(locales, l)) locales.push_back(l);
  }
  in.locales = std::move(locales);
  for (std::vector<int64_t>* l : {&in.vhf_channels, &in.services.power_amps}) {
    // unique removes only adjacent repeats, hence the sort first: {72, 9, 72} becomes {9, 72}. The
    // limit on channels is applied after this.
    std::sort(l->begin(), l->end());
    l->erase(std::unique(l->begin(), l->end()), l->end());
  }
  std::vector<std::string> shelter;
  // Known winds are taken in kWinds order, which also removes repeats. Unknown ones are then
  // appended so that validation sees them: {"W", "N", "W", "X"} becomes {"N", "W", "X"}.
  for (std::string_view w : kWinds) {
    if (oneOf(in.shelter, std::string(w))) shelter.emplace_back(w);
  }
  for (const std::string& s : in.shelter) {
    if (!oneOf(kWinds, std::string_view(s))) shelter.push_back(s);
  }
  in.shelter = std::move(shelter);
  for (std::vector<Hours>* h : {&in.office_hours, &in.dock_hours}) {
    // Sorts by weekday, then by opening time as text. Stability keeps rows with the same day and
    // opening time in the order they were sent.
    std::stable_sort(h->begin(), h->end(), [](const Hours& a, const Hours& b) {
      if (a.weekday != b.weekday) return a.weekday < b.weekday;
      return a.from < b.from;
    });
  }
  std::vector<std::string> cats;
  for (const std::string& c : in.occupancy_categories) {
    std::string t = trim(c);
    // Blank codes vanish and the first occurrence of a repeated code keeps its place, so the
    // client's order survives.
    if (!t.empty() && !oneOf(cats, t)) cats.push_back(t);
  }
  in.occupancy_categories = std::move(cats);
  if (in.services.fuel) {
    // The hours are trimmed before the emptiness test below, so a note of blanks alone does not
    // keep an otherwise empty fuel entry alive.
    in.services.fuel->hours = trimText(in.services.fuel->hours);
    const Fuel& f = *in.services.fuel;
    if (!f.petrol && !f.diesel && f.hours.empty()) in.services.fuel.reset();
  }
  return in;
}

// Checks that need no database, run on normalised input. Errors are gathered across fields so that
// the client gets them together; for several list fields the loop stops at the first bad element,
// as the error names the whole list.
void checkStatic(auth::ValidationError& errs, const store::Marina& m, const Input& in) {
  // 1. Locales.
  for (const std::string& l : in.locales) {
    // English is accepted only if the marina offers it, while Italian needs no such setting.
    bool allowed = l == "it" || (l == "en" && oneOf(m.locales, std::string("en")));
    if (!allowed) {
      errs.Add("locales", "invalid");
      break;
    }
  }
  // 2. Entrance position.
  if (in.entrance_lat_e7.has_value() != in.entrance_lon_e7.has_value()) {
    errs.Add("entrance_lat_e7", "required");
  }
  // Coordinates are degrees times ten million, so 900000000 is 90 degrees of latitude and
  // 1800000000 below is 180 of longitude.
  if (!inRange(in.entrance_lat_e7, -900000000, 900000000)) errs.Add("entrance_lat_e7", "range");
  if (!inRange(in.entrance_lon_e7, -1800000000, 1800000000)) errs.Add("entrance_lon_e7", "range");
  // 3-4. Address.
  if (in.address.street.size() > 200) errs.Add("address.street", "too_long");
  // size() counts bytes, so an accented letter takes two in UTF-8; the translated texts further
  // down are measured in code points instead.
  if (in.address.postal_code.size() > 16) errs.Add("address.postal_code", "too_long");
  if (in.address.city.size() > 100) errs.Add("address.city", "too_long");
  if (in.address.province.size() > 8) errs.Add("address.province", "too_long");
  const std::string& c = in.address.country;
  // The country may be empty. Otherwise it must have two characters: "IT" passes, "ITA" fails on
  // length and "I7" on the digit.
  if (!c.empty()) {
    bool ok = c.size() == 2;
    for (char ch : c) {
      if (ch >= '0' && ch <= '9') ok = false;
      if (ch >= 'a' && ch <= 'z') ok = false;
    }
    if (ok && upper(c) != c) ok = false;
    if (!ok) errs.Add("address.country", "invalid");
  }
  // 5-7. Contacts.
  if (in.phone.size() > 40) errs.Add("phone", "too_long");
  // An empty email or website is fine in a draft; missingOf is what demands at least one contact
  // for publication.
  if (!in.email.empty() && !validEmail(in.email)) errs.Add("email", "invalid");
  if (!in.website.empty() && !validWebsite(in.website)) errs.Add("website", "invalid");
  // 8. VHF.
  if (in.vhf_channels.size() > 4) errs.Add("vhf_channels", "too_many");
  for (int64_t ch : in.vhf_channels) {
    if (ch < 1 || ch > 88) {
      errs.Add("vhf_channels", "range");
      break;
    }
  }
  // 9. Hours.
  checkHours(errs, "office_hours", in.office_hours);
  checkHours(errs, "dock_hours", in.dock_hours);
  // 10. Texts.
  checkText(errs, "hours_note", in.hours_note, 300);
  checkText(errs, "access_notes", in.access_notes, 2000);
  checkText(errs, "lights", in.lights, 1000);
  checkText(errs, "description", in.description, 1000);
  // 11-13. Figures.
  if (!inRange(in.berths_total_override, 0, 100000)) errs.Add("berths_total_override", "range");
  if (!inRange(in.transit_berths_override, 0, 100000)) {
    errs.Add("transit_berths_override", "range");
  }
  if (!inRange(in.max_loa_cm, 1, 10000000)) errs.Add("max_loa_cm", "range");
  if (!inRange(in.depth_entrance_cm, 0, 10000000)) errs.Add("depth_entrance_cm", "range");
  if (!inRange(in.depth_quay_cm, 0, 10000000)) errs.Add("depth_quay_cm", "range");
  if (!inRange(in.depth_min_cm, 0, 10000000)) errs.Add("depth_min_cm", "range");
  if (!inRange(in.depth_max_cm, 0, 10000000)) errs.Add("depth_max_cm", "range");
  // Compared only when both are given, and equal depths are allowed. A minimum of 300 with a
  // maximum of 250 is reported on the minimum.
  if (in.depth_min_cm && in.depth_max_cm && *in.depth_max_cm < *in.depth_min_cm) {
    errs.Add("depth_min_cm", "greater_than_max");
  }
  // 14-16. Seabed, shelter, power.
  if (!in.seabed.empty() && !oneOf(kSeabeds, std::string_view(in.seabed))) {
    errs.Add("seabed", "invalid");
  }
  for (const std::string& w : in.shelter) {
    if (!oneOf(kWinds, std::string_view(w))) {
      errs.Add("shelter", "invalid");
      break;
    }
  }
  for (int64_t a : in.services.power_amps) {
    if (!oneOf(kAmps, a)) {
      errs.Add("services.power_amps", "invalid");
      break;
    }
  }
  // 17-18. Lifting, fuel hours.
  if (!inRange(in.services.travel_lift_kg, 0, 10000000)) {
    errs.Add("services.travel_lift_kg", "range");
  }
  if (!inRange(in.services.crane_kg, 0, 10000000)) errs.Add("services.crane_kg", "range");
  // normalize has already removed a fuel entry without content, so one that remains offers a fuel
  // or has hours.
  if (in.services.fuel) checkText(errs, "services.fuel.hours", in.services.fuel->hours, 300);
  // 19-20. Counts and points of interest.
  if (in.photos.size() > 12) errs.Add("photos", "too_many");
  if (in.access_images.size() > 4) errs.Add("access_images", "too_many");
  if (in.poi.size() > 16) errs.Add("poi", "too_many");
  for (size_t i = 0; i < in.poi.size(); ++i) {
    const POI& p = in.poi[i];
    std::string prefix = "poi[" + std::to_string(i) + "]";
    if (!oneOf(kPoiKinds, std::string_view(p.kind))) errs.Add(prefix + ".kind", "invalid");
    // Coordinates may be negative. A bad x or y gives one error on the point itself, not on the
    // single coordinate.
    if (p.x_cm < -10000000 || p.x_cm > 10000000 || p.y_cm < -10000000 || p.y_cm > 10000000) {
      errs.Add(prefix, "range");
    }
  }
  // 21. Occupancy categories.
  if (in.occupancy_categories.size() > 20) errs.Add("occupancy_categories", "too_many");
  // Showing occupancy requires at least one category to show. This sees the list after blank codes
  // were removed, so {" "} counts as empty.
  if (in.show_occupancy && in.occupancy_categories.empty()) {
    errs.Add("occupancy_categories", "required");
  }
}

// Checks one photo list and adds to errs without throwing for bad entries. Repeats are tracked per
// call, so the same file may appear in both photos and access_images.
void Service::checkPhotos(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          auth::ValidationError& errs, std::string_view name,
                          const std::vector<Photo>& photos) const {
  std::vector<std::string> seen;
  for (size_t i = 0; i < photos.size(); ++i) {
    std::string prefix = std::string(name) + "[" + std::to_string(i) + "]";
    checkText(errs, prefix + ".alt", photos[i].alt, 200);
    // A repeat is reported at its later position and not looked up again: for files A, B, A the
    // error goes to index 2. Its alt text has been checked by then.
    if (oneOf(seen, photos[i].file_id)) {
      errs.Add(prefix + ".file_id", "duplicate");
      continue;
    }
    seen.push_back(photos[i].file_id);
    if (!isProfilePhoto(ctx, r, scope, photos[i].file_id)) errs.Add(prefix + ".file_id", "unknown");
  }
}

// Validates in two stages, first the static rules and then those that need the database, and
// throws the gathered errors of the stage that failed.
void Service::validate(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       const store::Marina& m, const Input& in) const {
  auth::ValidationError errs;
  checkStatic(errs, m, in);
  // Stopping here spares the queries for input already known to be bad, and means the photo lists
  // below are within their limits of 12 and 4, which bounds the lookups.
  if (!errs.Empty()) errs.ThrowIfAny();
  checkPhotos(ctx, r, scope, errs, "photos", in.photos);
  checkPhotos(ctx, r, scope, errs, "access_images", in.access_images);
  if (!in.map_id.empty()) {
    try {
      store::GetMap(ctx, r, scope, in.map_id);
    } catch (const Error& e) {
      // A missing map is the client's mistake and becomes a field error; any other failure is
      // rethrown so that it is not mistaken for bad input.
      if (!isNotFound(e)) throw;
      errs.Add("map_id", "unknown");
    }
  }
  if (!in.occupancy_categories.empty()) {
    // The categories are fetched once and each code is compared in memory.
    std::vector<store::BerthCategory> live = store::ListBerthCategories(ctx, r, scope, false);
    for (const std::string& code : in.occupancy_categories) {
      bool known = std::any_of(live.begin(), live.end(),
                               [&](const store::BerthCategory& c) { return c.code == code; });
      if (!known) {
        errs.Add("occupancy_categories", "unknown");
        break;
      }
    }
  }
  errs.ThrowIfAny();
}

// Replaces the editable fields on a copy of the loaded row. This is a full replacement: an
// optional absent from the input clears the stored value. Marina id, version and publication state
// are not touched and carry over. A new editable field must be added here or it will not be saved.
store::MarinaProfile apply(store::MarinaProfile p, const Input& in) {
  p.locales = store::JSON(encode(OJ(in.locales)));
  p.entrance_lat_e7 = in.entrance_lat_e7;
  p.entrance_lon_e7 = in.entrance_lon_e7;
  p.address = store::JSON(encode(addressJSON(in.address)));
  p.phone = in.phone;
  p.email = in.email;
  p.website = in.website;
  p.vhf_channels = store::JSON(encode(OJ(in.vhf_channels)));
  p.office_hours = listColumn(in.office_hours, hoursJSON);
  p.dock_hours = listColumn(in.dock_hours, hoursJSON);
  p.hours_note = store::JSON(encode(textJSON(in.hours_note)));
  p.berths_total_override = in.berths_total_override;
  p.transit_berths_override = in.transit_berths_override;
  p.max_loa_cm = in.max_loa_cm;
  p.depth_entrance_cm = in.depth_entrance_cm;
  p.depth_quay_cm = in.depth_quay_cm;
  p.depth_min_cm = in.depth_min_cm;
  p.depth_max_cm = in.depth_max_cm;
  p.seabed = in.seabed;
  p.shelter = store::JSON(encode(OJ(in.shelter)));
  p.access_notes = store::JSON(encode(textJSON(in.access_notes)));
  p.access_images = listColumn(in.access_images, photoJSON);
  p.lights = store::JSON(encode(textJSON(in.lights)));
  p.services = store::JSON(encode(servicesJSON(in.services)));
  p.photos = listColumn(in.photos, photoJSON);
  p.show_map = in.show_map;
  p.show_prices = in.show_prices;
  p.show_occupancy = in.show_occupancy;
  p.map_id = in.map_id;
  p.occupancy_categories = store::JSON(encode(OJ(in.occupancy_categories)));
  p.poi = listColumn(in.poi, poiJSON);
  p.description = store::JSON(encode(textJSON(in.description)));
  return p;
}

// Saves a whole draft. Authorisation and normalisation come first, then loading, version check,
// validation and writing share one transaction, so an exception in any step leaves the profile
// unchanged.
View Service::Put(const Context& ctx, const Principal& p, std::string_view marina_id,
                  int64_t expected, const Input& raw) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kMarinaConfigure);
  Input in = normalize(raw);
  View v = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    Loaded l = load(cx, tx, scope, true);
    // Checked before validation, so a client holding a stale copy learns of the mismatch and not
    // of errors in outdated data.
    if (l.profile.version != expected) throw Error(kErrVersionMismatch);
    validate(cx, tx, scope, l.marina, in);
    store::MarinaProfile next = apply(l.profile, in);
    // A draft may be incomplete, but an edit must not make a live profile so; removing the last
    // contact of a published one is refused. The test uses next, the state about to be stored.
    if (next.published) {
      std::vector<std::string> missing = missingOf(next, l.marina);
      if (!missing.empty()) throw MakeIncompleteError(std::move(missing));
    }
    save(cx, tx, scope, expected, next);
    // Built after save, so the version is read from the object that was handed to the store. The
    // photo list is logged as a count.
    OJ diff = {{"version", next.version},
               {"published", next.published},
               {"photos", in.photos.size()},
               {"show_map", in.show_map},
               {"show_prices", in.show_prices},
               {"show_occupancy", in.show_occupancy}};
    write(cx, tx, &p, "marina_profile.update", diff, scope, "marina_profile", scope.ID(),
          "updated");
    return view(cx, tx, scope, next, l.marina);
  });
  // Cleared after the transaction has returned. Doing it inside would let a concurrent reader
  // refill the cache with the old data before the commit. If the transaction throws, this is
  // skipped, as nothing changed.
  forget(scope.ID());
  return v;
}

// Shared by Publish and Unpublish, with the same lock, version check and cache clearing as Put.
// The stored fields are not validated again; publishing checks completeness only, and unpublishing
// has no such condition.
View Service::setPublished(const Context& ctx, const Principal& p, std::string_view marina_id,
                           int64_t expected, bool on) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kMarinaConfigure);
  View v = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    Loaded l = load(cx, tx, scope, true);
    if (l.profile.version != expected) throw Error(kErrVersionMismatch);
    store::MarinaProfile next = l.profile;
    if (on) {
      std::vector<std::string> missing = missingOf(next, l.marina);
      if (!missing.empty()) throw MakeIncompleteError(std::move(missing));
      next.published = true;
      // Publishing an already published profile is not short-circuited: the time is set anew, and
      // the save, audit entry and event happen again.
      next.published_at = now();
    } else {
      next.published = false;
      // Clearing the time keeps the two fields in step: published_at is set while the profile is
      // published and absent otherwise.
      next.published_at.reset();
    }
    save(cx, tx, scope, expected, next);
    OJ diff = {{"version", next.version}, {"published", next.published}};
    write(cx, tx, &p, on ? "marina_profile.publish" : "marina_profile.unpublish", diff, scope,
          "marina_profile", scope.ID(), on ? "published" : "unpublished");
    return view(cx, tx, scope, next, l.marina);
  });
  forget(scope.ID());
  return v;
}

View Service::Publish(const Context& ctx, const Principal& p, std::string_view marina_id,
                      int64_t expected) {
  return setPublished(ctx, p, marina_id, expected, true);
}

View Service::Unpublish(const Context& ctx, const Principal& p, std::string_view marina_id,
                        int64_t expected) {
  return setPublished(ctx, p, marina_id, expected, false);
}

}  // namespace vorlo::profile
