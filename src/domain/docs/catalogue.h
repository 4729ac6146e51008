// The closed set of document kinds the system prints: for each kind its view record, whether a
// marina may publish templates of its own for it, the signature roles its templates may place
// and its title per locale; and the locale normalisation every part of the document service
// uses. Lookups compare the kind text exactly (case-sensitive) and take the first entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docengine/schema.h"
#include "domain/docs/fields.h"

namespace vorlo::docs {

// A document kind of the catalogue, a lower-case snake_case identifier.
using Kind = std::string;

struct KindInfo {
  Kind kind;
  // The name of the kind's view record type; every entry has one.
  std::string view;
  // Empty, or a release label: templates of the kind cannot be published yet.
  std::string available_from;
  // Printed only from its built-in template; marinas cannot create templates for it.
  bool builtin_only = false;
  // The roles for which templates of the kind may place a signature field, in order.
  std::vector<std::string> signature_roles;

  bool Publishable() const { return available_from.empty() && !builtin_only && !view.empty(); }
};

// The 30 entries, in catalogue order, as a new list on every call.
std::vector<KindInfo> Catalogue();
// The first entry whose kind is `kind` exactly, or nullopt.
std::optional<KindInfo> FindKind(std::string_view kind);

// One entry of the kind list: the entry and its field list.
struct KindDetail {
  KindInfo info;
  std::vector<docengine::tmpl::Field> fields;
};

// The field list of `kind`, sorted by path: derived once per kind from its view record and
// cached for the life of the process. Empty (and not cached) for a text that is no kind.
const std::vector<docengine::tmpl::Field>& Fields(std::string_view kind);

// The snapshot of a document of `kind` decoded into the kind's view record. Throws "docs: kind
// <kind> has no view" for a text that is no kind, and "docs: snapshot: ..." for JSON that
// cannot be read into the record.
View DecodeView(std::string_view kind, std::string_view snapshot);

// Trims blanks, lower-cases, and cuts at the first "-" or "_" that is not the first character:
// " en-GB " → "en", "it_IT" → "it", "EN" → "en".
std::string NormLocale(std::string_view locale);

// The title of `kind` in `locale` (normalised), else its Italian title; the empty text for the
// ephemeral kinds and for a text that is no kind.
std::string Title(std::string_view kind, std::string_view locale);

// The label of a signature role printed in bold atop its signature box, by normalised locale;
// Italian for a locale without labels; empty for an unknown role.
std::string RoleLabel(std::string_view role, std::string_view locale);
// The two captions of every signature box (name line, date-and-signature line), by normalised
// locale; Italian for a locale without captions.
std::vector<std::string> SignatureCaptions(std::string_view locale);

}  // namespace vorlo::docs
