/*
 * Runs the address parser over two tables, one of texts it must read and one of texts it must
 * refuse. The first table compares the display name and address, and a row with an empty address
 * expects a throw instead. The second pins the exact message of each refusal as well as its
 * sentinel. Every check prints the input, so a failure points to its row.
 */
#include "base/mailaddr.h"

#include <gtest/gtest.h>

namespace vorlo {
namespace {

// A row holds the input, then the expected name and the expected address with the local part
// already unquoted.
TEST(ParseMailAddress, Accepts) {
  struct Case {
    std::string_view in, name, address;
  };
  const Case cases[] = {
      {"jdoe@machine.example", "", "jdoe@machine.example"},
      {"  jdoe@machine.example  ", "", "jdoe@machine.example"},
      {"John Doe <jdoe@machine.example>", "John Doe", "jdoe@machine.example"},
      {"<jdoe@machine.example>", "", "jdoe@machine.example"},
      {"Vorlo <no-reply@localhost>", "Vorlo", "no-reply@localhost"},
      {"\"Joe Q. Public\" <john.q.public@example.com>", "Joe Q. Public",
       "john.q.public@example.com"},
      {"\"Rossi, Mario\" <m.rossi@porto.it>", "Rossi, Mario", "m.rossi@porto.it"},
      {"Mary Smith <mary@x.test>", "Mary Smith", "mary@x.test"},
      {"\"john doe\"@example.com", "", "john doe@example.com"},
      {"\"a\\\"b\"@example.com", "", "a\"b@example.com"},
      {"jdoe@machine.example (John Doe)", "John Doe", "jdoe@machine.example"},
      {"jdoe@[192.168.0.1]", "", "jdoe@[192.168.0.1]"},
      {"Joe <joe@[IPv6:::1]>", "", ""},  // not an IP: refused below
      {"Group: one@example.com;", "", "one@example.com"},
      {"J. Doe <j@x.it>", "J. Doe", "j@x.it"},
      {"Caff\xc3\xa8 <c@x.it>", "Caff\xc3\xa8", "c@x.it"},
      {"user+tag@sub.example.co.uk", "", "user+tag@sub.example.co.uk"},
  };
  for (const auto& c : cases) {
    // An empty address marks a row that must throw, as with the IPv6 literal above. The continue
    // keeps the comparisons below from parsing that input again outside EXPECT_THROW, where the
    // exception would end the test.
    if (c.address.empty()) {
      EXPECT_THROW(ParseMailAddress(c.in), Error) << c.in;
      continue;
    }
    MailAddress a = ParseMailAddress(c.in);
    EXPECT_EQ(a.name, c.name) << c.in;
    EXPECT_EQ(a.address, c.address) << c.in;
  }
  // Domain() is checked once, on a domain without a dot.
  EXPECT_EQ(ParseMailAddress("Vorlo <no-reply@localhost>").Domain(), "localhost");
}

// The messages are compared whole, so a change of wording in the parser, even in the nested
// quoting of the last row, fails here.
TEST(ParseMailAddress, RefusesWithGoMessages) {
  struct Case {
    std::string_view in, message;
  };
  const Case cases[] = {
      {"", "mail: no address"},
      {"   ", "mail: no address"},
      {"jdoe", "mail: missing '@' or angle-addr"},
      {"John Doe", "mail: no angle-addr"},
      {"John Doe <jdoe@x", "mail: unclosed angle-addr"},
      {"<jdoe>", "mail: missing @ in addr-spec"},
      {"a@b, c@d", "mail: expected single address, got \", c@d\""},
      {"a@", "mail: missing '@' or angle-addr"},
      {"<a@", "mail: no domain in addr-spec"},
      {"<a@>", "mail: invalid string"},
      {".a@b", "mail: missing '@' or angle-addr"},
      {"<.a@b>", "mail: leading dot in atom"},
      {"<a..b@c>", "mail: double dot in atom"},
      {"<a@b.>", "mail: trailing dot in atom"},
      {"<\"\"@b>", "mail: empty quoted-string in addr-spec"},
      {"\"unclosed@x", "mail: missing word in phrase: mail: unclosed quoted-string"},
      {"a@b (unclosed", "mail: misformatted parenthetical comment"},
      {"Empty: ;", "mail: empty group"},
      {"G: a@b, c@d;", "mail: group with multiple addresses"},
      {"<a@[300.1.1.1]>", "mail: invalid IP address in domain-literal: \"300.1.1.1\""},
      {"\xff@x", "mail: missing word in phrase: mail: invalid utf-8 in address: \"\\xff@x\""},
  };
  for (const auto& c : cases) {
    try {
      MailAddress a = ParseMailAddress(c.in);
      // Reached when nothing was thrown. ADD_FAILURE is not fatal, so the remaining rows still
      // run.
      ADD_FAILURE() << "accepted " << c.in << " as " << a.address;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.message) << c.in;
      // The message differs from row to row, while the sentinel stays the same for a caller that
      // tests the kind of error.
      EXPECT_TRUE(errors::Is(e, kErrInvalidMailAddress));
    }
  }
}

}  // namespace
}  // namespace vorlo
