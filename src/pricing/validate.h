// The price-list validator: every content problem of a catalogue becomes an issue with a stable
// code, a severity and a reference, instead of a failure. The price-list service refuses to
// activate a list while the combined issues hold any of severity "error".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pricing/model.h"

namespace vorlo::json {
class Writer;
}

namespace vorlo::pricing {

struct IssueRef {
  std::string kind;   // "list", "settings", "period", "band" or "rule"
  std::string id;     // list id, period code, band code, rule id; empty for "settings"
  std::string field;  // JSON name or dotted path inside that object
};

struct Issue {
  std::string code;
  std::string severity;  // "error" or "warning"
  IssueRef ref;
  std::map<std::string, std::string> params;
};

// Runs every content check of the catalogue; the issues in check order, empty when none.
// Never fails; pure and thread-safe.
std::vector<Issue> Validate(const Catalog& cat);

// Checks the berth-category codes that bands and rules name against the marina's `categories`;
// each unknown category is reported once per referenced object, as a warning.
std::vector<Issue> ValidateCategories(const std::vector<std::string>& categories,
                                      const Catalog& cat);

// The keys of a map keyed by contract type, in ascending byte order.
template <class V>
std::vector<std::string> SortedCTKeys(const std::map<std::string, V>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

// The canonical text of a scope: seven parts joined with "|", each the sorted, de-duplicated
// entries of one list joined with ",".
std::string ScopeKey(const Scope& s);

void WriteJSON(json::Writer& w, const Issue& issue);

}  // namespace vorlo::pricing
