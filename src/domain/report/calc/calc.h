// The arithmetic every report shares: figures that may be not computable, ratios scaled with
// half-even rounding, daily facts, the value of a contract night, the indicator table, month
// and week keys, day overlaps and key comparison. Everything here is pure and never fails; a
// figure that cannot be computed carries a cleared OK flag and the API writes it as absent or
// null, never as 0. No floating-point number is used anywhere in the report calculations.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "money/cents.h"

namespace vorlo::report::calc {

using calendar::Date;
using money::Cents;

// A value that may be not computable (a ratio over nothing, a product past 64 bits, a figure
// hidden from the caller). When OK is false the value is not shown.
template <class V>
struct OptOf {
  V value{};
  bool ok = false;

  static OptOf Of(V v) { return OptOf{v, true}; }
  // The value when OK, else none: the form the response records write.
  std::optional<V> Ptr() const { return ok ? std::optional<V>(value) : std::nullopt; }
  bool operator==(const OptOf&) const = default;
};

using Opt = OptOf<int64_t>;
using OptCents = OptOf<Cents>;
using OptCm = OptOf<int64_t>;
// A ratio in basis points (1 % = 100, the whole = 10000).
using BP = OptOf<int64_t>;

// One day's contribution to an indicator: a plain sum keeps its denominator at 0.
struct Fact {
  int64_t num = 0;
  int64_t den = 0;
  bool operator==(const Fact&) const = default;
  // Adds cents to the numerator: exact, or an error that is money::kErrOverflow.
  void AddCents(money::Cents c) { num = (money::Cents(num) + c).value(); }
};
using Daily = std::map<Date, Fact>;
using Facts = std::map<std::string, Daily, std::less<>>;

// How an indicator is formed from its numerator and denominator.
struct Indicator {
  std::string unit;   // "cents", "bp", "cents_per_m", "cents_per_night", "count", "cm",
                      // "hours_milli" (thousandths of an hour)
  bool fraction = false;
  int64_t scale = 0;  // 10000 for basis points, 100 for cents per metre from cm, 1 for averages
  bool const_den = false;  // a series divides every bucket by the whole period's denominator
  bool operator==(const Indicator&) const = default;
};

// A figure as a tile or a comparison shows it.
struct TileValue {
  Opt value;
  int64_t numerator = 0;
  int64_t denominator = 0;
  bool has_fraction = false;
  // The whole-period value back as a fact: the numerator of a fraction, else the value, over
  // the denominator.
  calc::Fact Fact() const { return {has_fraction ? numerator : value.value, denominator}; }
  bool operator==(const TileValue&) const = default;
};

// num/den for a fraction (scaled), num itself otherwise; ConstDen plays no part here.
TileValue ValueOf(const Indicator& ind, int64_t num, int64_t den);

// The indicator table: built once, on first use, and only read afterwards (no lock is needed
// and every App of the process sees the same table). The calculations of rental, storage,
// maintenance, utilities and the yard enter their rows through the builder of their own
// report Parts; this package holds the seventeen base rows.
const std::map<std::string, Indicator, std::less<>>& IndicatorTable();
// The row of `key`, or the zero Indicator (a plain value) for a key the table lacks.
Indicator IndicatorOf(std::string_view key);

// The money of one contract as the resource reports carry it.
struct ContractValue {
  Cents total;
  Date starts_on;  // first night; the zero date when there is no contract
  Date ends_on;    // exclusive: the departure day
  // The contract's nights; 0 without a start or when the end is not after the start.
  int64_t Days() const;
  // The value of one night: total / days truncated, the remainder on the last night, so the
  // nights add up to the total exactly; 0 outside the contract.
  Cents On(Date night) const;
};

// num × scale / den, exact 128-bit product, rounded half to even on the magnitude; not OK on a
// zero denominator or when the result leaves the signed 64-bit range (−2^63 itself is fine).
Opt Scaled(int64_t num, int64_t den, int64_t scale);

// The group key of a value that may be empty: the value, or "none".
std::string OrNone(std::string_view v);
// "YYYY-MM" of the day.
std::string MonthKey(Date d);
// "YYYY-MM-DD" of the Monday of the day's ISO week.
std::string WeekKey(Date d);
// Days that from..to shares with pfrom..pto, both ranges inclusive; 0 when they do not meet.
int64_t OverlapDays(Date from, Date to, Date pfrom, Date pto);
// d within from..to, both ends included.
bool InPeriod(Date d, Date from, Date to);
// −1, 0 or +1.
int CmpDate(Date a, Date b);
// Element by element in byte order; a list that is a prefix of the other sorts first. The lists
// are the caller's braced keys, compared in place: a sort's comparisons allocate nothing.
int CompareKeys(std::initializer_list<std::string_view> a, std::initializer_list<std::string_view> b);

// The rank of each text among `texts`, in ascending order of text; equal texts share a rank.
// Sorting by rank sorts by text, with a number compared in place of each text.
std::vector<int32_t> TextRanks(const std::vector<std::string_view>& texts);

// Days compared as their text forms compare (the zero day's text is empty, so it comes first):
// by day number while every year has four digits, where the two orders agree, else by text.
class DayTextOrder {
 public:
  explicit DayTextOrder(const std::vector<Date>& days);
  // Below, at or above 0 as day a's text sorts before, with or after day b's.
  int Compare(size_t a, size_t b) const;

 private:
  std::vector<int64_t> numbers_;     // the zero day lowest, when every year has four digits
  std::vector<std::string> texts_;   // else
};

// The VAT group key: the rate in basis points as a decimal integer, or "0:" and the nature
// for an exempt row that names one.
std::string VatKey(int64_t rate_bp, std::string_view nature);

// The statuses in which a contract of each kind counts for production, customers, renewals
// and occupancy. Built once, on first use, and only read afterwards.
const std::map<std::string, std::vector<std::string>, std::less<>>& QualifyingStatuses();
// Whether a contract of `kind` in `status` counts; a kind the table lacks never does.
bool Qualifies(std::string_view kind, std::string_view status);

}  // namespace vorlo::report::calc
