// schema.org structured data (JSON-LD) of the public marina page. Pure: no database, clock or
// configuration.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorlo::profile::jsonld {

struct Hours {
  int64_t weekday = 0;  // 1 = Monday .. 7 = Sunday
  std::string from;
  std::string to;
};

struct Listing {
  std::string slug;
  std::string name;
  std::string description;
  std::string phone;
  std::string email;
  std::string website;
  std::string street;
  std::string postal_code;
  std::string city;
  std::string province;
  std::string country;
  std::optional<int64_t> lat_e7;
  std::optional<int64_t> lon_e7;
  std::vector<Hours> hours;
  std::map<std::string, bool> amenities;
  std::vector<std::string> photos;  // file ids in display order
  bool booking = false;
};

// Decimal degrees from 1e-7 degrees: exactly seven decimals, no rounding.
std::string FormatE7(int64_t v);
nlohmann::ordered_json Build(std::string_view lang, std::string_view base, const Listing& l);
// Members sorted by key at every level, compact, "<", ">", "&", U+2028 and U+2029 escaped.
std::string Marshal(const nlohmann::ordered_json& ld);

}  // namespace vorlo::profile::jsonld
