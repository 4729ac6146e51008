/*
 * Holds the shared arithmetic and keys of the report calculations. Scaled is the rounding division
 * that ValueOf applies to indicators defined as fractions, with the scale taken from the table.
 * ContractValue spreads a contract's total over its nights, and the remaining functions build
 * group keys, compare dates and texts, and decide which contracts count. The two tables are built
 * on first use and not changed afterwards, and everything else works on its arguments alone.
 */
#include "domain/report/calc/calc.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <unordered_map>

#include <fmt/format.h>

namespace vorlo::report::calc {
namespace {

uint64_t Magnitude(int64_t v) {
  // Negating in unsigned arithmetic keeps −2^63 exact.
  return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

std::string Pad2(int v) { return v > 9 ? std::to_string(v) : "0" + std::to_string(v); }

}  // namespace

// Computes num × scale / den, rounded half to even, and gives an empty result when den is zero or
// the answer does not fit in 64 bits. It works on magnitudes and puts the sign back at the end, so
// 5 / 2 gives 2, 7 / 2 gives 4 and -7 / 2 gives -4.
Opt Scaled(int64_t num, int64_t den, int64_t scale) {
  if (den == 0) return {};
  using u128 = unsigned __int128;
  // Two 64-bit magnitudes can need 128 bits, so the product is taken in full before dividing.
  u128 product = static_cast<u128>(Magnitude(num)) * Magnitude(scale);
  uint64_t divisor = Magnitude(den);
  // The quotient fits in 64 bits exactly when the upper half of the product is below the divisor.
  // Without this test the cast below would drop high bits.
  if (static_cast<uint64_t>(product >> 64) >= divisor) return {};
  uint64_t q = static_cast<uint64_t>(product / divisor);
  uint64_t r = static_cast<uint64_t>(product % divisor);
  // Compares the remainder with what is missing to the divisor, because doubling it could
  // overflow.
  if (divisor - r < r || (divisor - r == r && (q & 1) != 0)) {
    if (q == std::numeric_limits<uint64_t>::max()) return {};
    ++q;
  }
  bool negative = ((num < 0) != (scale < 0)) != (den < 0);
  if (q == 0) return Opt::Of(0);
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // The negative side reaches one further than the positive: 2^63 is allowed here and becomes
    // the smallest int64_t.
    if (q > kMaxPositive + 1) return {};
    return Opt::Of(static_cast<int64_t>(uint64_t{0} - q));
  }
  if (q > kMaxPositive) return {};
  return Opt::Of(static_cast<int64_t>(q));
}

TileValue ValueOf(const Indicator& ind, int64_t num, int64_t den) {
  // A plain indicator is its numerator; den and the table's scale are ignored, which is why those
  // rows carry a scale of 0.
  if (!ind.fraction) return TileValue{Opt::Of(num), 0, 0, false};
  return TileValue{Scaled(num, den, ind.scale), num, den, true};
}

const std::map<std::string, Indicator, std::less<>>& IndicatorTable() {
  // Allocated once and not freed, so references to it stay valid while other statics are destroyed
  // at exit. In the fraction rows the scale sets the unit: with 10000, 3 of 4 gives 7500.
  static const auto* const kTable = new std::map<std::string, Indicator, std::less<>>{
      {"production", {"cents", false, 0, false}},
      {"charged", {"cents", false, 0, false}},
      {"collected", {"cents", false, 0, false}},
      {"receivables_open", {"cents", false, 0, false}},
      {"receivables_overdue", {"cents", false, 0, false}},
      {"occupancy", {"bp", true, 10000, false}},
      {"efficiency", {"bp", true, 10000, false}},
      {"berth_revenue_per_m", {"cents_per_m", true, 100, true}},
      {"transit_avg_night", {"cents_per_night", true, 1, false}},
      {"new_customers", {"count", false, 0, false}},
      {"renewal_rate", {"bp", true, 10000, false}},
      {"vessels_hosted", {"count", false, 0, false}},
      {"vessels_avg_loa", {"cm", true, 1, false}},
      {"arrivals", {"count", false, 0, false}},
      {"departures", {"count", false, 0, false}},
      {"lost_demand_count", {"count", false, 0, false}},
      {"lost_demand_value", {"cents", false, 0, false}},
      {"rental_utilisation", {"bp", true, 10000, false}},
      {"rental_revenue", {"cents", false, 0, false}},
      {"yard_open_orders", {"count", false, 0, false}},
      {"yard_hours", {"hours_milli", false, 0, false}},
      {"yard_margin", {"cents", false, 0, false}},
      {"storage_occupancy", {"bp", true, 10000, false}},
      {"storage_exits_blocked", {"count", false, 0, false}},
      {"maintenance_overdue", {"count", false, 0, false}},
      {"utility_unbilled", {"cents", false, 0, false}},
  };
  return *kTable;
}

Indicator IndicatorOf(std::string_view key) {
  const auto& table = IndicatorTable();
  auto it = table.find(key);
  // An unknown key yields a default Indicator, not an error.
  return it == table.end() ? Indicator{} : it->second;
}

// Counts nights, so the end day is left out: 30 January to 1 February is 2. A missing start or an
// end not after it gives 0.
int64_t ContractValue::Days() const {
  if (starts_on.IsZero()) return 0;
  return ends_on.After(starts_on) ? starts_on.DaysUntil(ends_on) : 0;
}

Cents ContractValue::On(Date night) const {
  int64_t d = Days();
  if (d <= 0) return Cents(0);
  int64_t i = starts_on.DaysUntil(night);
  if (i < 0 || i >= d) return Cents(0);
  int64_t q = total.value() / d;
  // The last night takes the remainder, so the nights add up to the total: 100 over three nights
  // is 33, 33 and 34.
  return i == d - 1 ? Cents(total.value() - q * (d - 1)) : Cents(q);
}

std::string OrNone(std::string_view v) { return v.empty() ? std::string("none") : std::string(v); }

// The padded month makes keys of four-digit years sort as text in date order, with 2025-09 before
// 2025-10.
std::string MonthKey(Date d) { return std::to_string(d.Year()) + "-" + Pad2(d.Month()); }

// Named by its Monday, so a week across New Year keeps one key: 2025-12-31 and 2026-01-01 both
// fall under 2025-12-29.
std::string WeekKey(Date d) { return d.AddDays(-(d.ISOWeekday() - 1)).String(); }

// Both ranges include their ends: the 1st to the 10th against the 5th to the 20th overlap on 6
// days.
int64_t OverlapDays(Date from, Date to, Date pfrom, Date pto) {
  Date start = from.After(pfrom) ? from : pfrom;
  Date end = to.Before(pto) ? to : pto;
  if (end.Before(start)) return 0;
  return start.DaysUntil(end) + 1;
}

bool InPeriod(Date d, Date from, Date to) { return !d.Before(from) && !d.After(to); }

int CmpDate(Date a, Date b) { return a.Compare(b); }

// Compares field by field, so text cannot shift from one field into the next as it could in a
// joined string. When one list is the beginning of the other, the shorter comes first.
int CompareKeys(std::initializer_list<std::string_view> a, std::initializer_list<std::string_view> b) {
  size_t n = std::min(a.size(), b.size());
  const std::string_view* x = a.begin();
  const std::string_view* y = b.begin();
  for (size_t i = 0; i < n; ++i) {
    int c = x[i].compare(y[i]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Replaces texts by their place in sorted order, so that later comparisons need integers only;
// equal texts share a rank. For b, a, b the distinct texts are b and a, their ranks 1 and 0, and
// the result is 1, 0, 1.
std::vector<int32_t> TextRanks(const std::vector<std::string_view>& texts) {
  std::unordered_map<std::string_view, int32_t> first_seen;
  std::vector<std::string_view> distinct;
  std::vector<int32_t> out;
  out.reserve(texts.size());
  for (std::string_view t : texts) {
    auto [it, added] = first_seen.try_emplace(t, static_cast<int32_t>(distinct.size()));
    if (added) distinct.push_back(t);
    out.push_back(it->second);
  }
  std::vector<int32_t> by_text(distinct.size());
  std::iota(by_text.begin(), by_text.end(), 0);
  std::sort(by_text.begin(), by_text.end(),
            [&](int32_t a, int32_t b) { return distinct[a] < distinct[b]; });
  std::vector<int32_t> rank(distinct.size());
  // Inverts the sorted order: by_text says which text stands at a place, rank says at which place
  // a text stands.
  for (size_t r = 0; r < by_text.size(); ++r) rank[by_text[r]] = static_cast<int32_t>(r);
  for (int32_t& x : out) x = rank[x];
  return out;
}

DayTextOrder::DayTextOrder(const std::vector<Date>& days) {
  // The choice is made for the whole list, since a number and a text cannot be compared: one year
  // outside 0 to 9999 sends every date to the text form.
  const bool numbered = std::all_of(days.begin(), days.end(), [](Date d) {
    return d.IsZero() || (d.Year() >= 0 && d.Year() <= 9999);
  });
  if (numbered) {
    numbers_.reserve(days.size());
    for (Date d : days) {
      // A zero date gets the lowest number and so sorts before all others.
      numbers_.push_back(d.IsZero() ? INT64_MIN : Date().DaysUntil(d));
    }
    return;
  }
  texts_.reserve(days.size());
  for (Date d : days) texts_.push_back(d.String());
}

int DayTextOrder::Compare(size_t a, size_t b) const {
  // The constructor fills just one of the two vectors, and this tells which. Both indexes must be
  // positions in the list given to it.
  if (!numbers_.empty()) {
    return numbers_[a] < numbers_[b] ? -1 : numbers_[a] > numbers_[b] ? 1 : 0;
  }
  const int c = texts_[a].compare(texts_[b]);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string VatKey(int64_t rate_bp, std::string_view nature) {
  // The nature splits the zero rate into separate keys; at any other rate it is ignored.
  if (rate_bp == 0 && !nature.empty()) return "0:" + std::string(nature);
  return std::to_string(rate_bp);
}

const std::map<std::string, std::vector<std::string>, std::less<>>& QualifyingStatuses() {
  static const auto* const kTable = [] {
    const std::vector<std::string> held = {"active", "expired", "renewed", "terminated",
                                           "suspended"};
    return new std::map<std::string, std::vector<std::string>, std::less<>>{
        {"mooring", held},
        {"charter", held},
        {"transit", {"confirmed", "arrived", "departed"}},
        {"storage", held},
    };
  }();
  return *kTable;
}

bool Qualifies(std::string_view kind, std::string_view status) {
  const auto& table = QualifyingStatuses();
  auto it = table.find(kind);
  // A kind outside the table does not qualify, whatever its status.
  if (it == table.end()) return false;
  for (const std::string& s : it->second) {
    if (s == status) return true;
  }
  return false;
}

}  // namespace vorlo::report::calc
