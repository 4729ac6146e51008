/*
 * Runs the account rules over tables of inputs and checks a new marina field by field. Each table
 * row is traced by its input, so a failure names the text that caused it. Addresses expect either
 * a normalised text or the kErrInvalidInput sentinel; names expect a plain yes or no.
 */
#include "domain/auth/account_rules.h"

#include <gtest/gtest.h>

#include "domain/auth/errors.h"

namespace vorlo::auth {
namespace {

TEST(NormalizeEmail, TrimsLowerCasesAndAcceptsOnlyOneBareAddress) {
  struct Case {
    std::string in;
    std::string want;  // empty: refused
  };
  const Case cases[] = {
      {"  Ada@Example.COM \t", "ada@example.com"},
      {"a@b", "a@b"},
      {"ÀDA@esempio.it", "àda@esempio.it"},
      {"", ""},
      {"ab", ""},                              // too short
      {"Ada <ada@example.com>", ""},           // display name
      {"<ada@example.com>", ""},               // brackets are not the whole text
      {"ada@example.com (Ada)", ""},           // comment becomes a name
      {"ada@example.com, bob@example.com", ""},
      {"ada", ""},
      {std::string(250, 'a') + "@b.it", ""},   // 255 bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // An empty want can stand for refusal because NormalizeEmail returns at least 3 bytes whenever
    // it returns.
    if (c.want.empty()) {
      try {
        NormalizeEmail(c.in);
        // Reached only when nothing was thrown; without it a wrongly accepted address would go
        // unnoticed.
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrInvalidInput));
      }
    } else {
      EXPECT_EQ(NormalizeEmail(c.in), c.want);
    }
  }
  // The accepted side of the limit: 249 letters plus the 5 bytes of "@b.it" make 254, one less
  // than the refused row above.
  EXPECT_EQ(NormalizeEmail(std::string(249, 'a') + "@b.it").size(), 254u);
}

TEST(ValidName, CountsCharactersAndRefusesControlCharacters) {
  struct Case {
    std::string in;
    bool want;
  };
  const Case cases[] = {
      {"Marina di Portoverde", true},
      {"  Ada  ", true},
      {"   ", false},
      {"", false},
      {std::string(200, 'x'), true},
      {std::string(201, 'x'), false},
      {[] { std::string s; for (int i = 0; i < 200; ++i) s += "è"; return s; }(), true},
      {"tab\tinside", false},
      {"del\x7f", false},
      {"bad \xff utf8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ValidName(c.in), c.want);
  }
}

TEST(NewMarinaRow, StartsFromTheDefaults) {
  Time now = Time(std::chrono::sys_days{std::chrono::year{2026} / 5 / 1}) + std::chrono::microseconds(1500);
  store::Marina m = NewMarinaRow("org", "Porto", "porto", "Europe/Rome", "en", now);
  EXPECT_EQ(m.id.size(), 36u);
  EXPECT_EQ(m.organization_id, "org");
  EXPECT_EQ(m.kind, "marina");
  EXPECT_EQ(m.currency, "EUR");
  EXPECT_EQ(m.default_locale, "en");
  EXPECT_EQ(m.locales, (store::Strings{"en"}));
  EXPECT_EQ(m.contacts.bytes(), "{}");
  EXPECT_EQ(m.theme.bytes(), "{}");
  // NewMarinaRow does not assign this field or the next, so these two expectations pin the initial
  // values of the row type itself.
  EXPECT_TRUE(m.allowed_embed_origins.empty());
  EXPECT_FALSE(m.booking_enabled);
  EXPECT_EQ(m.version, 1);
  EXPECT_EQ(m.settings_version, 1);
  EXPECT_EQ(m.created_at, store::UTC(now));
  EXPECT_EQ(m.updated_at, m.created_at);
  // Identical arguments, the time included, must still give a different id.
  EXPECT_NE(NewMarinaRow("org", "Porto", "porto", "Europe/Rome", "en", now).id, m.id);
}

}  // namespace
}  // namespace vorlo::auth
