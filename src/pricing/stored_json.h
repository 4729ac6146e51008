// Reading back what the engine writes: rule bodies, list settings, catalogues, quote inputs
// and breakdowns, in the JSON forms of catalog_hash.cpp and breakdown_json.cpp.
//
// Empty text is the zero value, a member that is missing or null keeps its zero value and
// members this reader does not know are ignored. Anything else that does not read (text that
// is no JSON, a member of another kind than the writers give it, a date that is no date)
// throws kErrStoredValue, never a zero value: callers wrap it with the table and row it came
// from. ValidJSON tells JSON from other text without throwing.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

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
// A breakdown already parsed as a member of a larger document (a contract's price snapshot),
// read as its own text would be.
Breakdown ReadParsedBreakdown(const nlohmann::ordered_json& json);

// Whether the text is one well-formed JSON document.
bool ValidJSON(std::string_view json);

}  // namespace vorlo::pricing
