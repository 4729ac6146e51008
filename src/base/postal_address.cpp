/*
 * Writes a postal address as JSON text and reads it back. The order of the writer calls fixes the
 * order of the keys, while reading looks members up by key and turns what it cannot use into empty
 * text.
 */
#include "base/postal_address.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace vorlo {
namespace {

std::string MemberText(const nlohmann::ordered_json& obj, const char* key) {
  auto it = obj.find(key);
  // The type is checked first because get<std::string> throws on a number or null.
  if (it == obj.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace

std::string EncodePostalAddress(const PostalAddress& a) {
  json::Writer w;
  w.BeginObject()
      .Key("line1").String(a.line1)
      .Key("line2").String(a.line2)
      .Key("postal_code").String(a.postal_code)
      .Key("city").String(a.city)
      .Key("province").String(a.province)
      .Key("country").String(a.country)
      .EndObject();
  return w.Take();
}

PostalAddress DecodePostalAddress(std::string_view stored) {
  if (stored.empty()) return {};
  nlohmann::ordered_json obj;
  try {
    obj = json::Parse(stored);
  } catch (const std::exception&) {
    return {};
  }
  // Valid JSON need not be an object: "null" and "[1,2]" parse without an exception.
  if (!obj.is_object()) return {};
  return {.line1 = MemberText(obj, "line1"),
          .line2 = MemberText(obj, "line2"),
          .postal_code = MemberText(obj, "postal_code"),
          .city = MemberText(obj, "city"),
          .province = MemberText(obj, "province"),
          .country = MemberText(obj, "country")};
}

}  // namespace vorlo
