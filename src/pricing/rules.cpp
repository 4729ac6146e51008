/*
 * Decides which price-list rules apply to a night and in what order they compete. PeriodIndex::Of
 * yields the period code for a RuleContext, Matches tests a scope against that context, and
 * RuleCmp ranks the rules. A PeriodIndex works on its own sorted copies of the periods.
 */
#include "pricing/rules.h"

#include <algorithm>

namespace vorlo::pricing {

// An empty context value fails a non-empty list of categories, customer categories or periods,
// even when that list holds an empty string.
bool Matches(const Scope& s, const RuleContext& ctx) {
  if (!s.contract_types.empty() && !Contains(s.contract_types, ctx.contract_type)) return false;
  if (!s.categories.empty() &&
      (ctx.category.empty() || !Contains(s.categories, ctx.category))) {
    return false;
  }
  // One shared group is enough; a null group_ids fails every scope that lists groups.
  if (!s.group_ids.empty()) {
    bool any = false;
    for (const auto& g : s.group_ids) {
      if (!g.empty() && ctx.group_ids != nullptr && Contains(*ctx.group_ids, g)) {
        any = true;
        break;
      }
    }
    if (!any) return false;
  }
  if (!s.channels.empty() && !Contains(s.channels, ctx.channel)) return false;
  if (!s.customer_categories.empty() &&
      (ctx.customer_category.empty() || !Contains(s.customer_categories, ctx.customer_category))) {
    return false;
  }
  if (!s.periods.empty() && (ctx.period.empty() || !Contains(s.periods, ctx.period))) {
    return false;
  }
  return true;
}

int Specificity(const Scope& s) {
  return !s.contract_types.empty() + !s.categories.empty() + !s.group_ids.empty() +
         !s.channels.empty() + !s.customer_categories.empty() + !s.periods.empty() +
         !s.time_bands.empty();
}

// At equal priority a scope with two filled lists beats one with a single list, whatever their
// seq. The id settles what is left, so 0 means equal in all four keys.
int RuleCmp(const Rule& a, const Rule& b) {
  if (a.priority != b.priority) return a.priority > b.priority ? -1 : 1;
  int sa = Specificity(a.scope), sb = Specificity(b.scope);
  if (sa != sb) return sa > sb ? -1 : 1;
  if (a.seq != b.seq) return a.seq > b.seq ? -1 : 1;
  int c = a.id.compare(b.id);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

PeriodIndex::PeriodIndex(const std::vector<RatePeriod>& periods) {
  for (const auto& p : periods) {
    if (p.kind == "event") events_.push_back(p);
    if (p.kind == "season") seasons_.push_back(p);
  }
  auto by_code = [](const RatePeriod& a, const RatePeriod& b) { return a.code < b.code; };
  std::stable_sort(events_.begin(), events_.end(), by_code);
  std::stable_sort(seasons_.begin(), seasons_.end(), by_code);
}

// Ranges include both ends: 1 to 31 July covers the night of the 31st. The reference points into
// the index or at a static empty string, so it must not outlive the index.
const std::string& PeriodIndex::Of(Date night) const {
  static const std::string kNone;
  for (const auto* group : {&events_, &seasons_}) {
    for (const auto& p : *group) {
      for (const auto& r : p.ranges) {
        if (!night.Before(r.from) && !night.After(r.to)) return p.code;
      }
    }
  }
  return kNone;
}

bool KnownContractType(std::string_view ct) {
  for (const char* c : kContractTypes) {
    if (ct == c) return true;
  }
  return false;
}

bool KnownChannel(std::string_view channel) {
  for (const char* c : kChannels) {
    if (channel == c) return true;
  }
  return false;
}

bool OneOf(std::string_view v, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace vorlo::pricing
