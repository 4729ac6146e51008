#include "demo/codes.h"

#include <gtest/gtest.h>

#include "domain/customer/codes.h"

namespace vorlo::demo {
namespace {

TEST(DemoCodes, FiscalLetters) {
  struct Case {
    std::string_view text;
    bool name_rule;
    std::string_view want;
  };
  const Case cases[] = {
      {"Rossi", false, "RSS"},   {"Mario", true, "MRA"},    {"Fo", false, "FOX"},
      {"Li", true, "LIX"},       {"", false, "XXX"},        {"Francesca", true, "FNC"},
      {"Francesca", false, "FRN"}, {"D'Amico", false, "DMC"}, {"Nicolò", false, "NCL"},
      {"Gianluca", true, "GLC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fiscalLetters(c.text, c.name_rule), c.want) << c.text << " " << c.name_rule;
  }
}

TEST(DemoCodes, SyntheticFiscalCode) {
  struct Case {
    std::string_view first, last;
    int year, month, day;
    bool female;
    std::string_view place, want;
  };
  const Case cases[] = {
      {"Mario", "Rossi", 1970, 1, 1, false, "H501", "RSSMRA70A01H501S"},
      // A woman's day carries 40; December is T.
      {"Anna", "Conti", 1985, 12, 5, true, "F205", "CNTNNA85T45F205"},
      {"Luca", "Bruno", 2004, 10, 28, false, "E625", "BRNLCU04R28E625"},
  };
  for (const Case& c : cases) {
    std::string got =
        syntheticFiscalCode(c.first, c.last, c.year, c.month, c.day, c.female, c.place);
    ASSERT_EQ(got.size(), 16u) << got;
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << got;
    EXPECT_TRUE(customer::ValidPersonFiscalCode(got)) << got;
  }
}

TEST(DemoCodes, SyntheticVAT) {
  struct Case {
    std::string_view prefix, want;
  };
  const Case cases[] = {
      {"1000000000", "10000000009"},
      {"0000000000", ""},      // the first seven digits may not all be zero
      {"5661882779", "56618827796"},
      {"123456789", ""},       // too short for eleven digits
      {"12345678x0", ""},
  };
  for (const Case& c : cases) {
    std::string got = syntheticVAT(c.prefix);
    EXPECT_EQ(got, c.want) << c.prefix;
    if (!got.empty()) {
      EXPECT_TRUE(customer::ValidVAT(got)) << got;
    }
  }
}

TEST(DemoCodes, RomanSuffix) {
  const std::pair<int, std::string_view> cases[] = {
      {0, ""}, {1, "II"}, {3, "IV"}, {8, "IX"}, {12, "XIII"}, {13, "XIV"}, {14, "15"}, {99, "100"}};
  for (const auto& [index, want] : cases) EXPECT_EQ(romanSuffix(index), want) << index;
}

}  // namespace
}  // namespace vorlo::demo
