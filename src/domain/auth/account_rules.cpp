/*
 * Normalises e-mail addresses, judges display names and builds the starting row of a marina. The
 * three functions share no state: the first throws on bad input, the second answers with a bool,
 * and the third checks none of its arguments.
 */
#include "domain/auth/account_rules.h"

#include "base/mailaddr.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "store/db/types.h"

namespace vorlo::auth {

std::string NormalizeEmail(std::string_view email) {
  // Length is measured after trimming and lower-casing, since changing case can change the byte
  // count of non-ASCII letters.
  std::string normalized = LowerUnicode(TrimSpace(email));
  if (normalized.size() < 3 || normalized.size() > 254) throw Error(kErrInvalidInput);
  MailAddress parsed;
  try {
    parsed = ParseMailAddress(normalized);
  } catch (const Error&) {
    throw Error(kErrInvalidInput);
  }
  if (!parsed.name.empty() || parsed.address != normalized) throw Error(kErrInvalidInput);
  return normalized;
}

bool ValidName(std::string_view name) {
  std::string_view trimmed = TrimSpace(name);
  if (trimmed.empty() || !ValidUTF8(trimmed)) return false;
  size_t characters = 0;
  for (size_t i = 0; i < trimmed.size();) {
    // DecodeRune moves i past the whole sequence, so "è" takes two bytes but counts once.
    char32_t c = DecodeRune(trimmed, i);
    if (c < 0x20 || c == 0x7f) return false;
    if (++characters > 200) return false;
  }
  return true;
}

store::Marina NewMarinaRow(std::string_view organization_id, std::string_view name,
                           std::string_view slug, std::string_view timezone,
                           std::string_view locale, Time now) {
  store::Marina m;
  m.id = store::NewID();
  m.organization_id = organization_id;
  m.slug = slug;
  m.name = name;
  m.kind = "marina";
  m.timezone = timezone;
  m.currency = "EUR";
  m.default_locale = locale;
  m.locales = store::Strings{std::string(locale)};
  m.contacts = store::JSON("{}");
  m.address = store::JSON("{}");
  m.settings = store::JSON("{}");
  m.theme = store::JSON("{}");
  m.settings_version = 1;
  m.version = 1;
  m.created_at = store::UTC(now);
  m.updated_at = m.created_at;
  return m;
}

}  // namespace vorlo::auth
