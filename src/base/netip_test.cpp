/*
 * Feeds tables of texts to the parsers of IP addresses, prefixes, prefix lists and host:port
 * pairs, and compares the results as text. In two of the tables an empty expected text marks an
 * input that must throw, so one loop covers both outcomes. The lists of bad input go further and
 * check which sentinel the error carries. Failure messages carry the input, which is how a failing
 * row is found.
 */
#include "base/netip.h"

#include <gtest/gtest.h>

namespace vorlo {
namespace {

// Pins the canonical form of the output: lower case, no leading zeros, and the longest run of zero
// groups shortened to "::". On a tie the first run wins, so 2001:db8:0:0:1:0:0:1 becomes
// 2001:db8::1:0:0:1, and a single zero group is not shortened.
TEST(ParseIPAddr, ValidFormsRoundTrip) {
  struct Case {
    std::string_view in;
    std::string_view want;
    bool is4;
  };
  const Case cases[] = {
      {"0.0.0.0", "0.0.0.0", true},
      {"192.168.140.255", "192.168.140.255", true},
      {"::", "::", false},
      {"::1", "::1", false},
      {"fd7a:115c:a1e0:ab12:4843:cd96:626b:430b", "fd7a:115c:a1e0:ab12:4843:cd96:626b:430b", false},
      {"FD9E:1A04:F01D::1", "fd9e:1a04:f01d::1", false},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", false},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1", false},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3", false},
      {"1:0:2:0:3:0:4:0", "1:0:2:0:3:0:4:0", false},
      {"1::", "1::", false},
      {"::ffff:192.168.140.255", "::ffff:192.168.140.255", false},
      {"::ffff:c0a8:8cff", "::ffff:192.168.140.255", false},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304", false},
      {"fe80::1%eth0", "fe80::1%eth0", false},
      {"fe80::1%", "", false},
  };
  for (const auto& c : cases) {
    if (c.want.empty()) {
      EXPECT_THROW(ParseIPAddr(c.in), Error) << c.in;
      continue;
    }
    IPAddr a = ParseIPAddr(c.in);
    EXPECT_EQ(a.String(), c.want) << c.in;
    // An IPv4 address mapped into IPv6 must keep its own family: "::ffff:c0a8:8cff" prints with a
    // dotted tail, yet Is4 is false.
    EXPECT_EQ(a.Is4(), c.is4) << c.in;
  }
}

TEST(ParseIPAddr, Refusals) {
  for (std::string_view bad :
       {"", "1", "1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.256", "1..2.3", "1.2.3.4.", ".1.2.3",
        "1.2.3.4%eth0", "%eth0", "1.2.3.a", "localhost", ":", ":::", "1:2", "1::2::3",
        "12345::", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8::", "::1:2:3:4:5:6:7:8", "1:2:3:1.2.3.4",
        "g::1", "::ffff:1.2.3", "[::1]", "1:2:3:4:5:6:7:"}) {
    // EXPECT_THROW would discard the error, so it is caught by hand to reach its sentinel.
    try {
      ParseIPAddr(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrInvalidIP)) << bad;
    }
  }
}

TEST(ParseIPPrefix, ParseMaskAndContain) {
  struct Case {
    std::string_view in;
    std::string_view masked;  // empty: refused
  };
  const Case cases[] = {
      {"10.1.2.3/8", "10.0.0.0/8"},
      {"192.168.1.0/24", "192.168.1.0/24"},
      {"1.2.3.4/32", "1.2.3.4/32"},
      {"1.2.3.4/0", "0.0.0.0/0"},
      {"1.2.3.4/31", "1.2.3.4/31"},
      {"1.2.3.5/31", "1.2.3.4/31"},
      {"2001:db8::ff/64", "2001:db8::/64"},
      {"2001:db8:ffff::/33", "2001:db8:8000::/33"},
      {"::1/128", "::1/128"},
      {"1.2.3.4", ""},
      {"1.2.3.4/33", ""},
      {"1.2.3.4/-1", ""},
      {"1.2.3.4/08", ""},
      {"1.2.3.4/", ""},
      {"::1/129", ""},
      {"fe80::1%eth0/64", ""},
      {"x/8", ""},
  };
  for (const auto& c : cases) {
    if (c.masked.empty()) {
      EXPECT_THROW(ParseIPPrefix(c.in), Error) << c.in;
      continue;
    }
    EXPECT_EQ(ParseIPPrefix(c.in).Masked().String(), c.masked) << c.in;
  }
  IPPrefix p = ParseIPPrefix("10.0.0.0/8");
  EXPECT_TRUE(p.Contains(ParseIPAddr("10.255.1.2")));
  EXPECT_FALSE(p.Contains(ParseIPAddr("11.0.0.1")));
  EXPECT_FALSE(p.Contains(ParseIPAddr("::ffff:10.0.0.1")));  // another family
  // A zone on the address does not hinder the match, although a zone inside a prefix is refused
  // above.
  EXPECT_TRUE(ParseIPPrefix("fe80::/10").Contains(ParseIPAddr("fe80::1%eth0")));
}

TEST(ParseIPPrefixList, BareAddressesAndMasking) {
  // Blanks around items and empty items are dropped, so the six pieces between commas give four
  // prefixes. A bare address gets its full length, /32 or /128, and loses its zone.
  std::vector<IPPrefix> got =
      ParseIPPrefixList(" 10.1.2.3/8, 192.0.2.7 ,,fe80::1%eth0, ::ffff:10.0.0.1,");
  std::vector<std::string> texts;
  for (const IPPrefix& p : got) texts.push_back(p.String());
  EXPECT_EQ(texts, (std::vector<std::string>{"10.0.0.0/8", "192.0.2.7/32", "fe80::1/128",
                                             "::ffff:10.0.0.1/128"}));
  EXPECT_TRUE(ParseIPPrefixList("").empty());
  EXPECT_TRUE(ParseIPPrefixList(" , ").empty());
  // One bad item refuses the whole list, even after a good one.
  for (std::string_view bad : {"10.0.0.1,bogus", "10.0.0.0/33", "fe80::1%eth0/64"}) {
    try {
      ParseIPPrefixList(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrInvalidPrefix)) << bad;
    }
  }
}

// The ok flag is needed here because an empty host or port is a valid result, as in ":8080" and
// "localhost:". A host that contains colons must stand in brackets, which are stripped from the
// result.
TEST(SplitHostPort, GoRules) {
  struct Case {
    std::string_view in;
    std::string_view host, port;
    bool ok;
  };
  const Case cases[] = {
      {":8080", "", "8080", true},
      {"127.0.0.1:9000", "127.0.0.1", "9000", true},
      {"localhost:", "localhost", "", true},
      {"[::1]:443", "::1", "443", true},
      {"[fe80::1%eth0]:80", "fe80::1%eth0", "80", true},
      {"8080", "", "", false},
      {"::1:80", "", "", false},
      {"[::1]", "", "", false},
      {"[::1]x:80", "", "", false},
      {"[::1]:80:81", "", "", false},
      {"a[b:80", "", "", false},
      {"a]b:80", "", "", false},
      {"[::1:80", "", "", false},
  };
  for (const auto& c : cases) {
    if (!c.ok) {
      EXPECT_THROW(SplitHostPort(c.in), Error) << c.in;
      continue;
    }
    HostPort hp = SplitHostPort(c.in);
    EXPECT_EQ(hp.host, c.host) << c.in;
    EXPECT_EQ(hp.port, c.port) << c.in;
  }
}

}  // namespace
}  // namespace vorlo
