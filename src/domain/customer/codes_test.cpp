/*
 * Pins down the customer code checks and normalisers with tables of inputs and expected results.
 * The cases sit mostly on boundaries: one character too many or too few, a day just past the end
 * of the month, a check letter that no longer fits. Several expectations tie functions together,
 * such as normalising before a VAT check or folding a normalised code. The tests share no state,
 * so they can run in any order.
 */
#include "domain/customer/codes.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace vorlo::customer {
namespace {

// The invalid days 32, 40, 72 and 00 surround the two accepted ranges, 1 to 31 and 41 to 71. The
// lower-case code fails because the check does not normalise its input.
TEST(CustomerCodes, PersonFiscalCode) {
  struct Case {
    std::string_view code;
    bool valid;
  } cases[] = {
      {"RSSMRA85T10A562S", true},
      {"BNCGLI90A41F205H", true},   // female: day + 40
      {"RSSMRA85T10A56NH", true},   // omocodia in place 14, check over the letter
      {"RSSMRAURTMLARSNL", true},   // all seven digit places substituted
      {"RSSMRA85T71A562X", true},   // day 71 = 31 + 40
      {"RSSMRA85B31A562F", true},   // 31 February is not checked against the month
      {"RSSMRA85T10A56NS", false},  // check letter of the plain digits
      {"RSSMRA85T32A562Y", false},
      {"RSSMRA85T40A562V", false},
      {"RSSMRA85T72A562C", false},
      {"RSSMRA85T00A562R", false},
      {"RSSMRA85F10A562R", false},  // F is no month
      {"rssmra85t10a562s", false},
      {"RSSMRA85T10A562", false},
      {"RSSMRA85T10A562SX", false},
  };
  // The code is streamed into the message so that a failure names its table row.
  for (const Case& c : cases) EXPECT_EQ(ValidPersonFiscalCode(c.code), c.valid) << c.code;
  EXPECT_EQ(PersonCheckChar("RSSMRA85T10A562"), 'S');
  // Fourteen characters, then a lower-case letter: both give no value rather than a wrong check
  // letter.
  EXPECT_EQ(PersonCheckChar("RSSMRA85T10A56"), std::nullopt);
  EXPECT_EQ(PersonCheckChar("RSSMRA85T10a562"), std::nullopt);
  EXPECT_EQ(DigitOrOmocodia('7'), 7);
  EXPECT_EQ(DigitOrOmocodia('V'), 9);
  EXPECT_EQ(DigitOrOmocodia('A'), std::nullopt);
}

// Each code runs through both checks, since they differ. An IT prefix is right for a VAT number
// but not for a company code, while a personal code is the reverse. 00000001008 has a valid digit
// sum of 10 and fails only for its seven leading zeros.
TEST(CustomerCodes, CompanyCodeAndVAT) {
  struct Case {
    std::string_view code;
    bool company, vat;
  } cases[] = {
      {"01234567897", true, true},     {"12345678903", true, true},
      {"02743090157", true, true},     {"IT01234567897", false, true},
      {"DE123456789", false, true},    {"01234567890", false, false},
      {"00000001008", false, false},   {"IT0123456789", false, false},
      {"it01234567897", false, false}, {"0123456789A", false, false},
      {"RSSMRA85T10A562S", true, false},  // a company may carry a personal code
      {"FRAB", false, true},           {"FR1", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidCompanyFiscalCode(c.code), c.company) << c.code;
    EXPECT_EQ(ValidVAT(c.code), c.vat) << c.code;
  }
  // The same lower-case prefix fails in the table above; normalising first makes it pass.
  EXPECT_TRUE(ValidVAT(NormalizeCode("it 01234567897")));
}

// The failures reach different rules: IT61 has the right length but the wrong remainder, the
// 26-character code misses the length for Italy, and 14 and 35 characters fall outside the general
// range.
TEST(CustomerCodes, IBAN) {
  struct Case {
    std::string_view iban;
    bool valid;
  } cases[] = {
      {"IT60X0542811101000000123456", true},
      {"DE89370400440532013000", true},
      {"GB82WEST12345698765432", true},
      {"NO9386011117947", true},
      {"MT84MALT011000012345MTLCAST001S", true},
      {"SM86U0322509800000000270100", true},
      {"BR1800360305000010009795493C1", true},  // outside the 36: any length 15..34
      {"IT61X0542811101000000123456", false},
      {"IT60X054281110100000012345", false},  // 26 characters
      {"it60x0542811101000000123456", false},
      {"NO938601111794", false},  // 14
      {"BR18003603050000100097954930000000C", false},  // 35
  };
  for (const Case& c : cases) EXPECT_EQ(ValidIBAN(c.iban), c.valid) << c.iban;
}

TEST(CustomerCodes, NormalizeCodeAndCaseMapping) {
  // The slash survives, as only tabs, spaces, hyphens and full stops are dropped.
  EXPECT_EQ(NormalizeCode(" rss-mra.85\tt10 a562s/x"), "RSSMRA85T10A562S/X");
  // Both case mappings are per code point and come from one library: ß upper-cases to the
  // capital ẞ (U+1E9E), which folds back to "ss"; İ lower-cases to a plain i; a final sigma is σ.
  EXPECT_EQ(NormalizeCode("straße"), "STRA\u1E9EE");
  EXPECT_EQ(Fold(NormalizeCode("straße")), "strasse");
  EXPECT_EQ(Fold("STRASSE straße"), "strasse strasse");
  EXPECT_EQ(Fold("İSTANBUL"), "istanbul");
  EXPECT_EQ(LowerUnicode("ΟΔΟΣ"), "οδοσ");
}

// The folding table covers accents, ligatures, collapsed white space and the Polish barred l, and
// shows that hyphens and digits are kept.
TEST(CustomerCodes, FoldAndSearchTerm) {
  struct Case {
    std::string_view in, fold;
  } folds[] = {
      {"  Èlla   NÒVA \t", "ella nova"},
      {"Ærø Œuvre", "aero oeuvre"},
      {"   ", ""},
      {"Łódź-Żółw 12", "lodz-zolw 12"},
  };
  for (const Case& c : folds) EXPECT_EQ(Fold(c.in), c.fold) << c.in;

  // Reduction to digits needs a separator and at least three digits together. "1-2" has the
  // separator but two digits, and "1234" has the digits but no separator.
  struct Term {
    std::string_view in, want;
  } terms[] = {
      {" +39 333 123 4567 ", "393331234567"},
      {"1234", "1234"},            // no separator: folded, as typed
      {"12.34.56", "12.34.56"},    // full stops alone do not make a phone
      {"1-2", "1-2"},              // fewer than three digits
      {"(010) 55-12", "0105512"},
      {"Rossi Mario", "rossi mario"},
      {"  ", ""},
  };
  for (const Term& t : terms) EXPECT_EQ(SearchTerm(t.in), t.want) << t.in;
}

TEST(CustomerCodes, EmailAndPhone) {
  using O = std::optional<std::string>;
  struct Case {
    std::string_view in;
    O want;
  } emails[] = {
      {"  Mario.Rossi@Example.IT ", "mario.rossi@example.it"},
      {"mario@localhost", std::nullopt},
      {"Mario <mario@example.it>", std::nullopt},
      {"<mario@example.it>", std::nullopt},
      {"", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const Case& c : emails) EXPECT_EQ(NormalizeEmail(c.in), c.want) << c.in;
  // 250 letters plus the five characters of "@x.it" make 255 bytes, one over the limit.
  EXPECT_EQ(NormalizeEmail(std::string(250, 'a') + "@x.it"), std::nullopt) << "over 254 bytes";

  // Both ways of writing the country code must give the same result. "12345" is the shortest
  // accepted number and gets no prefix, being too short to count as Italian; the last-but-one
  // number has 16 digits, one too many.
  Case phones[] = {
      {"0039 333 1234567", "+393331234567"},
      {"+39 333 123 4567", "+393331234567"},
      {"333.123.4567", "+393331234567"},
      {"010 123456", "+39010123456"},
      {"12345", "12345"},
      {"1234", std::nullopt},
      {"1234567890123456", std::nullopt},
      {"+44 (20) 7946-0958", "+442079460958"},
  };
  for (const Case& c : phones) EXPECT_EQ(NormalizePhone(c.in), c.want) << c.in;
}

TEST(CustomerCodes, DisplayNameAndSearchText) {
  store::Customer c;
  c.kind = "person";
  c.last_name = "Rossi";
  EXPECT_EQ(DisplayName(c), "Rossi");
  c.first_name = "Mario";
  EXPECT_EQ(DisplayName(c), "Rossi Mario");
  c.kind = "company";
  // A company without a company name shows as empty; the personal names still set on the record
  // are not used instead.
  EXPECT_EQ(DisplayName(c), "");
  c.company_name = "Cantiere Srl";
  EXPECT_EQ(DisplayName(c), "Cantiere Srl");
  // Any non-zero time marks the customer as anonymised, and this outranks the company name.
  c.anonymized_at = Time(std::chrono::seconds(1));
  EXPECT_EQ(DisplayName(c), "");

  store::Customer only_phone;
  only_phone.phones = store::JSON(R"([{"label":"m","value":"+39 333-1234"}])");
  // The empty names and codes leave no stray spaces around the phone digits.
  EXPECT_EQ(SearchText(only_phone), "393331234");
  store::Customer full;
  full.first_name = "Élodie";
  full.last_name = "D'Àngelo";
  full.fiscal_code = "DNGLDE80A41F205X";
  full.pec = "pec@pec.it";
  full.emails = store::JSON(R"([{"label":"","value":"e@x.it"},{"label":"","value":"f@x.it"}])");
  // Unreadable phones must not cost the record its other search words, nor throw.
  full.phones = store::JSON("not json");
  EXPECT_EQ(SearchText(full), "elodie d'angelo dnglde80a41f205x pec@pec.it e@x.it f@x.it");
}

}  // namespace
}  // namespace vorlo::customer
