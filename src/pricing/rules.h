// What every walk over price-list rules shares: the context a scope is matched against, the
// order in which rules compete, and the index that tells the rate period of a night.
// Package-internal.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "pricing/model.h"

namespace vorlo::pricing {

// What a scope is matched against, for one night.
struct RuleContext {
  std::string_view contract_type;
  std::string_view category;
  const std::vector<std::string>* group_ids = nullptr;
  std::string_view channel;
  std::string_view customer_category;
  std::string_view period;
};

// Every non-empty scope list must admit the context; time bands are not tested here (only the
// rental pricer honours them).
bool Matches(const Scope& s, const RuleContext& ctx);

// The number of non-empty lists among the seven scope lists.
int Specificity(const Scope& s);

// Negative when a comes first: priority higher first, then specificity higher first, then seq
// higher first, then id ascending.
int RuleCmp(const Rule& a, const Rule& b);

// Periods of kind "event" take precedence over those of kind "season"; within a kind the
// smaller code wins. Periods of any other kind are never selected.
class PeriodIndex {
 public:
  PeriodIndex() = default;
  explicit PeriodIndex(const std::vector<RatePeriod>& periods);

  // The code of the period in force on `night`, or empty.
  const std::string& Of(Date night) const;

 private:
  std::vector<RatePeriod> events_;
  std::vector<RatePeriod> seasons_;
};

// Membership in the closed vocabularies, and white space trimmed as promo codes are.
bool KnownContractType(std::string_view ct);
bool KnownChannel(std::string_view channel);
bool OneOf(std::string_view v, std::initializer_list<std::string_view> set);
std::string_view TrimSpace(std::string_view s);

}  // namespace vorlo::pricing
