/*
 * Pins the exact stored text of a postal address and how damaged or partial columns read back.
 */
#include "base/postal_address.h"

#include <gtest/gtest.h>

namespace vorlo {
namespace {

TEST(PostalAddress, EncodesEveryKeyInOrderAndReadsBack) {
  PostalAddress a{.line1 = "Via del Porto 1", .line2 = "", .postal_code = "16128",
                  .city = "Genova", .province = "GE", .country = "IT"};
  EXPECT_EQ(EncodePostalAddress(a),
            R"({"line1":"Via del Porto 1","line2":"","postal_code":"16128","city":"Genova",)"
            R"("province":"GE","country":"IT"})");
  // Reading back relies on the defaulted ==, so a member left out of either direction shows up
  // here if it is filled.
  EXPECT_EQ(DecodePostalAddress(EncodePostalAddress(a)), a);
  EXPECT_EQ(EncodePostalAddress({}),
            R"({"line1":"","line2":"","postal_code":"","city":"","province":"","country":""})");
}

TEST(PostalAddress, StoredColumnsAreReadLeniently) {
  struct Case {
    std::string_view stored;
    PostalAddress want;
  };
  const Case cases[] = {
      {"", {}},
      {"null", {}},
      {"[1,2]", {}},
      {"{not json", {}},
      {R"({"city":"Olbia"})", {.city = "Olbia"}},
      {R"({"city":7,"country":"IT","extra":"x"})", {.country = "IT"}},
  };
  // In the last row the numeric city reads as empty and the unknown key is ignored, while the
  // country survives.
  for (const Case& c : cases) {
    EXPECT_EQ(DecodePostalAddress(c.stored), c.want) << c.stored;
  }
}

}  // namespace
}  // namespace vorlo
