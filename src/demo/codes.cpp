#include "demo/codes.h"

#include <fmt/format.h>

#include <array>

#include "domain/customer/codes.h"

namespace vorlo::demo {

std::string fiscalLetters(std::string_view text, bool name_rule) {
  std::string consonants, vowels;
  for (char ch : text) {
    char c = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    if (c < 'A' || c > 'Z') continue;
    if (c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U') {
      vowels += c;
    } else {
      consonants += c;
    }
  }
  if (name_rule && consonants.size() > 3) {
    consonants = std::string{consonants[0], consonants[2], consonants[3]};
  }
  return (consonants + vowels + "XXX").substr(0, 3);
}

std::string syntheticFiscalCode(std::string_view first_name, std::string_view surname, int year,
                                int month, int day, bool female, std::string_view place_code) {
  static constexpr std::string_view kMonths = "ABCDEHLMPRST";
  std::string code = fiscalLetters(surname, false) + fiscalLetters(first_name, true) +
                     fmt::format("{:02d}", year % 100) + kMonths.at(month - 1) +
                     fmt::format("{:02d}", day + (female ? 40 : 0)) + std::string(place_code);
  if (std::optional<char> check = customer::PersonCheckChar(code)) code += *check;
  return code;
}

std::string syntheticVAT(std::string_view prefix) {
  for (char d = '0'; d <= '9'; ++d) {
    std::string candidate = std::string(prefix) + d;
    if (candidate.size() != 11) continue;
    bool digits = true;
    int sum = 0;
    for (size_t i = 0; i < candidate.size(); ++i) {
      char c = candidate[i];
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      int v = c - '0';
      if (i % 2 == 0) {
        sum += v;
      } else {
        v *= 2;
        sum += v > 9 ? v - 9 : v;
      }
    }
    if (!digits || sum % 10 != 0) continue;
    if (candidate.substr(0, 7) == "0000000") continue;
    return candidate;
  }
  return "";
}

std::string romanSuffix(int index) {
  static constexpr std::array<std::string_view, 14> kRoman = {
      "", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII", "XIII", "XIV"};
  if (index >= 0 && index < static_cast<int>(kRoman.size())) return std::string(kRoman[index]);
  return std::to_string(index + 1);
}

}  // namespace vorlo::demo
