// The postal address that organisations, marinas and customers carry, and its stored form: one
// JSON object with every key present, in a fixed order.
#pragma once

#include <string>
#include <string_view>

namespace vorlo {

struct PostalAddress {
  std::string line1;
  std::string line2;
  std::string postal_code;
  std::string city;
  std::string province;
  std::string country;  // two capital letters, or empty
  bool operator==(const PostalAddress&) const = default;
};

// {"line1":…,"line2":…,"postal_code":…,"city":…,"province":…,"country":…}
std::string EncodePostalAddress(const PostalAddress& a);

// The address in a stored column. Stored columns are read leniently: a member that is missing
// or not a string is empty, and a column that is empty or not an object is the empty address.
PostalAddress DecodePostalAddress(std::string_view stored);

}  // namespace vorlo
