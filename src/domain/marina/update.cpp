// The patch rules of a marina's own fields.
#include <algorithm>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/account_rules.h"
#include "domain/marina/rules.h"
#include "domain/marina/service.h"

namespace vorlo::marina {
namespace {

// Accepts lower case only, so callers must lower the text first. A path, a user part or a trailing
// slash does not match. The pattern is compiled once, on first use.
const RE2& OriginPattern() {
  static const RE2 re("^https?://[a-z0-9.-]+(:[0-9]{1,5})?$");
  return re;
}

// Writes all four keys even when a value is empty, so the stored object keeps the same shape.
store::JSON ContactsJSON(const Contacts& c) {
  json::Writer w;
  w.BeginObject()
      .Key("email").String(c.email)
      .Key("phone").String(c.phone)
      .Key("website").String(c.website)
      .Key("vhf_channel").String(c.vhf_channel)
      .EndObject();
  return store::JSON(w.Take());
}

// Coordinates stay integers, which avoids any rounding by floating point.
store::JSON GeoJSON(const Geo& g) {
  json::Writer w;
  w.BeginObject().Key("lat_e7").Int(g.lat_e7).Key("lon_e7").Int(g.lon_e7).EndObject();
  return store::JSON(w.Take());
}

// Changes only A to Z and leaves other bytes alone, so UTF-8 sequences stay intact and the locale
// has no influence.
std::string ASCIILower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Does not trim: " usd" becomes " USD", which the currency rule then refuses.
std::string ASCIIUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Normalises the entries into a separate list and writes the row only at the end. A malformed
// entry therefore leaves the old origins in place, while too many entries add an error but are
// still written.
void ApplyEmbedOrigins(store::Marina& row, const std::vector<std::string>& in,
                       auth::ValidationError& errs) {
  std::vector<std::string> normalized;
  for (const auto& raw : in) {
    std::string_view t = TrimSpace(raw);
    while (!t.empty() && t.back() == '/') t.remove_suffix(1);
    std::string origin = ASCIILower(t);
    if (!RE2::FullMatch(origin, OriginPattern())) {
      // The first bad entry ends the examination.
      errs.Add("allowed_embed_origins", "invalid");
      return;
    }
    normalized.push_back(std::move(origin));
  }
  // Counts before Dedup, so repeated entries use up the limit too.
  if (normalized.size() > kMaxEmbedOrigins) errs.Add("allowed_embed_origins", "too_many");
  row.allowed_embed_origins = store::Strings(Dedup(normalized));
}

}  // namespace

// Returns the compact text of a JSON object, or nothing for input that is too long, malformed or
// not an object. The length is checked first, so oversized text is never parsed.
std::optional<std::string> JSONDocument(std::string_view raw) {
  if (raw.size() > kMaxJSONDocument) return std::nullopt;
  try {
    if (!json::Parse(raw).is_object()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return store::JSON(std::string(raw)).Compact().bytes();
}

// Writes the patch into row and collects all errors instead of stopping at the first. The row can
// then hold refused values, so the caller must look at errs before storing it. The result names
// the fields present in the patch, even if their value is unchanged or refused, in the order of
// the blocks below.
std::vector<std::string> ApplyMarinaPatch(store::Marina& row, const MarinaPatch& patch,
                                          auth::ValidationError& errs) {
  std::vector<std::string> changed;
  if (patch.name) {
    // The check sees the raw text; the row gets the trimmed one.
    if (!auth::ValidName(*patch.name)) errs.Add("name", "invalid");
    row.name = std::string(TrimSpace(*patch.name));
    changed.push_back("name");
  }
  if (patch.kind) {
    row.kind = *patch.kind;
    changed.push_back("kind");
  }
  if (patch.timezone) {
    row.timezone = *patch.timezone;
    changed.push_back("timezone");
  }
  if (patch.currency) {
    row.currency = ASCIIUpper(*patch.currency);
    changed.push_back("currency");
  }
  if (patch.default_locale) {
    row.default_locale = *patch.default_locale;
    changed.push_back("default_locale");
  }
  if (patch.locales) {
    row.locales = store::Strings(Dedup(*patch.locales));
    changed.push_back("locales");
  }
  // Always, so that a patch cannot leave a marina whose stored values break the rules.
  ValidateCommon(row.kind, row.timezone, row.currency, row.locales, row.default_locale, errs);

  if (patch.contacts) {
    // A copy, since the patch is const and the email is rewritten. Contacts are replaced as a
    // whole, so a member left empty in the patch is stored empty.
    Contacts c = *patch.contacts;
    c.email = std::string(TrimSpace(c.email));
    // An empty email skips the check, which lets a patch remove the address.
    if (!c.email.empty()) {
      try {
        c.email = auth::NormalizeEmail(c.email);
      } catch (const Error&) {
        errs.Add("contacts.email", "invalid");
      }
    }
    const std::pair<const char*, const std::string*> longs[] = {
        {"contacts.phone", &c.phone},
        {"contacts.website", &c.website},
        {"contacts.vhf_channel", &c.vhf_channel}};
    for (const auto& [field, value] : longs) {
      // Counts characters and not bytes, so an accented letter counts once.
      if (CountRunes(*value) > 200) errs.Add(field, "too_long");
    }
    row.contacts = ContactsJSON(c);
    changed.push_back("contacts");
  }
  if (patch.address) {
    ValidateAddress(*patch.address, "address", errs);
    row.address = store::JSON(EncodePostalAddress(*patch.address));
    changed.push_back("address");
  }
  // Clearing takes precedence, and the ignored position is not range-checked.
  if (patch.clear_geo) {
    row.geo = store::JSON();
    changed.push_back("geo");
  } else if (patch.geo) {
    // Limits are inclusive, in units of 1e-7 degrees: 900000000 is 90 degrees.
    if (patch.geo->lat_e7 < -900000000 || patch.geo->lat_e7 > 900000000) {
      errs.Add("geo.lat_e7", "out_of_range");
    }
    if (patch.geo->lon_e7 < -1800000000 || patch.geo->lon_e7 > 1800000000) {
      errs.Add("geo.lon_e7", "out_of_range");
    }
    row.geo = GeoJSON(*patch.geo);
    changed.push_back("geo");
  }
  if (patch.concession_ref) {
    // Counts outer blanks too: 200 letters with a blank on each side make 202 and fail.
    if (CountRunes(*patch.concession_ref) > 200) errs.Add("concession_ref", "too_long");
    row.concession_ref = std::string(TrimSpace(*patch.concession_ref));
    changed.push_back("concession_ref");
  }
  if (patch.clear_concession_expires_on) {
    row.concession_expires_on = calendar::Date();
    changed.push_back("concession_expires_on");
  } else if (patch.concession_expires_on) {
    row.concession_expires_on = *patch.concession_expires_on;
    changed.push_back("concession_expires_on");
  }
  const std::tuple<const std::optional<std::string>*, store::JSON*, const char*> docs[] = {
      {&patch.settings, &row.settings, "settings"}, {&patch.theme, &row.theme, "theme"}};
  for (const auto& [value, target, field] : docs) {
    // The first star follows the table's pointer and the negation tests the optional, so an absent
    // document is skipped.
    if (!*value) continue;
    if (auto compact = JSONDocument(**value)) {
      *target = store::JSON(*compact);
    } else {
      // The target keeps its old document here, yet the field is still listed as changed.
      errs.Add(field, "invalid");
    }
    changed.push_back(field);
  }
  if (patch.booking_enabled) {
    row.booking_enabled = *patch.booking_enabled;
    changed.push_back("booking_enabled");
  }
  if (patch.allowed_embed_origins) {
    ApplyEmbedOrigins(row, *patch.allowed_embed_origins, errs);
    changed.push_back("allowed_embed_origins");
  }
  return changed;
}

}  // namespace vorlo::marina
