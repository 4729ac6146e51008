/*
 * Holds the cell values of export tables and the formatting of their numbers and dates. Amounts
 * stay integers in small units until Decimal places the separator by column type.
 */
#include "exporting/report_table.h"

#include "money/cents.h"

namespace vorlo::exporting {

std::string Value::String() const {
  switch (kind_) {
    case kText: return s_;
    case kInt: return std::to_string(n_);
    case kDate: return d_.String();
    default: return {};
  }
}

// Empty text, a zero date and a result that is not ok all become the null value, so writers see
// one kind of empty cell.
Value Text(std::string_view s) { return s.empty() ? Value() : Value::OfText(std::string(s)); }
Value Int(int64_t n) { return Value::OfInt(n); }
Value Day(calendar::Date d) { return d.IsZero() ? Value() : Value::OfDate(d); }
Value Opt(const report::calc::Opt& v) { return v.ok ? Int(v.value) : Value(); }
Value BP(const report::calc::BP& v) { return v.ok ? Int(v.value) : Value(); }

std::string Table::Filename(std::string_view ext) const {
  return "vorlo-" + report + "-" + from.String() + "-" + to.String() + "." + std::string(ext);
}

// The match is exact, and an unknown unit counts as a plain integer.
int UnitType(std::string_view unit) {
  if (unit == "bp") return kTypeBP;
  if (unit == "cm" || unit == "cm_night") return kTypeCm;
  if (unit == "cm2" || unit == "cm2_night") return kTypeCm2;
  if (unit == "cents" || unit == "cents_per_m" || unit == "cents_per_night") return kTypeCents;
  return kTypeInt;
}

std::string Fixed(int64_t v, int places, char sep) {
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude does not
  // fit in the signed type.
  uint64_t mag = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // Zeros are put in front until a digit is left before the separator: -5 with two places goes
  // from "5" to "005", "0,05" and "-0,05".
  std::string digits = std::to_string(mag);
  while (digits.size() <= static_cast<size_t>(places)) digits.insert(digits.begin(), '0');
  if (places > 0) digits.insert(digits.end() - places, sep);
  if (v < 0) digits.insert(digits.begin(), '-');
  return digits;
}

std::string Decimal(int64_t v, int type, char sep) {
  switch (type) {
    case kTypeCents:
    case kTypeBP:
    case kTypeCm:
      return Fixed(v, 2, sep);
    case kTypeCm2: {
      int64_t q = 0;
      // Goes from cm² to hundredths of a square metre, with ties to the even digit: 12250 is 122.5
      // and gives 1,22.
      money::detail::MulDivHalfEven(v, 1, 100, &q);  // cannot fail for this divisor
      return Fixed(q, 2, sep);
    }
    case kTypeMilli:
      return Fixed(v, 3, sep);
    default:
      return std::to_string(v);
  }
}

std::string Pad2(int v) { return v > 9 ? std::to_string(v) : "0" + std::to_string(v); }

std::string ItalianDate(calendar::Date d) {
  return Pad2(d.Day()) + "/" + Pad2(d.Month()) + "/" + std::to_string(d.Year());
}

}  // namespace vorlo::exporting
