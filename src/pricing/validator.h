// The state of one Validate run. Package-internal.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pricing/validate.h"

namespace vorlo::pricing {

struct Validator {
  explicit Validator(const Catalog& catalog);

  void Add(std::string code, std::string severity, IssueRef ref,
           std::map<std::string, std::string> params = {});
  const Item* FindItem(const std::string& id) const;

  // The list, its settings, the rate periods and the bands.
  void List();
  void Periods();
  void Bands();
  // Rules, coverage and duplicates.
  void RuleChecks(const Rule& r);
  void BaseRule(const Rule& r);
  void RentalRule(const Rule& r, const Item* item);
  void EffectRule(const Rule& r);
  bool HasBase(const std::string& item_id, std::string_view contract_type,
               std::initializer_list<std::string_view> units) const;
  void Coverage();
  void Duplicates();

  const Catalog& cat;
  std::map<std::string, const Item*> items;  // the later of two items with one id
  std::vector<Issue> issues;
};

}  // namespace vorlo::pricing
