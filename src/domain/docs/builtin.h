// The built-in templates: for every kind of the catalogue a body in Italian and in English,
// with one page header and one page footer per locale, compiled into the program. They print
// every document for which a marina has published nothing of its own, seed new templates and
// back previews. A document composed from a built-in keeps its reference, "<locale>/<kind>@"
// and the source's fingerprint, so that a later render can tell whether the text is still the
// same.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/docs/render.h"

namespace vorlo::docs {

// The built-in locales, the first being the fallback.
inline constexpr std::string_view kBuiltinLocales[] = {"it", "en"};

struct BuiltinSource {
  Source source;
  std::string ref;     // "it/quote@<sha256>"
  std::string kind;
  std::string locale;  // the built-in locale used
};

// The built-in of `kind` in `locale` (normalised; an unknown locale takes Italian), or nullopt
// when the kind has none. The map print has no footer.
std::optional<BuiltinSource> Builtin(std::string_view kind, std::string_view locale);

// The built-in a reference names, when it still resolves: the reference must carry a locale,
// a kind and the fingerprint of the built-in's current text.
std::optional<BuiltinSource> BuiltinByRef(std::string_view ref);

// Renders `kind` from its built-in in `locale`: its title, no author, no logo, no PDF/A.
// Throws "docs: no built-in for <kind>" when the kind has none.
Rendered RenderBuiltin(std::string_view kind, const View& view, std::string_view locale,
                       Time at, std::string_view today);

}  // namespace vorlo::docs
