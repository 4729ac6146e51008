// The value types of templates and the field schema that a document kind offers: the typed
// dotted paths a template may name. Schemas are built from the kinds' view records.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorlo::docengine::tmpl {

// The twelve value types; kNone is the type of a value a lookup could not find.
enum class Type {
  kNone,
  kText,      // a single-line text
  kNotes,     // a multi-line text whose line breaks are kept in print
  kInt,
  kBool,
  kDate,      // a day "YYYY-MM-DD"; the empty text is no date
  kDateTime,  // an instant with its zone; the zero instant is none
  kCents,     // money in cents
  kCm,        // a length in centimetres
  kBP,        // basis points: 1 % is 100
  kMillis,    // a quantity in thousandths
  kList,
  kObject,
};

// "text", "notes", "int", "bool", "date", "datetime", "cents", "cm", "bp", "millis", "list",
// "object"; the empty text for kNone.
std::string_view TypeName(Type t);
// The type of a name TypeName gives; nullopt for anything else.
std::optional<Type> TypeFromName(std::string_view name);

// One path a document kind offers. JSON keys "path", "type", "list", "description_key".
struct Field {
  std::string path;  // "customer.display_name"; list element fields: "lines.amount"
  Type type = Type::kText;
  bool list = false;  // exactly when type is kList
  std::string description_key;
};

void AppendFieldJSON(std::string& out, const Field& field);

using Schema = std::map<std::string, Field, std::less<>>;

// Which part of a document a template is: page and pages belong to headers and footers,
// pagebreak and signature to bodies.
enum class Section { kBody = 0, kHeaderFooter = 1 };

}  // namespace vorlo::docengine::tmpl
