// The JSON columns of the stored profile: read leniently (a broken column gives what could be
// read, usually nothing) and written with the keys of the API records.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/profile/service.h"

namespace vorlo::profile {
namespace {

using OJ = nlohmann::ordered_json;

// The column parsed, or null when it is empty or unreadable.
OJ parseColumn(const store::JSON& j) {
  // A null value is neither an array nor an object, so the shape checks in the callers turn an
  // empty or broken column into a default result.
  if (j.empty()) return nullptr;
  try {
    return json::Parse(j.bytes());
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A missing key and a value of another type both give "", so callers cannot tell them apart.
std::string str(const OJ& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

bool flag(const OJ& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// Keeps an absent number apart from a stored 0. A value written as 2.0 or "2" is not an integer
// here and counts as absent.
std::optional<int64_t> optInt(const OJ& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

int64_t integer(const OJ& o, const char* key) { return optInt(o, key).value_or(0); }

// Members that are not strings are dropped one by one: {"en":"Hi","de":5} gives just the "en"
// entry.
Text textFrom(const OJ& o) {
  Text t;
  if (!o.is_object()) return t;
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (it->is_string()) t[it.key()] = it->get<std::string>();
  }
  return t;
}

// An element that is not an object becomes a blank photo, not a gap, so photosOf returns as many
// photos as the array has elements.
Photo photoFrom(const OJ& o) {
  Photo p;
  if (!o.is_object()) return p;
  p.file_id = str(o, "file_id");
  if (auto it = o.find("alt"); it != o.end()) p.alt = textFrom(*it);
  p.sort = integer(o, "sort");
  return p;
}

}  // namespace

Text textOf(const store::JSON& j) { return textFrom(parseColumn(j)); }

std::vector<Photo> photosOf(const store::JSON& j) {
  std::vector<Photo> out;
  OJ o = parseColumn(j);
  if (!o.is_array()) return out;
  for (const OJ& e : o) out.push_back(photoFrom(e));
  return out;
}

// Unlike photosOf, this drops elements that are not objects. An object without a usable weekday is
// kept, with weekday 0.
std::vector<Hours> hoursOf(const store::JSON& j) {
  std::vector<Hours> out;
  OJ o = parseColumn(j);
  if (!o.is_array()) return out;
  for (const OJ& e : o) {
    if (!e.is_object()) continue;
    out.push_back({integer(e, "weekday"), str(e, "from"), str(e, "to")});
  }
  return out;
}

std::vector<POI> poisOf(const store::JSON& j) {
  std::vector<POI> out;
  OJ o = parseColumn(j);
  if (!o.is_array()) return out;
  for (const OJ& e : o) {
    if (!e.is_object()) continue;
    out.push_back({str(e, "kind"), integer(e, "x_cm"), integer(e, "y_cm")});
  }
  return out;
}

Address addressOf(const store::JSON& j) {
  OJ o = parseColumn(j);
  Address a;
  if (!o.is_object()) return a;
  a.street = str(o, "street");
  a.postal_code = str(o, "postal_code");
  a.city = str(o, "city");
  a.province = str(o, "province");
  a.country = str(o, "country");
  return a;
}

Services servicesOf(const store::JSON& j) {
  OJ o = parseColumn(j);
  Services s;
  if (!o.is_object()) return s;
  s.water = flag(o, "water");
  // Bad elements are skipped without losing the rest: [16, "32", 63] gives 16 and 63.
  if (auto it = o.find("power_amps"); it != o.end() && it->is_array()) {
    for (const OJ& e : *it) {
      if (e.is_number_integer()) s.power_amps.push_back(e.get<int64_t>());
    }
  }
  // The optional is set as soon as "fuel" is an object, even an empty one. servicesJSON writes
  // that back as {}, so fuel with no details stays distinct from no fuel.
  if (auto it = o.find("fuel"); it != o.end() && it->is_object()) {
    Fuel f;
    f.petrol = flag(*it, "petrol");
    f.diesel = flag(*it, "diesel");
    if (auto h = it->find("hours"); h != it->end()) f.hours = textFrom(*h);
    s.fuel = f;
  }
  s.wifi = flag(o, "wifi");
  s.toilets = flag(o, "toilets");
  s.showers = flag(o, "showers");
  s.laundry = flag(o, "laundry");
  s.pump_out = flag(o, "pump_out");
  s.waste = flag(o, "waste");
  s.travel_lift_kg = optInt(o, "travel_lift_kg");
  s.crane_kg = optInt(o, "crane_kg");
  s.slipway = flag(o, "slipway");
  s.yard = flag(o, "yard");
  s.storage = flag(o, "storage");
  s.rental = flag(o, "rental");
  s.parking = flag(o, "parking");
  s.restaurant = flag(o, "restaurant");
  s.shops = flag(o, "shops");
  s.transport = flag(o, "transport");
  return s;
}

// Skipped elements close up, so a position in the result need not match the position in the
// column.
std::vector<std::string> stringsOf(const store::JSON& j) {
  std::vector<std::string> out;
  OJ o = parseColumn(j);
  if (!o.is_array()) return out;
  for (const OJ& e : o) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

std::vector<int64_t> intsOf(const store::JSON& j) {
  std::vector<int64_t> out;
  OJ o = parseColumn(j);
  if (!o.is_array()) return out;
  for (const OJ& e : o) {
    if (e.is_number_integer()) out.push_back(e.get<int64_t>());
  }
  return out;
}

// Starting from an explicit object makes an empty text come out as {} and not as null.
OJ textJSON(const Text& t) {
  OJ o = OJ::object();
  for (const auto& [k, v] : t) o[k] = v;
  return o;
}

OJ photoJSON(const Photo& p) {
  return OJ{{"file_id", p.file_id}, {"alt", textJSON(p.alt)}, {"sort", p.sort}};
}

// Empty parts are left out. addressOf reads a missing key as "", so nothing is lost on the way
// back.
OJ addressJSON(const Address& a) {
  OJ o = OJ::object();
  if (!a.street.empty()) o["street"] = a.street;
  if (!a.postal_code.empty()) o["postal_code"] = a.postal_code;
  if (!a.city.empty()) o["city"] = a.city;
  if (!a.province.empty()) o["province"] = a.province;
  if (!a.country.empty()) o["country"] = a.country;
  return o;
}

// Writes flags only when true, which matches servicesOf reading an absent flag as false. The two
// weights are optionals, so a weight of 0 is still written while an unset one is omitted.
OJ servicesJSON(const Services& s) {
  OJ o = OJ::object();
  auto on = [&](const char* k, bool v) {
    if (v) o[k] = true;
  };
  on("water", s.water);
  if (!s.power_amps.empty()) o["power_amps"] = s.power_amps;
  if (s.fuel) {
    OJ f = OJ::object();
    if (s.fuel->petrol) f["petrol"] = true;
    if (s.fuel->diesel) f["diesel"] = true;
    if (!s.fuel->hours.empty()) f["hours"] = textJSON(s.fuel->hours);
    o["fuel"] = f;
  }
  on("wifi", s.wifi);
  on("toilets", s.toilets);
  on("showers", s.showers);
  on("laundry", s.laundry);
  on("pump_out", s.pump_out);
  on("waste", s.waste);
  if (s.travel_lift_kg) o["travel_lift_kg"] = *s.travel_lift_kg;
  if (s.crane_kg) o["crane_kg"] = *s.crane_kg;
  on("slipway", s.slipway);
  on("yard", s.yard);
  on("storage", s.storage);
  on("rental", s.rental);
  on("parking", s.parking);
  on("restaurant", s.restaurant);
  on("shops", s.shops);
  on("transport", s.transport);
  return o;
}

OJ hoursJSON(const Hours& h) { return OJ{{"weekday", h.weekday}, {"from", h.from}, {"to", h.to}}; }

OJ poiJSON(const POI& p) { return OJ{{"kind", p.kind}, {"x_cm", p.x_cm}, {"y_cm", p.y_cm}}; }

// The strict way in: wrong kinds throw here, where servicesOf would silently drop them. The check
// therefore has to run before the value is handed on.
Services servicesFrom(const OJ& j) {
  // The members that are not flags must have their own kinds; a flag must be a boolean.
  if (!j.is_object()) throw Error(json::kErrInvalidJSON);
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    // Null passes for any key and then reads as absent: a flag becomes false, a weight stays
    // unset.
    if (it->is_null()) continue;
    bool ok;
    if (k == "power_amps") {
      ok = it->is_array() && std::all_of(it->begin(), it->end(),
                                         [](const OJ& e) { return e.is_number_integer(); });
    } else if (k == "travel_lift_kg" || k == "crane_kg") {
      ok = it->is_number_integer();
    } else if (k == "fuel") {
      ok = it->is_object();
    } else {
      // Keys that servicesOf does not know also land here: they must be boolean, and are then
      // ignored.
      ok = it->is_boolean();
    }
    if (!ok) throw Error(json::kErrInvalidJSON);
  }
  // Encoding the checked value into column form lets servicesOf do the mapping, so member names
  // are mapped to fields in one place.
  return servicesOf(store::JSON(json::Encode(j)));
}

}  // namespace vorlo::profile
