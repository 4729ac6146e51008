/*
 * Normalises and checks the codes, addresses and phone numbers of customers, and builds the texts
 * used to search for them. The code checks work on bytes and accept capital letters only, so
 * NormalizeCode has to run first. Company codes and Italian VAT numbers share one digit check, and
 * a company code of another length falls back to the personal check. SearchText and SearchTerm are
 * two halves of one scheme: both reduce phones to digits and fold names, so a change to one needs
 * the same change in the other.
 */
#include "domain/customer/codes.h"

#include <array>
#include <map>
#include <nlohmann/json.hpp>

#include "base/mailaddr.h"
#include "base/utf8.h"
#include "store/search.h"

namespace vorlo::customer {
namespace {

// The position is the digit replaced: L stands for 0, V for 9.
constexpr std::string_view kOmocodia = "LMNPQRSTUV";
// Month letters in calendar order, A for January to T for December; only membership is tested.
constexpr std::string_view kMonthLetters = "ABCDEHLMPRST";
// The fiscal-code standard's values for characters in odd places (counted from 1), by letter
// A..Z, digits 0..9 sharing the entries of A..J.
constexpr std::array<int, 26> kOddValues = {1,  0,  5,  7,  9,  13, 15, 17, 19, 21, 2,  4,  18,
                                            20, 11, 3,  6,  8,  12, 14, 16, 10, 22, 25, 24, 23};

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Built once, on first use. A country not listed here is held only to the general range of 15 to
// 34 characters.
const std::map<std::string_view, size_t>& IBANLengths() {
  static const std::map<std::string_view, size_t> kLengths = {
      {"AD", 24}, {"AT", 20}, {"BE", 16}, {"BG", 22}, {"CH", 21}, {"CY", 28}, {"CZ", 24},
      {"DE", 22}, {"DK", 18}, {"EE", 20}, {"ES", 24}, {"FI", 18}, {"FR", 27}, {"GB", 22},
      {"GR", 27}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IS", 26}, {"IT", 27}, {"LI", 21},
      {"LT", 20}, {"LU", 20}, {"LV", 21}, {"MC", 27}, {"MT", 31}, {"NL", 18}, {"NO", 15},
      {"PL", 28}, {"PT", 25}, {"RO", 24}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27},
      {"VA", 22}};
  return kLengths;
}

// The company-code digit check over 11 ASCII bytes: the Luhn-like sum and not seven leading
// zeros.
bool CompanyDigitsValid(std::string_view d) {
  if (d.size() != 11) return false;
  int sum = 0;
  for (size_t i = 0; i < 11; ++i) {
    if (!IsDigit(d[i])) return false;
    int v = d[i] - '0';
    // Every second digit is doubled and 9 taken off above 9, so 7 gives 14, then 5. For
    // 01234567897 the plain digits sum to 27 and the doubled ones to 23; 50 ends in 0, so the code
    // is valid.
    if (i % 2 == 1) {
      v *= 2;
      if (v > 9) v -= 9;
    }
    sum += v;
  }
  return sum % 10 == 0 && d.substr(0, 7) != "0000000";
}

}  // namespace

std::string NormalizeCode(std::string_view s) {
  std::string upper = UpperUnicode(s);
  std::string out;
  out.reserve(upper.size());
  for (char c : upper) {
    // The dropped characters are ASCII, so going byte by byte cannot split a multi-byte character.
    if (c == '\t' || c == ' ' || c == '-' || c == '.') continue;
    out.push_back(c);
  }
  return out;
}

std::optional<int> DigitOrOmocodia(char c) {
  if (IsDigit(c)) return c - '0';
  size_t at = kOmocodia.find(c);
  if (c != '\0' && at != std::string_view::npos) return static_cast<int>(at);
  return std::nullopt;
}

std::optional<char> PersonCheckChar(std::string_view s) {
  if (s.size() != 15) return std::nullopt;
  int sum = 0;
  for (size_t i = 0; i < 15; ++i) {
    int v;
    if (IsDigit(s[i])) {
      v = s[i] - '0';
    } else if (IsUpper(s[i])) {
      v = s[i] - 'A';
    } else {
      return std::nullopt;
    }
    // Index 0 is place 1, so even indexes take the odd-place values. RSSMRA85T10A562 sums to 122,
    // and 122 % 26 = 18 gives S.
    sum += i % 2 == 0 ? kOddValues[static_cast<size_t>(v)] : v;
  }
  return static_cast<char>('A' + sum % 26);
}

bool ValidPersonFiscalCode(std::string_view c) {
  if (c.size() != 16) return false;
  for (size_t i = 0; i < 6; ++i) {
    if (!IsUpper(c[i])) return false;
  }
  // The places that hold digits: year, day and the number in the place code. Checking them here is
  // what allows the unchecked dereferences for the day below.
  for (size_t i : {6, 7, 9, 10, 12, 13, 14}) {
    if (!DigitOrOmocodia(c[i])) return false;
  }
  if (kMonthLetters.find(c[8]) == std::string_view::npos || !IsUpper(c[11]) || !IsUpper(c[15])) {
    return false;
  }
  int day = *DigitOrOmocodia(c[9]) * 10 + *DigitOrOmocodia(c[10]);
  // Women's days are stored plus 40: 71 becomes 31 and passes, 72 becomes 32 and fails. A plain 40
  // is not reduced, so it fails too.
  if (day > 40) day -= 40;
  if (day < 1 || day > 31) return false;
  // Computed over the characters as written, so replacing a digit by its letter can change the
  // check letter.
  std::optional<char> check = PersonCheckChar(c.substr(0, 15));
  return check && *check == c[15];
}

bool ValidCompanyFiscalCode(std::string_view code) {
  if (code.size() != 11) return ValidPersonFiscalCode(code);
  return CompanyDigitsValid(code);
}

bool ValidVAT(std::string_view v) {
  // A two-letter prefix selects the rule: IT needs the digit check, other prefixes only 2 to 13
  // capitals or digits after them. Without a prefix the number is taken as Italian.
  if (v.size() >= 2 && IsUpper(v[0]) && IsUpper(v[1])) {
    if (v.substr(0, 2) == "IT") return v.size() == 13 && CompanyDigitsValid(v.substr(2));
    if (v.size() < 4 || v.size() > 15) return false;
    for (char c : v.substr(2)) {
      if (!IsDigit(c) && !IsUpper(c)) return false;
    }
    return true;
  }
  return v.size() == 11 && CompanyDigitsValid(v);
}

bool ValidIBAN(std::string_view s) {
  if (s.size() < 15 || s.size() > 34) return false;
  if (!IsUpper(s[0]) || !IsUpper(s[1]) || !IsDigit(s[2]) || !IsDigit(s[3])) return false;
  auto it = IBANLengths().find(s.substr(0, 2));
  if (it != IBANLengths().end() && s.size() != it->second) return false;
  // The standard check reads the country and check digits last.
  std::string moved = std::string(s.substr(4)) + std::string(s.substr(0, 4));
  int rem = 0;
  for (char c : moved) {
    if (IsDigit(c)) {
      rem = (rem * 10 + (c - '0')) % 97;
    } else if (IsUpper(c)) {
      // A letter counts as two digits, A as 10 to Z as 35, hence the factor 100. Keeping only the
      // remainder avoids a number too long for any integer type.
      rem = (rem * 100 + (c - 'A' + 10)) % 97;
    } else {
      return false;
    }
  }
  return rem == 1;
}

std::string Fold(std::string_view s) { return store::FoldText(s); }

std::string Digits(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (IsDigit(c)) out.push_back(c);
  }
  return out;
}

std::string SearchTerm(std::string_view s) {
  std::string_view t = TrimSpace(s);
  if (t.empty()) return "";
  bool phone_chars = true;
  bool separator = false;
  int digits = 0;
  for (char c : t) {
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '+' || c == '(' || c == ')' || c == '-' || c == ' ') {
      // A full stop is allowed in a phone but is no separator, so 12.34.56 is folded as text.
      separator = true;
    } else if (c != '.') {
      phone_chars = false;
      break;
    }
  }
  if (phone_chars && digits >= 3 && separator) return Digits(t);
  return Fold(t);
}

std::optional<std::string> NormalizeEmail(std::string_view s) {
  std::string e = LowerUnicode(TrimSpace(s));
  if (e.empty() || e.size() > 254) return std::nullopt;
  try {
    MailAddress a = ParseMailAddress(e);
    // Requiring the parsed address to equal the input rejects display names and angle brackets.
    if (!a.name.empty() || a.address != e) return std::nullopt;
    if (a.Domain().find('.') == std::string_view::npos) return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
  return e;
}

std::optional<std::string> NormalizePhone(std::string_view s) {
  std::string_view t = TrimSpace(s);
  std::string d = Digits(t);
  bool plus = !t.empty() && t[0] == '+';
  // The international prefix 00 is replaced by a plus before the length check, so it does not
  // count towards the 15 digits.
  if (!plus && d.rfind("00", 0) == 0) {
    d = d.substr(2);
    plus = true;
  }
  if (d.size() < 5 || d.size() > 15) return std::nullopt;
  if (plus) return "+" + d;
  // Nine to eleven digits starting with 0 or 3 are taken as Italian. The leading 0 stays: 010
  // 123456 becomes +39010123456.
  if (d.size() >= 9 && d.size() <= 11 && (d[0] == '0' || d[0] == '3')) return "+39" + d;
  return d;
}

std::string DisplayName(const store::Customer& c) {
  if (!IsZero(c.anonymized_at)) return "";
  if (c.kind == "company") return c.company_name;
  return std::string(TrimSpace(c.last_name + " " + c.first_name));
}

std::string SearchText(const store::Customer& c) {
  std::vector<std::string> parts = {Fold(c.first_name), Fold(c.last_name),
                                    Fold(c.company_name), Fold(c.fiscal_code),
                                    Fold(c.vat_number),   Fold(c.pec)};
  auto values = [](const store::JSON& list) {
    std::vector<std::string> out;
    if (list.empty()) return out;
    // Parsing without exceptions turns broken JSON into a value that is not an array, so the list
    // simply adds nothing.
    nlohmann::json j = nlohmann::json::parse(list.bytes(), nullptr, false);
    if (!j.is_array()) return out;
    for (const auto& e : j) {
      if (e.is_object() && e.contains("value") && e["value"].is_string()) {
        out.push_back(e["value"].get<std::string>());
      }
    }
    return out;
  };
  for (std::string& v : values(c.emails)) parts.push_back(std::move(v));
  // Stored as bare digits, because SearchTerm reduces a typed phone number to the same form.
  for (const std::string& v : values(c.phones)) parts.push_back(Digits(v));
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out += p;
  }
  return out;
}

}  // namespace vorlo::customer
