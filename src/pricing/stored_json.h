// Reading back what the engine writes: rule bodies, list settings, catalogues, quote inputs
// and breakdowns, in the JSON forms of catalog_hash.cpp and breakdown_json.cpp.
//
// Reading is lenient, because these texts come from the system's own columns: unknown members
// are ignored, a member of the wrong kind keeps its zero value, and empty text is the zero
// value. The price of that leniency is that a column that no longer parses reads as empty
// rather than failing; callers that must tell the two apart check ValidJSON first.
#pragma once

#include <string>
#include <string_view>

#include "pricing/breakdown.h"
#include "pricing/model.h"

namespace vorlo::pricing {

// The stored forms (the writers of the catalogue hash).
std::string ToJSON(const Rule& rule);
std::string ToJSON(const ListSettings& settings);

Rule ReadRule(std::string_view json);
ListSettings ReadSettings(std::string_view json);
std::vector<DateRange> ReadRanges(std::string_view json);
// The form of CanonicalJSON.
Catalog ReadCatalog(std::string_view json);
Input ReadInput(std::string_view json);
Breakdown ReadBreakdown(std::string_view json);

// Whether the text is one well-formed JSON document.
bool ValidJSON(std::string_view json);

}  // namespace vorlo::pricing
