/*
 * Formats numbers for Italian printouts by building the text with a decimal point and then
 * swapping in a comma, and tests a locale's language.
 */
#include "domain/cash/print.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "money/cents.h"

namespace vorlo::cash::print {

bool English(std::string_view locale) {
  return locale.size() >= 2 && std::tolower(static_cast<unsigned char>(locale[0])) == 'e' &&
         std::tolower(static_cast<unsigned char>(locale[1])) == 'n';
}

std::string Money(int64_t cents) {
  std::string text = money::Cents(cents).String();
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::string Rate(int64_t bp) {
  // 550 goes from "5.50" to "5,5". For 1000, "10.00" becomes "10." and the point stops the loop,
  // keeping the zero before it.
  std::string text = fmt::format("{}.{:02d}", bp / 100, std::abs(bp % 100));
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

}  // namespace vorlo::cash::print
