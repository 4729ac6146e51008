/*
 * Totals account lines into VAT buckets and picks a display name from a JSON map of locales. Both
 * functions work only on their arguments and share no state. A sum that overflows throws, while
 * names that cannot be used fall back to the item code.
 */
#include "domain/workorder/view_rules.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

namespace vorlo::workorder {
namespace {

money::Cents addChecked(money::Cents a, money::Cents b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a.value(), b.value(), &out)) throw Error(money::kErrOverflow);
  return money::Cents(out);
}

}  // namespace

std::vector<VATBucket> Buckets(const std::vector<account::Line>& lines) {
  std::map<std::pair<int64_t, std::string>, VATBucket> by_key;
  for (const auto& l : lines) {
    // The skip comes before the map lookup, which would otherwise create an empty bucket for the
    // line's rate.
    if (l.revenue.value() == 0 && l.vat_cents.value() == 0) continue;
    VATBucket& b = by_key[{l.vat.rate_bp, l.vat.nature}];
    b.rate_bp = l.vat.rate_bp;
    b.nature = l.vat.nature;
    b.net = addChecked(b.net, l.revenue);
    b.vat = addChecked(b.vat, l.vat_cents);
    b.gross = addChecked(b.gross, l.gross);
  }
  std::vector<VATBucket> out;
  out.reserve(by_key.size());
  for (auto& [key, b] : by_key) out.push_back(std::move(b));
  // The map yields rates in ascending order, so they are re-sorted: 0/N1, 0/N4, 2200 becomes 2200,
  // 0/N1, 0/N4.
  std::stable_sort(out.begin(), out.end(), [](const VATBucket& x, const VATBucket& y) {
    if (x.rate_bp != y.rate_bp) return x.rate_bp > y.rate_bp;
    return x.nature < y.nature;
  });
  return out;
}

std::string ItemName(std::string_view names_json, std::string_view code) {
  // With exceptions off, a failed parse gives a discarded value, which is not an object, so
  // control falls through to the code.
  const nlohmann::json names =
      nlohmann::json::parse(names_json, nullptr, /*allow_exceptions=*/false);
  if (names.is_object()) {
    std::map<std::string, std::string> texts;
    for (const auto& [locale, v] : names.items()) {
      if (v.is_string()) texts[locale] = v.get<std::string>();
    }
    for (const char* preferred : {"it", "en"}) {
      auto it = texts.find(preferred);
      if (it != texts.end() && !it->second.empty()) return it->second;
    }
    for (const auto& [locale, text] : texts) {
      if (!text.empty()) return text;
    }
  }
  return std::string(code);
}

}  // namespace vorlo::workorder
