// What the map harnesses share: a decoded request checked to round-trip through its JSON form,
// then prepared, validated and turned into rows as a save does. Header-only, harnesses only.
#pragma once

#include <cstdlib>
#include <set>
#include <string>

#include "domain/harbor/document.h"
#include "domain/harbor/prepare.h"
#include "geo/validate.h"

namespace vorlo::harbor::fuzz {

// The JSON form of a decoded request decodes to the same form.
inline void SaveRoundTrips(const SaveRequest& req) {
  std::string text = SaveRequestJSON(req);
  if (SaveRequestJSON(ParseSaveRequest(text)) != text) std::abort();
}

inline void PrepareValidateRows(SaveRequest req, const std::set<std::string>& groups) {
  Prepared p;
  try {
    p = Prepare(std::move(req), {}, groups, [](std::string_view) {
      return std::optional<BackgroundFile>(BackgroundFile{"image/png", 800, 600});
    });
  } catch (const Error&) {
    return;
  }
  geo::Report report = geo::ValidateMap(50, kMaxElements, p.layout);
  if (!report.OK()) return;
  RowsOf(p, Time());
}

}  // namespace vorlo::harbor::fuzz
