/*
 * Translates value types to names and back through one table, and writes a schema field as a JSON
 * object.
 */
#include "docengine/schema.h"

#include <array>

#include "base/json.h"

namespace vorlo::docengine::tmpl {
namespace {

// Indexed by the value of Type, so the order must match the enum.
constexpr std::array<std::string_view, 13> kNames = {
    "", "text", "notes", "int", "bool", "date", "datetime", "cents", "cm", "bp", "millis",
    "list", "object"};

}  // namespace

std::string_view TypeName(Type t) { return kNames[static_cast<size_t>(t)]; }

std::optional<Type> TypeFromName(std::string_view name) {
  // Starts at 1 so that the empty text is not taken for kNone.
  for (size_t i = 1; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<Type>(i);
  }
  return std::nullopt;
}

void AppendFieldJSON(std::string& out, const Field& field) {
  json::Writer w;
  w.BeginObject().Key("path").String(field.path).Key("type").String(TypeName(field.type));
  w.Key("list").Bool(field.list).Key("description_key").String(field.description_key);
  w.EndObject();
  out += w.str();
}

}  // namespace vorlo::docengine::tmpl
